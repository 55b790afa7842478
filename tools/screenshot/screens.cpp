/*
 * Builds the widgets that get captured as screenshots, fed with fixture data in place of a live
 * till. namedScreens() pairs a name with a lambda, so a screen is constructed when its entry is
 * called and not before. Several builders first call ownerAtTheTill() or dashboardSession(), which
 * move the home folders to a temporary directory and fill the stores before a screen reads them.
 * Databases, the app scope and most temporary folders are function statics that live until the
 * process ends and are shared by later calls. Screens that load asynchronously are pumped through
 * the event loop until they settle, or stage themselves in showEvent.
 */
#include "screens.h"

#include "kiosk_screens.h"
#include "register_screens.h"
#include "payment_setup_screens.h"
#include "printer_screens.h"
#include "product_screens.h"
#include "product_image_screens.h"
#include "schedule_screens.h"
#include "table_screens.h"
#include "time_clock_screens.h"

#include <QCoroTask>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QTemporaryDir>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "core/passcode_keypad_dialog.h"
#include "core/passcode_throttle.h"
#include "features/system/screen/logs_viewer.h"
#include "main/secondary_screen.h"
#include "services/app_log.h"
#include "services/qm_storage.h"

#include "core/snack_bar.h"
#include "features/auth/screen/logout_part.h"
#include "services/session_cleanup.h"
#include "features/auth/screen/forgot_password_dialog.h"
#include "features/auth/screen/login_register_screen.h"
#include "features/auth/screen/profile_part.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/report/screen/report_screen.h"
#include "features/tips/screen/tips_report_screen.h"
#include "services/pos_device_identity.h"
#include "services/sync_engine.h"
#include "features/auth/screen/landing_screen.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/kiosk_orders/screen/heartbeat.h"
#include "core/app_scope.h"
#include "services/storage.h"
#include "services/db_helper.h"
#include "tables/scheduled_shift_table.h"
#include "features/splash/screen/splash_screen.h"
#include "features/staff/bloc/staff_cubit.h"
#include "features/staff/screen/owner_profile_dialog.h"
#include "features/staff/screen/role_form_dialog.h"
#include "features/staff/screen/roles_screen.h"
#include "features/staff/screen/staff_form_dialog.h"
#include "features/staff/screen/staff_screen.h"
#include "main/app_main.h"
#include "main/routes.h"

namespace {
// The log viewer over a fixture log in a temporary folder, its first page loaded.
QWidget* logsViewerWithFixture() {
  // Static because the directory hook set below keeps reading it after this function returns, and
  // because the folder is deleted when the object is destroyed.
  static QTemporaryDir dir;
  AppLogFile::directory = [] { return dir.path(); };
  QFile file(dir.filePath(AppLogFile::fileName));
  // Truncating makes a repeated call rewrite the log instead of appending another 160 lines.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // Labels and texts are paired by position and both are indexed with i % 6, so the two arrays
    // must keep the same length as that divisor.
    const char* labels[] = {"INFO", "dd", "WARNING", "SUCCESS", "ERROR", "dd"};
    const char* texts[] = {"Sync engine started", "Loaded 42 products from the local cache",
                           "Printer 192.0.2.10 did not answer within 5 seconds", "Order 1024 sent to the server",
                           "SessionCleanup flush skipped: No Internet connection.", "Category order saved"};
    // The lines are one second apart: i = 0 is stamped 14:10:00, and i = 159 gives minute 10 + 2
    // and second 39, so 14:12:39.
    for (int i = 0; i < 160; ++i) {
      const QString line = QStringLiteral("[2025-03-07 14:%1:%2] [%3] %4\n")
                               .arg(10 + i / 60, 2, 10, QLatin1Char('0'))
                               .arg(i % 60, 2, 10, QLatin1Char('0'))
                               .arg(QLatin1String(labels[i % 6]), QLatin1String(texts[i % 6]));
      file.write(line.toUtf8());
    }
  }
  // Closing flushes the buffered lines, so the complete log is on disk before the viewer is
  // created.
  file.close();
  // The viewer has to be built while the fake clock is installed, so that its page delay runs on
  // that clock. Advancing by exactly kPageDelayMs then brings in the first page without a real
  // wait. The instance is cleared before returning because the clock is a local and the pointer to
  // it would dangle.
  FakeClock clock;
  Clock::setInstance(&clock);
  auto* screen = new LogsViewerWidget;
  clock.advance(LogsViewerWidget::kPageDelayMs);
  Clock::setInstance(nullptr);
  return screen;
}

const char* kInvoiceFixture = R"json({"storeName":"Green Fork Bistro","logo":"","items":[
  {"name":"Chicken Burger (Large)","qty":2,"price":12.5,"addons":["Extra cheese","No onions"]},
  {"name":"Fries","qty":1,"price":3.75,"addons":[]},
  {"name":"Lemonade","qty":3,"price":2.5,"addons":["Less ice"]},
  {"name":"Caesar Salad","qty":1,"price":9.0,"addons":[]}],
  "subtotal":45.25,"discount":4.53,"discountPercent":10,"tax":3.26,"taxLabel":"Sales Tax",
  "serviceFee":null,"total":43.98})json";

// The display is driven through receiveText() with JSON messages, the invoice first and the tip
// prompt on top of it. Asking for the keypad implies the prompt, since the keypad belongs to the
// tip panel: with keypad true the prompt is sent whatever tipPrompt says.
QWidget* customerDisplay(bool tipPrompt, bool keypad) {
  auto* screen = new SecondaryScreen;
  if (!tipPrompt && !keypad) {
    screen->receiveText(QString::fromUtf8(kInvoiceFixture));
    return screen;
  }
  screen->receiveText(QString::fromUtf8(kInvoiceFixture));
  // The figures follow from the invoice: the base 40.72 is the subtotal after discount, 18 percent
  // of it is 7.33, and 43.98 + 7.33 = 51.31.
  screen->receiveText(QStringLiteral(R"({"kind":"tip_prompt","show":true,"base":40.72,"presets":[15,18,20],)"
                                     R"("tip":7.33,"method":"percent","total":51.31,"allowCustom":true})"));
  // The custom entry is opened before any key is pressed, and the keys then spell 5.25 one
  // character at a time as a customer would.
  if (keypad) {
    auto* panel = screen->display()->tipPanel();
    panel->toggleCustom();
    for (const char* key : {"5", ".", "2", "5"}) panel->pressKey(QString::fromLatin1(key));
  }
  return screen;
}
// The sign-in screen after the server asked for the restaurant's TEV PIN.
QWidget* signInWithPin() {
  // The fields are looked up by object name, so renaming "email" or "password" in the form breaks
  // this builder. They are filled before the PIN is shown, which matches the order at the till:
  // the server asks for the PIN after a first attempt with these two.
  auto* screen = new LoginRegisterSrceen;
  screen->resize(1280, 720);
  screen->form()->findChild<QLineEdit*>(QStringLiteral("email"))->setText(QStringLiteral("group@quillmart.test"));
  screen->form()->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("secret12"));
  screen->form()->showPin();
  errorSnackBar(screen, QStringLiteral("This email has several restaurants. Enter the restaurant's TEV PIN."));
  return screen;
}

