/*
 * Checks phone orders and remembered callers, which are both found by the digits of a phone
 * number, so the same number typed another way leads to the same row. The text as typed, without
 * its outer spaces, is kept beside that for display and for the refusal messages. Writes go
 * through the query objects, and the results are read back by lookup, by list or by a raw count.
 * Some tests start two calls before awaiting either, to show that checking for a row and writing
 * it are not interleaved. The clock is moved where a new timestamp or the list order matters.
 */
#include "checks_test_support.h"
#include "tables/phone_order_table.h"
#include "tables/remembered_caller_table.h"

using tables::InvalidDataException;

namespace {

class PhoneOrdersTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    orders.emplace(*db);
    callers.emplace(*db);
  }
  std::optional<PhoneOrderQueries> orders;
  std::optional<RememberedCallerQueries> callers;
};

// The digits keep their order and everything else is dropped, including letters and signs. Text
// without digits gives an empty string, which the order and caller queries treat as no number.
TEST(PhoneDigitsTest, KeepsOnlyDigits) {
  EXPECT_EQ(phoneDigits(QStringLiteral("+1 (555) 010-2030")), QStringLiteral("15550102030"));
  // The 7 of the extension is kept as well: 5550102 followed by 7 gives 55501027.
  EXPECT_EQ(phoneDigits(QStringLiteral(" 555.0102 x7 ")), QStringLiteral("55501027"));
  EXPECT_EQ(phoneDigits(QStringLiteral("no phone")), QString());
  EXPECT_EQ(phoneDigits(QStringLiteral("٣٤٥")), QString());  // only 0 to 9 count
}

TEST_F(PhoneOrdersTest, OpenTrimsAndRefusesTheSameDigitsWrittenAnotherWay) {
  const qint64 id = await(orders->openOrder(QStringLiteral("  Ann Lee "), QStringLiteral(" (555) 010-2030 "), QStringLiteral("[]")));
  // The lookup uses bare digits although the order was opened with brackets and a dash.
  const auto row = await(orders->orderByPhone(QStringLiteral("5550102030")));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->id, id);
  EXPECT_EQ(row->customerName, QStringLiteral("Ann Lee"));
  EXPECT_EQ(row->customerPhone, QStringLiteral("(555) 010-2030"));
  EXPECT_EQ(row->status, QStringLiteral("open"));

  // The message names the stored order, with the name and phone as first entered, and not the Bob
  // of the refused call. That tells the user which order to resume.
  const QString message = QStringLiteral("Ann Lee ((555) 010-2030) already has an open phone order. Resume it instead.");
  // Each of these reduces to 5550102030, the digits of the order that is already open.
  for (const char* phone : {"5550102030", "555 010 2030", "555-010-2030", "(555)0102030", " 555.010.2030 "}) {
    EXPECT_EQ(failure(orders->openOrder(QStringLiteral("Bob"), QString::fromUtf8(phone), QStringLiteral("[]"))), message) << phone;
  }
  EXPECT_EQ(await(orders->allOrders()).size(), 1u);

  // other digits are another caller; a leading country code counts as a digit
  await(orders->openOrder(QStringLiteral("Bob"), QStringLiteral("+1 555 010 2030"), QStringLiteral("[]")));
  // The new number reduces to 15550102030, eleven digits against the ten of the first order, so it
  // does not clash.
  EXPECT_EQ(await(orders->allOrders()).size(), 2u);
}

TEST_F(PhoneOrdersTest, TwoOpensStartedTogetherGiveOneOrder) {
  auto first = orders->openOrder(QStringLiteral("Ann"), QStringLiteral("555 0100"), QStringLiteral("[]"));
  // Both numbers reduce to 5550100, and this call starts before the first is awaited. If the check
  // and the insert could interleave, both calls might find no open order and store one each.
  auto second = orders->openOrder(QStringLiteral("Ann"), QStringLiteral("5550100"), QStringLiteral("[]"));
  await(std::move(first));
  EXPECT_EQ(failure(std::move(second)), QStringLiteral("Ann (555 0100) already has an open phone order. Resume it instead."));
  EXPECT_EQ(await(orders->allOrders()).size(), 1u);
}

