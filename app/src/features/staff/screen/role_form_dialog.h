#pragma once
#include <QDialog>
#include <QPointer>
#include <optional>

#include "features/staff/models/role_model.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class RolesCubit;
namespace StaffUi {
class BusyButton;
class FieldError;
}  // namespace StaffUi

// Adds, edits or customises (a template) one role: name, description, active, and a grid of
// permission chips, one row per module of the module list the form opened with.
class RoleFormDialog : public QDialog {
  Q_OBJECT
 public:
  RoleFormDialog(RolesCubit* cubit, std::optional<RoleModel> role, PermissionModuleList modules,
                 QWidget* parent = nullptr);

  // The grid as it stands: exactly the modules and actions of the module list.
  PermissionMap grid() const;
  // The module's "All"/"Clear" button and an action's chip.
  QPushButton* moduleButton(const QString& module) const;
  QPushButton* chip(const QString& module, const QString& action) const;
  bool isBusy() const;
  bool validate();

 public Q_SLOTS:
  void submit();

 private:
  static QCoro::Task<void> save(QPointer<RoleFormDialog> self);
  void setModule(const QString& module, bool on);
  void refreshModule(const QString& module);

  QPointer<RolesCubit> cubit_;
  std::optional<RoleModel> role_;
  PermissionModuleList modules_;
  QLineEdit* name_;
  QPlainTextEdit* description_;
  QCheckBox* active_;
  StaffUi::FieldError* nameError_;
  QPushButton* cancel_;
  StaffUi::BusyButton* primary_;
};
