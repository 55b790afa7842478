#pragma once
// The dialog in which a manager plans one shift: who, which day, from when to when, position,
// planned unpaid break and note. It only collects and checks the values.
#include <QCoroTask>
#include <QDate>
#include <QDialog>
#include <QStringList>
#include <QTime>
#include <optional>
#include <vector>

#include "features/schedule/models/scheduled_shift.h"
#include "features/staff/models/staff_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

struct ShiftEditorResult {
  std::optional<qint64> staffId;  // none: an open shift
  QString staffName;
  QString position;
  QDate day;
  QString startLocal;  // "HH:mm"
  QString endLocal;
  qint64 breakMinutes = 0;
  std::optional<QString> note;
  bool isDelete = false;
};

class ShiftEditorDialog : public QDialog {
  Q_OBJECT
 public:
  ShiftEditorDialog(QDate day, std::vector<StaffModel> staff, QStringList positions,
                    std::optional<ScheduledShift> existing = std::nullopt,
                    std::optional<qint64> initialStaffId = std::nullopt, QWidget* parent = nullptr);

  using QDialog::show;
  // Opens the dialog over `parent`; the result, or none when it is cancelled or closed.
  static QCoro::Task<std::optional<ShiftEditorResult>> show(QWidget* parent, QDate day, std::vector<StaffModel> staff,
                                                            QStringList positions,
                                                            std::optional<ScheduledShift> existing = std::nullopt,
                                                            std::optional<qint64> initialStaffId = std::nullopt);

  static QTime _tod(const QString& hhmm);
  static QString _hhmm(const QTime& t);
  // "Mon 1/6/2025".
  static QString _fmtDay(const QDate& d);
  bool _isOvernight() const;
  // Active staff without the shared account, by name.
  std::vector<StaffModel> _people() const;
  QString _defaultPosition() const;

  std::optional<qint64> staffId() const { return staffId_; }
  QDate day() const { return day_; }
  QTime start() const { return start_; }
  QTime end() const { return end_; }
  QString errorText() const;
  const std::optional<ShiftEditorResult>& editorResult() const { return result_; }

  QComboBox* whoField() const { return who_; }
  QLineEdit* positionField() const { return position_; }
  QList<QPushButton*> positionChips() const { return chips_; }
  QLineEdit* breakField() const { return break_; }
  QPlainTextEdit* noteField() const { return note_; }
  QPushButton* dayButton() const { return dayButton_; }
  QPushButton* startButton() const { return startButton_; }
  QPushButton* endButton() const { return endButton_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* deleteButton() const { return delete_; }  // null for a new shift

  // What the pickers do with a picked value.
  void setDay(const QDate& day);
  void setStart(const QTime& t);
  void setEnd(const QTime& t);
  // "Who": the item with this staff id (none: "Open shift (unassigned)").
  void chooseStaff(std::optional<qint64> staffId);
  void submit();
  void remove();

 private:
  void pickDay();
  void pickTime(bool start);
  void refreshTimes();
  std::vector<StaffModel> staff_;
  QStringList positions_;
  std::optional<ScheduledShift> existing_;
  std::optional<qint64> staffId_;
  QDate day_;
  QTime start_;
  QTime end_;
  std::optional<ShiftEditorResult> result_;
  QComboBox* who_ = nullptr;
  QLineEdit* position_ = nullptr;
  QList<QPushButton*> chips_;
  QPushButton* dayButton_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* endButton_ = nullptr;
  QLineEdit* break_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* delete_ = nullptr;
};
