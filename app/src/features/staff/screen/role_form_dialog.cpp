/*
 * Builds the role form from the module table and turns its chips back into a permission map when
 * saving. Each module gets a row of checkable chips, one per action, and a toggle that sets or
 * clears the row. The chips themselves hold the permission state and are found again by object
 * name, so there is no second copy to keep in step. A chip change refreshes its row's labels, and
 * submit() validates and then hands the fields and the whole grid to the cubit. The presence of a
 * role and its template flag choose between adding, editing and customizing.
 */
#include "features/staff/screen/role_form_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/snack_bar.h"
#include "features/staff/bloc/staff_cubit.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/staff/service/role_edit_rights.h"
#include "style/component.h"

namespace {
// Raises only the first letter and leaves the rest as it is, so "edit" gives "Edit". An empty key
// comes back unchanged.
QString titleCase(const QString& key) {
  return key.isEmpty() ? key : key.left(1).toUpper() + key.mid(1);
}

// The name doubles as the lookup key: module "orders" with action "edit" gives "chip:orders/edit".
// Creation and lookup both go through here, so the two cannot drift apart.
QString chipName(const QString& module, const QString& action) {
  return QStringLiteral("chip:") + module + QLatin1Char('/') + action;
}
}  // namespace

RoleFormDialog::RoleFormDialog(RolesCubit* cubit, std::optional<RoleModel> role, PermissionModuleList modules,
                               QWidget* parent)
    : QDialog(parent), cubit_(cubit), role_(std::move(role)), modules_(std::move(modules)) {
  setObjectName(QStringLiteral("RoleFormDialog"));
  setStyleSheet(StaffUi::sheet());
  // A template is also an existing role, so the choices below test isTemplate before role_.
  const bool isTemplate = role_ && role_->isTemplate();
  setWindowTitle(isTemplate ? QStringLiteral("Customize Template")
                 : role_    ? QStringLiteral("Edit Role")
                            : QStringLiteral("Add Role"));
  QVBoxLayout* outer = StaffUi::dialogColumn(this);

  QVBoxLayout* column = nullptr;
  QScrollArea* scroll = StaffUi::formScroll(this, 520, &column);
  QWidget* form = column->parentWidget();

  QColor pale = Component::appColor;
  pale.setAlphaF(0.08);
  if (isTemplate) {
    auto* note = new QLabel(QStringLiteral("This is a shared template. Saving creates your own copy for this restaurant: "
                                           "it replaces the template here and staff holding the template move to your "
                                           "copy. Delete your copy later to go back to the template."),
                            form);
    note->setObjectName(QStringLiteral("templateNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.08); color: #4A4A4A; font-size: 12px;"
                                       " border-radius: 8px; padding: 10px;")
                            .arg(pale.red())
                            .arg(pale.green())
                            .arg(pale.blue()));
    column->addWidget(note);
    column->addSpacing(8);
  }

  column->addWidget(StaffUi::caption(QStringLiteral("Role name"), form));
  name_ = new QLineEdit(role_ ? role_->name() : QString(), form);
  name_->setObjectName(QStringLiteral("name"));
  name_->setMinimumHeight(StaffUi::kTouch);
  column->addWidget(name_);
  nameError_ = new StaffUi::FieldError(form);
  column->addWidget(nameError_);
  column->addSpacing(8);
  column->addWidget(StaffUi::caption(QStringLiteral("Description"), form));
  description_ = new QPlainTextEdit(role_ ? role_->description() : QString(), form);
  description_->setObjectName(QStringLiteral("description"));
  description_->setFixedHeight(2 * description_->fontMetrics().lineSpacing() + 24);
  column->addWidget(description_);
  column->addSpacing(8);
  active_ = new QCheckBox(QStringLiteral("Active"), form);
  active_->setObjectName(QStringLiteral("active"));
  // A new role starts active.
  active_->setChecked(role_ ? role_->isActive() : true);
  active_->setMinimumHeight(StaffUi::kTouch);
  active_->setStyleSheet(QStringLiteral("QCheckBox { font-size: 15px; } QCheckBox::indicator { width: 24px; height: 24px; }"));
  column->addWidget(active_);

  auto* divider = new QFrame(form);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #DDDDDD;"));
  column->addWidget(divider);
  auto* heading = new QLabel(QStringLiteral("Permissions"), form);
  heading->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px; color: %1;").arg(Component::appColor.name()));
  column->addWidget(heading);

  const QString chipStyle =
      QStringLiteral("QPushButton { background: white; color: #333333; border: 1px solid #C4C7C0; border-radius: 16px;"
                     " padding: 4px 12px; font-weight: 500; }"
                     "QPushButton:checked { background: rgba(%1,%2,%3,0.14); color: %4; border-color: %4; }")
          .arg(pale.red())
          .arg(pale.green())
          .arg(pale.blue())
          .arg(Component::appColor.name());
  for (const auto& [module, actions] : modules_) {
    auto* header = new QHBoxLayout;
    auto* label = new QLabel(permissionModuleLabel(module), form);
    label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    header->addWidget(label, 1);
    auto* toggle = new QPushButton(form);
    toggle->setObjectName(QStringLiteral("module:") + module);
    toggle->setProperty("flat", true);
    toggle->setMinimumHeight(36);
    header->addWidget(toggle);
    column->addSpacing(6);
    column->addLayout(header);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    for (const QString& action : actions) {
      // Created without text, like the toggle above; refreshModule() writes the labels once the
      // row is complete.
      auto* chip = new QPushButton(form);
      chip->setObjectName(chipName(module, action));
      chip->setCheckable(true);
      // Set before toggled is connected, so the starting state does not trigger a refresh of a
      // half-built row. For a new role every chip starts unchecked.
      chip->setChecked(role_ && role_->permissions().grants(module, action));
      // A right the editor does not hold stays as the role has it.
      chip->setEnabled(RoleEditRights::mayGrant(module, action));
      chip->setMinimumHeight(36);
      chip->setStyleSheet(chipStyle);
      chips->addWidget(chip);
      const QString m = module;
      connect(chip, &QPushButton::toggled, this, [this, m] { refreshModule(m); });
    }
    chips->addStretch(1);
    column->addLayout(chips);
    const QString m = module;
    // The toggle keeps no state of its own: its label says what a click does. This text must stay
    // equal to the one refreshModule() sets, or a click would always clear the row.
    connect(toggle, &QPushButton::clicked, this, [this, m, toggle] { setModule(m, toggle->text() == QLatin1String("All")); });
    refreshModule(module);
  }
  column->addStretch(1);
  scroll->setWidget(form);
  scroll->setMinimumWidth(520 + 16);
  outer->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  cancel_->setProperty("flat", true);
  cancel_->setMinimumHeight(StaffUi::kTouch);
  primary_ = new StaffUi::BusyButton(isTemplate ? QStringLiteral("Save my copy")
                                     : role_    ? QStringLiteral("Save")
                                                : QStringLiteral("Create"),
                                     this);
  primary_->setObjectName(QStringLiteral("primary"));
  primary_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(Component::appColor.name()));
  buttons->addWidget(cancel_);
  buttons->addWidget(primary_);
  outer->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(primary_, &QPushButton::clicked, this, &RoleFormDialog::submit);
  resize(520 + 64, 680);
}

