/*
 * Checks the settings table and the held carts, with tables that start out empty. The invoice
 * counter is itself a settings row: storing an order takes the next number and writes it back, so
 * several tests drive it through OrderRecords and then read the setting. The rest covers plain
 * values, sort flags with a live watch, rows that belong to one check, and the limits enforced
 * before a write.
 */
#include <QTest>
#include <set>

#include "orders_test_support.h"
#include "tables/holded_cart_table.h"
#include "tables/setting_table.h"

using tables::InvalidDataException;
using tables::SqliteException;

namespace {

using SettingRowsTest = OrdersDbTest;

// An empty stored or highestOrder means that the row is not created at all, which differs from a
// counter holding unreadable text.
struct InvoiceCase {
  const char* name;
  std::optional<QString> stored;
  std::optional<qint64> highestOrder;
  qint64 expected;
};

class InvoiceNumberTest : public OrdersDbTest, public ::testing::WithParamInterface<InvoiceCase> {};

// The next number is one above the larger of the counter and the highest invoice in the order
// table: 41 and 57 give 58, 60 and 57 give 61. A counter that is not a number is ignored, so "x9"
// with invoice 5 gives 6. The new number also replaces such a text in the settings row.
TEST_P(InvoiceNumberTest, FollowsTheLargerOfCounterAndTable) {
  const InvoiceCase& c = GetParam();
  SettingRows settings(*db);
  if (c.stored) waitTask(settings.create(SettingNames::invoiceNo, *c.stored));
  if (c.highestOrder) {
    // Goes straight into the table, because insertOrder() would choose a number itself and move
    // the counter.
    OrderTableCompanion row = sale();
    row.invoiceNo = *c.highestOrder;
    waitTask(db->into(db->orderTable).insert(row));
  }
  const RecordedOrder recorded = waitTask(OrderRecords(*db).insertOrder(sale()));
  EXPECT_EQ(recorded.invoiceNo, c.expected);
  EXPECT_EQ(waitTask(settings.value(SettingNames::invoiceNo)), QString::number(c.expected));
  const auto row = waitTask(OrderRecords(*db).byId(recorded.id));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->invoiceNo, c.expected);
}

// The case names become part of the test names, so gtest needs them unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Counter, InvoiceNumberTest,
    ::testing::Values(InvoiceCase{"emptyDatabase", std::nullopt, std::nullopt, 1},
                      InvoiceCase{"tableAheadOfCounter", QStringLiteral("41"), 57, 58},
                      InvoiceCase{"counterAheadOfTable", QStringLiteral("60"), 57, 61},
                      InvoiceCase{"counterNotANumber", QStringLiteral("abc"), std::nullopt, 1},
                      InvoiceCase{"counterNotANumberWithOrders", QStringLiteral("x9"), 5, 6}),
    [](const auto& info) { return std::string(info.param.name); });

// Both inserts are requested before either is waited for. Which one gets 1 and which 2 is left
// open, hence the set; what counts is that no number is given twice.
TEST_F(SettingRowsTest, TwoCheckoutsInTheSameTurnGetTwoNumbers) {
  OrderRecords records(*db);
  auto first = records.insertOrder(sale());
  auto second = records.insertOrder(sale());
  const RecordedOrder a = waitTask(std::move(first));
  const RecordedOrder b = waitTask(std::move(second));
  EXPECT_NE(a.invoiceNo, b.invoiceNo);
  EXPECT_EQ(std::set<qint64>({a.invoiceNo, b.invoiceNo}), (std::set<qint64>{1, 2}));
  EXPECT_EQ(waitTask(SettingRows(*db).value(SettingNames::invoiceNo)), QStringLiteral("2"));
}

TEST_F(SettingRowsTest, AFailedInsertKeepsTheCounter) {
  OrderRecords records(*db);
  waitTask(records.insertOrder(sale()));
  OrderTableCompanion bad = sale();
  bad.order = QString();  // refused by the integrity check inside the transaction
  EXPECT_THROW(waitTask(records.insertOrder(bad)), InvalidDataException);
  EXPECT_EQ(waitTask(SettingRows(*db).value(SettingNames::invoiceNo)), QStringLiteral("1"));
  // The refused order used up no number: the sequence goes from 1 to 2 without a gap.
  EXPECT_EQ(waitTask(records.insertOrder(sale())).invoiceNo, 2);
}

