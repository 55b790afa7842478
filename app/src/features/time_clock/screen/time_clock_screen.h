#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "features/time_clock/bloc/time_clock_cubit.h"

class PunchKeypad;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The shared punch terminal: identify with a passcode, see your status, punch. Everyone sees
// the open shifts, those left open too long, and how many punches wait to be sent.
class TimeClockScreen : public QWidget {
  Q_OBJECT
 public:
  // Makes its own holder over the app's database and starts it.
  explicit TimeClockScreen(QWidget* parent = nullptr);
  // Shows `cubit` as it stands, without starting it (previews, tests); takes ownership.
  explicit TimeClockScreen(TimeClockCubit* cubit, QWidget* parent = nullptr);
  ~TimeClockScreen() override;

  TimeClockCubit* cubit() const { return cubit_; }
  PunchKeypad* keypad() const { return keypad_; }
  QToolButton* syncBadge() const { return syncBadge_; }
  QWidget* banner() const { return banner_; }
  QWidget* statusCard() const { return status_; }
  QWidget* onTheClockCard() const { return onTheClock_; }
  // The punch button with that text on the status card, or nullptr.
  QPushButton* button(const QString& text) const;

  // The clock-out confirmation, then the clock-out.
  void confirmClockOut();
  // The off-schedule question when there is one, then the clock-in.
  void clockInWithPrompt();

 private:
  void build();
  void render();
  QWidget* makeBanner();
  QWidget* makeStatusCard();
  QWidget* makeOnTheClockCard();
  static QCoro::Task<void> runClockOut(QPointer<TimeClockScreen> self);
  static QCoro::Task<void> runClockIn(QPointer<TimeClockScreen> self);

  TimeClockCubit* cubit_;
  std::optional<QString> shownMessage_;
  QToolButton* syncBadge_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* identify_ = nullptr;
  PunchKeypad* keypad_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* status_ = nullptr;
  QWidget* onTheClock_ = nullptr;
};
