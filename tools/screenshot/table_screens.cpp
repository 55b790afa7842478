/*
 * Builds the widgets the screenshot tool draws for the table shots, over a database filled with
 * fixture rows. tableScreen() makes a host whose constructor seeds the database at once, while the
 * screen itself is made on the first show. The host then turns the event loop until the rows have
 * arrived, and for some shots taps a table or lays a sheet over the screen. The database and the
 * note of which fixture it holds are shared by every host, so a host has to be shown before one
 * with another fixture is built.
 */
#include "table_screens.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "core/clock.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/floor_repository.h"
#include "features/tables/repository/reservation_repository.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/screen/bookings_sheet.h"
#include "features/tables/screen/floor_plan_editor_screen.h"
#include "features/tables/screen/floor_plan_screen.h"
#include "features/tables/screen/table_dialogs.h"
#include "features/tables/screen/tables_screen.h"
#include "screens.h"
#include "services/db_helper.h"
#include "support/fake_back_office/table_layout_routes.h"

namespace {

// Writes check lines as a JSON array with one single-key object per line: {"d", "Caesar Salad",
// 9.0, 1} gives "d" an object with price 9 and quantity 1. Keys and names go in unescaped, so they
// must hold no quote or backslash.
QString cartOf(std::initializer_list<std::tuple<const char*, const char*, double, int>> lines) {
  QStringList parts;
  for (const auto& [key, name, price, qty] : lines)
    parts << QStringLiteral(R"({"%1":{"id":"1","name":"%2","price":%3,"quantity":%4,"addons":{},"cartAddons":[],"tax_able":"Yes","subtotal":0}})")
                 .arg(QLatin1String(key), QLatin1String(name))
                 .arg(price)
                 .arg(qty);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Which fixture the database holds now. The seeders skip their writes when theirs is already
// there, so code that changes the rows by other means must set this back to nothing.
enum class Seeded { nothing, diningRoom, demoFloor };
Seeded seeded = Seeded::nothing;

// Checks and bookings go first, then the tables they point at, then the floors, so no step leaves
// a row pointing at a deleted one. Setting seeded is left to the caller.
void clearDiningRoom() {
  ownerAtTheTill();
  AppDatabase& db = DbHelper::instance().database();
  QCoro::waitFor(db.deleteFrom(db.diningTableTable).go());
  QCoro::waitFor(db.deleteFrom(db.reservationTable).go());
  QCoro::waitFor(db.deleteFrom(db.restaurantTable).go());
  QCoro::waitFor(db.deleteFrom(db.floorTable).go());
}

// The simulator's demo floor plan, as the floor plan pulls it from there, with one open check.
int seedDemoFloor() {
  const FakeTableLayout demo = FakeTableLayout::demo();
  if (seeded != Seeded::demoFloor) {
    clearDiningRoom();
    seeded = Seeded::demoFloor;
    AppDatabase& db = DbHelper::instance().database();
    FloorRepository floors(db);
    RestaurantTableRepository tables(db);
    // Leads from the demo's floor id to the one addFloor() answers, so that each table below lands
    // on the right stored floor.
    QMap<qint64, qint64> floorIds;
    for (const auto& f : demo.floors)
      floorIds[f["id"].get<qint64>()] = QCoro::waitFor(floors.addFloor(QString::fromStdString(f["name"].get<std::string>())));
    for (const auto& t : demo.tables) {
      const QString no = QString::fromStdString(t["table_no"].get<std::string>());
      const qint64 id = QCoro::waitFor(tables.addTable(floorIds[t["floor_id"].get<qint64>()], no, t["seats"].get<qint64>(),
                                                       QString::fromStdString(t["shape"].get<std::string>()),
                                                       t["pos_x"].get<double>(), t["pos_y"].get<double>(), t["width"].get<double>()));
      // addTable() is given a width but no height, so the row is read back and its height saved in
      // a second step.
      RestaurantTableData row = *QCoro::waitFor(tables.getById(id));
      row.height = t["height"].get<double>();
      QCoro::waitFor(tables.updateLayout({row}));
      if (no == QStringLiteral("3"))
        QCoro::waitFor(DiningTableRepository(db).openTable(no, cartOf({{"d", "Caesar Salad", 9.0, 1}, {"e", "Iced Tea", 3.25, 2}}), id));
    }
  }
  // Worked out on each call, seeded or not. Only the first floor counts, since the host waits for
  // the canvas to hold exactly this many items.
  int onFirst = 0;
  for (const auto& t : demo.tables) onFirst += t["floor_id"] == demo.floors[0]["id"] ? 1 : 0;
  return onFirst;
}

// The dining room; answers table 12's id.
qint64 seedDiningRoom() {
  // Kept between calls so a later caller gets the id without seeding again; if another fixture has
  // replaced the room, it is written afresh and the id with it.
  static qint64 twelve = 0;
  if (seeded == Seeded::diningRoom) return twelve;
  seeded = Seeded::diningRoom;
  twelve = [] {
    clearDiningRoom();
    AppDatabase& db = DbHelper::instance().database();
    FloorRepository floors(db);
    RestaurantTableRepository tables(db);
    const qint64 main = QCoro::waitFor(floors.addFloor(QStringLiteral("Main Floor")));
    QCoro::waitFor(floors.addFloor(QStringLiteral("Patio")));
    QCoro::waitFor(floors.addFloor(QStringLiteral("Bar")));
    struct T {
      const char* no;
      int seats;
      const char* shape;
      double x, y, w, h;
    };
    // All ten tables stand on Main Floor and showEvent() waits for exactly 10, so adding or
    // removing one here means changing that number there too.
    const T layout[] = {{"1", 2, "round", 40, 40, 96, 96},      {"2", 4, "square", 200, 40, 96, 96},
                        {"3", 4, "square", 360, 40, 96, 96},     {"4", 6, "rectangle", 520, 40, 160, 96},
                        {"10", 2, "round", 40, 200, 96, 96},     {"11", 4, "square", 200, 200, 96, 96},
                        {"12", 8, "rectangle", 360, 200, 200, 110}, {"14", 2, "round", 620, 200, 96, 96},
                        {"20", 10, "rectangle", 40, 360, 300, 110}, {"21", 4, "square", 400, 380, 96, 96}};
    qint64 twelveId = 0;
    QMap<QString, qint64> ids;
    for (const T& t : layout) {
      const qint64 id = QCoro::waitFor(tables.addTable(main, QString::fromLatin1(t.no), t.seats, QString::fromLatin1(t.shape), t.x, t.y, t.w));
      ids[QString::fromLatin1(t.no)] = id;
      RestaurantTableData row = *QCoro::waitFor(tables.getById(id));
      row.height = t.h;
      QCoro::waitFor(tables.updateLayout({row}));
    }
    twelveId = ids[QStringLiteral("12")];
    DiningTableRepository checks(db);
    QCoro::waitFor(checks.openTable(QStringLiteral("12"), cartOf({{"a", "Ribeye Steak", 32.0, 2}, {"b", "House Red", 9.5, 3}, {"c", "Fries", 4.25, 2}}), twelveId));
    QCoro::waitFor(checks.openTable(QStringLiteral("3"), cartOf({{"d", "Caesar Salad", 9.0, 1}, {"e", "Iced Tea", 3.25, 2}}), ids[QStringLiteral("3")]));
    QCoro::waitFor(checks.openTable(QStringLiteral("Bar 5"), cartOf({{"f", "Lager", 6.0, 4}}), std::nullopt));
    QCoro::waitFor(checks.openTable(QStringLiteral("Patio 2"), cartOf({{"g", "Nachos", 11.5, 1}}), std::nullopt));
    QCoro::waitFor(tables.setReserved(ids[QStringLiteral("14")], true, QStringLiteral("walk-in, 10 minutes")));
    ReservationRepository bookings(db);
    const QDateTime now = Clock::instance().now();
    // Bookings are set from the start of the current hour, so they stay near the present whenever
    // the tool runs. At 14:05 that is 14:00: table 20 is booked from 14:30 to 16:30, table 12 from
    // 17:00 to 18:30 and tomorrow from 15:00 to 16:00.
    const QDateTime soon(now.date(), QTime(now.time().hour(), 0));
    QCoro::waitFor(bookings.book(ids[QStringLiteral("20")], QStringLiteral("Lindqvist party"), QStringLiteral("555-0142"), 9,
                                 soon.addSecs(1800), soon.addSecs(1800 + 7200)));
    QCoro::waitFor(bookings.book(twelveId, QStringLiteral("Ada Moreno"), QStringLiteral("555-0199"), 4, soon.addSecs(3 * 3600),
                                 soon.addSecs(3 * 3600 + 5400)));
    QCoro::waitFor(bookings.book(twelveId, QStringLiteral("Omar"), QString(), 1, soon.addDays(1).addSecs(3600),
                                 soon.addDays(1).addSecs(3600 + 3600)));
    // From half an hour before the current hour to its end, 13:30 to 15:00 in the same example, so
    // this booking is under way at any minute and can be marked seated.
    const qint64 seated = QCoro::waitFor(bookings.book(twelveId, QStringLiteral("Kim Lee"), QString(), 2, soon.addSecs(-1800), soon.addSecs(3600)));
    QCoro::waitFor(bookings.markSeated(seated));
    return twelveId;
  }();
  return twelve;
}

// A press and release on a table of the canvas, as a finger would.
void tapTable(FloorCanvas* canvas, qint64 tableId) {
  // The table must already be on the canvas. sendEvent() delivers at once, so both events are
  // handled on return; the release reports no button still held, as a real one does.
  const QPoint at = canvas->tableCenter(tableId);
  QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(canvas, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(canvas, &release);
}

// Runs the event loop until ready() holds or the time is up. Running out of time is not reported:
// the caller goes on with what there is. A ready() that stays false makes this a plain wait.
void spin(qint64 ms, const std::function<bool()>& ready) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (ready()) break;
  }
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Builds the screen at the window's final size, lets its rows arrive, then opens what the shot
// shows over it.
class TableShotHost : public QWidget {
 public:
  explicit TableShotHost(TableShot shot) : shot_(shot) {
    if (shot == TableShot::floorPlan) {
      demoTables_ = seedDemoFloor();
    } else if (shot == TableShot::editorEmpty) {
      clearDiningRoom();
      // The lone floor added next matches neither fixture, so the next host must seed from
      // scratch.
      seeded = Seeded::nothing;
      QCoro::waitFor(FloorRepository(DbHelper::instance().database()).addFloor(QStringLiteral("Main Floor")));
    } else {
      seedDiningRoom();
    }
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
  }
  ~TableShotHost() override {
    // Deleted here because QWidget's own destructor runs after this body: whatever the screens
    // queue as they go has to be ahead of the query below.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // what the screens left on the database worker (the editor saves as it goes) ends before the tool
    QCoro::waitFor(DbHelper::instance().database().customSelect(QStringLiteral("SELECT 1")));
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // A widget can be shown more than once, and spin() runs the event loop inside this handler;
    // setting the flag before that keeps it to one screen.
    if (done_) return;
    done_ = true;
    switch (shot_) {
      case TableShot::tables: {
        auto* screen = new TablesScreen(this);
        layout()->addWidget(screen);
        spin(3000, [screen] { return screen->bodyKind() == QStringLiteral("grid"); });
        break;
      }
      case TableShot::editorEmpty: {
        auto* screen = new FloorPlanEditorScreen(this);
        layout()->addWidget(screen);
        spin(1000, [] { return false; });
        break;
      }
      case TableShot::actions: {
        auto* screen = new FloorPlanScreen(this);
        layout()->addWidget(screen);
        spin(3000, [screen] { return screen->canvas()->items().size() == 10; });
        tapTable(screen->canvas(), seedDiningRoom());
        // The sheet is looked for among the application's top-level windows. If none turns up
        // within three seconds, the shot shows the plan alone.
        TableActionSheet* sheet = nullptr;
        spin(3000, [&sheet] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = qobject_cast<TableActionSheet*>(w)) sheet = s;
          return sheet != nullptr;
        });
        if (sheet) showSheet(sheet);
        break;
      }
      case TableShot::floorPlan:
      case TableShot::bookings: {
        auto* screen = new FloorPlanScreen(this);
        layout()->addWidget(screen);
        const int shown = shot_ == TableShot::floorPlan ? demoTables_ : 10;
        spin(3000, [screen, shown] { return int(screen->canvas()->items().size()) == shown; });
        if (shot_ == TableShot::bookings) {
          RestaurantTableData twelve = *QCoro::waitFor(RestaurantTableRepository().getById(seedDiningRoom()));
          auto* sheet = new BookingsSheet(this, twelve, ReservationRepository());
          sheet->refresh();
          spin(3000, [sheet] { return sheet->listKind() == QStringLiteral("list"); });
          showSheet(sheet);
        }
        break;
      }
      case TableShot::editor: {
        auto* screen = new FloorPlanEditorScreen(this);
        layout()->addWidget(screen);
        spin(3000, [screen] { return screen->tables().size() == 10; });
        // table 12 selected, with its resize handle
        tapTable(screen->canvas(), seedDiningRoom());
        break;
      }
    }
    spin(200, [] { return false; });
  }
  // A sheet as it rises over the bottom of the window.
  void showSheet(QDialog* sheet) {
    auto* veil = new QWidget(this);
    veil->setAttribute(Qt::WA_StyledBackground);
    veil->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.45);"));
    veil->setGeometry(rect());
    veil->show();
    // Qt::Widget drops the dialog's window flags so that it is drawn inside the host; setParent()
    // also hides it, hence the show() below.
    sheet->setParent(this, Qt::Widget);
    sheet->setAttribute(Qt::WA_StyledBackground);
    // The height the sheet asks for, held between 50% and 70% of the host. In a host 800 high that
    // is 400 to 560: a hint of 300 gives 400, 480 stays, 700 gives 560.
    const int h = qMin(qRound(height() * 0.7), qMax(sheet->sizeHint().height(), qRound(height() * 0.5)));
    sheet->setGeometry(0, height() - h, width(), h);
    sheet->show();
    sheet->raise();
  }

 private:
  TableShot shot_;
  int demoTables_ = 0;
  bool done_ = false;
};

}  // namespace

QWidget* tableScreen(TableShot shot) { return new TableShotHost(shot); }