// The search is recursive, so it finds buttons inside the scroll area. Null when no module of that
// name was built.
QPushButton* RoleFormDialog::moduleButton(const QString& module) const {
  return findChild<QPushButton*>(QStringLiteral("module:") + module);
}

QPushButton* RoleFormDialog::chip(const QString& module, const QString& action) const {
  return findChild<QPushButton*>(chipName(module, action));
}

// Reads every chip, disabled ones included, so rights the editor cannot change are sent as the
// role has them. Actions that are off are written as false instead of being left out: "view" on
// and "edit" off gives view true, edit false.
PermissionMap RoleFormDialog::grid() const {
  PermissionMap map;
  for (const auto& [module, actions] : modules_) {
    PermissionActions flags;
    for (const QString& action : actions) {
      // A chip that is not found counts as not granted.
      const QPushButton* c = chip(module, action);
      flags.emplace_back(action, c && c->isChecked());
    }
    map.set(module, std::move(flags));
  }
  return map;
}

// Only enabled chips decide the toggle's label, since only they can be changed by it. With "view"
// on, "edit" off and a disabled "delete" off, the label is "All"; once "edit" is on too it becomes
// "Clear", although "delete" is still off.
void RoleFormDialog::refreshModule(const QString& module) {
  bool allOn = true;
  bool chips = false;
  bool any = false;
  for (const auto& [key, actions] : modules_) {
    if (key != module) continue;
    for (const QString& action : actions) {
      QPushButton* c = chip(module, action);
      if (!c) continue;
      // Rebuilt from the action key each time, so repeated refreshes never stack check marks.
      c->setText(c->isChecked() ? QStringLiteral("✓ ") + titleCase(action) : titleCase(action));
      // Noted before the enabled test, to tell a row whose chips are all disabled from a module
      // without chips.
      chips = true;
      if (!c->isEnabled()) continue;
      any = true;
      allOn = allOn && c->isChecked();
    }
  }
  if (QPushButton* toggle = moduleButton(module)) {
    // With no enabled chip allOn keeps its starting value and the label reads "Clear". The toggle
    // is then disabled if the row has chips; for a module without actions it stays enabled, and a
    // click changes nothing.
    toggle->setText(allOn ? QStringLiteral("Clear") : QStringLiteral("All"));
    // Out of reach when the editor holds none of the module's actions.
    toggle->setEnabled(any || !chips);
  }
}

