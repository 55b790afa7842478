#pragma once
#include <QFrame>
#include <QList>
#include <QSize>
#include <QString>

class QGridLayout;
class QWidget;

// The landscape form of the passcode keypad dialogs, for short screens.
class PinPadLayout {
 public:
  static constexpr int kShortHeight = 560;
  static bool isShort(const QSize& screen) { return screen.height() < kShortHeight; }
  static bool isShort(const QWidget* context);

  // Key size for a dialog of `availableHeight`: (height - 32 padding - 24 row gaps) / 4, held in 40..80.
  static int keySize(int availableHeight);

  // Title, fields and the optional footer on the left (240 wide); the twelve keys (1-9, blank,
  // 0, backspace) in a 3 x 4 grid on the right. The widgets become the dialog's children.
  static QFrame* compactDialog(const QList<QWidget*>& fields, const QList<QWidget*>& keys, const QString& title,
                               QWidget* footer = nullptr, QWidget* parent = nullptr);
};

// The frame compactDialog builds: it sizes its keys from the height it is given.
class CompactPinPadFrame : public QFrame {
  Q_OBJECT
 public:
  explicit CompactPinPadFrame(QWidget* parent = nullptr);
  void setKeys(QList<QWidget*> keys, QGridLayout* grid);
  // The height the dialog may take (the screen's less its top and bottom margins).
  void setAvailableHeight(int height);
  int keySize() const { return keySize_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QList<QWidget*> keys_;
  QGridLayout* grid_ = nullptr;
  int keySize_ = 40;
};
