/*
 * Shows the staff list and keeps it a plain redraw of the cubit's state. A change to the search
 * field or a filter goes to the cubit, whose stateChanged signal runs render(), and render()
 * refills the filter boxes, picks one of four body pages and, for the list page, builds new tiles.
 * Tiles decide nothing themselves: they emit a signal, and the screen asks the permission gate
 * again before it opens the form or starts a coroutine that writes through the cubit and reports
 * in a snack bar. build() has to run before the first render(), and the order in which it adds the
 * body pages is relied on by index elsewhere.
 */
#include "features/staff/screen/staff_screen.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/staff/bloc/staff_cubit.h"
#include "features/staff/service/role_edit_rights.h"
#include "features/staff/screen/owner_profile_dialog.h"
#include "features/staff/screen/roles_screen.h"
#include "features/staff/screen/staff_form_dialog.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/staff/service/staff_identity.h"
#include "features/staff/service/staff_permissions.h"
#include "style/component.h"

namespace {
// The module key passed with every permission question asked here, so the buttons on show and the
// later checks before a write refer to the same rights.
const QString kModule = QStringLiteral("employees");

// Compares without regard to case, so "Active" and "ACTIVE" are both green. Everything that is
// neither active nor suspended, including "inactive", an empty status or an unknown one, comes out
// grey.
QColor statusColor(const QString& status) {
  const QString s = status.toLower();
  if (s == QLatin1String("active")) return QColor(0x2E, 0x7D, 0x32);
  if (s == QLatin1String("suspended")) return QColor(0xC6, 0x28, 0x28);
  return QColor(0x61, 0x61, 0x61);
}

// The size hint follows a fixed minimum of six characters and not the longest entry, so a long
// role name cannot push the other filters off the bar. arrangeFilters() sets the real minimum
// width afterwards.
QComboBox* filterBox(const QString& objectName, const QString& hint, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(objectName);
  box->setToolTip(hint);
  box->setAccessibleName(hint);
  box->setMinimumHeight(StaffUi::kTouch);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(6);
  return box;
}
}  // namespace

// Splits on runs of whitespace, so doubled blanks give no empty words: " ana  maria lopez " gives
// "AM", "ana" gives "A", and a name that is empty or all blanks gives "?".
QString StaffTile::initialsOf(const QString& name) {
  const QStringList words = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.isEmpty()) return QStringLiteral("?");
  QString out;
  for (int i = 0; i < qMin(2, static_cast<int>(words.size())); ++i) out += words[i].left(1).toUpper();
  return out;
}

