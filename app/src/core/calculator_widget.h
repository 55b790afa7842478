#pragma once
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The on-screen money keypad. The cash layout shows the amount due, quick-cash buttons and the
// cash received; the amount-only layout just the amount. Digits shift in from the right as cents.
class CalculatorWidget : public QWidget {
  Q_OBJECT
 public:
  // Digits an entry may have before its decimals: more would outgrow a price.
  static constexpr int kMaxWholeDigits = 7;
  static constexpr int kDoubleZero = 100;

  CalculatorWidget(double amountDue, std::function<void(double)> onChanged, bool amountOnly = false,
                   bool sideBySide = false, QWidget* extraContent = nullptr, QWidget* parent = nullptr);

  // The entry after key `key` (0..9, or kDoubleZero); none when it would pass kMaxWholeDigits.
  static std::optional<QString> typeKey(const QString& entryText, int key);
  // Up to four rounded-up amounts above `due`, ascending.
  static QList<double> cashSuggestions(double due);

  const QString& entryText() const { return entryText_; }
  double amount() const { return amount_; }
  double amountDue() const { return amountDue_; }
  // A new due (the payment screen's tip changed): entry and amount stay.
  void setAmountDue(double due);
  // Back to "0.00" without changing the amount: the next key starts from there.
  void resetEntryText();

  // A disabled keypad takes no key, clear or amount.
  void pressKey(int key);
  void pressClear();
  void selectAmount(double amount);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildCashLayout();
  void buildAmountOnly();
  QWidget* keypad(int sideInset);
  QPushButton* keypadButton(const QString& label, std::function<void()> action, bool isSpecial = false);
  QWidget* stepRow(int icon, QWidget* content);
  // Text sizes follow the window, known only once shown.
  void applySizes();
  void refreshQuickCash();
  void refresh();

  double amountDue_;
  std::function<void(double)> onChanged_;
  bool amountOnly_;
  bool sideBySide_;
  QPointer<QWidget> extra_;
  QString entryText_ = QStringLiteral("0.00");
  double amount_ = 0.0;

  QLabel* dueLabel_ = nullptr;
  QLabel* entryLabel_ = nullptr;
  QLabel* checkMark_ = nullptr;
  QWidget* entryBox_ = nullptr;
  // Sizes the quick-cash labels to their buttons, hiding the largest suggestions that cannot fit.
  void fitQuickCash();
  QHBoxLayout* quickRow_ = nullptr;
  QList<QPair<QPushButton*, double>> quickButtons_;
};
