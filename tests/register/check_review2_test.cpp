#include <QPushButton>

#include "features/orders_history/models/unified_order.h"
#include "features/order/screen/pop_up_payment.h"
#include "register_sale_support.h"
#include "services/money.h"
#include "tables/order_table.h"

using namespace register_test;

// Sequences over the prices and tenders of a check, each ending in a figure the till records
// or reports that is not what the drawer and the terminal took.
namespace check_review2_test {

const char* const kCash4 =
    R"({"userid":"42","username":"Green Fork","tax":0,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4})";

class CheckReview2Test : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}});
    addUntaxedPlate(30, "Platter", 100.0, 5);
  }
  static constexpr int kPlatter = 2;

  OrdersSummary localSummary() {
    std::vector<UnifiedOrder> all;
    for (const OrderTableData& r : orders()) all.push_back(UnifiedOrder::fromLocal(r));
    return OrdersSummary::of(all);
  }
};

// Wrong report figure: cash 4 % less; a 100.00 plate paid in exact cash takes 96.00 into the
// drawer, but the sale is recorded as paid 100.00 and the report's cash says 100.00.
TEST_F(CheckReview2Test, ACashSaleAtTheCashPriceRecordsWhatTheDrawerTook) {
  signIn(kCash4);
  openRegister();
  tapDrink(kPlatter);
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().cashDue == 96.0; }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  ASSERT_EQ(screen->dueOfTender(), 96.0);
  payCash(screen);
  done(screen);

  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paid, 96.0) << "the drawer took 96.00";
  const OrdersSummary summary = localSummary();
  EXPECT_DOUBLE_EQ(summary.cash, 96.0) << "the report's cash against the drawer";
}

}  // namespace check_review2_test