// The reset dialog as it sits over the sign-in screen (dimmed), optionally after a success.
QWidget* resetDialog(bool sent) {
  // The screen owns everything made here: the dim layer is its child, the dialog is a child of the
  // dim layer, and the resize filter is parented to the screen too. Deleting the returned widget
  // frees them all.
  auto* screen = new LoginRegisterSrceen;
  auto* dim = new QWidget(screen);
  dim->setObjectName(QStringLiteral("dim"));
  dim->setAttribute(Qt::WA_StyledBackground);
  // The object name in the selector confines the dark background to this one widget. A bare rule
  // would cascade into the dialog and its fields.
  dim->setStyleSheet(QStringLiteral("QWidget#dim { background: rgba(0, 0, 0, 110); }"));
  auto* dialog = new ForgotPasswordDialog(QStringLiteral("  owner@greenfork.test "), dim);
  // A QDialog is a window of its own by default. Plain widget flags embed it in the dim layer, so
  // it is laid out there and appears when the screen is grabbed.
  dialog->setWindowFlags(Qt::Widget);
  dialog->setAutoFillBackground(true);
  dialog->setStyleSheet(QStringLiteral("QDialog#ForgotPasswordDialog { background: white; border-radius: 12px; }"));
  if (sent) dialog->showSentForPreview(QStringLiteral("We have emailed your password reset link."), 42);
  auto* overlay = new QVBoxLayout(dim);
  overlay->addWidget(dialog, 0, Qt::AlignCenter);
  // Keeps the dim layer as large as the screen. The layer is in no layout of the screen, so
  // without this filter it would stay at its initial geometry and the dialog would not be centred.
  struct Filler : QObject {
    QWidget* dim;
    explicit Filler(QWidget* screen, QWidget* d) : QObject(screen), dim(d) { screen->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
      // The filter is installed on the screen alone, so the watched object is that widget and the
      // cast holds. Its rect already has the new size when the resize event arrives.
      if (e->type() == QEvent::Resize) dim->setGeometry(static_cast<QWidget*>(o)->rect());
      // Returning false lets the screen handle its own resize as usual.
      return false;
    }
  };
  // Not a leak: the constructor passes the screen as parent, which deletes the filter.
  new Filler(screen, dim);
  return screen;
}

// A dialog drawn over its screen behind a dim veil, as a modal dialog shows on the till.
class DialogPreview : public QWidget {
 public:
  // Both widgets are reparented to the preview, which owns them from then on, so callers must not
  // delete them or place them elsewhere. The veil is created between the two and resizeEvent()
  // restores the stacking.
  DialogPreview(QWidget* screen, QDialog* dialog) : screen_(screen), dialog_(dialog) {
    screen_->setParent(this);
    veil_ = new QWidget(this);
    veil_->setAttribute(Qt::WA_StyledBackground);
    veil_->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.45);"));
    // Resetting the flags to Qt::Widget turns the dialog into an ordinary child, so it is drawn
    // inside the preview instead of opening as a separate window.
    dialog_->setParent(this, Qt::Widget);
    dialog_->setAttribute(Qt::WA_StyledBackground);
    // The frame is appended after the dialog's own style sheet, so its other rules are kept and
    // this one wins over an earlier QDialog rule of equal weight.
    dialog_->setStyleSheet(dialog_->styleSheet() + QStringLiteral("QDialog { background: white; border-radius: 16px; }"));
  }

 protected:
  // There is no layout, so all placing happens here and is repeated on every resize. The screen
  // and the veil fill the preview and the dialog is centred over them.
  void resizeEvent(QResizeEvent* event) override {
    screen_->setGeometry(rect());
    veil_->setGeometry(rect());
    // A dialog nobody resized opens at its size hint.
    QSize size = dialog_->testAttribute(Qt::WA_Resized) ? dialog_->size() : dialog_->sizeHint();
    // Leaves at least 12 pixels free on each side: in an 800 by 600 preview the dialog can be at
    // most 776 by 576.
    size = size.boundedTo(event->size() - QSize(24, 24));
    dialog_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    // The order of the two calls matters: the veil goes above the screen, then the dialog above
    // the veil. Swapped, the dialog would be darkened too.
    veil_->raise();
    dialog_->raise();
  }

 private:
  QWidget* screen_;
  QWidget* veil_;
  QDialog* dialog_;
};

using Json = nlohmann::ordered_json;

// The permissions are taken by value and moved in, so a caller can hand over a temporary without a
// copy.
Json staffRole(qint64 id, const char* name, Json permissions) {
  return Json{{"id", id}, {"name", name}, {"permissions", std::move(permissions)}};
}

// Turns a short list into the nested permission map: {"menu", {"view", "create"}} becomes {"menu":
// {"view": true, "create": true}}. An action that is not granted is left out, not stored as false.
Json grant(std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> modules) {
  // Starts as an object because a default-constructed Json is null, and an empty module list would
  // then return null instead of {}.
  Json out = Json::object();
  for (const auto& [module, actions] : modules)
    for (const char* action : actions) out[module][action] = true;
  return out;
}

// The order is relied on elsewhere: fixtureStaff() picks roles by position and roleFormPreview()
// edits the first one. Add new roles at the end. The entries differ on purpose-built flags: a
// shared template, a role replacing a template, one that is not editable, and an inactive one
// without permissions.
std::vector<RoleModel> fixtureRoles() {
  const Json manager = grant({{"orders", {"view", "create", "update", "delete"}}, {"menu", {"view", "create", "update"}},
                              {"employees", {"view", "create", "update"}}, {"reports", {"view"}}});
  // Used by the Cashier, Server and Kitchen Lead roles alike, so a change here alters all three.
  const Json cashier = grant({{"orders", {"view", "create"}}, {"menu", {"view"}}, {"phone_sale", {"view"}}});
  return {RoleModel::fromMap({{"id", 1}, {"name", "Manager"}, {"description", "Runs the floor and closes the day"},
                              {"is_active", 1}, {"employees_count", 1}, {"permissions", manager}}),
          RoleModel::fromMap({{"id", 2}, {"name", "Cashier"}, {"description", "Takes orders and payments"},
                              {"is_active", 1}, {"employees_count", 3}, {"permissions", cashier}}),
          RoleModel::fromMap({{"id", 3}, {"name", "Server"}, {"description", "Shared template for table service"},
                              {"is_active", 1}, {"is_template", true}, {"employees_count", 0}, {"permissions", cashier}}),
          RoleModel::fromMap({{"id", 4}, {"name", "Kitchen Lead"}, {"description", ""}, {"is_active", 1},
                              {"replaces_template", true}, {"employees_count", 2}, {"permissions", cashier}}),
          RoleModel::fromMap({{"id", 5}, {"name", "Owner"}, {"description", "Built in"}, {"is_active", 1},
                              {"editable", false}, {"employees_count", 0}, {"permissions", manager}}),
          RoleModel::fromMap({{"id", 6}, {"name", "Seasonal Helper"}, {"description", ""}, {"is_active", 0},
                              {"employees_count", 0}, {"permissions", Json::object()}})};
}

