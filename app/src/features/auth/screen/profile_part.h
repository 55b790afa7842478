/*
 * Declares the profile page, which follows AccountBloc's state and redraws its labels in place.
 */
#pragma once
#include <QPointer>
#include <QWidget>

class AccountBloc;
class QLabel;

// The page of "/profile": the account's logo and name, from AccountBloc.
class ProfilePart : public QWidget {
  Q_OBJECT
 public:
  explicit ProfilePart(QWidget* parent = nullptr);
  static inline const QString kTagline = QStringLiteral("the store tagline/slogan");
  static inline const QString kPlaceholderName = QStringLiteral("Construction shop");
  QString nameText() const;
  QLabel* logoBox() const { return logo_; }

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void onState();
  // Null when the scope has no such bloc, or once it is destroyed; the page then shows the
  // placeholder.
  QPointer<AccountBloc> bloc_;
  QLabel* logo_;
  QLabel* name_;
  QLabel* tagline_;
  bool started_ = false;
};
