#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "core/clock.h"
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
#include "support/wait_task.h"

namespace {
class LogoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setInstance(&clock);
    waitTask(QmStorage::init());
  }
  void TearDown() override {
    sessionIdentifier.clear();
    Clock::setInstance(nullptr);
  }
  // Lets queued replies and coroutine steps run.
  void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  FakeClock clock;
};
}  // namespace

TEST_F(LogoutTest, StoredSessionIsFoundAndSignOutEndsOnTheSplashAlone) {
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
    p.id = qint64(price);
    p.menuName = QString::fromUtf8(name);
    p.menuPrice = price;
    AddToCartRepository::resetLastAdd();
    return waitTask(AddToCartRepository().addToCart({}, QString(), QString(), p, QStringLiteral("1"), std::nullopt)).cart;
  };
  auto* exists = app.scope().read<CartExistsBloc>();
  auto* lines = app.scope().read<GetCartBloc>();
  auto* totals = app.scope().read<TotalCartBloc>();
  const QString next = cartOf("Platter", 30.0);
  loadCartOnRegister(cartOf("Steak", 20.0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model() && totals->model()->subTotal == 20.0; }, 10000));
  totals->add(ApplyDiscountEvent{10});
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->model()->toPay() == 18.0; }, 10000));

  logOutToLogin(app.navigator().currentScreen());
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
  EXPECT_EQ(totals->model()->toPay(), 30.0);
}

TEST_F(LogoutTest, NoStoredSessionIsNotAuthenticated) {
  AuthenticationBloc bloc;
  bloc.add(CheckingAuthenticationStarted{});
  settle();
  EXPECT_TRUE(std::holds_alternative<NotAuthenticated>(bloc.state()));
}
