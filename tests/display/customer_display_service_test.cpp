/*
 * Tests the register's side of the customer display. The first tests check the JSON that
 * CustomerDisplayService builds and how it treats the answers it receives. The later ones run the
 * service with a window bridge, once with a single screen and once with two, where messages go to
 * a real SecondaryScreen and a tapped tip comes back through tipSelectedHook. The service, its
 * hook, the storage and the log are shared by the process, so the fixture resets them around each
 * test.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "main/secondary_screen.h"
#include "services/app_log.h"
#include "services/customer_display_service.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/wait_task.h"

namespace {
using ServiceJson = nlohmann::ordered_json;

// Comparing parsed values keeps number spelling out of the comparison: 0 and 0.0 are equal.
ServiceJson parsed(const QString& text) { return ServiceJson::parse(text.toStdString()); }

// A sizeId of 0 means no size, even when a size name is given.
CartItem lineOf(const char* name, double price, qint64 qty, qint64 sizeId = 0, const char* size = "") {
  CartItem line;
  line.name = QString::fromUtf8(name);
  line.price = price;
  line.quantity = qty;
  line.sizeId = sizeId;
  line.sizeName = QString::fromUtf8(size);
  return line;
}

// The window bridge on a machine with a second screen beside the till's: the windowing system is
// the only part played.
class TwoScreenBridge : public WindowDisplayBridge {
 protected:
  // The second area begins at x = 1280, where the first ends; the window's position is checked
  // against it.
  QList<QRect> screenAreas() const override { return {QRect(0, 0, 1280, 720), QRect(1280, 0, 1024, 600)}; }
};

class CustomerDisplayServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QmStorage::resetForTesting();
    // init() is asynchronous, so it is awaited before the session is used.
    waitTask(QmStorage::init());
    QmStorage::session()->clear();
    // The store name, logo and tax label in the messages come from this entry. The spaces around
    // VAT are there to be trimmed.
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"42","username":"Corner Cafe","logo":"logo.png","tax_label":" VAT "})"));
    previousLog = AppLogFile::directory;
    // Each test logs into its own temporary directory, so logLines() counts only what this test
    // wrote.
    AppLogFile::directory = [this] { return logDir.path(); };
    AppLogFile::resetForTesting();
    tipSelectedHook = nullptr;
  }
  void TearDown() override {
    // The service is a singleton, so a bridge left in place would carry its window into the next
    // test.
    service().setBridge(nullptr);
    // Hooks set by the tests capture their locals by reference, so none may outlive its test.
    tipSelectedHook = nullptr;
    // Pending lines must be written before the directory function, which captures this fixture, is
    // replaced.
    AppLogFile::waitForIdle();
    AppLogFile::directory = previousLog;
    AppLogFile::resetForTesting();
    QmStorage::resetForTesting();
  }
  static CustomerDisplayService& service() { return CustomerDisplayService::instance(); }
  int logLines(const QString& part) {
    // The log is written in the background; reading without this wait could miss the last lines.
    AppLogFile::waitForIdle();
    QFile file(logDir.filePath(AppLogFile::fileName));
    // No log file yet counts as zero lines.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return QString::fromUtf8(file.readAll()).count(part);
  }

  QTemporaryDir logDir;
  std::function<QString()> previousLog;
};
}  // namespace

TEST_F(CustomerDisplayServiceTest, MessagesCarryTheCartTotalsAndTip) {
  EXPECT_EQ(parsed(CustomerDisplayService::idleJson()),
            ServiceJson::parse(R"({"storeName":"Corner Cafe","logo":"logo.png","items":[],"subtotal":0,"tax":null,)"
                               R"("serviceFee":null,"total":0})"));
  // The tip messages are compared as exact text, so the order of members and the spelling of
  // numbers, such as 40.0, matter here.
  EXPECT_EQ(CustomerDisplayService::hiddenTipPromptJson(), QStringLiteral(R"({"kind":"tip_prompt","show":false})"));
  const CustomerDisplayService::TipPrompt prompt{40, {15, 18, 20}, 6, QStringLiteral("percent"), 46, true};
  EXPECT_EQ(CustomerDisplayService::tipPromptJson(prompt),
            QStringLiteral(R"({"kind":"tip_prompt","show":true,"base":40.0,"presets":[15.0,18.0,20.0],"tip":6.0,)"
                           R"("method":"percent","total":46.0,"allowCustom":true})"));

  // The add-on's price and quantity are texts that the service has to read: 4.5 + 2 x 0.75 gives
  // the unit price 6.0 expected below. The quantity 2 of the line itself is sent apart and not
  // multiplied in.
  CartItem soup = lineOf("Soup", 4.5, 2, 3, "Large");
  CartItemAddon bread;
  bread.addonPrice = QStringLiteral("0.75");
  bread.addonQty = QStringLiteral("2");
  soup.addons.emplace_back(QStringLiteral("9"), bread);
  soup.cartAddons = {QStringLiteral("Bread (2 x $0.75)")};
  const QList<CartItem> lines{soup, lineOf("Tea", 2, 1, 0, "Large"), lineOf("Cake", 3, 1, 5, " ")};

  struct Case {
    const char* name;
    std::optional<TotalCartModel> totals;
    const char* amounts;
  };
  // 10 % of 20 is 2.0, so the total is 20 - 2 + 1.8 = 19.8. The copy without a discount gives 21.8
  // and sends null, not 0, for both discount members.
  TotalCartModel discounted;
  discounted.subTotal = 20;
  discounted.discountPercent = 10;
  discounted.tax = 1.8;
  TotalCartModel plain = discounted;
  plain.discountPercent = 0;
  const std::vector<Case> cases = {
      {"no totals yet", std::nullopt,
       R"({"subtotal":0.0,"discount":null,"discountPercent":null,"tax":0.0,"taxLabel":"VAT","serviceFee":null,"total":0.0})"},
      {"10 % off 20", discounted,
       R"({"subtotal":20.0,"discount":2.0,"discountPercent":10.0,"tax":1.8,"taxLabel":"VAT","serviceFee":null,"total":19.8})"},
      {"no discount", plain,
       R"({"subtotal":20.0,"discount":null,"discountPercent":null,"tax":1.8,"taxLabel":"VAT","serviceFee":null,"total":21.8})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServiceJson sent = parsed(CustomerDisplayService::invoiceJson(lines, c.totals));
    // Tip messages carry a "kind" and invoices do not; the display tells them apart by it.
    EXPECT_FALSE(sent.contains("kind"));
    EXPECT_EQ(sent["storeName"], "Corner Cafe");
    // The shared members are taken out of a copy, so each row lists only its amounts and an
    // unexpected extra member still fails the comparison.
    ServiceJson amounts = sent;
    for (const char* key : {"storeName", "logo", "items"}) amounts.erase(key);
    EXPECT_EQ(amounts, ServiceJson::parse(c.amounts));
    ASSERT_EQ(sent["items"].size(), 3u);
    EXPECT_EQ(sent["items"][0], ServiceJson::parse(R"j({"name":"Soup (Large)","qty":2,"price":6.0,"addons":["Bread (2 x $0.75)"]})j"));
    EXPECT_EQ(sent["items"][1]["name"], "Tea");  // size id 0: no size
    EXPECT_EQ(sent["items"][2]["name"], "Cake");  // a size without a name
  }
  // The customer display reads what the service sends.
  SecondaryScreen screen;
  screen.receiveText(CustomerDisplayService::invoiceJson(lines, discounted));
  ASSERT_TRUE(screen.invoice());
  EXPECT_EQ(screen.invoice()->discount, 2.0);
  EXPECT_EQ(screen.invoice()->taxLabel, QStringLiteral("VAT"));
}

// A negative tip, a tip given as text, another kind of message and text that is not JSON are all
// dropped before the hook. Missing members are filled in instead: tip 0, method "none", percent 0.
TEST_F(CustomerDisplayServiceTest, TheTipAnswerReachesTheHookOnlyWhenItIsATip) {
  std::vector<std::tuple<double, QString, double>> heard;
  struct Case {
    const char* text;
    bool heard;
    double tip;
    const char* method;
    double percent;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"tip_selected","tip":6,"method":"percent","percent":15})", true, 6, "percent", 15},
      {R"({"kind":"tip_selected","tip":2.5})", true, 2.5, "none", 0},  // no method: "none"
      {R"({"kind":"tip_selected"})", true, 0, "none", 0},
      {R"({"kind":"tip_selected","tip":-3,"method":"custom"})", false, 0, "", 0},  // would lower the total
      {R"({"kind":"tip_selected","tip":"5"})", false, 0, "", 0},
      {R"({"kind":"tip_prompt","tip":5})", false, 0, "", 0},
      {"not json", false, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Cleared for each row, so the size check below sees this message alone.
    heard.clear();
    tipSelectedHook = [&](double tip, const QString& method, double percent) { heard.emplace_back(tip, method, percent); };
    CustomerDisplayService::receive(QString::fromUtf8(c.text));
    ASSERT_EQ(heard.size(), c.heard ? 1u : 0u);
    if (c.heard) EXPECT_EQ(heard[0], std::make_tuple(c.tip, QString::fromLatin1(c.method), c.percent));
  }
  // An empty std::function throws when called, so the service has to check the hook first.
  tipSelectedHook = nullptr;  // no payment screen open: ignored
  CustomerDisplayService::receive(QStringLiteral(R"({"kind":"tip_selected","tip":6})"));
}

TEST_F(CustomerDisplayServiceTest, WithOneScreenItStaysOffAndSaysSoOnce) {
  // The plain bridge reports the real screens, so the test depends on running with exactly one.
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  service().setBridge(std::make_shared<WindowDisplayBridge>());
  // Every entry point is called three times with the display off: each must return quietly, and
  // the reason may be logged just once.
  for (int i = 0; i < 3; ++i) {
    waitTask(service().initialize());
    waitTask(service().showIdle());
    service().update({lineOf("Tea", 2, 1)}, std::nullopt);
    service().showTipPrompt({});
  }
  EXPECT_FALSE(service().isEnabled());
  EXPECT_EQ(logLines(QStringLiteral("no second screen")), 1);
  EXPECT_FALSE(qApp->topLevelWidgets().size() > 0 &&
               std::any_of(qApp->topLevelWidgets().begin(), qApp->topLevelWidgets().end(),
                           [](QWidget* w) { return w->findChild<SecondaryScreen*>() && w->isVisible(); }));
}

TEST_F(CustomerDisplayServiceTest, ASecondScreenShowsTheCartAndTheTipPromptAndAnswers) {
  // The test keeps its own shared pointer to reach the window that the bridge opens.
  auto bridge = std::make_shared<TwoScreenBridge>();
  service().setBridge(bridge);
  waitTask(service().initialize());
  ASSERT_TRUE(service().isEnabled());
  ASSERT_TRUE(bridge->window());
  EXPECT_EQ(bridge->window()->geometry().topLeft(), QPoint(1280, 0));  // on the customer's screen
  auto* screen = bridge->window()->findChild<SecondaryScreen*>();
  ASSERT_TRUE(screen);

  TotalCartModel totals;
  totals.subTotal = 40;
  service().update({lineOf("Pasta", 40, 1)}, totals);
  // Messages arrive through the event loop, so each step waits for the state it expects, not for a
  // fixed time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->invoice() && screen->invoice()->items.size() == 1; }, 10000));
  EXPECT_EQ(screen->invoice()->storeName, QStringLiteral("Corner Cafe"));
  EXPECT_EQ(screen->invoice()->total, 40.0);

  // The prompt follows an invoice with a line in it, because the panel shows only beside an
  // invoice.
  service().showTipPrompt({40, {15, 18, 20}, 0, QStringLiteral("none"), 40, true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tipPrompt().has_value(); }, 10000));
  EXPECT_EQ(screen->tipPrompt()->presets, (QList<double>{15, 18, 20}));

  std::vector<std::tuple<double, QString, double>> heard;
  tipSelectedHook = [&](double tip, const QString& method, double percent) { heard.emplace_back(tip, method, percent); };
  auto* tile = screen->findChild<QPushButton*>(QStringLiteral("TipTile:15%"));
  ASSERT_TRUE(tile);
  tile->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 10000));
  // The display works out the amount itself: 15 % of the base 40 is 6.
  EXPECT_EQ(heard[0], std::make_tuple(6.0, QStringLiteral("percent"), 15.0));

  service().hideTipPrompt();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->tipPrompt().has_value(); }, 10000));
  waitTask(service().showIdle());
  // Idle is an invoice without items, so this waits for the empty list, not for the invoice to go
  // away.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->invoice() && screen->invoice()->items.isEmpty(); }, 10000));
  // The idle message sends tax as null, which the display reads as no tax, not as 0.
  EXPECT_FALSE(screen->invoice()->tax);

  // A second start opens the display again; the answers still arrive once.
  waitTask(service().initialize());
  // Looked up again, as the pointer from before the second initialize() may belong to a window
  // that is gone.
  screen = bridge->window()->findChild<SecondaryScreen*>();
  service().update({lineOf("Pasta", 40, 1)}, totals);
  service().showTipPrompt({40, {15, 18, 20}, 0, QStringLiteral("none"), 40, true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tipPrompt().has_value(); }, 10000));
  // Drops the first round's answer, so the count below belongs to this tap.
  heard.clear();
  tile = screen->findChild<QPushButton*>(QStringLiteral("TipTile:20%"));
  ASSERT_TRUE(tile);
  tile->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 10000));
  // The wait above ends at the first answer; this gives a duplicate, as from a handler registered
  // twice, time to arrive before the count.
  QTest::qWait(5);
  EXPECT_EQ(heard.size(), 1u);
  // 20 % of 40.
  EXPECT_EQ(std::get<0>(heard[0]), 8.0);
}