// The tile keeps its own copy of the member and is never updated in place; render() replaces it
// when the state changes. The flags are final answers from the caller, and the tile only turns
// them into menu entries and tap behaviour.
StaffTile::StaffTile(const StaffModel& staff, bool ownerOperating, bool canUpdate, bool canToggle, bool canDelete,
                     QWidget* parent)
    : QFrame(parent), staff_(staff) {
  setObjectName(QStringLiteral("StaffTile"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#StaffTile { background: white; border: 1px solid #E3E3E3; border-radius: 12px; }"));
  // The fixed height policy keeps a tile at the height of its lines when the list is taller than
  // its content; the stretch at the end of the list takes the spare room.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 8, 10);
  row->setSpacing(14);

  auto* badge = new QLabel(initialsOf(staff.name()), this);
  badge->setObjectName(QStringLiteral("initials"));
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(44, 44);
  StaffUi::setFont(badge, 15, QFont::Bold);
  badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 22px;")
                           .arg(Component::appColor.name()));
  row->addWidget(badge, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* name = new StaffUi::ElidedLabel(staff.name(), this);
  name->setObjectName(QStringLiteral("name"));
  StaffUi::setFont(name, 16, QFont::DemiBold);
  column->addWidget(name);
  // Adds one elided detail line below those already there, so the order of the calls is the order
  // on screen. The label is returned because the passcode line still needs its font changed.
  const auto line = [&](const QString& text, const QString& objectName, const QString& style) {
    auto* label = new StaffUi::ElidedLabel(text, this);
    label->setObjectName(objectName);
    label->setStyleSheet(style);
    StaffUi::setFont(label, 13);
    column->addWidget(label);
    return label;
  };
  const QString grey = QStringLiteral("color: #555555;");
  if (!staff.email().isEmpty()) line(staff.email(), QStringLiteral("email"), grey);
  if (!staff.phone().isEmpty()) line(staff.phone(), QStringLiteral("phone"), grey);
  line(QStringLiteral("Role: ") + (staff.role() ? staff.role()->name : QStringLiteral("—")), QStringLiteral("role"), grey);
  // The passcode label exists only while the owner operates, and even then shows just the length:
  // "12 34" loses its blank and becomes four bullets. A passcode of nothing but blanks counts as
  // none and gets the orange text.
  if (ownerOperating) {
    const QString compact = QString(staff.passcode()).remove(QRegularExpression(QStringLiteral("\\s")));
    QLabel* passcode =
        compact.isEmpty()
            ? line(QStringLiteral("No passcode"), QStringLiteral("passcode"),
                   QStringLiteral("color: #E65100;"))
            : line(QStringLiteral("Passcode: ") + QString(compact.size(), QChar(0x2022)), QStringLiteral("passcode"), grey);
    // Starts from the label's own font, so the size set in the lambda is kept and only the family
    // hint and the pitch change.
    QFont mono = passcode->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    passcode->setFont(mono);
  }
  row->addLayout(column, 1);

  auto* status = StaffUi::tag(staff.status().toUpper(), statusColor(staff.status()), this);
  status->setObjectName(QStringLiteral("status"));
  row->addWidget(status, 0, Qt::AlignVCenter);

  // With nothing allowed there is no menu button. The gap of the same width keeps the status tag
  // about level with those of other tiles, and the early return leaves menu_ null and tappable_
  // false, which menuActions() and mouseReleaseEvent() rely on.
  if (!canUpdate && !canToggle && !canDelete) {
    row->addSpacing(StaffUi::kTouch);
    return;
  }
  // A tap on the tile is a shortcut for Edit, so it follows the same right; toggle or delete
  // rights alone leave the tile itself inert.
  tappable_ = canUpdate;
  // A tool button does not take ownership of its menu, so the tile is made the parent and the menu
  // goes when the tile does.
  auto* menu = new QMenu(this);
  if (canUpdate)
    connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this, &StaffTile::editRequested);
  if (canToggle) {
    // Only "active" offers Deactivate; a suspended or inactive member gets Activate. runToggle()
    // derives the direction with the same test, and the two must stay in step or the entry would
    // do the opposite of its label.
    const bool active = staff.status().toLower() == QLatin1String("active");
    connect(menu->addAction(active ? QStringLiteral("Deactivate") : QStringLiteral("Activate")), &QAction::triggered, this,
            &StaffTile::activeToggleRequested);
  }
  if (canDelete) connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this, &StaffTile::deleteRequested);
  menu_ = new QToolButton(this);
  menu_->setObjectName(QStringLiteral("menu"));
  menu_->setIcon(StaffUi::icon(StaffUi::Glyph::more, QColor(0x44, 0x44, 0x44)));
  menu_->setIconSize(QSize(24, 24));
  menu_->setToolTip(QStringLiteral("More"));
  menu_->setMenu(menu);
  menu_->setPopupMode(QToolButton::InstantPopup);
  menu_->setFixedSize(StaffUi::kTouch, StaffUi::kTouch);
  menu_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 22px; }"
                                      "QToolButton:pressed { background: #E8E8E8; }"
                                      "QToolButton::menu-indicator { image: none; }"));
  row->addWidget(menu_);
  if (tappable_) setCursor(Qt::PointingHandCursor);
}

QList<QAction*> StaffTile::menuActions() const { return menu_ ? menu_->menu()->actions() : QList<QAction*>(); }

// Looks the badge up by its object name. The constructor creates it in every case, so the result
// is used without a null check; renaming the badge would break this.
QString StaffTile::initials() const { return findChild<QLabel*>(QStringLiteral("initials"))->text(); }

// Returns the whole line as displayed, prefix and bullets included, and never the passcode itself.
QString StaffTile::passcodeLine() const {
  const QLabel* label = findChild<QLabel*>(QStringLiteral("passcode"));
  return label ? label->text() : QString();
}

// Qt sends the release to the widget that got the press even when the pointer has since moved
// away. The bounds check lets a user cancel by sliding off the tile before letting go.
void StaffTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (tappable_ && rect().contains(event->position().toPoint())) Q_EMIT editRequested();
}

