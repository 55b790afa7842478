/*
 * Tests the kiosk screen from the bottom up: reading the server's JSON, the texts and colours made
 * from it, and then the whole screen driven by mouse clicks. The screen tests talk to a fake back
 * office whose kiosks live in book, and the app's clock is replaced by one that moves only when a
 * test advances it. A usual step changes the book or scripts a reply, clicks or advances the
 * clock, and then waits for the screen. The waiting is needed because requests still take real
 * time, even though refreshes and countdowns follow the fake clock.
 */
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "enviroment/enviroment.h"
#include "features/kiosk_devices/bloc/kiosk_devices_cubit.h"
#include "features/kiosk_devices/screen/kiosk_devices_screen.h"
#include "features/kiosk_devices/screen/kiosk_pair_dialog.h"
#include "main/routes.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/kiosk_device_routes.h"
#include "support/loopback_printer.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

TEST(KioskDeviceModelTest, ReadsTheServersKiosk) {
  // Numbers and flags may arrive as text, so "7" is read as 7 and "1" as true. Printer and
  // terminal health have a third state: a missing terminal_ok stays empty and is not taken as
  // false.
  const KioskDeviceModel k =
      KioskDeviceModel::fromMap({{"id", "7"}, {"status", "active"}, {"online", "1"}, {"printer_ok", 0}});
  EXPECT_EQ(k.id, 7);
  EXPECT_TRUE(k.isActive());
  EXPECT_TRUE(k.online);
  EXPECT_EQ(k.printerOk, std::optional<bool>(false));
  EXPECT_EQ(k.terminalOk, std::nullopt);
  EXPECT_EQ(k.lastSeenAt, std::nullopt);

  // An empty object is valid input and gives the defaults, so a reply with missing fields still
  // makes a usable model.
  const KioskDeviceModel bare = KioskDeviceModel::fromMap(Json::object());
  EXPECT_EQ(bare.id, 0);
  EXPECT_EQ(bare.status, QStringLiteral("unpaired"));
  EXPECT_FALSE(bare.online);
  EXPECT_FALSE(bare.pairing);
  EXPECT_EQ(KioskDeviceModel::fromMap({{"id", 7.5}}).id, 0);  // not an integer

  // The values read as true here are true, 1, "1" and "true", matched exactly. "TRUE" and 2 are
  // false, and so is a value of another type such as an array, which raises no error.
  struct Flag {
    Json value;
    bool flag;
  } flags[] = {{true, true}, {false, false}, {1, true}, {"1", true}, {"true", true}, {0, false},
               {"yes", false}, {"TRUE", false}, {2, false}, {Json::array(), false}};
  for (const Flag& f : flags) EXPECT_EQ(KioskJson::flag(f.value), f.flag) << f.value.dump();

  const KioskPairCode code = KioskPairCode::fromMap(
      {{"kiosk_id", "12"}, {"name", "Patio"}, {"pair_code", "AB12CD"}, {"expires_at", "2025-03-07T14:15:09Z"}});
  EXPECT_EQ(code.kioskId, 12);
  EXPECT_EQ(code.pairCode, QStringLiteral("AB12CD"));
  ASSERT_TRUE(code.expiresAt);
  EXPECT_EQ(*code.expiresAt, QDateTime(QDate(2025, 3, 7), QTime(14, 15, 9), Qt::UTC));
  // A time that cannot be read leaves the field empty, which the pair dialog later treats as
  // expired.
  EXPECT_FALSE(KioskPairCode::fromMap({{"expires_at", "soon"}}).expiresAt);
}

