#pragma once
#include <QAbstractButton>
#include <QDialog>
#include <QStringList>
#include <optional>

class PasscodeCountdown;
class QLabel;

// Six dots, one filled for each entered digit; the outline lightens while an error shows.
class PasscodeDots : public QWidget {
  Q_OBJECT
 public:
  explicit PasscodeDots(QWidget* parent = nullptr);
  void setState(int filled, bool error);
  int filled() const { return filled_; }
  bool error() const { return error_; }
  QSize sizeHint() const override { return {6 * 28, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int filled_ = 0;
  bool error_ = false;
};

// One cell of the keypad: a digit, or the backspace key drawn as an outlined backspace icon.
class PasscodeKey : public QAbstractButton {
  Q_OBJECT
 public:
  explicit PasscodeKey(const QString& key, QWidget* parent = nullptr);
  const QString& key() const { return key_; }  // "0".."9" or "backspace"
  QSize sizeHint() const override { return {64, 64}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString key_;
};

// A six-digit passcode keypad that closes only when its owner accepts the passcode: no cancel, no
// Escape, no close button. The digits stay in this dialog and are handed over once, when the sixth
// is entered; keys do nothing while that passcode is being tested.
class PasscodeKeypadDialog : public QDialog {
  Q_OBJECT
 public:
  static inline const QString kIncorrect = QStringLiteral("Incorrect passcode. Try again.");

  struct Options {
    QString title;
    QString message;             // none shown when empty
    QWidget* footer = nullptr;   // becomes the dialog's child
    bool keysOnPress = true;     // act on pointer down rather than on release
    int errorFadeMs = 100;
    QString throttle;            // PasscodeThrottle keypad name: the till's wrong tries make it wait
  };

  // Laid out in one column, or landscape (PinPadLayout::compactDialog) when `parent`'s window is short.
  PasscodeKeypadDialog(Options options, QWidget* parent);
  ~PasscodeKeypadDialog() override;

  int enteredCount() const { return int(digits_.size()); }
  bool isTesting() const { return testing_; }
  bool isCompact() const { return compact_; }
  std::optional<QString> errorText() const { return error_; }
  PasscodeKey* keyButton(const QString& key) const;
  PasscodeDots* dots() const { return dots_; }
  QLabel* errorLabel() const { return errorLabel_; }

  // A digit or "backspace", as if its key were pressed.
  void press(const QString& key);
  // The tested passcode was refused: show the error and start again (or wait, after too many).
  void refuse();
  // Waiting after too many wrong passcodes: no key does anything.
  bool isWaiting() const;

  // The only way out is accept() (or done(Accepted)).
  void reject() override {}
  void done(int result) override;

 Q_SIGNALS:
  // The six digits, joined; the owner answers with accept() or refuse().
  void passcodeEntered(const QString& passcode);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void refresh();
  QStringList digits_;
  std::optional<QString> error_;
  bool testing_ = false;
  bool accepting_ = false;
  bool compact_ = false;
  int errorFadeMs_ = 100;
  PasscodeDots* dots_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QList<PasscodeKey*> keys_;
  PasscodeCountdown* countdown_ = nullptr;
};