// The other constructor has finished before this body runs, so stateChanged is already connected
// when loading starts and no state change is missed.
StaffScreen::StaffScreen(QWidget* parent) : StaffScreen(new StaffCubit, parent) {
  StateHolder::launch(cubit_->load());
}

// Making the screen the cubit's parent is what takes ownership. The direct render() call shows the
// state the cubit already holds, since no signal would arrive for it.
StaffScreen::StaffScreen(StaffCubit* cubit, QWidget* parent) : QWidget(parent), cubit_(cubit) {
  cubit_->setParent(this);
  build();
  connect(cubit_, &StateHolder::stateChanged, this, &StaffScreen::render);
  render();
}

void StaffScreen::build() {
  setObjectName(QStringLiteral("StaffScreen"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#StaffScreen { background: #F6F7F4; }") + StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new StaffUi::TitleBar(QStringLiteral("Staff"), this);
  owner_ = bar->addAction(StaffUi::Glyph::badge, QStringLiteral("Owner"));
  owner_->setObjectName(QStringLiteral("owner"));
  roles_ = bar->addAction(StaffUi::Glyph::shield, QStringLiteral("Roles"));
  roles_->setObjectName(QStringLiteral("roles"));
  refresh_ = bar->addAction(StaffUi::Glyph::refresh, QString(), QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refresh"));
  connect(owner_, &QToolButton::clicked, this, &StaffScreen::openOwnerProfile);
  connect(roles_, &QToolButton::clicked, this, &StaffScreen::openRoles);
  connect(refresh_, &QToolButton::clicked, this, [this] { StateHolder::launch(cubit_->load()); });
  column->addWidget(bar);

  auto* filterBar = new QWidget(this);
  filterBar->setObjectName(QStringLiteral("filterBar"));
  filterBar->setAttribute(Qt::WA_StyledBackground);
  filterBar->setStyleSheet(QStringLiteral("#filterBar { background: white; }"));
  filters_ = new QGridLayout(filterBar);
  filters_->setContentsMargins(16, 12, 16, 12);
  filters_->setHorizontalSpacing(10);
  filters_->setVerticalSpacing(10);
  search_ = new QLineEdit(filterBar);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QStringLiteral("Search by name, email or phone"));
  search_->setClearButtonEnabled(true);
  search_->setMinimumHeight(StaffUi::kTouch);
  // Needs no rendering_ guard, unlike the drop-downs below, because render() never writes to the
  // search field.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { cubit_->setQuery(text); });

  status_ = filterBox(QStringLiteral("statusFilter"), QStringLiteral("Status"), filterBar);
  // The first pair is spelled out so that the element type can be deduced for the rest. The
  // lower-case value is stored as item data and is what the cubit receives; the label is only for
  // display.
  for (const auto& [value, label] : {std::pair{"all", "All statuses"}, {"active", "Active"}, {"inactive", "Inactive"},
                                     {"suspended", "Suspended"}})
    status_->addItem(QString::fromUtf8(label), QString::fromUtf8(value));
  role_ = filterBox(QStringLiteral("roleFilter"), QStringLiteral("Role"), filterBar);
  sort_ = filterBox(QStringLiteral("sort"), QStringLiteral("Sort"), filterBar);
  for (StaffSort sort : {StaffSort::nameAsc, StaffSort::nameDesc, StaffSort::newest, StaffSort::oldest})
    sort_->addItem(staffSortLabel(sort), static_cast<int>(sort));
  // render() sets these boxes from the state, which fires this signal too. Without the rendering_
  // check that would feed the state back into the cubit in the middle of a redraw. An index of -1
  // means nothing is selected and falls back to "all".
  connect(status_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!rendering_) cubit_->setStatusFilter(index < 0 ? QStringLiteral("all") : status_->itemData(index).toString());
  });
  connect(role_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!rendering_) cubit_->setRoleFilter(index < 0 ? QStringLiteral("all") : role_->itemData(index).toString());
  });
  connect(sort_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!rendering_) cubit_->setSort(index < 0 ? StaffSort::nameAsc : static_cast<StaffSort>(sort_->itemData(index).toInt()));
  });
  column->addWidget(filterBar);
  arrangeFilters();

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: #E0E0E0; border: none;"));
  column->addWidget(divider);

  // The pages are added as loading, error, empty, list and so get the indexes 0 to 3. render()
  // selects them by these numbers and bodyKind() names them, so a new or moved page means changing
  // all three places.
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

  auto* empty = new QLabel(QStringLiteral("No staff found"), this);
  empty->setObjectName(QStringLiteral("emptyText"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setStyleSheet(QStringLiteral("color: #555555;"));
  StaffUi::setFont(empty, 16);
  body_->addWidget(empty);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  list_ = new QWidget(scroll_);
  listColumn_ = new QVBoxLayout(list_);
  // Room at the end so the floating button never covers the last tile.
  listColumn_->setContentsMargins(16, 12, 16, 96);
  listColumn_->setSpacing(8);
  scroll_->setWidget(list_);
  StaffUi::onPullDown(scroll_, [this] { StateHolder::launch(cubit_->load()); });
  body_->addWidget(scroll_);
  column->addLayout(body_, 1);

  // The button is in no layout: it floats over the body, and resizeEvent() gives it its size and
  // place.
  add_ = new QPushButton(QStringLiteral("Add Staff"), this);
  add_->setObjectName(QStringLiteral("addStaff"));
  add_->setIcon(StaffUi::icon(StaffUi::Glyph::personAdd, Qt::white));
  add_->setIconSize(QSize(22, 22));
  StaffUi::setFont(add_, 15, QFont::DemiBold);
  add_->setMinimumSize(160, 56);
  add_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 16px; padding: 0 24px; }")
                          .arg(Component::appColor.name()));
  connect(add_, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
  // The stack raises the page it turns to, which would bury the floating button under the list
  // until the next resize (a maximised till never has one).
  connect(body_, &QStackedLayout::currentChanged, add_, &QWidget::raise);
}