TEST(KioskDeviceModelTest, LastSeenStatusAndCountdownTexts) {
  const QDateTime now(QDate(2025, 3, 7), QTime(14, 0), Qt::UTC);
  // Builds a kiosk last seen that many minutes before the fixed "now". A negative number puts it
  // in the future, as when the server's clock runs ahead.
  const auto seen = [&](qint64 minutesAgo) {
    KioskDeviceModel k;
    k.lastSeenAt = now.addSecs(-minutesAgo * 60).toString(Qt::ISODate);
    return KioskText::lastSeen(k, now);
  };
  EXPECT_EQ(seen(0), QStringLiteral("Seen just now"));
  EXPECT_EQ(seen(-5), QStringLiteral("Seen just now"));  // in the future
  EXPECT_EQ(seen(59), QStringLiteral("Seen 59m ago"));
  // Units are cut, not rounded: 90 minutes is 1.5 hours and reads 1h. The 25 hours below are
  // likewise one whole day and read 1d.
  EXPECT_EQ(seen(90), QStringLiteral("Seen 1h ago"));
  EXPECT_EQ(seen(24 * 60), QStringLiteral("Seen 1d ago"));
  EXPECT_EQ(seen(25 * 60), QStringLiteral("Seen 1d ago"));
  KioskDeviceModel never;
  EXPECT_EQ(KioskText::lastSeen(never, now), QStringLiteral("Never seen"));
  // An unreadable time counts as no time at all. Being online then wins over both, as the next
  // check shows.
  never.lastSeenAt = QStringLiteral("yesterday");
  EXPECT_EQ(KioskText::lastSeen(never, now), QStringLiteral("Never seen"));
  never.online = true;
  EXPECT_EQ(KioskText::lastSeen(never, now), QStringLiteral("Online"));

  KioskDeviceModel k = KioskDeviceModel::fromMap({{"id", 3}, {"platform", "android"}, {"app_version", "1.4.2"}});
  EXPECT_EQ(KioskText::subtitle(k, now), QStringLiteral("ID 3  \u00B7  android  \u00B7  v1.4.2  \u00B7  Never seen"));
  // Without a name the title falls back to the id, which is also why a kiosk paired without a name
  // is later announced as "Kiosk 100".
  EXPECT_EQ(KioskText::title(k), QStringLiteral("Kiosk 3"));

  // For an active kiosk, pairing is shown instead of online or offline. A revoked kiosk and one
  // that was never paired also differ, in text and in colour.
  struct Look {
    Json kiosk;
    const char* text;
    QRgb color;
  } looks[] = {{{{"status", "active"}, {"pairing", true}}, "PAIRING", 0xF57C00},
               {{{"status", "active"}, {"online", true}}, "ONLINE", 0x2E9E4F},
               {{{"status", "active"}}, "OFFLINE", 0x9AA5B1},
               {{{"status", "revoked"}}, "UNPAIRED", 0xC62828},
               {Json::object(), "NOT PAIRED", 0x9AA5B1}};
  for (const Look& l : looks) {
    const KioskStatusLook look = KioskText::statusOf(KioskDeviceModel::fromMap(l.kiosk));
    EXPECT_EQ(look.text, QString::fromLatin1(l.text));
    // rgb() carries the opacity in its top byte, so the mask leaves the plain red, green and blue
    // to compare.
    EXPECT_EQ(look.color.rgb() & 0xFFFFFF, l.color);
  }

  EXPECT_EQ(KioskPairDialog::countdownText(600000), QStringLiteral("10:00"));
  // Cut to whole seconds: one millisecond under ten minutes already reads 09:59. 65000 ms is 65
  // seconds, hence 01:05, and a time already past stops at 00:00.
  EXPECT_EQ(KioskPairDialog::countdownText(599999), QStringLiteral("09:59"));
  EXPECT_EQ(KioskPairDialog::countdownText(65000), QStringLiteral("01:05"));
  EXPECT_EQ(KioskPairDialog::countdownText(-3000), QStringLiteral("00:00"));
}

