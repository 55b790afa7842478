/*
 * Lists the roles as rows and lets a person add, edit or delete them, as far as her rights and the
 * role allow. The screen holds no list of its own: cubit_ keeps the state, and each stateChanged
 * signal leads to render(), which picks one of four stacked pages and rebuilds the rows. A row
 * only sends signals; the screen answers them by opening the role form or by starting the delete
 * coroutine. build() has to run before render(), because render() uses the widgets made there.
 */
#include "features/staff/screen/roles_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/staff/bloc/staff_cubit.h"
#include "features/staff/screen/role_form_dialog.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/staff/service/staff_permissions.h"
#include "style/component.h"

namespace {
// Create, update and delete rights on roles are all looked up under this module name.
const QString kRolesModule = QStringLiteral("employees");
}

// Builds the row from left to right: badge, texts, then a lock or a menu. It can return early, for
// a role that is not editable or when there is nothing to offer, and then tappable_ stays false
// and menu_ stays null. The other methods rely on those defaults.
RoleTile::RoleTile(const RoleModel& role, bool canEdit, bool canDelete, QWidget* parent) : QFrame(parent), role_(role) {
  setObjectName(QStringLiteral("RoleTile"));
  setAttribute(Qt::WA_StyledBackground);
  // The #RoleTile selector keeps the border and the white background off the labels inside the
  // tile.
  setStyleSheet(QStringLiteral("#RoleTile { background: white; border: 1px solid #E3E3E3; border-radius: 12px; }"));
  // A fixed height policy keeps the row at its natural height, so spare room goes to the stretch
  // below the rows.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 8, 10);
  row->setSpacing(14);

  QColor pale = Component::appColor;
  pale.setAlphaF(0.12);
  auto* badge = new QLabel(this);
  badge->setObjectName(QStringLiteral("badge"));
  badge->setPixmap(StaffUi::pixmap(role.isTemplate() ? StaffUi::Glyph::roleOutlined : StaffUi::Glyph::roleFilled,
                                   Component::appColor, 26));
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(44, 44);
  // A radius of 22 is half the 44 pixel side, which makes the badge a circle.
  badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.12); border-radius: 22px;")
                           .arg(pale.red())
                           .arg(pale.green())
                           .arg(pale.blue()));
  row->addWidget(badge, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  auto* name = new StaffUi::ElidedLabel(role.name(), this);
  name->setObjectName(QStringLiteral("name"));
  StaffUi::setFont(name, 16, QFont::DemiBold);
  // Capping the name at its own text width puts the tags right behind it, while a narrow window
  // can still shrink and elide it. The font has to be set first, since the width is measured with
  // it.
  name->setMaximumWidth(name->fontMetrics().horizontalAdvance(role.name()) + 4);
  titleRow->addWidget(name, 1);
  if (role.isTemplate()) titleRow->addWidget(StaffUi::tag(QStringLiteral("TEMPLATE"), Component::appColor, this));
  if (role.replacesTemplate()) titleRow->addWidget(StaffUi::tag(QStringLiteral("CUSTOMIZED"), Component::appColor, this));
  if (!role.isActive()) titleRow->addWidget(StaffUi::tag(QStringLiteral("INACTIVE"), QColor(0x75, 0x75, 0x75), this));
  titleRow->addStretch(0);
  // Takes the width the capped name cannot use, so name and tags stay on the left.
  titleRow->addStretch(1);
  column->addLayout(titleRow);
  if (!role.description().isEmpty()) {
    auto* description = new QLabel(role.description(), this);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: #333333;"));
    StaffUi::setFont(description, 14);
    column->addWidget(description);
  }
  auto* counts = new QLabel(QStringLiteral("%1 permissions · %2 staff").arg(role.permissionCount()).arg(role.employeesCount()),
                            this);
  counts->setObjectName(QStringLiteral("counts"));
  counts->setStyleSheet(QStringLiteral("color: #6B6B6B;"));
  StaffUi::setFont(counts, 12);
  column->addWidget(counts);
  row->addLayout(column, 1);

  // This test comes before the rights: such a role shows a lock and gets neither menu nor tap,
  // whatever canEdit and canDelete say. The lock is as wide as the menu button, so the text
  // columns of all rows line up.
  if (!role.editable()) {
    auto* lock = new QLabel(this);
    lock->setObjectName(QStringLiteral("lock"));
    lock->setPixmap(StaffUi::pixmap(StaffUi::Glyph::lock, Component::darkGray, 20));
    lock->setFixedWidth(StaffUi::kTouch);
    lock->setAlignment(Qt::AlignCenter);
    row->addWidget(lock);
    return;
  }
  // Deleting needs both the right and a role that allows it. With canEdit false and offerDelete
  // true the row still gets a menu, holding the delete entry alone.
  const bool offerDelete = canDelete && role.deletable();
  if (!canEdit && !offerDelete) return;
  // A tap means edit, so a row that offers only deletion does not react to it.
  tappable_ = canEdit;
  auto* menu = new QMenu(this);
  if (canEdit) connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this, &RoleTile::editRequested);
  if (offerDelete)
    connect(menu->addAction(role.replacesTemplate() ? QStringLiteral("Delete (back to template)") : QStringLiteral("Delete")),
            &QAction::triggered, this, &RoleTile::deleteRequested);
  menu_ = new QToolButton(this);
  menu_->setObjectName(QStringLiteral("menu"));
  menu_->setIcon(StaffUi::icon(StaffUi::Glyph::more, QColor(0x44, 0x44, 0x44)));
  menu_->setIconSize(QSize(24, 24));
  menu_->setToolTip(QStringLiteral("More"));
  menu_->setMenu(menu);
  // The button has no action of its own; pressing it opens the menu at once.
  menu_->setPopupMode(QToolButton::InstantPopup);
  menu_->setFixedSize(StaffUi::kTouch, StaffUi::kTouch);
  menu_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 22px; }"
                                      "QToolButton:pressed { background: #E8E8E8; }"
                                      "QToolButton::menu-indicator { image: none; }"));
  row->addWidget(menu_);
  if (tappable_) setCursor(Qt::PointingHandCursor);
}