void StaffScreen::arrangeFilters() {
  // One row when wide; the drop-downs move under the search field when narrow.
  const int columns = width() >= 760 ? 4 : 3;
  // filterColumns_ starts at 0, which matches neither layout, so the call from build() always
  // places the widgets. After that the grid is rebuilt only when the width crosses the limit, not
  // on every resize.
  if (columns == filterColumns_) return;
  filterColumns_ = columns;
  // Takes the widgets out of their old cells first, as they would otherwise be listed in the grid
  // twice. They are neither hidden nor deleted by this, and on the first call there is nothing to
  // remove.
  for (QWidget* w : {static_cast<QWidget*>(search_), static_cast<QWidget*>(status_), static_cast<QWidget*>(role_),
                     static_cast<QWidget*>(sort_)})
    filters_->removeWidget(w);
  // Column stretch outlives the widgets. Left over from the narrow layout, it would give the
  // status and role columns a share of the width meant for the search field.
  for (int c = 0; c < 4; ++c) filters_->setColumnStretch(c, 0);
  if (columns == 4) {
    filters_->addWidget(search_, 0, 0);
    filters_->addWidget(status_, 0, 1);
    filters_->addWidget(role_, 0, 2);
    filters_->addWidget(sort_, 0, 3);
    filters_->setColumnStretch(0, 1);
    // At a width of 760 with each box at 170, the margins (32) and three gaps (30) leave 188 for
    // the search field, which takes all further growth.
    for (QComboBox* box : {status_, role_, sort_}) box->setMinimumWidth(170);
  } else {
    filters_->addWidget(search_, 0, 0, 1, 3);
    filters_->addWidget(status_, 1, 0);
    filters_->addWidget(role_, 1, 1);
    filters_->addWidget(sort_, 1, 2);
    for (int c = 0; c < 3; ++c) filters_->setColumnStretch(c, 1);
    // The lower minimum lets the three boxes share one row on a narrow screen: 240 for the boxes,
    // 20 for gaps and 32 for margins need 292 in all.
    for (QComboBox* box : {status_, role_, sort_}) box->setMinimumWidth(80);
  }
}

// Keeps the add button 20 pixels from the bottom right corner. Its size is settled first because
// the position depends on it: a 160 by 56 button on an 800 by 600 screen lands at 620, 524.
void StaffScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangeFilters();
  add_->adjustSize();
  add_->move(width() - add_->width() - 20, height() - add_->height() - 20);
  add_->raise();
}

// Reads the widget tree and not the state. render() leaves the old tiles alone when it switches to
// another page, so this can return tiles while bodyKind() is not "list".
QList<StaffTile*> StaffScreen::tiles() const { return list_->findChildren<StaffTile*>(); }