// The screen against the back-office fake, on the fake clock.
class KioskDevicesScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.isListening());
    waitTask(QmStorage::init());
    book = installKioskDeviceRoutes(server);
    // The fake and the app must share one clock, because the fake sets when a code expires and the
    // app counts down to it. The pairing test expects exactly 10:00.
    book->now = [this] { return clock.now(); };
    const QString base = server.baseUrl();
    // The hook is global and is called long after this function returns, so it holds its own copy
    // of the address.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    // The file is written and closed before the settings are loaded, and the folder is set and the
    // old state reset first, so the load reads this file.
    QFile f(configDir.filePath(QStringLiteral(".env")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("DEMO_USER=\n");
    f.close();
    Enviroment::setAssetFolder(configDir.path());
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
    sessionIdentifier = QStringLiteral(R"({"userid":"42","token":"demo-token"})");
    Clock::setInstance(&clock);
  }
  void TearDown() override {
    // The screen goes first, while the server and the clock it uses still exist. nav is null if
    // the test never called show(), and deleting null does nothing.
    delete nav;
    sessionIdentifier.clear();
    // The clock is a member of the fixture and dies after this, so the global pointer to it must
    // be cleared now.
    Clock::setInstance(nullptr);
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::setAssetFolder(QStringLiteral(":/assets/env"));
    Enviroment::reset();
  }
  // The screen on the navigator, as the dashboard's tile opens it, with its first list.
  KioskDevicesScreen* show(QSize size = {1280, 720}) {
    nav = new Navigator(&generateRoute);
    nav->push(PageRoute{RouteSettings{QStringLiteral("kiosks"), {}}, [] { return new KioskDevicesScreen; }, true});
    nav->resize(size);
    nav->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav));
    auto* screen = qobject_cast<KioskDevicesScreen*>(nav->currentScreen());
    // Waits for both the request and its result, so a test starts with a settled screen and, as
    // the reload test asserts, one list request made.
    EXPECT_TRUE(waitFor([&] { return lists() >= 1 && screen->body() != KioskDevicesScreen::Body::loading; }));
    return screen;
  }
  static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    return QTest::qWaitFor(condition, timeoutMs);
  }
  // Points the till at a port where nothing listens, or back at the fake.
  void reachable(bool yes) {
    // A closed port refuses the connection at once, so tests get a network failure without waiting
    // for a timeout. The switch works with the screen already open because later requests look the
    // address up again.
    const QString base = yes ? server.baseUrl()
                             : QStringLiteral("http://127.0.0.1:%1/webservice_ionic/tevApiNew").arg(closedLoopbackPort());
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
  }
  // Counts the requests that arrived at the fake. Attempts made while the till points at the
  // closed port are not included.
  int lists() const { return int(server.requestsTo(QStringLiteral("kiosks")).size()); }
  // Tests look a card up again after a reload and do not keep the old pointer. Null means no card
  // has that id, so conditions polled during a reload check for it first.
  KioskCard* card(KioskDevicesScreen* screen, qint64 id) const {
    for (KioskCard* c : screen->cards())
      if (c->kiosk().id == id) return c;
    return nullptr;
  }
  // A closed dialog can remain a child of the screen until it is deleted, so only a visible one
  // counts as open.
  static KioskPairDialog* pairDialog(QWidget* screen) {
    for (KioskPairDialog* d : screen->findChildren<KioskPairDialog*>())
      if (d->isVisible()) return d;
    return nullptr;
  }
  // Gives an empty text when no snack bar shows, and then leaves the colour untouched. The colour
  // is read from the style sheet: seven characters after "background: ", such as #2E9E4F.
  static QString snack(QWidget* w, QColor* color = nullptr) {
    SnackBar* bar = SnackBar::of(w);
    if (!bar || !bar->isVisible()) return QString();
    if (color) *color = QColor(bar->styleSheet().section(QStringLiteral("background: "), 1).left(7));
    return bar->text();
  }

  QTemporaryDir configDir;
  FakeBackOffice server;
  std::shared_ptr<FakeKiosks> book;
  FakeClock clock;
  QPointer<Navigator> nav;
};

