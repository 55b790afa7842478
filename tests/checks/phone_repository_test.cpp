/*
 * Checks the repositories for phone orders and remembered callers, following the same rules by
 * digits as the query classes. Their arguments come in another order: open takes the cart, then
 * the name, then the phone, and remember takes the name before the phone. These are all strings,
 * so a swapped pair still compiles and shows only in the stored values. Results are read back
 * through the repositories and by a raw row count.
 */
#include "checks_test_support.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/phone_order/repository/remembered_caller_repository.h"

namespace {

class PhoneRepositoryTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    orders.emplace(*db);
    callers.emplace(*db);
  }
  std::optional<PhoneOrderRepository> orders;
  std::optional<RememberedCallerRepository> callers;
};

TEST(PhoneNormalizeTest, KeepsDigitsInOrder) {
  EXPECT_EQ(PhoneOrderRepository::normalizePhone(QStringLiteral("(555) 010-2030")), QStringLiteral("5550102030"));
  // Text without digits becomes an empty string, which finds no order and no caller.
  EXPECT_EQ(PhoneOrderRepository::normalizePhone(QStringLiteral("+()- -")), QString());
}

TEST_F(PhoneRepositoryTest, OneOpenOrderPerNumber) {
  const qint64 ann = await(orders->open(QStringLiteral("[]"), QStringLiteral(" Ann "), QStringLiteral(" 555-0100 ")));
  // Both forms reduce to 5550100. The message shows Ann and her number as stored after trimming,
  // not Bob, who is being refused.
  EXPECT_EQ(failure(orders->open(QStringLiteral("[]"), QStringLiteral("Bob"), QStringLiteral("555 0100"))),
            QStringLiteral("Ann (555-0100) already has an open phone order. Resume it instead."));
  const qint64 bob = await(orders->open(QStringLiteral("[{\"k\":{}}]"), QStringLiteral("Bob"), QStringLiteral("555 0199")));

  // inserts take the database's own time; later writes take the module clock
  clock.setNowMs(QDateTime::currentMSecsSinceEpoch() + 3'600'000);
  // The clock now stands 3'600'000 ms, one hour, ahead of the real time, so this update is later
  // than both inserts. That moves Ann ahead of Bob, whose order was opened after hers.
  await(orders->updateCart(QStringLiteral("[1]"), ann));
  await(orders->updateCart(QStringLiteral("[2]"), 999));  // no such order: nothing
  const auto list = await(orders->getOrders());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, ann);  // newest update first
  EXPECT_EQ(list[0].cart, QStringLiteral("[1]"));
  EXPECT_EQ(list[0].customerName, QStringLiteral("Ann"));
  EXPECT_EQ(list[1].cart, QStringLiteral("[{\"k\":{}}]"));  // kept as given

  // the caller may keep its own number in another form; another order's number is refused
  await(orders->updateCaller(QStringLiteral(" Ann Lee "), QStringLiteral("(555) 0100"), ann));
  EXPECT_EQ(await(orders->getByPhone(QStringLiteral("5550100")))->customerName, QStringLiteral("Ann Lee"));
  EXPECT_EQ(failure(orders->updateCaller(QStringLiteral("Ann"), QStringLiteral("5550199"), ann)),
            QStringLiteral("Bob (555 0199) already has an open phone order."));
  // The refused change has left Ann's order under her own number.
  EXPECT_EQ(await(orders->getByPhone(QStringLiteral("555-0100")))->id, ann);

  await(orders->remove(bob));
  EXPECT_FALSE(await(orders->getByPhone(QStringLiteral("5550199"))).has_value());
  // Dashes alone leave no digits, so nothing is searched for and nothing is found.
  EXPECT_FALSE(await(orders->getByPhone(QStringLiteral("--"))).has_value());
}

TEST_F(PhoneRepositoryTest, RemembersCallersByDigits) {
  EXPECT_FALSE(await(callers->lookup(QStringLiteral("555-0100"))).has_value());
  await(callers->remember(QStringLiteral(" Ann "), QStringLiteral("555-0100")));
  // Both spellings reduce to 5550100, so this call updates the first row: the count becomes 2, and
  // the name and phone take the newer form.
  await(callers->remember(QStringLiteral("Ann Lee"), QStringLiteral(" (555) 0100 ")));
  const auto row = await(callers->lookup(QStringLiteral("5550100")));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->orderCount, 2);
  EXPECT_EQ(row->customerName, QStringLiteral("Ann Lee"));
  EXPECT_EQ(row->customerPhone, QStringLiteral("(555) 0100"));

  // nothing remembered without a name or digits
  await(callers->remember(QStringLiteral("  "), QStringLiteral("555 0111")));
  await(callers->remember(QStringLiteral("Zed"), QStringLiteral("+()")));
  EXPECT_FALSE(await(callers->lookup(QStringLiteral("5550111"))).has_value());
  EXPECT_FALSE(await(callers->lookup(QStringLiteral("+()"))).has_value());
  // One row, Ann's: the two calls above stored nothing and raised no exception.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM remembered_caller_table")), 1);

  // An unknown number is ignored, as the count of 1 at the end confirms. The blank name on the
  // next line is ignored too.
  await(callers->renameIfKnown(QStringLiteral("Nobody"), QStringLiteral("555 0999")));
  await(callers->renameIfKnown(QStringLiteral(" "), QStringLiteral("5550100")));
  EXPECT_EQ(await(callers->lookup(QStringLiteral("5550100")))->customerName, QStringLiteral("Ann Lee"));
  await(callers->renameIfKnown(QStringLiteral(" Annie "), QStringLiteral("555.0100")));
  const auto renamed = await(callers->lookup(QStringLiteral("5550100")));
  EXPECT_EQ(renamed->customerName, QStringLiteral("Annie"));
  // A rename is not an order, so the count stays at 2 and the phone keeps the form last
  // remembered.
  EXPECT_EQ(renamed->orderCount, 2);
  EXPECT_EQ(renamed->customerPhone, QStringLiteral("(555) 0100"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM remembered_caller_table")), 1);
}

}  // namespace