// Each chip that really changes emits toggled and so refreshes the row, which may relabel the
// toggle midway. That does no harm, because the target state was fixed in the argument before the
// loop began. Disabled chips are passed over and keep the role's value.
void RoleFormDialog::setModule(const QString& module, bool on) {
  for (const auto& [key, actions] : modules_)
    if (key == module)
      for (const QString& action : actions)
        if (QPushButton* c = chip(module, action); c && c->isEnabled()) c->setChecked(on);
  refreshModule(module);
}

bool RoleFormDialog::isBusy() const { return primary_->isBusy(); }

bool RoleFormDialog::validate() {
  // The name is trimmed first, so one made of spaces counts as missing. A valid name clears the
  // message, and the return value is read from the label.
  nameError_->setMessage(name_->text().trimmed().isEmpty() ? QStringLiteral("Role name is required") : QString());
  return nameError_->text().isEmpty();
}

void RoleFormDialog::submit() {
  // The busy test keeps a second call from starting another write while one is under way.
  if (isBusy() || !validate()) return;
  save(this);
}

QCoro::Task<void> RoleFormDialog::save(QPointer<RoleFormDialog> self) {
  QPointer<RolesCubit> cubit = self->cubit_;
  // The dialog does not keep the cubit alive. This check comes before the buttons are disabled, so
  // leaving here changes nothing on screen.
  if (!cubit) co_return;
  self->primary_->setBusy(true);
  self->primary_->setEnabled(false);
  self->cancel_->setEnabled(false);
  const bool isTemplate = self->role_ && self->role_->isTemplate();
  const bool adding = !self->role_;
  // The arguments are read from the widgets before the wait, so the write carries the form as it
  // was at the click. The id is taken only when a role exists; nullopt stands for a new one.
  QCoro::Task<StaffWriteResult> write =
      cubit->saveRole(self->description_->toPlainText().trimmed(),
                      adding ? std::nullopt : std::optional<qint64>(self->role_->id()), self->active_->isChecked(),
                      self->name_->text().trimmed(), self->grid());
  StaffWriteResult result;
  try {
    result = co_await std::move(write);
  } catch (...) {
    co_return;  // the roles screen closed meanwhile
  }
  // The dialog may be gone even though the write finished; its buttons and messages are used only
  // past this point.
  if (!self) co_return;
  self->primary_->setBusy(false);
  self->primary_->setEnabled(true);
  self->cancel_->setEnabled(true);
  if (result.ok) {
    // Picked before accept(), because the message has to appear on a widget that stays once the
    // dialog closes. Without a parent the dialog itself is the only host left.
    QWidget* host = self->parentWidget() ? self->parentWidget() : self.data();
    self->accept();
    // The server's message wins when there is one. Otherwise the text follows the mode: saving a
    // template with an empty message reports the copy, not an updated role.
    SnackBar::show(host, !result.message.isEmpty() ? result.message
                         : isTemplate              ? QStringLiteral("Your copy of the template was saved")
                         : adding                  ? QStringLiteral("Role created")
                                                   : QStringLiteral("Role updated"));
  } else {
    // The dialog stays open with its entries, and the buttons are enabled again for another try.
    SnackBar::showError(self, result.message);
  }
}