TEST_F(KioskDevicesScreenTest, CardsShowStatusHealthAndTheirActions) {
  // Mixes text and numbers on purpose, so the tolerant reading is also tested through a real
  // reply.
  book->add({{"id", "7"}, {"name", "Front Counter"}, {"status", "active"}, {"online", "1"}, {"printer_ok", 0}});
  book->add({{"id", 8}, {"name", "Patio"}});
  book->add({{"id", 9}, {"name", ""}, {"status", "active"}, {"pairing", true}, {"platform", "android"},
             {"last_seen_at", clock.now().addSecs(-90 * 60).toUTC().toString(Qt::ISODate).toStdString()}});
  KioskDevicesScreen* screen = show();
  ASSERT_EQ(screen->body(), KioskDevicesScreen::Body::list);
  ASSERT_EQ(screen->cards().size(), 3);
  EXPECT_EQ(screen->cards()[0]->kiosk().id, 7);  // the server's order

  KioskCard* front = card(screen, 7);
  EXPECT_EQ(front->statusText(), QStringLiteral("ONLINE"));
  const auto dots = front->healthDots();
  ASSERT_EQ(dots.size(), 2);
  EXPECT_EQ(dots[0].first, QStringLiteral("Printer"));
  // A reported printer fault is red, while the terminal, about which the server said nothing, is
  // grey. Unknown must not look like broken.
  EXPECT_EQ(dots[0].second, QColor(0xC6, 0x28, 0x28));
  EXPECT_EQ(dots[1].first, QStringLiteral("Terminal"));
  EXPECT_EQ(dots[1].second, QColor(0x9A, 0xA5, 0xB1));
  ASSERT_NE(front->unpairButton(), nullptr);
  EXPECT_EQ(front->pairButton()->text(), QStringLiteral("Re-pair"));
  EXPECT_TRUE(front->actionsBeside());

  KioskCard* patio = card(screen, 8);
  EXPECT_EQ(patio->statusText(), QStringLiteral("NOT PAIRED"));
  EXPECT_EQ(patio->unpairButton(), nullptr);
  EXPECT_EQ(patio->pairButton()->text(), QStringLiteral("Pair"));
  // A kiosk that was never paired has no health to report and nothing to unpair, so it shows
  // neither dots nor that button.
  EXPECT_TRUE(patio->healthDots().isEmpty());

  KioskCard* pairing = card(screen, 9);
  EXPECT_EQ(pairing->statusText(), QStringLiteral("PAIRING"));
  ASSERT_NE(pairing->unpairButton(), nullptr);
  EXPECT_EQ(pairing->pairButton()->text(), QStringLiteral("Re-pair"));
  EXPECT_EQ(pairing->subtitleText(), QStringLiteral("ID 9  \u00B7  android  \u00B7  Seen 1h ago"));

  // Narrow: the actions go below the details.
  nav->resize(480, 720);
  ASSERT_TRUE(waitFor([&] { return !card(screen, 7)->actionsBeside(); }));
}

// Reloads every 5 s while the screen shows, none while another screen covers it.
TEST_F(KioskDevicesScreenTest, ReloadsEveryFiveSecondsWhileShown) {
  book->add(FakeKiosks::kiosk(7, QStringLiteral("Front Counter"), QStringLiteral("active")));
  KioskDevicesScreen* screen = show();
  ASSERT_EQ(lists(), 1);
  clock.advance(KioskDevicesCubit::kRefreshMs);
  ASSERT_TRUE(waitFor([&] { return lists() == 2; }));
  // This changes only the fake's data. The screen learns of it from the next refresh, so the clock
  // has to move before the card can change.
  book->activate(7);
  clock.advance(KioskDevicesCubit::kRefreshMs);
  ASSERT_TRUE(waitFor([&] { return card(screen, 7) && card(screen, 7)->statusText() == QStringLiteral("ONLINE"); }));

  nav->push(PageRoute{RouteSettings{QStringLiteral("other"), {}}, [] { return new QWidget; }, true});
  ASSERT_TRUE(waitFor([&] { return !screen->isVisible(); }));
  const int before = lists();
  // Four intervals would bring several requests if the refresh still ran. An absent request cannot
  // be waited for, so the short real pause gives one time to arrive before the count is compared.
  clock.advance(KioskDevicesCubit::kRefreshMs * 4);
  QTest::qWait(50);
  EXPECT_EQ(lists(), before);
  nav->pop();
  ASSERT_TRUE(waitFor([&] { return screen->isVisible(); }));
  clock.advance(KioskDevicesCubit::kRefreshMs);
  // One interval after the return brings one request; the time spent covered is not made up for
  // with a burst.
  EXPECT_TRUE(waitFor([&] { return lists() == before + 1; }));
}

