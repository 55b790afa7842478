#pragma once
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "features/auth/bloc/login_bloc.h"

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabBar;
class QVBoxLayout;

// The sign-in form: e-mail, password, the TEV PIN once the server asks for it, the password reset,
// the server choice and the sign-in button. Owns its LoginBloc.
class LoginFrom : public QWidget {
  Q_OBJECT
 public:
  explicit LoginFrom(LoginRepository repository = LoginRepository(), QWidget* parent = nullptr);

  static inline const QString kEmailHint = QStringLiteral("Email Address");
  static inline const QString kPasswordHint = QStringLiteral("Password");
  static inline const QString kPinHint = QStringLiteral("TEV PIN (this email has multiple restaurants)");

  LoginBloc* bloc() const { return bloc_; }
  bool pinShown() const { return pinShown_; }
  const QString& chosenUrl() const { return chosenUrl_; }
  // Runs the checks of the fields shown; true when all pass (their messages show under the fields).
  bool validate();
  // The sign-in button's action.
  void submit();
  // Button height for a window less than 600 high.
  void setShortWindow(bool isShort);
  // Shows the PIN field (the server asked for it); stays for the life of the form.
  void showPin();

 private:
  void onState();
  void chooseServer(const QString& baseUrl);
  static QCoro::Task<void> loadServer(QString baseUrl);
  void openReset();
  QLineEdit* addField(QVBoxLayout* layout, const QString& name, const QString& hint, QLabel** error);

  LoginBloc* bloc_;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* pin_ = nullptr;
  QWidget* pinBox_ = nullptr;
  QLabel* emailError_ = nullptr;
  QLabel* passwordError_ = nullptr;
  QLabel* pinError_ = nullptr;
  QButtonGroup* servers_ = nullptr;
  QPushButton* signIn_ = nullptr;
  bool pinShown_ = false;
  QString chosenUrl_;
};

// The sign-in screen: the background picture, the logo and a white card with the "LOG IN" tab
// and the form, scrollable when the window is too small.
class LoginRegisterSrceen : public QWidget {
  Q_OBJECT
 public:
  explicit LoginRegisterSrceen(LoginRepository repository = LoginRepository(), QWidget* parent = nullptr);
  LoginFrom* form() const { return form_; }
  QTabBar* tabController() const { return tabController_; }
  // Less than 600 high or 900 wide.
  bool isCompactLayout() const { return compact_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void applyLayout();
  QPixmap background_;
  QPixmap logoPicture_;
  QScrollArea* scroll_;
  QLabel* logo_;
  QFrame* card_;
  QTabBar* tabController_;
  LoginFrom* form_;
  QVBoxLayout* cardLayout_;
  bool compact_ = false;
};