QString StaffScreen::bodyKind() const {
  static const char* kinds[] = {"loading", "error", "empty", "list"};
  return QLatin1String(kinds[body_->currentIndex()]);
}

QString StaffScreen::messageText() const { return errorText_->text(); }

void StaffScreen::render() {
  const StaffState& state = cubit_->state();
  // Held until all three boxes are set, since clearing and refilling the role box alone changes
  // its index several times.
  rendering_ = true;
  const bool ownerOperating = StaffIdentity::isOwnerOperating();
  owner_->setVisible(ownerOperating);
  add_->setVisible(StaffPermissions::can(kModule, QStringLiteral("create")));
  // A status filter that has no entry gives -1 and is shown as the first one, "All statuses".
  status_->setCurrentIndex(qMax(0, status_->findData(state.statusFilter)));
  role_->clear();
  role_->addItem(QStringLiteral("All roles"), QStringLiteral("all"));
  for (const QString& name : state.roleNames()) role_->addItem(name, name);
  // A chosen role that the reload no longer lists stays shown, so the filter never acts unseen.
  if (role_->findData(state.roleFilter) < 0) role_->addItem(state.roleFilter, state.roleFilter);
  // The lookup cannot fail here, because a missing role was added just above.
  role_->setCurrentIndex(role_->findData(state.roleFilter));
  sort_->setCurrentIndex(sort_->findData(static_cast<int>(state.sort)));
  rendering_ = false;

  // The loading page appears only when there is nothing to show. A reload with members already in
  // the state keeps the list on screen.
  if (state.all.empty() && state.status == StaffStatus::loading) {
    body_->setCurrentIndex(0);
    return;
  }
  // Likewise, a failed reload replaces the page only if no members are held; otherwise the earlier
  // list stays.
  if (state.all.empty() && state.status == StaffStatus::error) {
    errorText_->setText(state.error.value_or(QStringLiteral("Failed to load staff")));
    body_->setCurrentIndex(1);
    return;
  }
  // Empty both when there are no staff at all and when the search and filters match nobody, so one
  // page serves both.
  const std::vector<StaffModel> visible = state.visible();
  if (visible.empty()) {
    body_->setCurrentIndex(2);
    return;
  }
  body_->setCurrentIndex(3);
  // Deletes at once and not later, because tiles() would still find tiles that were only scheduled
  // for deletion. The loop after it clears what is left in the layout, such as the stretch from
  // the previous run.
  qDeleteAll(tiles());
  while (QLayoutItem* item = listColumn_->takeAt(0)) delete item;
  const bool canUpdate = StaffPermissions::can(kModule, QStringLiteral("update"));
  const bool canDelete = StaffPermissions::can(kModule, QStringLiteral("delete"));
  for (const StaffModel& member : visible) {
    // Her status and her deletion take every right of her role.
    const bool credentials = !RoleEditRights::credentialRefusal(member, state.roles);
    // Editing needs only the update right, while the toggle and deletion also need the role check.
    // A member whose role is refused therefore still offers Edit to someone who may update.
    auto* tile = new StaffTile(member, ownerOperating, canUpdate, canUpdate && credentials, canDelete && credentials, list_);
    // The member is captured by value, as the vector of visible members is gone by the time anyone
    // taps. The handlers therefore work on the member as drawn.
    connect(tile, &StaffTile::editRequested, this, [this, member] { openForm(member); });
    connect(tile, &StaffTile::activeToggleRequested, this, [this, member] { toggleActive(member); });
    connect(tile, &StaffTile::deleteRequested, this, [this, member] { confirmDelete(member); });
    listColumn_->addWidget(tile);
  }
  // Takes the spare height below a short list so that the tiles stay together at the top.
  listColumn_->addStretch(1);
}

void StaffScreen::openForm(std::optional<StaffModel> staff) {
  // Each write asks the gate again: the person at the till may have changed since the list was drawn.
  if (!StaffPermissions::can(kModule, staff ? QStringLiteral("update") : QStringLiteral("create"))) return;
  // Read before the dialog is built, so with no active role the user gets a hint and no form
  // opens, whether adding or editing.
  std::vector<RoleModel> roles = cubit_->activeRoles();
  if (roles.empty()) {
    SnackBar::show(this, QStringLiteral("No active roles yet. Create a role first (Roles)."));
    return;
  }
  // open() returns at once, so nothing here waits for a result. The form gets the same cubit as
  // the screen, and closing it also deletes it.
  auto* form = new StaffFormDialog(cubit_, std::move(staff), std::move(roles), this);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->open();
}