TEST_F(KioskDevicesScreenTest, EmptyAndErrorViews) {
  // Scripted before show(), because opening the screen sends the first request. The reply serves
  // that request alone, so the later retry gets the book's list.
  server.script(QStringLiteral("kiosks"), Reply::json({{"message", "Unauthenticated."}}, 401));
  KioskDevicesScreen* screen = show();
  EXPECT_EQ(screen->body(), KioskDevicesScreen::Body::empty);  // an error status without "kiosks"

  reachable(false);
  QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return screen->body() == KioskDevicesScreen::Body::error; }));
  EXPECT_EQ(screen->errorText(), QStringLiteral("Exception: No Internet connection."));

  reachable(true);
  book->add(FakeKiosks::kiosk(7, QStringLiteral("Front Counter"), QStringLiteral("active")));
  QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("retry")), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return screen->body() == KioskDevicesScreen::Body::list; }));

  // A known list stays through a failed reload.
  reachable(false);
  QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
  // The list stays on screen, so the failure cannot be seen there. The cubit's state is the place
  // that shows the reload has ended.
  ASSERT_TRUE(waitFor([&] { return screen->cubit()->state().status == KioskDevicesStatus::error; }));
  EXPECT_EQ(screen->body(), KioskDevicesScreen::Body::list);
  EXPECT_EQ(screen->cards().size(), 1);
}

// A new kiosk: the code and its countdown, then the dialog closes when the kiosk shows active.
TEST_F(KioskDevicesScreenTest, PairingShowsTheCodeCountsDownAndClosesWhenTheKioskIsActive) {
  KioskDevicesScreen* screen = show();
  ASSERT_EQ(screen->body(), KioskDevicesScreen::Body::empty);
  QTest::mouseClick(screen->pairNewButton(), Qt::LeftButton);
  KioskPairDialog* dialog = nullptr;
  // The condition also stores the dialog, so the pointer is set as soon as the wait succeeds.
  ASSERT_TRUE(waitFor([&] { return (dialog = pairDialog(screen)) != nullptr; }));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pair New Kiosk"));
  EXPECT_EQ(dialog->nameField()->maxLength(), 100);
  // A name of blanks counts as no name. With no kiosk id either, since this one is new, the
  // request body below is an empty object.
  QTest::keyClicks(dialog->nameField(), QStringLiteral("  "));
  QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return dialog->code().has_value(); }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("kiosk/pair-code")).last().body, "{}");
  // The code is shown with a space between its characters to make it easier to type on the kiosk.
  EXPECT_EQ(dialog->codeText(), QStringLiteral("7 Q K 2 M Z"));
  EXPECT_EQ(dialog->waitingText(), QStringLiteral("Waiting for the kiosk\u2026  expires in 10:00"));
  EXPECT_FALSE(dialog->showsExpired());
  // Moving the clock runs the countdown directly, so no wait is needed: 600000 - 1000 leaves
  // 599000 ms, shown as 09:59.
  clock.advance(1000);
  EXPECT_EQ(dialog->waitingText(), QStringLiteral("Waiting for the kiosk\u2026  expires in 09:59"));
  ASSERT_TRUE(waitFor([&] { return screen->cards().size() == 1; }));  // reloaded before the code showed
  EXPECT_EQ(screen->cards()[0]->statusText(), QStringLiteral("PAIRING"));

  book->activate(100);  // the kiosk took the code
  // The dialog does not learn of the pairing by itself; it closes when a refreshed list shows the
  // kiosk active, so one interval must pass.
  clock.advance(KioskDevicesCubit::kRefreshMs);
  ASSERT_TRUE(waitFor([&] { return pairDialog(screen) == nullptr; }));
  QColor color;
  EXPECT_EQ(snack(screen, &color), QStringLiteral("\"Kiosk 100\" paired successfully."));
  EXPECT_EQ(color, QColor(0x2E, 0x9E, 0x4F));
}

