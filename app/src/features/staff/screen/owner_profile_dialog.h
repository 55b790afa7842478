#pragma once
#include <QDialog>
#include <QPointer>

#include "features/staff/service/owner_profile_calls.h"

class QLineEdit;
class QPushButton;
class QStackedLayout;
namespace StaffUi {
class BusyButton;
class FieldError;
}  // namespace StaffUi

// The owner's contact details and till passcode. Save stays unavailable until the profile has
// loaded, so a failed load can never post empty fields over the owner's details. The passcode the
// server holds is never shown: a blank passcode keeps it.
class OwnerProfileDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OwnerProfileDialog(QWidget* parent = nullptr) : OwnerProfileDialog(OwnerProfileCalls::server(), parent) {}
  explicit OwnerProfileDialog(OwnerProfileCalls calls, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  bool isLoaded() const { return loaded_; }
  bool isBusy() const;
  bool validate();
  QPushButton* saveButton() const;

 public Q_SLOTS:
  void save();

 private:
  static QCoro::Task<void> load(QPointer<OwnerProfileDialog> self);
  static QCoro::Task<void> runSave(QPointer<OwnerProfileDialog> self);
  void updateButtons();

  OwnerProfileCalls calls_;
  bool loading_ = true;
  bool loaded_ = false;
  QStackedLayout* content_;
  QLineEdit* name_;
  QLineEdit* phone_;
  QLineEdit* email_;
  QLineEdit* passcode_;
  StaffUi::FieldError* emailError_;
  StaffUi::FieldError* passcodeError_;
  QPushButton* cancel_;
  StaffUi::BusyButton* save_;
};
