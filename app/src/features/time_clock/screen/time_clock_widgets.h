#pragma once
// Pieces the time clock, the timesheet report and My hours share: the shift tile, the passcode
// keypad, the card frame, the symbols and the time texts.
#include <QDateTime>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <functional>
#include <optional>

#include "features/time_clock/models/pay_period.h"
#include "core/clear_layout.h"
#include "features/time_clock/models/shift_projection.h"

class PasscodeCountdown;
class QDialog;
class QGridLayout;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace TimeClockUi {

enum class Symbol {
  cloud, warning, play, cup, coffee, exit, enter, receipt, calendar, download, running, error, check, personOff
};
// A small line symbol drawn in `color` (the shipped font has no symbol glyphs).
QIcon icon(Symbol symbol, const QColor& color, int size = 24);
QPixmap pixmap(Symbol symbol, const QColor& color, int size = 24);

QString two(qint64 n);
// 12-hour clock of the local time: "9:07 PM", "12:05 AM".
QString fmtTime(const QDateTime& t);
// "2025-03-05 9:07 PM".
QString fmtDateTime(const QDateTime& t);
// "45m", "7h 5m"; "0m" for a negative length.
QString fmtDuration(qint64 seconds);
// year-MM-dd of the date's own calendar parts.
QString day(const QDate& d);
// The 12-hour label of a planned shift: "9:00 AM – 5:00 PM", with " → next day" overnight.
QString shiftTimeLabel(const QString& startLocal, const QString& endLocal);

// "Weekly", "Bi-weekly", "Semi-monthly (1st–15th, 16th–end)", "Monthly".
QString payPeriodLabel(PayPeriodType type);
// The part of the label before " (": "Semi-monthly".
QString payPeriodShortLabel(PayPeriodType type);

// A white rounded card with a column for its content.
class Card : public QFrame {
  Q_OBJECT
 public:
  explicit Card(QWidget* parent = nullptr, const QString& background = QStringLiteral("white"),
                const QString& border = QStringLiteral("#E3E3E3"));
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
};

// A bold heading label.
QLabel* heading(const QString& text, int pixelSize, QWidget* parent);
// A vertically scrolling column at most `maxWidth` wide, centred; `column` receives its layout.
QScrollArea* centredColumn(QWidget* parent, int maxWidth, QVBoxLayout** column);
// A small modal dialog titled `title` for a picker; `column` receives its layout.
QDialog* pickerDialog(QWidget* parent, const QString& title, QVBoxLayout** column);
// "Cancel" (reject) and "OK" (accept) at the end of a picker dialog.
void addOkCancel(QDialog* dialog, QVBoxLayout* column);
// A muted line.
QLabel* muted(const QString& text, QWidget* parent, int pixelSize = 13);

}  // namespace TimeClockUi

// One worked shift in a list: date, times, breaks, flags and net hours.
class ShiftTile : public QFrame {
  Q_OBJECT
 public:
  explicit ShiftTile(const Shift& shift, std::function<void()> onTap = {}, QWidget* parent = nullptr);
  const Shift& shift() const { return shift_; }
  QString title() const;
  QString timesLine() const;
  QString breaksLine() const;  // empty when there were no breaks
  QStringList chips() const;
  QString trailing() const;

  static QString _time(const QDateTime& t);
  static QString _dateLabel(const QDateTime& t);
  static QString chipText(const QString& flag);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Shift shift_;
  std::function<void()> onTap_;
};

// The six-digit passcode keypad: dots, the error line and a 3 x 4 grid of keys. After too many
// wrong passcodes at the till it takes no digit for a while and counts the wait down.
class PunchKeypad : public QWidget {
  Q_OBJECT
 public:
  explicit PunchKeypad(std::function<void(QString)> onComplete, QWidget* parent = nullptr);
  // What the holder passes at each rebuild; a new error clears the digits.
  void setInputs(const std::optional<QString>& error, bool enabled);
  void pressDigit(int digit);
  void pressBackspace();
  const QString& digits() const { return digits_; }
  QString errorText() const;
  QPushButton* key(int digit) const;
  QPushButton* backspaceKey() const { return backspace_; }
  bool isWaiting() const;

 private:
  void paintDots();
  void showError();
  std::function<void(QString)> onComplete_;
  QString digits_;
  std::optional<QString> error_;
  bool enabled_ = true;
  QList<QLabel*> dots_;
  QLabel* errorLabel_;
  QList<QPushButton*> keys_;
  QPushButton* backspace_;
  PasscodeCountdown* countdown_;
};