TEST_F(KioskDevicesScreenTest, RePairingSendsTheKioskAndRefusalsShowInTheDialog) {
  book->add(FakeKiosks::kiosk(7, QStringLiteral("Front Counter"), QStringLiteral("active"), true));
  KioskDevicesScreen* screen = show();
  // A refusal without a message, so the dialog has to fall back on its own text.
  server.script(QStringLiteral("kiosk/pair-code"), Reply::json({{"type", 0}}));
  QTest::mouseClick(card(screen, 7)->pairButton(), Qt::LeftButton);
  KioskPairDialog* dialog = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dialog = pairDialog(screen)) != nullptr; }));
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Re-pair \"Front Counter\""));
  EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("Front Counter"));
  QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !dialog->errorText().isEmpty(); }));
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Could not create a pair code"));
  EXPECT_FALSE(dialog->code());
  // Re-pairing sends the id along with the name, so the server renews this kiosk instead of adding
  // one. The body is compared as text, so the order of the keys counts too.
  EXPECT_EQ(server.requestsTo(QStringLiteral("kiosk/pair-code")).last().body,
            R"({"kiosk_id":7,"name":"Front Counter"})");

  server.script(QStringLiteral("kiosk/pair-code"), Reply::json({{"type", "0"}, {"message", "Kiosk limit reached"}}));
  QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
  // Waits for the exact text: the earlier refusal had already filled errorText, so a test for "not
  // empty" could pass before the new reply.
  ASSERT_TRUE(waitFor([&] { return dialog->errorText() == QStringLiteral("Kiosk limit reached"); }));

  // A code without an end has expired at once; a failure then says nothing and the button works again.
  server.script(QStringLiteral("kiosk/pair-code"), Reply::json({{"type", 1}, {"kiosk_id", 7}, {"pair_code", "QQ11RR"}}));
  QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return dialog->code().has_value(); }));
  EXPECT_TRUE(dialog->showsExpired());
  EXPECT_TRUE(dialog->waitingText().isEmpty());
  ASSERT_TRUE(dialog->newCodeButton()->isVisible());
  reachable(false);
  QTest::mouseClick(dialog->newCodeButton(), Qt::LeftButton);
  // The failed request leaves no message to wait for, so the end of the busy state marks that it
  // is over.
  ASSERT_TRUE(waitFor([&] { return !dialog->busy(); }));
  EXPECT_TRUE(dialog->showsExpired());
  EXPECT_TRUE(dialog->newCodeButton()->isEnabled());
  QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return pairDialog(screen) == nullptr; }));
}

// An active kiosk being paired again stays "active" with "pairing" set until it enters the code.
TEST_F(KioskDevicesScreenTest, RePairingAnActiveKioskWaitsUntilItIsNoLongerPairing) {
  book->add(FakeKiosks::kiosk(7, QStringLiteral("Front Counter"), QStringLiteral("active"), true));
  KioskDevicesScreen* screen = show();
  QTest::mouseClick(card(screen, 7)->pairButton(), Qt::LeftButton);
  KioskPairDialog* dialog = nullptr;
  ASSERT_TRUE(waitFor([&] { return (dialog = pairDialog(screen)) != nullptr; }));
  QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return dialog->code().has_value(); }));
  // Confirms the situation under test: the status is already "active" while the code is still
  // unused. A dialog that looked at the status alone would close at the first refresh.
  ASSERT_EQ((*book->find(7))["status"], "active");
  ASSERT_EQ((*book->find(7))["pairing"], true);

  // Reloads while the kiosk is still pairing (it keeps reporting in) leave the dialog open and
  // say nothing.
  for (int i = 0; i < 2; ++i) {
    // Each round makes two refreshes with a new last-seen time set between them. Seeing that time
    // in the state proves that a reply from after the change was applied, not merely requested.
    const int before = lists();
    clock.advance(KioskDevicesCubit::kRefreshMs);
    const std::string seen = clock.now().toUTC().toString(Qt::ISODate).toStdString();
    (*book->find(7))["last_seen_at"] = seen;
    clock.advance(KioskDevicesCubit::kRefreshMs);
    ASSERT_TRUE(waitFor([&] { return lists() > before + 1 && !screen->cubit()->state().kiosks.empty() &&
                                     screen->cubit()->state().kiosks[0].lastSeenAt == QString::fromStdString(seen); }));
    // Gives the dialog time to react to the new state, so the check that it is still open means
    // something.
    QTest::qWait(20);
    ASSERT_EQ(pairDialog(screen), dialog);
    EXPECT_EQ(snack(screen), QString());
  }
  EXPECT_EQ(card(screen, 7)->statusText(), QStringLiteral("PAIRING"));

  book->activate(7);
  clock.advance(KioskDevicesCubit::kRefreshMs);
  ASSERT_TRUE(waitFor([&] { return pairDialog(screen) == nullptr; }));
  EXPECT_EQ(snack(screen), QStringLiteral("\"Front Counter\" paired successfully."));
}