// The six members cover active, inactive and suspended staff, one without a role, and some without
// contact details or passcode. The position matters here as well: staffFormPreview() opens the
// second entry, Maria Lopez.
std::vector<StaffModel> fixtureStaff() {
  const auto roles = fixtureRoles();
  // The role argument is a one-based position in fixtureRoles(), and 0 means no role. Tom O'Neil
  // has 4, so he gets roles[3], the Kitchen Lead. A number above the size of that list would read
  // past its end.
  const auto member = [&](qint64 id, const char* name, const char* email, const char* phone, const char* passcode,
                          const char* status, int role, const char* created) {
    Json m{{"id", id}, {"name", name}, {"email", email}, {"phone", phone}, {"passcode", passcode},
           {"status", status}, {"created_at", created}, {"pay_period", "biweekly"}, {"pay_period_anchor", "2025-01-06"}};
    // Only the id and the name are carried over, with an empty permission map. The pointer from
    // constData() stays valid because the temporary byte array lives until the end of this
    // statement, by which time staffRole() has copied the text into its Json.
    if (role > 0) m["role"] = staffRole(roles[role - 1].id(), roles[role - 1].name().toUtf8().constData(), Json::object());
    return StaffModel::fromMap(m);
  };
  return {member(40, "Default Staff", "", "", "", "active", 0, "2024-01-02 09:00:00"),
          member(41, "Maria Lopez", "maria@greenfork.test", "555-0141", "111111", "active", 1, "2024-03-11 10:15:00"),
          member(42, "Sam Carter", "sam@greenfork.test", "555-0142", "222222", "active", 2, "2024-06-20 16:40:00"),
          member(43, "Jo Banks", "jo@greenfork.test", "555-0143", "333333", "inactive", 2, "2023-11-05 12:00:00"),
          member(44, "Priya Natarajan-Whitfield", "priya.natarajan@greenfork.test", "555-0144", "444444", "suspended", 2,
                 "2025-01-15 08:30:00"),
          member(45, "Tom O'Neil", "", "555-0145", "", "active", 4, "2025-02-01 07:00:00")};
}

}  // namespace