// Rows that returned early from the constructor have no menu_, hence the test.
QList<QAction*> RoleTile::menuActions() const { return menu_ ? menu_->menu()->actions() : QList<QAction*>(); }

// Finds the lock by the object name given in the constructor; no member records it.
bool RoleTile::hasLock() const { return findChild<QLabel*>(QStringLiteral("lock")) != nullptr; }

// Counts as a tap only when the release is still inside the tile, so sliding off before letting go
// cancels it. The menu button handles its own clicks, so they do not open the form as well.
void RoleTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (tappable_ && rect().contains(event->position().toPoint())) Q_EMIT editRequested();
}

// The other constructor runs first, so the screen is already listening when the load starts
// changing the state.
RolesScreen::RolesScreen(QWidget* parent) : RolesScreen(new RolesCubit, parent) {
  StateHolder::launch(cubit_->load());
}

RolesScreen::RolesScreen(RolesCubit* cubit, QWidget* parent) : QWidget(parent), cubit_(cubit) {
  // Makes the screen the owner: the cubit is destroyed together with it.
  cubit_->setParent(this);
  build();
  connect(cubit_, &StateHolder::stateChanged, this, &RolesScreen::render);
  // The state the cubit already holds sends no signal here, so it is drawn once by hand.
  render();
}