TEST_F(KioskDevicesScreenTest, UnpairAsksFirstThenPostsTheRevoke) {
  book->add(FakeKiosks::kiosk(7, QStringLiteral("Front Counter"), QStringLiteral("active"), true));
  KioskDevicesScreen* screen = show();
  // Waits for the dialog to appear and gives null if it does not within the time limit. Hidden
  // ones are skipped, because the cancelled dialog may still be a child when the second is opened.
  const auto confirmDialog = [&]() -> QDialog* {
    QDialog* found = nullptr;
    waitFor([&] {
      for (QDialog* d : screen->findChildren<QDialog*>(QStringLiteral("ConfirmDialog")))
        if (d->isVisible()) found = d;
      return found != nullptr;
    });
    return found;
  };
  QTest::mouseClick(card(screen, 7)->unpairButton(), Qt::LeftButton);
  QDialog* ask = confirmDialog();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), QStringLiteral("Unpair kiosk?"));
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("text"))->text(),
            QStringLiteral("\"Front Counter\" will stop taking orders and return to its pairing screen. "
                           "Its order history is kept."));
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  // Leaves real time for a request to arrive, so the empty list shows that cancelling sends
  // nothing.
  QTest::qWait(50);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("kiosk/revoke")).isEmpty());

  QTest::mouseClick(card(screen, 7)->unpairButton(), Qt::LeftButton);
  ask = confirmDialog();
  ASSERT_NE(ask, nullptr);
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
  // The clock is not advanced here, so the new status cannot come from the timed refresh; the
  // successful revoke itself brings it.
  ASSERT_TRUE(waitFor([&] { return card(screen, 7) && card(screen, 7)->statusText() == QStringLiteral("UNPAIRED"); }));
  EXPECT_EQ(server.requestsTo(QStringLiteral("kiosk/revoke")).last().body, R"({"kiosk_id":7})");
  QColor color;
  EXPECT_EQ(snack(screen, &color), QStringLiteral("Kiosk unpaired."));
  EXPECT_EQ(color, QColor(0x2E, 0x9E, 0x4F));

  // Refused: the server's message in red, no reload; neither: "Request failed".
  book->activate(7);
  // The revoked kiosk was made active again in the book, and the screen sees that only after a
  // refresh.
  clock.advance(KioskDevicesCubit::kRefreshMs);
  ASSERT_TRUE(waitFor([&] { return card(screen, 7)->statusText() == QStringLiteral("ONLINE"); }));
  struct Case {
    Reply reply;
    const char* message;
  } cases[] = {{Reply::json({{"type", 0}, {"message", "Kiosk is busy"}}), "Kiosk is busy"},
               {Reply::json(Json::object(), 500), "Request failed"}};
  for (const Case& c : cases) {
    server.script(QStringLiteral("kiosk/revoke"), c.reply);
    // Taken before the click, so an equal count afterwards shows that a refused revoke does not
    // reload the list.
    const int before = lists();
    QTest::mouseClick(card(screen, 7)->unpairButton(), Qt::LeftButton);
    ask = confirmDialog();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return snack(screen, &color) == QString::fromLatin1(c.message); }));
    EXPECT_EQ(color, QColor(0xC6, 0x28, 0x28));
    EXPECT_EQ(lists(), before);
    // After the first case 4999 of the 5000 ms have passed. The second case then runs without
    // moving the clock, so its request count is not disturbed by a refresh.
    clock.advance(5000 - 1);  // the snack bar goes; no reload is due yet
  }
}

}  // namespace