TEST_F(SettingRowsTest, WriteCreatesThenUpdatesAndKeepsTimesUnlessAsked) {
  SettingRows settings(*db);
  EXPECT_FALSE(waitTask(settings.read(SettingNames::tipConfig)));
  waitTask(settings.write(SettingNames::tipConfig, QStringLiteral("{}")));
  const auto created = waitTask(settings.read(SettingNames::tipConfig));
  ASSERT_TRUE(created);
  // A second write changes the value in the same row. The update time stays as it was, because it
  // moves when the third argument is true.
  waitTask(settings.write(SettingNames::tipConfig, QStringLiteral(R"({"enabled":true})")));
  const auto updated = waitTask(settings.read(SettingNames::tipConfig));
  EXPECT_EQ(updated->value, QStringLiteral(R"({"enabled":true})"));
  EXPECT_EQ(updated->updatedAt, created->updatedAt);
  EXPECT_EQ(updated->id, created->id);

  waitTask(settings.write(SettingNames::scheduleWeeks, QStringLiteral("[]")));
  clock.advanceSeconds(3600 * 24 * 400);  // far from the SQL default's real "now"
  waitTask(settings.write(SettingNames::scheduleWeeks, QStringLiteral("[{}]"), true));
  const auto weeks = waitTask(settings.read(SettingNames::scheduleWeeks));
  EXPECT_EQ(weeks->updatedAt.toSecsSinceEpoch(), clock.now().toSecsSinceEpoch());
  EXPECT_NE(weeks->createdAt, weeks->updatedAt);

  // Unlike write(), create() does not fall back to an update, so a name that already has a row is
  // refused by the database.
  EXPECT_THROW(waitTask(settings.create(SettingNames::tipConfig, QStringLiteral("x"))), SqliteException);
}

// 100000 characters is the longest value accepted; one more, or a null string, throws and leaves
// the stored value as it was.
TEST_F(SettingRowsTest, ValueLengthIsCheckedBeforeWriting) {
  SettingRows settings(*db);
  const QString longest(100000, QLatin1Char('a'));
  waitTask(settings.write(SettingNames::scheduleWeeks, longest));
  EXPECT_EQ(waitTask(settings.value(SettingNames::scheduleWeeks))->size(), 100000);
  EXPECT_THROW(waitTask(settings.write(SettingNames::scheduleWeeks, longest + QLatin1Char('b'))), InvalidDataException);
  EXPECT_THROW(waitTask(settings.write(SettingNames::scheduleWeeks, QString())), InvalidDataException);
  EXPECT_EQ(waitTask(settings.value(SettingNames::scheduleWeeks)), longest);
}

TEST_F(SettingRowsTest, SortFlagWatchIsTrueOnlyForAStoredOne) {
  SettingRows settings(*db);
  auto watch = settings.watchSortDirty(SettingNames::productSortDirty);
  // The watch delivers through the event loop, so the value is waited for. latest() is empty until
  // the first result and has to be tested before it is dereferenced.
  auto reads = [&](bool expected) {
    return QTest::qWaitFor([&] { return watch->latest() && *watch->latest() == expected; }, 5000);
  };
  EXPECT_TRUE(reads(false));
  EXPECT_EQ(waitTask(settings.clearSortDirty(SettingNames::productSortDirty)), 0);  // no row: nothing changes
  EXPECT_FALSE(waitTask(settings.read(SettingNames::productSortDirty)));
  waitTask(settings.markSortDirty(SettingNames::productSortDirty));
  EXPECT_TRUE(reads(true));
  EXPECT_TRUE(waitTask(settings.isSortDirty(SettingNames::productSortDirty)));
  EXPECT_EQ(waitTask(settings.clearSortDirty(SettingNames::productSortDirty)), 1);
  EXPECT_TRUE(reads(false));
  // Clearing writes "0" and keeps the row, whereas clearing a flag that was never set creates
  // none.
  EXPECT_EQ(waitTask(settings.read(SettingNames::productSortDirty))->value, QStringLiteral("0"));
  EXPECT_FALSE(waitTask(settings.isSortDirty(SettingNames::categorySortDirty)));
}