// Adds the pages to body_ in a fixed order: 0 loading, 1 error, 2 empty, 3 list. render() and
// bodyKind() use these numbers directly, so a page added or moved here must be changed there too.
void RolesScreen::build() {
  setObjectName(QStringLiteral("RolesScreen"));
  // A plain QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#RolesScreen { background: #F6F7F4; }") + StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(QStringLiteral("Roles & Permissions"), this);
  refresh_ = bar->addAction(StaffUi::Glyph::refresh, QString(), QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refresh"));
  connect(refresh_, &QToolButton::clicked, this, [this] { StateHolder::launch(cubit_->load()); });
  column->addWidget(bar);

  body_ = new QStackedLayout;
  auto* loading = StaffUi::loadingPage(this);
  body_->addWidget(loading);

  auto* error = new QWidget(this);
  auto* errorColumn = new QVBoxLayout(error);
  errorColumn->addStretch(1);
  auto* icon = new QLabel(error);
  icon->setPixmap(StaffUi::pixmap(StaffUi::Glyph::error, Component::red, 48));
  errorColumn->addWidget(icon, 0, Qt::AlignHCenter);
  errorText_ = new QLabel(error);
  errorText_->setObjectName(QStringLiteral("errorText"));
  errorText_->setWordWrap(true);
  errorText_->setAlignment(Qt::AlignCenter);
  errorColumn->addWidget(errorText_);
  auto* retry = new QPushButton(QStringLiteral("Retry"), error);
  retry->setObjectName(QStringLiteral("retry"));
  retry->setMinimumHeight(StaffUi::kTouch);
  connect(retry, &QPushButton::clicked, this, [this] { StateHolder::launch(cubit_->load()); });
  errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
  errorColumn->addStretch(1);
  body_->addWidget(error);

  auto* empty = new QLabel(QStringLiteral("No roles yet. Tap \"Add Role\"."), this);
  empty->setObjectName(QStringLiteral("emptyText"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setStyleSheet(QStringLiteral("color: #555555;"));
  StaffUi::setFont(empty, 16);
  body_->addWidget(empty);

  scroll_ = new QScrollArea(this);
  // Lets list_ follow the width of the viewport. With the horizontal bar off, rows have to wrap or
  // elide to fit.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  list_ = new QWidget(scroll_);
  listColumn_ = new QVBoxLayout(list_);
  // Room at the foot so the floating button covers no row.
  listColumn_->setContentsMargins(16, 16, 16, 96);
  listColumn_->setSpacing(8);
  scroll_->setWidget(list_);
  StaffUi::onPullDown(scroll_, [this] { StateHolder::launch(cubit_->load()); });
  body_->addWidget(scroll_);
  column->addLayout(body_, 1);

  // The button belongs to no layout; resizeEvent() gives it its place.
  add_ = new QPushButton(QStringLiteral("Add Role"), this);
  add_->setObjectName(QStringLiteral("addRole"));
  add_->setIcon(StaffUi::icon(StaffUi::Glyph::plus, Qt::white));
  add_->setIconSize(QSize(22, 22));
  StaffUi::setFont(add_, 15, QFont::DemiBold);
  add_->setMinimumSize(160, 56);
  add_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 16px; padding: 0 24px; }")
                          .arg(Component::appColor.name()));
  connect(add_, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
  // The stack raises the page it turns to; the floating button stays above it.
  connect(body_, &QStackedLayout::currentChanged, add_, &QWidget::raise);
}

// Keeps the button 20 pixels from the right and bottom edges. In a 400 by 800 screen a button of
// 160 by 56 lands at 220, 724. Its size is settled first because the position is worked out from
// it.
void RolesScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  add_->adjustSize();
  add_->move(width() - add_->width() - 20, height() - add_->height() - 20);
  add_->raise();
}

QList<RoleTile*> RolesScreen::tiles() const { return list_->findChildren<RoleTile*>(); }

// The words stand in the order in which build() added the pages. The first page added becomes
// current by itself, so the index is valid from then on.
QString RolesScreen::bodyKind() const {
  static const char* kinds[] = {"loading", "error", "empty", "list"};
  return QLatin1String(kinds[body_->currentIndex()]);
}

// Keeps the last error text even after another page is shown, and is empty until the first error.
QString RolesScreen::messageText() const { return errorText_->text(); }

// The status counts only while there are no roles. Once some are loaded, a reload or a failed one
// leaves the list in view instead of replacing it with the spinner or the error page.
void RolesScreen::render() {
  const RolesState& state = cubit_->state();
  add_->setVisible(StaffPermissions::can(kRolesModule, QStringLiteral("create")));
  if (state.roles.empty()) {
    if (state.status == RolesStatus::loading) {
      body_->setCurrentIndex(0);
    } else if (state.status == RolesStatus::error) {
      errorText_->setText(state.error.value_or(QStringLiteral("Failed to load roles")));
      body_->setCurrentIndex(1);
    } else {
      body_->setCurrentIndex(2);
    }
  } else {
    body_->setCurrentIndex(3);
  }
  // Rows are rebuilt only for the list page.
  if (body_->currentIndex() != 3) return;
  // The old tiles go first, then the layout items that are left, such as the closing stretch,
  // which would otherwise pile up with each render.
  qDeleteAll(tiles());
  while (QLayoutItem* item = listColumn_->takeAt(0)) delete item;
  const bool canEdit = StaffPermissions::can(kRolesModule, QStringLiteral("update"));
  const bool canDelete = StaffPermissions::can(kRolesModule, QStringLiteral("delete"));
  for (const RoleModel& role : state.roles) {
    // her own role, or one granting a right she lacks, is not hers to change
    const bool kept = RoleEditRights::editRefusal(role.id(), role.permissions(), state.held).has_value();
    auto* tile = new RoleTile(role, canEdit && !kept, canDelete && !kept, list_);
    // The lambdas copy the role: the loop variable refers into the cubit's state, which may have
    // been replaced by the time of the tap.
    connect(tile, &RoleTile::editRequested, this, [this, role] { openForm(role); });
    connect(tile, &RoleTile::deleteRequested, this, [this, role] { confirmDelete(role); });
    listColumn_->addWidget(tile);
  }
  listColumn_->addStretch(1);
}

// No role means a new one. open() returns at once, so the dialog lives on the heap and deletes
// itself when closed.
void RolesScreen::openForm(std::optional<RoleModel> role) {
  auto* form = new RoleFormDialog(cubit_, std::move(role), cubit_->state().modules, this);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->open();
}

void RolesScreen::confirmDelete(const RoleModel& role) { runDelete(this, role); }

// Role and screen pointer are taken by value because the coroutine outlives the caller's
// reference. It waits twice, for the answer and for the write, and the screen may be gone after
// either, so self is tested each time.
QCoro::Task<void> RolesScreen::runDelete(QPointer<RolesScreen> self, RoleModel role) {
  const QString name = role.name();
  const qint64 n = role.employeesCount();
  // A plain role with 3 staff is refused before any question. A role that replaces a template may
  // go even with staff, since they fall back to the template.
  if (!role.replacesTemplate() && n >= 1) {
    SnackBar::showError(self, QStringLiteral("\"%1\" is assigned to %2 staff and cannot be deleted.").arg(name).arg(n));
    co_return;
  }
  const QString title = role.replacesTemplate() ? QStringLiteral("Back to Template") : QStringLiteral("Delete Role");
  const QString text =
      !role.replacesTemplate() ? QStringLiteral("Delete role \"%1\"?").arg(name)
      : n == 0 ? QStringLiteral("Delete your \"%1\" role? The shared \"%1\" template will be shown again.").arg(name)
               : QStringLiteral("Delete your \"%1\" role? %2 staff will switch back to the shared \"%1\" template.")
                     .arg(name)
                     .arg(n);
  QCoro::Task<bool> asked = StaffUi::confirm(self, title, text, QStringLiteral("Delete"));
  const bool yes = co_await std::move(asked);
  if (!yes || !self) co_return;
  QPointer<RolesCubit> cubit = self->cubit_;
  QCoro::Task<StaffWriteResult> write = cubit->deleteRole(role.id());
  StaffWriteResult result;
  try {
    result = co_await std::move(write);
  } catch (...) {
    co_return;
  }
  if (!self) co_return;
  const QString message = result.message.isEmpty() ? QStringLiteral("Deleted") : result.message;
  // The list is not touched here; a row disappears when cubit_ signals a new state and render()
  // runs.
  if (result.ok)
    SnackBar::show(self, message);
  else
    SnackBar::showError(self, message);
}
