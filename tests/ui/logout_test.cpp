/*
 * Follows a till session from the stored identifier to sign-out, with MyApp running on a
 * FakeClock. Two kinds of waiting alternate: clock.advance moves the app's own delays on, while
 * settle and the waits with a timeout let event-loop and worker work finish in real time. A test
 * that signs out first waits for sessionIdentifier to become empty, then advances the clock by the
 * one-second logout delay, and only then checks stores, cart holders or the server's request log.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/screen/logout_part.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "main/my_app.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"

namespace {
class LogoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setInstance(&clock);
    // The stores must be open before a test seeds them and before MyApp looks for a stored
    // session.
    waitTask(QmStorage::init());
  }
  void TearDown() override {
    // The identifier is a global, so a value left here would still be there when the next test
    // starts.
    sessionIdentifier.clear();
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    Clock::setInstance(nullptr);
  }
  // Lets queued replies and coroutine steps run.
  void settle() {
    // Several passes, because a coroutine resumed in one pass may queue work that only the next
    // one runs. The fake clock stands still meanwhile, and processEvents does not wait for other
    // threads, so work on the database worker needs a wait with a timeout instead.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  FakeClock clock;
};
}  // namespace

TEST_F(LogoutTest, StoredSessionIsFoundAndSignOutEndsOnTheSplashAlone) {
  // The seeded values are of two kinds: the printer choices have to survive the sign-out, while
  // the session, server address, passcodes and cart have to go.
  waitTask(Storage().saveIdentifierStorage(R"({"token":"t0k3n","userid":7})"));
  waitTask(Storage().saveStorage("Printer A", "selected_printer"));
  waitTask(Storage().saveStorage("https://demo.example", "SERVER_URL"));
  waitTask(Storage().saveStorage("Kitchen 1", "kitchen_printer"));
  waitTask(Storage().saveStorage("[]", "staff_passcodes"));
  waitTask(Storage().saveStorage(R"([{"k":{}}])", "cart"));

  MyApp app;
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  auto* auth = app.scope().read<AuthenticationBloc>();
  settle();
  ASSERT_TRUE(std::holds_alternative<Authenticated>(auth->state()));
  EXPECT_EQ(sessionIdentifier, R"({"token":"t0k3n","userid":7})");

  // A second route on the stack shows that sign-out clears everything below it too and does not
  // merely replace the top screen.
  app.navigator().pushNamed("/somewhere");
  settle();
  logOutToLogin(app.navigator().currentScreen());
  settle();
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"/logout"});
  auto labels = app.navigator().currentScreen()->findChildren<QLabel*>();
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_EQ(labels[0]->text(), "Logging out...");
  EXPECT_TRUE(std::holds_alternative<LoggingOut>(auth->state()));
  // The clean-up empties tables on the database worker before the identifier goes.
  QTRY_VERIFY_WITH_TIMEOUT(sessionIdentifier.isEmpty(), 10000);

  // The identifier is already gone here, yet the logout page stays until the full 1000 ms have
  // passed: 999 is not enough, one more is.
  clock.advance(999);
  settle();
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"/logout"});
  clock.advance(1);
  settle();
  EXPECT_TRUE(std::holds_alternative<NotAuthenticated>(auth->state()));
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"/"});

  // Only the printer choices remain in the stores.
  EXPECT_TRUE(QmStorage::session()->entries().empty());
  ASSERT_NE(QmStorage::mirror(), nullptr);
  EXPECT_TRUE(QmStorage::mirror()->entries().empty());
  // The whole content is compared, so a left-over key of any name fails the test, not just one of
  // those seeded above.
  const AtomicFileStore::Entries kept = {{"selected_printer", "Printer A"}, {"kitchen_printer", "Kitchen 1"}};
  EXPECT_EQ(QmStorage::data()->entries(), kept);
  Storage storage;
  EXPECT_FALSE(waitTask(storage.getIdentifierStorage()).has_value());
  EXPECT_FALSE(waitTask(storage.getStorage("SERVER_URL")).has_value());
}

// The next person at the till starts with an empty register: no lines, no totals, no discount.
TEST_F(LogoutTest, SignOutLeavesEveryCartHolderEmpty) {
  waitTask(Storage().saveIdentifierStorage(R"({"token":"t0k3n","userid":7,"tax":0})"));
  MyApp app;
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  settle();
  const auto cartOf = [](const char* name, double price) {
    ProductModel p;
    // Derives the id from the price, which keeps the two products apart: 20.0 gives 20 and 30.0
    // gives 30.
    p.id = qint64(price);
    p.menuName = QString::fromUtf8(name);
    p.menuPrice = price;
    AddToCartRepository::resetLastAdd();
    return waitTask(AddToCartRepository().addToCart({}, QString(), QString(), p, QStringLiteral("1"), std::nullopt)).cart;
  };
  // These pointers are taken once and used again after the sign-out: the holders live on with the
  // app and must be emptied in place.
  auto* exists = app.scope().read<CartExistsBloc>();
  auto* lines = app.scope().read<GetCartBloc>();
  auto* totals = app.scope().read<TotalCartBloc>();
  // Built while the session still stands and kept as text, so that after the sign-out it only has
  // to be loaded.
  const QString next = cartOf("Platter", 30.0);
  loadCartOnRegister(cartOf("Steak", 20.0));
  // There is no model until a first total has been worked out, so its presence is tested before
  // the sum is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model() && totals->model()->subTotal == 20.0; }, 10000));
  // Ten percent of 20.0 is 2.0, which leaves 18.0 to pay.
  totals->add(ApplyDiscountEvent{10});
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model()->toPay() == 18.0; }, 10000));

  logOutToLogin(app.navigator().currentScreen());
  // Waits for the clean-up to finish before the clock moves on to the end of the logout delay.
  QTRY_VERIFY_WITH_TIMEOUT(sessionIdentifier.isEmpty(), 10000);
  clock.advance(1000);
  settle();
  ASSERT_TRUE(std::holds_alternative<NotAuthenticated>(app.scope().read<AuthenticationBloc>()->state()));
  EXPECT_TRUE(lines->cart().isEmpty());
  EXPECT_FALSE(totals->model());
  EXPECT_EQ(totals->discountPercent(), 0.0);
  EXPECT_FALSE(std::holds_alternative<FetchedCartExists>(exists->state()));
  EXPECT_TRUE(registerCartJson.isEmpty());
  EXPECT_FALSE(Storage().getStorageSync("cart"));
  EXPECT_FALSE(Storage().getStorageSync("discountPercent"));

  // The next cart on the till is charged in full.
  loadCartOnRegister(next);
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model() && totals->model()->subTotal == 30.0; }, 10000));
  // A discount left over from the previous person would make this 27.0.
  EXPECT_EQ(totals->model()->toPay(), 30.0);
}

TEST_F(LogoutTest, NoStoredSessionIsNotAuthenticated) {
  // No MyApp here, so the test itself has to add the event that starts the look-up.
  AuthenticationBloc bloc;
  bloc.add(CheckingAuthenticationStarted{});
  settle();
  EXPECT_TRUE(std::holds_alternative<NotAuthenticated>(bloc.state()));
}

TEST_F(LogoutTest, NoServerCallBeforeSignInOrAfterSignOut) {
  FakeBackOffice server;
  ASSERT_TRUE(server.isListening());
  // the server the sign-in screen has chosen, read from the store as the program's start wires it
  StoreHooks::readSync() = [](const QString& key) { return Storage().getStorageSync(key); };
  // The order matters: the address is stored first, reset then drops what was loaded before, and
  // loadEnvStored builds the URLs from the stored address.
  waitTask(Storage().saveStorage(server.baseUrl(), "SERVER_URL"));
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
  ASSERT_FALSE(Enviroment::ordersIncomingUrl().isEmpty());  // so the silence below is the program's own
  const auto paths = [&] {
    QStringList out;
    for (const auto& r : server.requests()) out << r.path;
    return out.join(',').toStdString();
  };
  // Sixty steps of one second, each followed by 10 ms of real time, so that a request started by
  // one tick can reach the server before the next. A single jump of 60000 ms would leave no room
  // for that between ticks.
  const auto aMinute = [&] {
    for (int second = 0; second < 60; ++second) {
      clock.advance(1000);
      QTest::qWait(10);
    }
  };

  MyApp app;
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  auto* auth = app.scope().read<AuthenticationBloc>();
  settle();
  ASSERT_TRUE(std::holds_alternative<NotAuthenticated>(auth->state()));
  aMinute();
  EXPECT_TRUE(server.requests().isEmpty()) << paths();

  // signed in, the till polls its server
  auth->add(AuthenticationStarted{QStringLiteral(R"({"token":"t0k3n","userid":7})")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth->state()); }, 10000));
  aMinute();
  // The counter-check for the two silent minutes: the same wait does produce requests once someone
  // is signed in.
  EXPECT_FALSE(server.requests().isEmpty());

  logOutToLogin(app.navigator().currentScreen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sessionIdentifier.isEmpty(); }, 10000));
  clock.advance(1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<NotAuthenticated>(auth->state()); }, 10000));
  // Sign-out has removed the address from the store. It is put back so that the silence below
  // cannot come from a missing server.
  waitTask(Storage().saveStorage(server.baseUrl(), "SERVER_URL"));
  // Drops the requests of the signed-in minute, which would otherwise be counted against the
  // signed-out one.
  server.clearLog();
  aMinute();
  EXPECT_TRUE(server.requests().isEmpty()) << paths();
}