// An empty digit string must not count as a number. Otherwise two callers without digits would
// block each other, and a lookup would return some unrelated order.
TEST_F(PhoneOrdersTest, APhoneWithoutDigitsFindsNothing) {
  await(orders->openOrder(QStringLiteral("Walk-in"), QStringLiteral("none"), QStringLiteral("[]")));
  EXPECT_FALSE(await(orders->orderByPhone(QStringLiteral("none"))).has_value());
  EXPECT_FALSE(await(orders->orderByPhone(QString())).has_value());
  // nothing blocks a second order without digits
  await(orders->openOrder(QStringLiteral("Walk-in"), QStringLiteral("none"), QStringLiteral("[]")));
  EXPECT_EQ(await(orders->allOrders()).size(), 2u);
  EXPECT_FALSE(await(callers->lookUp(QStringLiteral("none"))).has_value());
}

TEST_F(PhoneOrdersTest, ChangeCallerRefusesDigitsOfAnotherOrder) {
  const qint64 ann = await(orders->openOrder(QStringLiteral("Ann"), QStringLiteral("555 0100"), QStringLiteral("[]")));
  await(orders->openOrder(QStringLiteral("Bob"), QStringLiteral("555 0199"), QStringLiteral("[]")));
  clock.setNowMs(1'800'000'000'000);

  // Refused because 5550199 belongs to Bob's order. This message has no advice to resume, unlike
  // the one from openOrder.
  EXPECT_EQ(failure(orders->changeCaller(ann, QStringLiteral("Ann"), QStringLiteral("5550199"))),
            QStringLiteral("Bob (555 0199) already has an open phone order."));
  // The order being changed is left out of the clash check, so a caller can correct the name or
  // the spacing of its own number. The result 1 is the number of rows changed.
  EXPECT_EQ(await(orders->changeCaller(ann, QStringLiteral(" Ann B. "), QStringLiteral(" 555-0100 "))), 1);  // its own digits
  auto row = await(orders->orderByPhone(QStringLiteral("5550100")));
  EXPECT_EQ(row->customerName, QStringLiteral("Ann B."));
  EXPECT_EQ(row->customerPhone, QStringLiteral("555-0100"));
  EXPECT_EQ(row->updatedAt.toSecsSinceEpoch(), 1'800'000'000);
  EXPECT_THROW(await(orders->changeCaller(ann, QString(121, 'n'), QStringLiteral("5550100"))), InvalidDataException);
  // The 41 digits belong to no other order, so it is the length of the phone that is refused. The
  // line above does the same with a name of 121 characters.
  EXPECT_THROW(await(orders->changeCaller(ann, QStringLiteral("Ann"), QString(41, '5'))), InvalidDataException);
}

TEST_F(PhoneOrdersTest, CartWritesOrderTheListAndRemoveEndsTheOrder) {
  const qint64 a = await(orders->openOrder(QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("[]")));
  const qint64 b = await(orders->openOrder(QStringLiteral("Bob"), QStringLiteral("2"), QStringLiteral("[]")));
  clock.setNowMs(4'000'000'000'000);
  await(orders->writeCart(b, QStringLiteral("[{\"name\":\"Pho\"}]")));
  // The time columns count whole seconds, so one second is the smallest step that lets the list
  // tell the two writes apart.
  clock.advanceSeconds(1);
  await(orders->writeCart(a, QStringLiteral("[{\"name\":\"Rice\"}]")));
  auto rows = await(orders->allOrders());
  ASSERT_EQ(rows.size(), 2u);
  // The list puts the latest update first. Row a was opened first but written last, so it leads.
  EXPECT_EQ(rows[0].id, a);
  EXPECT_EQ(rows[0].cart, QStringLiteral("[{\"name\":\"Rice\"}]"));
  EXPECT_EQ(rows[1].id, b);
  // An empty string is not a valid cart; a cart without items is stored as \[\].
  EXPECT_THROW(await(orders->writeCart(a, QString())), InvalidDataException);

  EXPECT_EQ(await(orders->remove(a)), 1);
  EXPECT_FALSE(await(orders->orderByPhone(QStringLiteral("1"))).has_value());
  // a closed order no longer blocks its digits
  await(orders->openOrder(QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("[]")));
}

TEST_F(PhoneOrdersTest, RememberCountsAndKeepsTheLatestNameAndPhone) {
  // A blank name or a phone without digits is skipped without an exception, so the count below
  // stays at 0.
  await(callers->remember(QStringLiteral("555 0100"), QStringLiteral("   ")));
  await(callers->remember(QStringLiteral("no digits"), QStringLiteral("Ann")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM remembered_caller_table")), 0);

  await(callers->remember(QStringLiteral(" 555 0100 "), QStringLiteral(" Ann ")));
  auto row = await(callers->lookUp(QStringLiteral("(555) 0100")));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->phoneDigits, QStringLiteral("5550100"));
  EXPECT_EQ(row->customerPhone, QStringLiteral("555 0100"));
  EXPECT_EQ(row->customerName, QStringLiteral("Ann"));
  EXPECT_EQ(row->orderCount, 1);

  // Moves the clock so that the second call leaves a visible lastUsedAt in the row it updates.
  clock.setNowMs(1'800'000'000'000);
  await(callers->remember(QStringLiteral("555-0100"), QStringLiteral("Ann Lee")));
  row = await(callers->lookUp(QStringLiteral("5550100")));
  // The same digits update the existing row: the count goes from 1 to 2, and the name and phone
  // take their latest form.
  EXPECT_EQ(row->orderCount, 2);
  EXPECT_EQ(row->customerPhone, QStringLiteral("555-0100"));
  EXPECT_EQ(row->customerName, QStringLiteral("Ann Lee"));
  EXPECT_EQ(row->lastUsedAt.toSecsSinceEpoch(), 1'800'000'000);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM remembered_caller_table")), 1);

  EXPECT_THROW(await(callers->remember(QString(41, '1'), QStringLiteral("Long"))), InvalidDataException);
}

TEST_F(PhoneOrdersTest, TwoRemembersOfANewNumberStoreOneRow) {
  auto first = callers->remember(QStringLiteral("555 0100"), QStringLiteral("Ann"));
  auto second = callers->remember(QStringLiteral("5550100"), QStringLiteral("Ann"));
  await(std::move(first));
  await(std::move(second));
  // A count of 2 shows that the second call found the row made by the first and added to it. Had
  // both tried to insert, the unique key on the digits would have refused one of them.
  EXPECT_EQ(await(callers->lookUp(QStringLiteral("5550100")))->orderCount, 2);
}

TEST_F(PhoneOrdersTest, RenameOnlyAKnownCallerWithAName) {
  await(callers->remember(QStringLiteral("555 0100"), QStringLiteral("Ann")));
  clock.setNowMs(1'800'000'000'000);
  // A blank name leaves the stored one as it was.
  await(callers->renameIfKnown(QStringLiteral("5550100"), QStringLiteral("  ")));
  EXPECT_EQ(await(callers->lookUp(QStringLiteral("5550100")))->customerName, QStringLiteral("Ann"));
  // Renaming does not create a row for an unknown number; that is left to remember.
  await(callers->renameIfKnown(QStringLiteral("5550199"), QStringLiteral("Bob")));
  EXPECT_FALSE(await(callers->lookUp(QStringLiteral("5550199"))).has_value());
  await(callers->renameIfKnown(QStringLiteral("(555) 0100"), QStringLiteral(" Annie ")));
  const auto row = await(callers->lookUp(QStringLiteral("5550100")));
  EXPECT_EQ(row->customerName, QStringLiteral("Annie"));
  // The phone keeps the form it was remembered with, not the one passed to the rename, and the
  // order count stays at 1. The time of last use does move.
  EXPECT_EQ(row->customerPhone, QStringLiteral("555 0100"));
  EXPECT_EQ(row->orderCount, 1);
  EXPECT_EQ(row->lastUsedAt.toSecsSinceEpoch(), 1'800'000'000);
}

TEST_F(PhoneOrdersTest, StoredDigitsAreUnique) {
  await(callers->remember(QStringLiteral("555 0100"), QStringLiteral("Ann")));
  // Inserts directly and not through remember, which would have updated the row. Here the unique
  // key is what stops the second one.
  EXPECT_THROW(await(db->into(db->rememberedCallerTable)
                         .insert(RememberedCallerTableCompanion::insert({.phoneDigits = QStringLiteral("5550100"),
                                                                         .customerPhone = QStringLiteral("5550100"),
                                                                         .customerName = QStringLiteral("Copy")}))),
               tables::SqliteException);
  // The keys are a list of column lists, so the first front() below takes the key and the second
  // its column. The size is asserted first because front() needs an element.
  ASSERT_EQ(db->rememberedCallerTable.uniqueKeys().size(), 1u);
  EXPECT_EQ(db->rememberedCallerTable.uniqueKeys().front().front()->sqlName, QStringLiteral("phone_digits"));
}

}  // namespace