// Empty stores in a folder of their own: nobody signed in, so the owner works the till and the
// gate grants every staff control.
void ownerAtTheTill() {
  // Static so that the folder outlives the stores opened in it. It is removed when the process
  // exits.
  static QTemporaryDir home;
  static bool done = false;
  if (done) return;
  // Set before the wait below, which runs an event loop: a call made from inside that loop then
  // returns at once instead of starting the setup again.
  done = true;
  for (const char* sub : {".local/share", ".config", ".cache"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
  // HOME alone is not enough, because XDG variables already set in the environment take precedence
  // over it when standard paths are resolved. All four have to be changed before the stores open,
  // or they could end up in the real user's folders.
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
  // Blocks until the coroutine has finished while still running the event loop, so callers can use
  // the stores as soon as this function returns.
  QCoro::waitFor(QmStorage::init());
}

namespace {

// The temporary home must be in place before the cubit is created. preview() then hands it a
// finished state, so the staff list appears as loaded without a request.
StaffCubit* fixtureStaffCubit() {
  ownerAtTheTill();
  auto* cubit = new StaffCubit;
  StaffState state;
  state.status = StaffStatus::loaded;
  state.all = fixtureStaff();
  state.roles = fixtureRoles();
  cubit->preview(std::move(state));
  return cubit;
}

// Works like fixtureStaffCubit(): home first, then a ready-made loaded state.
RolesCubit* fixtureRolesCubit() {
  ownerAtTheTill();
  auto* cubit = new RolesCubit;
  RolesState state;
  state.status = RolesStatus::loaded;
  state.roles = fixtureRoles();
  cubit->preview(std::move(state));
  return cubit;
}

// The screen and the form share one cubit, and the form's role choices come from its
// activeRoles(), so the choices match the list behind the veil. The member being edited is Maria
// Lopez, at index 1.
QWidget* staffFormPreview() {
  auto* screen = new StaffScreen(fixtureStaffCubit());
  std::vector<RoleModel> active = screen->cubit()->activeRoles();
  auto* form = new StaffFormDialog(screen->cubit(), fixtureStaff()[1], active);
  return new DialogPreview(screen, form);
}

// Edits the Manager role, index 0 in fixtureRoles(), with the full module list from
// permissionModules() as the rows to tick.
QWidget* roleFormPreview() {
  auto* screen = new RolesScreen(fixtureRolesCubit());
  auto* form = new RoleFormDialog(screen->cubit(), fixtureRoles()[0], permissionModules());
  return new DialogPreview(screen, form);
}

QWidget* ownerProfilePreview() {
  auto* screen = new StaffScreen(fixtureStaffCubit());
  OwnerProfileCalls calls;
  // Neither lambda captures anything, and that should stay so: a coroutine lambda's captures live
  // in the closure, not in the coroutine frame, and would dangle if the closure went away while
  // the task was suspended.
  calls.fetch = []() -> QCoro::Task<std::optional<OwnerProfile>> {
    co_return OwnerProfile{QStringLiteral("Ava Green"), QStringLiteral("555-0100"), QStringLiteral("ava@greenfork.test"), QString()};
  };
  // Completes at once and stores nothing, so pressing save in the preview changes no data.
  calls.save = [](QString, QString, std::optional<QString>, QString) -> QCoro::Task<QString> { co_return QString(); };
  return new DialogPreview(screen, new OwnerProfileDialog(std::move(calls)));
}
// Incoming orders as the dashboard shows them, without polling anything.
class PreviewIncomingOrders : public IncomingOrdersCubit {
 public:
  // The base class gets just a device info service, and close() runs before the state is built, so
  // the cubit holds fixed orders and does no work of its own.
  PreviewIncomingOrders()
      : IncomingOrdersCubit(Services{[]() -> QCoro::Task<PosDeviceInfo> { co_return PosDeviceInfo{"POS", ""}; }}) {
    close();
    IncomingOrdersState state;
    // An order is parsed from the same JSON keys as a real one and then adjusted. The table text
    // is tested by its first character, so pass an empty string for no table, never a null
    // pointer.
    const auto order = [](qint64 id, const char* source, const char* type, const char* table, bool acknowledged) {
      IncomingOrder o = IncomingOrder::fromJson(Json{{"orderid", id}, {"order_source", source}, {"order_type", type}});
      if (*table) o.tableNo = QString::fromLatin1(table);
      if (acknowledged) o.acknowledgedAt = QDateTime(QDate(2025, 3, 7), QTime(14, 0));
      return o;
    };
    // Three orders are unacknowledged and the fourth is acknowledged, so the two groups can be
    // told apart in what the dashboard shows.
    state.pending = {order(1, "kiosk", "Take Away", "", false), order(2, "web", "Pickup", "", false),
                     order(3, "kiosk", "Dine In", "4", false), order(4, "phone", "Pickup", "", true)};
    // The qualified call goes straight to the Cubit template, past any version in the base class.
    // It also relies on emit being a plain method name here, so Qt's emit keyword must be switched
    // off; signals in this file use Q_EMIT.
    Cubit<IncomingOrdersState>::emit(std::move(state));
  }
};

// The owner signed in with a passcode of the owner's own, and the app-wide holders the dashboard reads.
void dashboardSession() {
  // Doubles as the run-once guard and as the owner of the blocs. It is never deleted, so screens
  // from different calls share the same instances.
  static AppScope* scope = nullptr;
  if (scope) return;
  // Has to come before the account and the shifts are written, since both go into the stores it
  // sets up.
  ownerAtTheTill();
  const Json account = {{"userid", "1001"}, {"token", "preview-token"}, {"username", "Green Fork Bistro"},
                        {"useremail", "owner@greenfork.test"}, {"passcode", "123456"}};
  // Saved before the scope is filled, so the account is already there when UserBloc is created and
  // asks for the signed-in user.
  QCoro::waitFor(Storage().saveIdentifierStorage(UserModel::fromJson(account).toText()));
  // Today's published shifts for the strip.
  ScheduledShiftStore shifts(DbHelper::instance().database());
  // Uses the real date of the run, because the strip shows today's shifts and rows with a fixed
  // date would drop out of it on any other day.
  const std::string today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  // The staff argument is a Json so that it can be null: the third row passes nullptr with no
  // name, which makes it a shift assigned to nobody. Each row needs its own client_shift_id.
  const auto shift = [&](const char* cid, Json staff, const char* name, const char* start, const char* end,
                         const char* position) {
    return Json{{"id", 1},           {"client_shift_id", cid}, {"employee_id", staff}, {"employee_name", name},
                {"position", position}, {"local_date", today},  {"start_local", start}, {"end_local", end},
                {"status", "published"}};
  };
  for (const Json& s : {shift("preview-1", 41, "Maria Lopez", "09:00", "17:00", "Cashier"),
                        shift("preview-2", 42, "Sam Carter", "11:30", "19:30", "Grill"),
                        shift("preview-3", nullptr, "", "17:00", "23:00", "Bar")})
    QCoro::waitFor(shifts.writeServerCopy(s));
  // Count badges hold still, so every shot of the dashboard is the same.
  Heartbeat::setAnimationsEnabled(false);
  scope = new AppScope;
  // Lazy creation delays the factory until the first lookup. The event added there makes the bloc
  // load the account saved above.
  scope->provide<UserBloc>(AppScope::Creation::Lazy, [] {
    auto* bloc = new UserBloc;
    bloc->add(RetrieveLoginUserEvent{Clock::instance().now()});
    return bloc;
  });
  scope->provide<IncomingOrdersCubit>(AppScope::Creation::Lazy, [] { return new PreviewIncomingOrders; });
  // Published last, once both providers are registered, so a dashboard never looks them up in a
  // half-filled scope.
  AppScope::setInstance(scope);
}

// The session has to exist before the DashboardScreen constructor runs, because the dashboard
// reads the scope. Pages count from zero: "dashboard-page-2" passes 1.
QWidget* dashboard(int page) {
  dashboardSession();
  auto* screen = new DashboardScreen;
  screen->setPage(page);
  return screen;
}

// Places the keypad again once shown: the compact keypad sizes its keys when it shows.
class LockPreview : public DialogPreview {
 public:
  // Keeps its own pointer to the dialog because the one in DialogPreview is private.
  LockPreview(QWidget* screen, QDialog* dialog) : DialogPreview(screen, dialog), lock_(dialog) {}

 protected:
  // The resize handler places the dialog from the size hint it has before its keys are laid out.
  // This measures again after the show, so the keypad is neither cut off nor off centre.
  void showEvent(QShowEvent* event) override {
    DialogPreview::showEvent(event);
    // Unlike DialogPreview, this ignores a size set on the dialog earlier. The hint is raised to
    // the minimum size first and capped last, so the window limit wins: a 960 by 500 preview
    // allows at most 936 by 476.
    const QSize size = lock_->sizeHint().expandedTo(lock_->minimumSize()).boundedTo(this->size() - QSize(24, 24));
    lock_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  }

 private:
  QDialog* lock_;
};

// The lock over the dashboard; `shortWindow` lays it out for a window under 560 high; `waiting`
// after too many wrong passcodes.
QWidget* sessionLocked(bool shortWindow, bool waiting = false) {
  // The dashboard is sized before makeLockDialog() is called, because the dialog chooses its
  // compact or full layout from the window it is given. A height of 500 is under the limit of 560,
  // and 720 is over it.
  dashboardSession();
  auto* screen = new DashboardScreen;
  if (shortWindow) screen->resize(960, 500);
  else screen->resize(1280, 720);
  PasscodeKeypadDialog* dialog = LandingScreen::makeLockDialog(true, screen);
  // The throttle is shared across the process, so refusals from an earlier waiting screenshot
  // would carry over into this one without the reset.
  PasscodeThrottle::resetAll();
  // Refuses until the dialog itself reports waiting, so the loop follows the throttle's limit
  // instead of repeating that number here.
  if (waiting)
    while (!dialog->isWaiting()) dialog->refuse();
  return new LockPreview(screen, dialog);
}
}  // namespace

// Makes DialogPreview available outside the unnamed namespace. The returned widget takes ownership
// of both arguments.
QWidget* dialogOver(QWidget* screen, QDialog* dialog) { return new DialogPreview(screen, dialog); }

QWidget* dashboardFixture() { return dashboard(0); }

// The open-checks list over a fixture database holding two phone orders and one table check.
QWidget* openChecksFixture() {
  // The folder, database, engine and identity are static because the repository is built from
  // references to them and the screen goes on using it after this function returns.
  static QTemporaryDir dir;
  static auto* db = new AppDatabase(AppDatabase::openConnection(dir.filePath(QStringLiteral("open_checks.sqlite"))));
  static auto* engine = new SyncEngine(*db);
  static auto* device = new PosDeviceIdentity(*db);
  // The minutes are counted forward from 13:00 on 7 March 2025, so the check with 47 opened at
  // 13:47. The customer is carried in the payload JSON, while the table has a column of its own.
  struct Check {
    const char* payload;
    const char* table;
    double total;
    int minutes;
  };
  const Check checks[] = {
      {R"({"order_source":"phone","customer_name":"Ann Miller","customer_phone":"5551234"})", "", 40.0, 12},
      {R"({"order_source":"phone","customer_name":"","customer_phone":""})", "", 18.75, 31},
      {R"({"order_source":"pos"})", "12", 126.4, 47},
  };
  const QDateTime base(QDate(2025, 3, 7), QTime(13, 0, 0));
  for (const Check& c : checks) {
    // The order lines are an empty list; the total is set directly and not summed from items. Both
    // the payment type and the pay status are "open", which marks the row as an unpaid check.
    OrderTableCompanion row{.order = QStringLiteral("[]"),
                            .createdAt = base.addSecs(c.minutes * 60),
                            .payloadJson = std::optional<QString>(QString::fromUtf8(c.payload)),
                            .paymentType = std::optional<QString>(QStringLiteral("open")),
                            .total = c.total,
                            .payStatus = QStringLiteral("open"),
                            .tableNo = std::optional<QString>(QString::fromUtf8(c.table))};
    QCoro::waitFor(OrderRecords(*db).insertOrder(row));
  }
  auto* screen = new OpenChecksScreen(std::make_shared<CheckOutRepository>(*db, *engine, *device));
  // Loading finishes through the event loop, so the loop has to be run by hand here. The pass
  // count bounds the wait: at 5 ms or less per pass it ends within about ten seconds, and the
  // screen is returned even if it never settled.
  for (int i = 0; i < 2000 && screen->bodyKind() == QLatin1String("loading"); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return screen;
}


namespace {
// A till's recent sales: paid, voided and refunded, in cash, by card and EBT, sent, waiting,
// failed and refused by the server, with tips for several staff members.
AppDatabase& salesFixture() {
  // One database serves the orders history, the sales report and the tips report. The early return
  // keeps the rows from being inserted again on the second and later calls.
  static QTemporaryDir dir;
  static AppDatabase* db = nullptr;
  if (db) return *db;
  db = new AppDatabase(AppDatabase::openConnection(dir.filePath(QStringLiteral("sales.sqlite"))));
  // Ages count back in minutes from the moment of the run, so rows always look recent: 12 to 420
  // fall within the last seven hours, 1500 is 25 hours ago, and 10100 is just over seven days.
  // Near midnight, sales of the same day can fall on the day before.
  struct Sale {
    int minutesAgo;
    double total;
    const char* type;
    const char* status;
    const char* sync;
    int items;
    double tip;
    int staff;  // -1: no payee
    const char* staffName;
    const char* lastError = nullptr;  // a void or refund the server refused, its sale active there
  };
  const Sale sales[] = {
      {12, 42.75, "cash", "active", "pending", 3, 6.0, 41, "Maria Lopez"},
      {38, 18.4, "valor", "active", "synced", 2, 3.3, 42, "Sam Carter", "void refused: This order can no longer be voided."},
      {55, 9.5, "cash", "active", "rejected", 1, 0, 41, "Maria Lopez"},
      {80, 126.0, "valor", "voided", "synced", 7, 0, 42, "Sam Carter"},
      {130, 23.1, "ebt", "active", "synced", 2, 2.0, 0, nullptr},
      {190, 64.25, "cod", "active", "failed", 4, 5.0, 41, "Maria Lopez"},
      {260, 15.0, "valor", "refunded", "synced", 1, 0, 43, "Jo Banks"},
      {340, 31.8, "valor", "active", "synced", 3, 4.75, 43, "Jo Banks"},
      {420, 12.0, "cash", "active", "synced", 1, 1.5, -1, nullptr},
      {1500, 88.9, "valor", "active", "synced", 5, 9.0, 42, "Sam Carter"},
      {2900, 54.2, "cash", "active", "synced", 4, 0, 41, "Maria Lopez"},
      {4400, 21.35, "reward", "active", "synced", 2, 0, 41, "Maria Lopez"},
      {7300, 47.6, "valor", "refunded", "synced", 3, 0, 42, "Sam Carter"},
      {10100, 19.99, "cash", "active", "synced", 2, 0, 43, "Jo Banks"},
  };
  const QDateTime now = QDateTime::currentDateTime();
  for (const Sale& s : sales) {
    QStringList lines;
    // Only the number of lines varies: items = 3 gives [{"id":1},{"id":2},{"id":3}]. Amounts come
    // from the total column, not from these lines.
    for (int i = 0; i < s.items; ++i) lines << QStringLiteral(R"({"id":%1})").arg(i + 1);
    OrderTableCompanion row{.order = QLatin1Char('[') + lines.join(QLatin1Char(',')) + QLatin1Char(']'),
                            .createdAt = now.addSecs(-qint64(s.minutesAgo) * 60),
                            .syncStatus = QString::fromLatin1(s.sync),
                            .payloadJson = std::optional<QString>(QStringLiteral(R"({"total":%1})").arg(s.total)),
                            .paymentType = std::optional<QString>(QString::fromLatin1(s.type)),
                            .subtotal = s.total,
                            .total = s.total,
                            .paid = s.total,
                            .orderStatus = QString::fromLatin1(s.status),
                            .tipAmount = s.tip};
    // A rejected sale gets the server's reason. The next check covers the other case, a synced
    // sale whose void was refused, and would overwrite this text if a row had both.
    if (QLatin1String(s.sync) == QLatin1String("rejected"))
      row.lastError = std::optional<QString>(QStringLiteral("rejected: HTTP 422 Menu item 1042 no longer exists"));
    if (s.lastError) row.lastError = std::optional<QString>(QString::fromLatin1(s.lastError));
    // Only a synced sale has a server id; pending, failed and rejected ones stay without. Adding
    // the age to 5000 gives each row a distinct id, for example 5038 for the sale 38 minutes ago.
    if (QLatin1String(s.sync) == QLatin1String("synced")) row.serverOrderId = std::optional<qint64>(5000 + s.minutesAgo);
    // Zero passes this test, so the EBT sale stores staff id 0 without a name, whereas -1 leaves
    // both fields unset. The two are different cases for the tips report.
    if (s.staff >= 0) {
      row.tipStaffId = std::optional<qint64>(s.staff);
      if (s.staffName) row.tipStaffName = std::optional<QString>(QString::fromLatin1(s.staffName));
    }
    QCoro::waitFor(OrderRecords(*db).insertOrder(row));
  }
  return *db;
}

// Works for any screen whose bodyKind() returns "loading" until its data has arrived. It gives up
// after 2000 passes, so a screen that never loads is still returned, in its loading state.
template <class Screen>
void settleScreen(Screen* screen) {
  for (int i = 0; i < 2000 && screen->bodyKind() == QLatin1String("loading"); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QWidget* ordersHistoryFixture(bool filters) {
  ownerAtTheTill();
  // Left empty, the screen applies its own default filter. With filters on, the custom range
  // starts three days ago and ends today, both given as midnight.
  std::optional<OrdersHistoryFilter> filter;
  const QDate today = QDate::currentDate();
  if (filters) filter = OrdersHistoryFilter{DatePreset::custom, DateRange{QDateTime(today.addDays(-3), QTime(0, 0)), QDateTime(today, QTime(0, 0))}};
  auto* screen = new OrdersHistoryScreen(salesFixture(), filter);
  // The first load has to finish before the status is changed, so that the filter acts on a loaded
  // list.
  settleScreen(screen);
  if (filters) {
    QComboBox* status = screen->statusBox();
    status->setCurrentIndex(1);  // "Paid"
    // QComboBox sends activated() for user choices only, not for setCurrentIndex(), so it is sent
    // by hand to make the screen react as it does to a tap.
    Q_EMIT status->activated(1);
  }
  return screen;
}

// The history right after a cash sale the server had was voided: the server's list, read as the
// screen opened, still holds the sale paid, and the list asked for after the void has no answer
// yet (a slow back office).
class JustVoidedHost : public QWidget {
 public:
  // `redirected`: the server answers the void with a redirect, which says nothing of it
  explicit JustVoidedHost(bool redirected = false) {
    // The order of the constructor matters: local sales and the matching server list first, then
    // the fake server's routes, then the server address in the environment, and the screen last,
    // so that its first request already goes to the fake server.
    ownerAtTheTill();
    // Each host has its own database, unlike salesFixture(), because voiding changes a row and
    // several entries build this host.
    db_ = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir_.filePath(QStringLiteral("history.sqlite"))));
    struct Sale {
      int minutesAgo;
      double total;
      const char* type;
    };
    const Sale sales[] = {{6, 27.4, "cash"}, {21, 18.4, "cash"}, {47, 64.25, "valor"}, {95, 12.0, "cash"}, {140, 39.9, "valor"}};
    const QDateTime now = QDateTime::currentDateTime();
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    for (const Sale& sale : sales) {
      const qint64 serverId = 7000 + sale.minutesAgo;
      // The age is zero-padded to twelve digits to complete the id, so the sale 21 minutes ago
      // gets c0ffee00-0000-4000-8000-000000000021. The same id goes into the local row and the
      // server's list, which ties the two together.
      const QString client = QStringLiteral("c0ffee00-0000-4000-8000-%1").arg(sale.minutesAgo, 12, 10, QLatin1Char('0'));
      const QDateTime when = now.addSecs(-qint64(sale.minutesAgo) * 60);
      OrderTableCompanion row{.order = QStringLiteral(R"([{"id":1},{"id":2}])"),
                              .createdAt = when,
                              .syncStatus = QStringLiteral("synced"),
                              .payloadJson = std::optional<QString>(QStringLiteral(R"({"total":%1})").arg(sale.total)),
                              .paymentType = std::optional<QString>(QString::fromLatin1(sale.type)),
                              .subtotal = sale.total,
                              .total = sale.total,
                              .paid = sale.total};
      row.serverOrderId = std::optional<qint64>(serverId);
      row.clientOrderId = std::optional<QString>(client);
      const RecordedOrder recorded = QCoro::waitFor(OrderRecords(*db_).insertOrder(row));
      // The sale of 21 minutes ago is the one to be voided. Its invoice number is known only once
      // the row is inserted, and the "#" matches the text the list model returns, which
      // showEvent() searches for.
      if (sale.minutesAgo == 21) invoice_ = QStringLiteral("#") + QString::number(recorded.invoiceNo);
      listed.push_back({{"orderid", serverId}, {"client_order_id", client.toStdString()},
                        {"order_date", when.toString(Qt::ISODate).toStdString()}, {"total", sale.total},
                        {"payment_type", sale.type}, {"pos_status", "active"}});
    }
    server_.route(QStringLiteral("orders"), FakeBackOffice::Reply::json({{"orders", listed}}));
    server_.route(QStringLiteral("order/void"), FakeBackOffice::Reply::json({{"success", 1}, {"message", "Order voided"}}));
    // Affects the void answer alone; the order list is still served normally.
    if (redirected) server_.redirectAnswersOf(QStringLiteral("order/void"), 302, server_.url(QStringLiteral("moved")));
    previousReader_ = StoreHooks::readSync();
    const QString base = server_.baseUrl();
    // The lambda holds copies of the address and the previous reader, not a pointer to this host.
    // It answers SERVER_URL itself and passes other keys on, or returns nothing when there was no
    // earlier reader.
    StoreHooks::readSync() = [base, previous = previousReader_](const QString& key) -> std::optional<QString> {
      if (key == QLatin1String("SERVER_URL")) return base;
      return previous ? previous(key) : std::nullopt;
    };
    // Drops configuration loaded earlier, so that the load on the next line reads the address
    // through the new hook.
    Enviroment::reset();
    QCoro::waitFor(Enviroment::loadEnvStored());
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    screen_ = new OrdersHistoryScreen(*db_, std::nullopt, this);
    l->addWidget(screen_);
  }
  // The screen is deleted by hand because members are destroyed before the QWidget base deletes
  // its children: left to the base, it would outlive the database it refers to. The hook and
  // environment are then put back for the screens built later.
  ~JustVoidedHost() override {
    delete screen_;
    StoreHooks::readSync() = previousReader_;
    Enviroment::reset();
  }

 protected:
  // Plays the void through the real controls: it waits for the list, opens the sale's menu,
  // triggers Void, confirms, and waits for the result. It needs a visible window, which is why it
  // runs here and not in the constructor.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (done_) return;
    // Set before the event loop is run below, so a further show event, nested or later, does not
    // start a second void.
    done_ = true;
    QElapsedTimer t;
    t.start();
    while (screen_->bodyKind() == QLatin1String("loading") && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Must come after the first list has arrived, or the screen would never leave loading. From
    // here the refresh that follows the void stays unanswered, which is the state to be captured.
    server_.script(QStringLiteral("orders"), FakeBackOffice::Reply::neverAnswers());
    int row = -1;
    for (int i = 0; i < screen_->model()->rowCount(); ++i)
      if (screen_->model()->index(i).data(OrdersHistoryModel::InvoiceRole).toString() == invoice_) row = i;
    // The row is found by invoice number because its position depends on how the list is sorted.
    // Without a menu there is nothing to stage, and the screen stays as loaded.
    QMenu* menu = screen_->openActions(row);
    if (!menu) return;
    for (QAction* action : menu->actions())
      if (action->text() == QLatin1String("Void")) action->trigger();
    menu->close();
    QPushButton* yes = nullptr;
    // The question appears only after events have been processed, so this polls for a visible
    // ConfirmDialog and its "confirm" button. The timer is not restarted: the ten seconds include
    // the time spent loading the list.
    while (!yes && t.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      for (QDialog* d : screen_->findChildren<QDialog*>(QStringLiteral("ConfirmDialog")))
        if (d->isVisible()) yes = d->findChild<QPushButton*>(QStringLiteral("confirm"));
    }
    if (yes) yes->click();
    // Both signs are needed, the message and the row reading VOIDED, so the capture does not fall
    // between the two. The wait ends at 20 seconds from the start even if they never come
    // together.
    const auto voided = [&] {
      SnackBar* bar = SnackBar::of(screen_);
      return bar && bar->isVisible() &&
             screen_->model()->index(row).data(OrdersHistoryModel::StatusRole).toString() == QLatin1String("VOIDED");
    };
    while (!voided() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

 private:
  // Declared before the database so that it is destroyed after it: members go in reverse order,
  // and the connection closes before its folder is removed.
  QTemporaryDir dir_;
  std::unique_ptr<AppDatabase> db_;
  FakeBackOffice server_;
  OrdersHistoryScreen* screen_ = nullptr;
  QString invoice_;
  StoreHooks::Reader previousReader_;
  bool done_ = false;
};

// `screen` with a message of two lines at the bottom of its window, as the till shows one.
class MessageOver : public QWidget {
 public:
  // The layout reparents the screen, so this host owns it. The flag chooses which call shows the
  // message: errorSnackBar() when true, SnackBar::show() when false.
  MessageOver(QWidget* screen, bool floating) : floating_(floating) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(screen);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);  // the screen inside has staged itself by now
    const QString text = QStringLiteral("A message long enough to take two lines on a small till: it sits above the "
                                        "buttons that act on it, never over them.");
    if (floating_) errorSnackBar(this, text);
    else SnackBar::show(this, text);
  }

 private:
  bool floating_;
};

// The sign-out's question over the register when a card sale's start reached the server and the
// terminal has not answered it, and a sale has not reached the server.
QWidget* signOutWithCardSale() {
  // Only the counts are set, and warning() turns them into the question, so the text shown is the
  // application's own wording and no unsent sale has to exist in a database.
  SessionCleanup::Unsent unsent;
  unsent.sales = 1;
  unsent.cardSales = 1;
  QWidget* screen = registerScreen(RegisterShot::wide);
  return dialogOver(screen, unsentSignOutDialog(screen, unsent.warning()));
}

QWidget* salesReportFixture() {
  ownerAtTheTill();
  auto* screen = new ReportScreen(salesFixture());
  // These totals are fixed and not computed from salesFixture(), so they need not add up to the
  // sales listed with them. They are handed to the report cubit directly, while the history part
  // loads from the database.
  ReportState loaded;
  loaded.status = ReportStatus::loaded;
  loaded.report = SalesReportModel{.totalOrders = 4218, .todayOrders = 9, .today = 343.8, .week = 4127.65, .month = 12894.3,
                                   .lastMonth = 38211.9, .year = 402118.45, .lastYear = 1234567.8};
  screen->reportCubit()->preview(loaded);
  // This screen's loading state is read from the history cubit's variant, so settleScreen() does
  // not fit and the same bounded loop is repeated here.
  for (int i = 0; i < 2000 && std::holds_alternative<OrdersHistoryLoading>(screen->historyCubit()->state()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return screen;
}

QWidget* tipsReportFixture() {
  ownerAtTheTill();
  auto* screen = new TipsReportScreen(salesFixture());
  settleScreen(screen);
  return screen;
}
}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. An entry may give a size as a third value: "register-small" runs the same builder as
// "register" in an 800 by 600 window. Calling an entry creates a new widget that belongs to the
// caller.
const std::vector<NamedScreen>& namedScreens() {
  static const std::vector<NamedScreen> screens = {
      {"splash", [] { return new SplashScreen; }},
      {"unknown-route", [] { return generateRoute(RouteSettings{QStringLiteral("/Order"), {}}).builder(); }},
      {"sign-in", [] { return new LoginRegisterSrceen; }},
      {"sign-in-pin", [] { return signInWithPin(); }},
      {"reset-password", [] { return resetDialog(false); }},
      {"reset-password-sent", [] { return resetDialog(true); }},
      {"profile", [] { return new ProfilePart; }},
      {"startup-error",
       [] { return startupErrorScreen(QStringLiteral("server configuration: the configuration file is missing")); }},
      {"logs-viewer", [] { return logsViewerWithFixture(); }},
      {"customer-display-idle", [] { return new SecondaryScreen; }},
      {"customer-display-invoice", [] { return customerDisplay(false, false); }},
      {"customer-display-tip", [] { return customerDisplay(true, false); }},
      {"customer-display-tip-keypad", [] { return customerDisplay(true, true); }},
      {"staff", [] { return new StaffScreen(fixtureStaffCubit()); }},
      {"staff-form", [] { return staffFormPreview(); }},
      {"roles", [] { return new RolesScreen(fixtureRolesCubit()); }},
      {"role-form", [] { return roleFormPreview(); }},
      {"owner-profile", [] { return ownerProfilePreview(); }},
      {"register", [] { return registerScreen(RegisterShot::wide); }},
      {"register-compact", [] { return registerScreen(RegisterShot::compact); }},
      {"register-small", [] { return registerScreen(RegisterShot::wide); }, QSize(800, 600)},
      {"register-small-phone", [] { return registerScreen(RegisterShot::phone); }, QSize(800, 600)},
      {"register-lock-highlighted", [] { return registerScreen(RegisterShot::lockHighlighted); }},
      {"register-cart-sheet", [] { return registerScreen(RegisterShot::cartSheet); }},
      {"register-search", [] { return registerScreen(RegisterShot::search); }},
      {"register-floating-panel", [] { return registerScreen(RegisterShot::floatingPanel); }},
      {"settings-menu", [] { return registerScreen(RegisterShot::settingsMenu); }},
      {"add-to-cart", [] { return registerScreen(RegisterShot::addToCart); }},
      {"add-to-cart-weight", [] { return registerScreen(RegisterShot::addToCartWeight); }},
      {"custom-item", [] { return registerScreen(RegisterShot::customItem); }},
      {"discount", [] { return registerScreen(RegisterShot::discount); }},
      {"held-carts", [] { return registerScreen(RegisterShot::heldCarts); }},
      {"register-dine-in", [] { return registerScreen(RegisterShot::dineIn); }},
      {"register-phone", [] { return registerScreen(RegisterShot::phone); }},
      {"table-picker", [] { return registerScreen(RegisterShot::tablePicker); }},
      {"phone-picker", [] { return registerScreen(RegisterShot::phonePicker); }},
      {"phone-customer", [] { return registerScreen(RegisterShot::phoneCustomer); }},
      {"split-bill", [] { return registerScreen(RegisterShot::splitBill); }},
      {"open-checks", [] { return openChecksFixture(); }},
      {"orders-history", [] { return ordersHistoryFixture(false); }},
      {"orders-history-filters", [] { return ordersHistoryFixture(true); }},
      {"orders-history-just-voided", [] { return new JustVoidedHost; }},
      {"orders-history-just-voided-small", [] { return new JustVoidedHost; }, QSize(800, 600)},
      {"orders-history-void-redirected", [] { return new JustVoidedHost(true); }},
      {"register-message", [] { return new MessageOver(registerScreen(RegisterShot::wide), false); }},
      {"register-dine-in-message", [] { return new MessageOver(registerScreen(RegisterShot::dineIn), true); }},
      {"payment-message", [] { return new MessageOver(paymentScreen(PaymentShot::cashTyped), true); }},
      {"sign-out-card-sale", [] { return signOutWithCardSale(); }},
      {"sales-report", [] { return salesReportFixture(); }},
      {"tips-report", [] { return tipsReportFixture(); }},
      {"payment", [] { return paymentScreen(PaymentShot::cashTyped); }},
      {"payment-small", [] { return paymentScreen(PaymentShot::cashTyped); }, QSize(800, 600)},
      {"payment-card-waiting", [] { return paymentScreen(PaymentShot::cardWaiting); }},
      {"payment-card-status-unreachable", [] { return paymentScreen(PaymentShot::cardServerUnreachable); }},
      {"payment-card-status-unreachable-small", [] { return paymentScreen(PaymentShot::cardServerUnreachable); },
       QSize(800, 600)},
      {"payment-declined", [] { return paymentScreen(PaymentShot::declined); }},
      {"tip-custom", [] { return paymentScreen(PaymentShot::customTip); }},
      {"payment-done", [] { return paymentScreen(PaymentShot::done); }},
      {"receipt-preview", [] { return paymentScreen(PaymentShot::receiptPreview); }},
      {"payment-terminal-wait", [] { return paymentScreen(PaymentShot::terminalWait); }},
      {"payment-other-cart-start", [] { return paymentScreen(PaymentShot::otherCartStart); }},
      {"payment-other-cart-start-small", [] { return paymentScreen(PaymentShot::otherCartStart); }, QSize(800, 600)},
      {"payment-own-cart-start", [] { return paymentScreen(PaymentShot::ownCartStart); }},
      {"payment-own-cart-start-small", [] { return paymentScreen(PaymentShot::ownCartStart); }, QSize(800, 600)},
      {"payment-paid-part", [] { return paymentScreen(PaymentShot::paidPart); }},
      {"payment-paid-part-small", [] { return paymentScreen(PaymentShot::paidPart); }, QSize(800, 600)},
      {"payment-paid-late-card", [] { return paymentScreen(PaymentShot::paidLateCard); }},
      {"payment-paid-late-card-small", [] { return paymentScreen(PaymentShot::paidLateCard); }, QSize(800, 600)},
      {"payment-late-card-for-less", [] { return paymentScreen(PaymentShot::lateCardForLess); }},
      {"payment-late-card-for-less-small", [] { return paymentScreen(PaymentShot::lateCardForLess); }, QSize(800, 600)},
      {"printer-setup-ip", [] { return printerSetup(0); }},
      {"printer-setup-network", [] { return printerSetup(1); }},
      {"printer-setup-bluetooth", [] { return printerSetup(2); }},
      {"saved-printers", [] { return savedPrinters(); }},
      {"setup", [] {
         // The home folders are redirected before paymentSetupScreen() runs, as in the three
         // entries that follow. The call does nothing if an earlier screen has already made it, so
         // the entries work alone and in any order.
         ownerAtTheTill();
         return paymentSetupScreen(PaymentSetupShot::setup);
       }},
      {"gateway-form", [] {
         ownerAtTheTill();
         return paymentSetupScreen(PaymentSetupShot::gatewayForm);
       }},
      {"payment-tester", [] {
         ownerAtTheTill();
         return paymentSetupScreen(PaymentSetupShot::paymentTester);
       }},
      {"notification-sound", [] {
         ownerAtTheTill();
         return paymentSetupScreen(PaymentSetupShot::notificationSound);
       }},
      {"dashboard", [] { return dashboard(0); }},
      {"dashboard-page-2", [] { return dashboard(1); }},
      {"session-locked", [] { return sessionLocked(false); }},
      {"session-locked-compact", [] { return sessionLocked(true); }},
      {"session-locked-waiting", [] { return sessionLocked(false, true); }},
      {"session-locked-compact-waiting", [] { return sessionLocked(true, true); }},
      {"time-clock", [] { return timeClockScreen(TimeClockShot::status); }},
      {"time-clock-keypad", [] { return timeClockScreen(TimeClockShot::keypad); }},
      {"off-schedule", [] { return timeClockScreen(TimeClockShot::offSchedule); }},
      {"timesheets", [] { return timesheetsScreen(); }},
      {"close-shift", [] { return closeShiftScreen(); }},
      {"my-timesheet", [] { return myTimesheetScreen(); }},
      {"schedule-week", [] { return scheduleWeekScreen(); }},
      {"shift-editor", [] { return shiftEditorScreen(); }},
      {"schedule-conflict", [] { return scheduleConflictScreen(); }},
      {"my-schedule", [] { return myScheduleScreen(); }},
      {"kiosks", [] { return kioskScreen(KioskShot::devices); }},
      {"kiosk-pairing", [] { return kioskScreen(KioskShot::pairing); }},
      {"new-orders", [] { return kioskScreen(KioskShot::newOrders); }},
      {"reject-reason", [] { return kioskScreen(KioskShot::rejectReason); }},
      {"ticket-preview", [] { return kioskScreen(KioskShot::ticketPreview); }},
      {"tables", [] { return tableScreen(TableShot::tables); }},
      {"floor-plan", [] { return tableScreen(TableShot::floorPlan); }},
      {"floor-plan-editor", [] { return tableScreen(TableShot::editor); }},
      {"floor-plan-editor-empty", [] { return tableScreen(TableShot::editorEmpty); }},
      {"table-actions", [] { return tableScreen(TableShot::actions); }},
      {"bookings", [] { return tableScreen(TableShot::bookings); }},
      {"product-list", [] { return productScreen(ProductShot::list); }},
      {"product-editor", [] { return productScreen(ProductShot::editor); }},
      {"product-editor-sizes", [] { return productScreen(ProductShot::editorSizes); }},
      {"product-editor-addons", [] { return productScreen(ProductShot::editorAddons); }},
      {"photo-selector", [] { return photoSelectorScreen(); }},
      {"image-crop", [] { return imageCropScreen(); }},
  };
  return screens;
}
