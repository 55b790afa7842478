#pragma once
#include <QCoroTask>
#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "features/sale_type/screen/picker_sheet.h"
#include "tables/app_database.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The staff's choice of a caller: a new caller, or an open phone order to resume.
struct PhonePick {
  QString customerName;
  QString customerPhone;
  std::optional<PhoneOrderTableData> row;  // none: a new phone order
};

struct PhoneCustomerResult {
  QString customerName;
  QString customerPhone;
};

// Asks which caller a phone sale is for. It fills in remembered callers by their number and
// can remember a new one; it changes neither the order type nor the register.
class PhonePickerSheet : public PickerSheet {
  Q_OBJECT
 public:
  explicit PhonePickerSheet(QWidget* parent);
  static QCoro::Task<std::optional<PhonePick>> show(QWidget* context);

  QLineEdit* phoneField() const { return phone_; }
  QLineEdit* nameField() const { return name_; }
  QCheckBox* rememberBox() const { return remember_; }
  QPushButton* startButton() const { return start_; }
  QString errorText() const;
  bool nameFilledIn() const { return autoFilled_; }
  const std::optional<PhonePick>& pick() const { return pick_; }

  QCoro::Task<void> load();
  QCoro::Task<void> _onPhoneChanged(QString text);
  QCoro::Task<void> _submitNew();

 private:
  void render(const std::vector<PhoneOrderTableData>& rows);
  void setError(const QString& text);
  void markFilled(bool filled);
  QLineEdit* phone_;
  QLineEdit* name_;
  QCheckBox* remember_;
  QPushButton* start_;
  QLabel* error_;
  QString latestDigits_;
  bool autoFilled_ = false;
  bool filling_ = false;
  bool submitting_ = false;
  std::vector<PhoneOrderTableData> open_;
  std::optional<PhonePick> pick_;
};

// Edits the caller of the phone order on the register.
class PhoneCustomerDialog : public QDialog {
  Q_OBJECT
 public:
  PhoneCustomerDialog(QWidget* parent, const QString& name, const QString& phone);
  static QCoro::Task<std::optional<PhoneCustomerResult>> show(QWidget* context, QString name, QString phone);

  QLineEdit* nameField() const { return name_; }
  QLineEdit* phoneField() const { return phone_; }
  QString errorText() const;
  const std::optional<PhoneCustomerResult>& result() const { return result_; }
  void _submit();

 private:
  QLineEdit* name_;
  QLineEdit* phone_;
  QLabel* error_;
  std::optional<PhoneCustomerResult> result_;
};

// The characters a phone number field takes: digits, blanks, "-", "+", "(" and ")".
void setPhoneCharacters(QLineEdit* field);
