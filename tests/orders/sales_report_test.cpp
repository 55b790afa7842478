/*
 * Checks the sales report from raw reply to screen: JSON figures become eight cards, which open
 * the order history on their period. The screen tests share a fixture that points the environment
 * at a fake back office and fixes the clock at 7 March 2025. Sales must be stored and sent, and
 * failure replies scripted, before the screen opens, because opening it starts the loading.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "core/navigator.h"
#include "enviroment/enviroment.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/report/bloc/report_cubit.h"
#include "features/report/screen/report_screen.h"
#include "main/routes.h"
#include "orders_test_support.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/fake_back_office/report_routes.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Local time, at noon by default, so a bound that means the start of a day has to pass hour 0.
QDateTime on(int y, int m, int d, int h = 12, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

// Figures may come as numbers or texts, and an unusable one leaves its field at the default
// without spoiling the others. Counts cut the fraction off a number (7.9 gives 7) but refuse it in
// a text ("12.5" gives the default). Spaces around a text are ignored. Booleans, nulls, "inf",
// "nan" and a count as large as 1e300 are unusable, and so is a reply that is an array.
TEST(SalesReportModelTest, FiguresReadFromNumbersAndTexts) {
  const struct {
    Json reply;
    SalesReportModel expected;
  } cases[] = {
      {Json{{"total_orders", "12"}, {"today", "45.5"}}, SalesReportModel{.totalOrders = 12, .today = 45.5}},
      {Json{{"total_orders", 7.9}, {"today_orders", 3}, {"week", 10}, {"month", "x"}, {"last_month", true},
            {"year", nullptr}, {"last_year", " 99.10 "}},
       SalesReportModel{.totalOrders = 7, .todayOrders = 3, .week = 10, .lastYear = 99.1}},
      {Json{{"total_orders", "12.5"}, {"today_orders", Json::array()}, {"today", Json::object()}}, SalesReportModel{}},
      {Json{{"total_orders", 1e300}, {"today", "inf"}, {"week", "nan"}}, SalesReportModel{}},
      {Json::array(), SalesReportModel{}},
  };
  for (const auto& c : cases) EXPECT_EQ(SalesReportModel::fromJson(c.reply), c.expected) << c.reply.dump();
}

TEST(SalesReportStatsTest, CardsAndThePeriodsTheyOpen) {
  // 19999.999 is there for the rounding: it has to show as $20,000.00.
  const SalesReportModel report{.totalOrders = 1200, .todayOrders = 14, .today = 1234.5, .week = 8000, .month = 21000.25,
                                .lastMonth = 19999.999, .year = 52000, .lastYear = 240000};
  const QDateTime now = on(2026, 1, 15, 10, 30);
  const std::vector<ReportStat> stats = ReportScreen::stats(report, now);
  ASSERT_EQ(stats.size(), 8u);
  const QStringList captions = {"Total Orders", "Today's Orders", "Today's Sales", "This Week",
                                "This Month",   "Last Month",     "This Year",     "Last Year"};
  const QStringList values = {"1200", "14", "$1,234.50", "$8,000.00", "$21,000.25", "$20,000.00", "$52,000.00", "$240,000.00"};
  for (size_t i = 0; i < stats.size(); ++i) {
    EXPECT_EQ(stats[i].caption, captions[qsizetype(i)]);
    EXPECT_EQ(stats[i].value, values[qsizetype(i)]);
  }
  // The first four cards use a preset without a range, the other four custom with explicit bounds.
  // A running period ends at now, a finished one at 00:00 of its last day.
  EXPECT_EQ(stats[0].filter, (OrdersHistoryFilter{DatePreset::all, std::nullopt}));
  EXPECT_EQ(stats[1].filter, (OrdersHistoryFilter{DatePreset::today, std::nullopt}));
  EXPECT_EQ(stats[2].filter, (OrdersHistoryFilter{DatePreset::today, std::nullopt}));
  EXPECT_EQ(stats[3].filter, (OrdersHistoryFilter{DatePreset::week, std::nullopt}));
  EXPECT_EQ(stats[4].filter, (OrdersHistoryFilter{DatePreset::custom, DateRange{on(2026, 1, 1, 0), now}}));
  // in January the last month is December of the year before
  EXPECT_EQ(stats[5].filter, (OrdersHistoryFilter{DatePreset::custom, DateRange{on(2025, 12, 1, 0), on(2025, 12, 31, 0)}}));
  EXPECT_EQ(stats[6].filter, (OrdersHistoryFilter{DatePreset::custom, DateRange{on(2026, 1, 1, 0), now}}));
  EXPECT_EQ(stats[7].filter, (OrdersHistoryFilter{DatePreset::custom, DateRange{on(2025, 1, 1, 0), on(2025, 12, 31, 0)}}));
}

// The results match whole columns of 260 held between 1 and 4: 960 fits 3, 520 fits exactly 2, 160
// fits none but still gets 1, and 2360 would fit 9 but gets 4.
TEST(ReportGridTest, ColumnsOfTwoHundredSixty) {
  for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{1000, 3}, {200, 1}, {1280, 4}, {2400, 4}, {560, 2}})
    EXPECT_EQ(ReportGrid::columnsFor(width - 40), columns) << width;  // the grid's outer margin is 20
}

// The screen against the back-office fake: the report and the orders summary.
class ReportScreenTest : public OrdersDbTest {
 protected:
  // The address hook must be in place before loadEnvStored() runs. It outlives this function, so
  // it holds its own copy of the address.
  void SetUp() override {
    clock.setNowMs(on(2025, 3, 7, 14, 5).toMSecsSinceEpoch());
    OrdersDbTest::SetUp();
    const QString base = server.baseUrl();
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
    report = installSalesReportRoute(server, desk, history);
  }
  // The navigator goes before the base class tears down, since its screen was built on the
  // database. The hook is global and must not hand this server's address to the next test.
  void TearDown() override {
    delete nav;
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    OrdersDbTest::TearDown();
  }
  // Waits until the body, the orders summary and the report have all left loading; checking one
  // alone could let a test read figures too early. An earlier navigator is not deleted here, so a
  // test that opens twice must do that itself.
  ReportScreen* open() {
    nav = new Navigator(&generateRoute);
    nav->resize(1280, 720);
    nav->push(PageRoute{RouteSettings{QStringLiteral("report"), {}}, [this] { return new ReportScreen(*db); }, true});
    nav->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav));
    auto* screen = qobject_cast<ReportScreen*>(nav->currentScreen());
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return screen->bodyKind() != QLatin1String("loading") &&
             !std::holds_alternative<OrdersHistoryLoading>(screen->historyCubit()->state()) &&
             screen->reportCubit()->state().status != ReportStatus::loading;
    }, 10000));
    return screen;
  }
  static QStringList values(ReportScreen* screen) {
    QStringList out;
    for (ReportStatCard* card : screen->grid()->cards()) out << card->stat().value;
    return out;
  }
  void addSale(double total, const char* type, const QDateTime& when) {
    OrderTableCompanion row = sale(QStringLiteral(R"({"total":%1,"payment_type":"%2","order_date":"%3"})")
                                       .arg(total)
                                       .arg(QString::fromLatin1(type), when.toString(Qt::ISODate)),
                                   total);
    row.paymentType = std::optional<QString>(QString::fromLatin1(type));
    row.createdAt = when;
    waitTask(OrderRecords(*db).insertOrder(row));
  }

  FakeBackOffice server;
  // Must stay below server, which it takes during construction: members are initialised in
  // declaration order.
  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history;
  std::shared_ptr<FakeSalesReport> report;
  QPointer<Navigator> nav;
};

// Seen from 7 March 2025, 20.00 is today, 30.50 the same week and month, 100.00 last month and
// 1000.00 last year. Week and month are therefore 20 + 30.50 = 50.50, and the year adds 100 to
// give 150.50. The voided 7.25 counts as an order (5 in total, 2 today) but adds nothing to the
// amounts.
TEST_F(ReportScreenTest, EightCardsFromTheServersFiguresAndTheOrdersSummary) {
  addSale(20, "cash", on(2025, 3, 7, 9));
  addSale(30.5, "valor", on(2025, 3, 5, 9));
  addSale(100, "cash", on(2025, 2, 14, 9));
  addSale(1000, "cash", on(2024, 6, 1, 9));
  ASSERT_EQ(waitTask(OrderOutbox(*db).flushDue()).sent, 4);
  history->extra.push_back(Json{{"orderid", 9100}, {"order_date", "2025-03-07T08:00:00"}, {"total", "7.25"}, {"payment_type", "cash"},
                                {"pos_status", "voided"}});
  ReportScreen* screen = open();
  ASSERT_EQ(screen->bodyKind(), QStringLiteral("page"));
  EXPECT_EQ(server.requestsTo(QStringLiteral("report/sales")).first().json(), Json::object());
  EXPECT_EQ(values(screen), QStringList({"5", "2", "$20.00", "$50.50", "$50.50", "$100.00", "$150.50", "$1,000.00"}));

  // the summary of all orders, then of today only
  const auto figure = [&](const char* caption) {
    for (const auto& [c, v] : screen->summaryCard()->figures())
      if (c == QLatin1String(caption)) return v;
    return QString();
  };
  EXPECT_EQ(figure("Orders"), QStringLiteral("5"));
  EXPECT_EQ(figure("Net Sales"), QStringLiteral("$1150.50"));
  EXPECT_EQ(figure("Voided"), QStringLiteral("1"));
  QTest::mouseClick(screen->summaryChips().at(0), Qt::LeftButton);  // "Today"
  EXPECT_EQ(figure("Orders"), QStringLiteral("2"));
  EXPECT_EQ(figure("Net Sales"), QStringLiteral("$20.00"));

  // a card opens the history on its period
  ReportStatCard* lastMonth = screen->grid()->cards().at(5);
  EXPECT_EQ(lastMonth->stat().caption, QStringLiteral("Last Month"));
  QTest::mouseClick(lastMonth, Qt::LeftButton);
  auto* opened = qobject_cast<OrdersHistoryScreen*>(nav->currentScreen());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->cubit()->preset(), DatePreset::custom);
  // The stats test ends a past month at 00:00 of its last day; the history's range ends at the
  // midnight after it, so the whole of 28 February is inside.
  EXPECT_EQ(opened->cubit()->customRange(), (DateRange{on(2025, 2, 1, 0), on(2025, 3, 1, 0)}));
}

// The scripted reply answers the first request and the normal route takes over on the retry. The
// error text is the reply's message if there is one, else it names the status code, or is a fixed
// text when a 200 is not JSON. A 200 with success 0 is a failure too.
TEST_F(ReportScreenTest, AnErrorReplyShowsTheErrorViewNotZeros) {
  const struct {
    const char* name;
    Reply reply;
    const char* message;
  } cases[] = {
      {"500 with a message", Reply::json({{"message", "Server Error"}}, 500), "Exception: Server Error"},
      {"502 page", Reply::text(QStringLiteral("<html>Bad gateway</html>"), 502), "Exception: Request failed (502)"},
      {"200 without figures", Reply::json({{"success", 0}, {"message", "Report not ready"}}), "Exception: Report not ready"},
      {"200 not JSON", Reply::text(QStringLiteral("oops")), "Exception: The report could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script(QStringLiteral("report/sales"), c.reply);
    ReportScreen* screen = open();
    ASSERT_EQ(screen->bodyKind(), QStringLiteral("error"));
    EXPECT_EQ(screen->errorText()->text(), QString::fromLatin1(c.message));
    // "Retry" asks again; the server answers this time
    QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QLatin1String("page"); }, 10000));
    EXPECT_EQ(screen->reportCubit()->state().status, ReportStatus::loaded);
    // The next round's open() overwrites nav, so this navigator has to go first.
    delete nav;
  }
}

TEST_F(ReportScreenTest, AFailedReloadKeepsTheLastReport) {
  report->figures = Json{{"total_orders", 3}, {"today", "12.00"}};
  ReportScreen* screen = open();
  ASSERT_EQ(values(screen).first(), QStringLiteral("3"));
  server.script(QStringLiteral("report/sales"), Reply::json({{"message", "Server Error"}}, 500));
  // The cubit turns to error but still holds the earlier report, and the page stays up for it. The
  // error view in the test above appears because nothing had been loaded yet.
  waitTask(screen->refresh());
  EXPECT_EQ(screen->reportCubit()->state().status, ReportStatus::error);
  EXPECT_EQ(screen->bodyKind(), QStringLiteral("page"));
  EXPECT_EQ(values(screen).first(), QStringLiteral("3"));
  EXPECT_EQ(values(screen).at(2), QStringLiteral("$12.00"));
}

TEST_F(ReportScreenTest, NoEndpointAndNoConnectionAreFailures) {
  server.route(QStringLiteral("report/sales"), Reply::dropped());
  ReportCubit cubit;
  waitTask(cubit.load());
  EXPECT_EQ(cubit.state().status, ReportStatus::error);
  EXPECT_EQ(cubit.state().error, QStringLiteral("Exception: No Internet connection."));
  EXPECT_FALSE(cubit.state().report);
  // Without a stored address and with the environment reset, the same cubit fails for another
  // reason, and the new message replaces the old one.
  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
  waitTask(cubit.load());
  EXPECT_EQ(cubit.state().error, QStringLiteral("Exception: No report endpoint configured"));
}

}  // namespace
