#pragma once
#include <QDate>
#include <QDialog>
#include <QPointer>
#include <optional>
#include <vector>

#include "features/time_clock/models/pay_period.h"
#include "features/staff/models/role_model.h"
#include "features/staff/models/staff_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class StaffCubit;
namespace StaffUi {
class BusyButton;
class FieldError;
}  // namespace StaffUi

// Adds or edits a staff member. The passcode field never shows a stored passcode: when editing,
// a blank field keeps the member's current one and is left out of the save. The pass code and
// password of a member whose role's rights the editor does not all hold are not offered.
class StaffFormDialog : public QDialog {
  Q_OBJECT
 public:
  StaffFormDialog(StaffCubit* cubit, std::optional<StaffModel> staff, std::vector<RoleModel> roles,
                  QWidget* parent = nullptr);

  bool isEditing() const { return staff_.has_value(); }
  PayPeriodType payPeriod() const { return payPeriod_; }
  QDate payPeriodAnchor() const { return anchor_; }
  std::optional<qint64> roleId() const;
  bool isBusy() const;
  // Checks every field and shows the messages under the failing ones; true when all pass.
  bool validate();
  // Sets the anchor as the date picker would.
  void setAnchor(const QDate& date);
  // The Monday of the current week.
  static QDate defaultAnchor();

 public Q_SLOTS:
  void submit();

 private:
  static QCoro::Task<void> save(QPointer<StaffFormDialog> self);
  static QCoro::Task<void> pickAnchor(QPointer<StaffFormDialog> self);
  QString anchorHelp() const;
  void showAnchor();

  QPointer<StaffCubit> cubit_;
  std::optional<StaffModel> staff_;
  std::vector<RoleModel> roles_;
  PayPeriodType payPeriod_ = PayPeriodType::biweekly;
  QDate anchor_;
  bool credentialsOffered_ = true;  // the pass code and password may be changed here

  QLineEdit* name_;
  QLineEdit* email_;
  QLineEdit* phone_;
  QLineEdit* passcode_;
  QLineEdit* password_;
  QComboBox* role_;
  QComboBox* period_;
  QWidget* anchorBox_;
  QLabel* anchorCaption_;
  QPushButton* anchorButton_;
  QLabel* anchorHelp_;
  QPlainTextEdit* notes_;
  StaffUi::FieldError* nameError_;
  StaffUi::FieldError* emailError_;
  StaffUi::FieldError* passcodeError_;
  StaffUi::FieldError* passwordError_;
  StaffUi::FieldError* roleError_;
  QLabel* roleNote_;  // why the role stays as it is, when it does
  QPushButton* cancel_;
  StaffUi::BusyButton* primary_;
};