void StaffScreen::toggleActive(const StaffModel& staff) {
  if (!StaffPermissions::can(kModule, QStringLiteral("update"))) return;
  // The returned task is dropped on purpose: a QCoro task starts running when called and carries
  // on without its handle.
  runToggle(this, staff);
}

void StaffScreen::confirmDelete(const StaffModel& staff) {
  if (!StaffPermissions::can(kModule, QStringLiteral("delete"))) return;
  runDelete(this, staff);
}

// Static, with a guarded pointer and a copy of the member, because the screen and the tile that
// asked may both be gone when the coroutine resumes. A `this` or a reference held across the wait
// could dangle.
QCoro::Task<void> StaffScreen::runToggle(QPointer<StaffScreen> self, StaffModel staff) {
  const bool activate = staff.status().toLower() != QLatin1String("active");
  QCoro::Task<StaffWriteResult> write = self->cubit_->setActive(staff.id(), activate);
  StaffWriteResult result;
  try {
    result = co_await std::move(write);
  } catch (...) {
    co_return;  // the screen closed meanwhile
  }
  // A write can also finish normally after the screen has closed; the snack bar needs a living
  // screen, so the pointer is tested again after the wait.
  if (!self) co_return;
  const QString message = !result.message.isEmpty() ? result.message
                          : activate                ? QStringLiteral("Activated")
                                                    : QStringLiteral("Deactivated");
  if (result.ok)
    SnackBar::show(self, message);
  else
    SnackBar::showError(self, message);
}

// Waits twice, for the answer and then for the write, and tests the screen after each wait. The
// member is held by value for the same reason as in runToggle().
QCoro::Task<void> StaffScreen::runDelete(QPointer<StaffScreen> self, StaffModel staff) {
  QCoro::Task<bool> asked = StaffUi::confirm(self, QStringLiteral("Delete Staff"),
                                             QStringLiteral("Delete \"%1\"? This cannot be undone.").arg(staff.name()),
                                             QStringLiteral("Delete"));
  const bool yes = co_await std::move(asked);
  // The screen may have closed while the question was open, and its cubit goes with it, so a yes
  // alone is not enough to go on.
  if (!yes || !self) co_return;
  QCoro::Task<StaffWriteResult> write = self->cubit_->deleteStaff(staff.id());
  StaffWriteResult result;
  try {
    result = co_await std::move(write);
  } catch (...) {
    co_return;
  }
  if (!self) co_return;
  const QString message = result.message.isEmpty() ? QStringLiteral("Deleted") : result.message;
  if (result.ok)
    SnackBar::show(self, message);
  else
    SnackBar::showError(self, message);
}

void StaffScreen::openOwnerProfile() {
  // The button is hidden for others, but that was decided at the last render and the person
  // operating may have changed since.
  if (!StaffIdentity::isOwnerOperating()) return;
  runOwner(this);
}

QCoro::Task<void> StaffScreen::runOwner(QPointer<StaffScreen> self) {
  // The dialog is a child of the screen, so closing the screen destroys it during the wait. The
  // guarded pointer then turns null and the later deleteLater() is skipped.
  QPointer<OwnerProfileDialog> dialog = new OwnerProfileDialog(self);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  if (dialog) dialog->deleteLater();
  // Cancelling gives another result and shows no message.
  if (self && result == QDialog::Accepted) SnackBar::show(self, QStringLiteral("Owner info saved"));
}

void StaffScreen::openRoles() {
  // Inside the navigator the page is only described here; the route calls the lambda to create it.
  if (Navigator* nav = Navigator::of(this)) {
    nav->push(PageRoute{RouteSettings{QStringLiteral("/roles"), {}}, [] { return new RolesScreen; }, true});
    return;
  }
  // Outside the app's navigator (a preview): a window of its own.
  auto* roles = new RolesScreen;
  // This window has no parent to delete it, so closing it has to. It takes the size of the present
  // screen.
  roles->setAttribute(Qt::WA_DeleteOnClose);
  roles->resize(size());
  roles->show();
}