TEST_F(SettingRowsTest, CheckRowsGoTogetherAndSignOutEmptiesEverything) {
  SettingRows settings(*db);
  EXPECT_EQ(waitTask(settings.deleteCheckRows(7)), 0);  // never split: nothing changes
  waitTask(settings.write(SettingNames::splitTable(7), QStringLiteral("[]")));
  waitTask(settings.write(SettingNames::firedRound(7), QStringLiteral("{}")));
  waitTask(settings.write(SettingNames::firedRound(8), QStringLiteral("{}")));
  EXPECT_EQ(SettingNames::splitTable(7), QStringLiteral("split_table_7"));
  // Both rows of check 7 go and the row of check 8 stays; the literal key also pins how the names
  // are spelled in the database.
  EXPECT_EQ(waitTask(settings.deleteCheckRows(7)), 2);
  EXPECT_TRUE(waitTask(settings.read(QStringLiteral("fired_round_8"))));

  OrderRecords records(*db);
  waitTask(records.insertOrder(sale()));
  waitTask(records.insertOrder(sale()));
  // Both tables have to be emptied for numbering to restart. With the settings alone gone, the
  // stored orders 1 and 2 would make the next invoice 3.
  waitTask(settings.deleteAll());
  waitTask(records.deleteAll());
  EXPECT_EQ(waitTask(db->select(db->settingTable).count()), 0);
  EXPECT_EQ(waitTask(records.insertOrder(sale())).invoiceNo, 1);
}

using HeldCartTest = OrdersDbTest;

// A name of 50 characters is still accepted, and two carts may share a name, so a cart is told
// apart by its id.
TEST_F(HeldCartTest, HoldListAndRemove) {
  HeldCarts carts(*db);
  const qint64 a = waitTask(carts.hold(QString(50, QLatin1Char('n')), QStringLiteral("[]")));
  const qint64 b = waitTask(carts.hold(QStringLiteral("Table talk"), QStringLiteral(R"([{"id":1}])")));
  waitTask(carts.hold(QStringLiteral("Table talk"), QStringLiteral("[]")));
  auto all = waitTask(carts.all());
  ASSERT_EQ(all.size(), 3u);
  for (const auto& held : all) {
    // Stored times have whole seconds, so the clock's milliseconds are taken off before comparing.
    EXPECT_EQ(held.createdAt, clock.now().addMSecs(-(clock.nowMs() % 1000)));
    EXPECT_EQ(held.updatedAt, held.createdAt);
  }
  EXPECT_NE(a, b);

  const auto second = *std::find_if(all.begin(), all.end(), [b](const auto& h) { return h.id == b; });
  EXPECT_EQ(waitTask(carts.remove(second)), 1);
  EXPECT_EQ(waitTask(carts.all()).size(), 2u);
  EXPECT_EQ(waitTask(carts.deleteAll()), 2);
  EXPECT_TRUE(waitTask(carts.all()).empty());
}

// Refused are a name of 51 characters, a null name, a null cart, and a row built without a cart.
// The closing check shows that none of the attempts left a row behind.
TEST_F(HeldCartTest, RefusedBeforeAnySql) {
  HeldCarts carts(*db);
  EXPECT_THROW(waitTask(carts.hold(QString(51, QLatin1Char('n')), QStringLiteral("[]"))), InvalidDataException);
  EXPECT_THROW(waitTask(carts.hold(QString(), QStringLiteral("[]"))), InvalidDataException);
  EXPECT_THROW(waitTask(carts.hold(QStringLiteral("x"), QString())), InvalidDataException);
  try {
    waitTask(db->managers().holdedCartTable().create(HoldedCartTableCompanion::insert({.name = QStringLiteral("x")})));
    ADD_FAILURE() << "a cart is required";
  } catch (const InvalidDataException& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("cart: This value was required, but isn't present")));
  }
  EXPECT_TRUE(waitTask(carts.all()).empty());
}

}  // namespace
