#pragma once
#include <QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

#include "features/time_clock/bloc/timesheet_report_cubit.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

// An owner's clock-out for a shift somebody forgot to end: a time (not before the start, not
// later than now) and a reason.
class CloseShiftDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CloseShiftDialog(const Shift& shift, QWidget* parent = nullptr);

  // Opens the dialog; the chosen local time and the trimmed reason, or none when cancelled.
  static QCoro::Task<std::optional<std::pair<QDateTime, QString>>> ask(QWidget* parent, Shift shift);

  const QDateTime& chosen() const { return chosen_; }
  void setChosen(const QDateTime& local);
  QPlainTextEdit* reasonField() const { return reason_; }
  QString errorText() const;
  QPushButton* timeButton() const { return timeButton_; }
  QPushButton* closeButton() const { return close_; }
  // "Close shift": checks the reason and the time; accepts when both hold.
  void submit();
  // The date picker, then the time picker.
  void pickTime();

 private:
  static QCoro::Task<void> runPick(QPointer<CloseShiftDialog> self);
  Shift shift_;
  QDateTime chosen_;
  QPlainTextEdit* reason_;
  QLabel* error_;
  QPushButton* timeButton_;
  QPushButton* close_;
};

// The manager's timesheet report: the range, the totals, schedule adherence, the shifts that
// need review and one card per staff member and pay period; CSV export to the clipboard.
class TimesheetReportScreen : public QWidget {
  Q_OBJECT
 public:
  // Makes its own holder over the app's database and starts a load.
  explicit TimesheetReportScreen(QWidget* parent = nullptr);
  // Shows `cubit` as it stands, without loading (previews, tests); takes ownership.
  explicit TimesheetReportScreen(TimesheetReportCubit* cubit, QWidget* parent = nullptr);

  TimesheetReportCubit* cubit() const { return cubit_; }
  QToolButton* exportButton() const { return export_; }
  bool showsProgress() const;
  QString rangeText() const;

  enum class ExportKind { perShift, periodTotals };
  QCoro::Task<void> _export(ExportKind kind);
  QCoro::Task<void> _fixShift(Shift shift);
  // The date-range picker; a picked range goes to the holder.
  void changeRange();

 private:
  void build();
  void render();
  QWidget* makeRangeBar(QWidget* parent);
  QWidget* makeTotals(QWidget* parent);
  QWidget* makeAdherence(QWidget* parent);
  QWidget* makeRowCard(const TimesheetRow& row, QWidget* parent);

  TimesheetReportCubit* cubit_;
  QToolButton* export_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};
