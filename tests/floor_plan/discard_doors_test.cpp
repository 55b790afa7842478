#include "features/order/models/card_sale_context.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"
#include "features/order/service/check_discard.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/repository/split_store.h"
#include "features/tables/screen/tables_screen.h"
#include "floor_plan_support.h"
#include "support/card_sale_run.h"
#include "support/fake_back_office/valor_terminal.h"
#include "tables/setting_table.h"

using namespace floor_plan_test;

namespace discard_doors_test {

// A door of the table screens that throws a check away.
enum class Door { listRemove, planFree };
// Whose card sale has no final status: the whole check's, a part's, or another account's put aside;
// or the whole check's whose start got no answer.
enum class Sale { wholeCheck, part, asidePart, unanswered };

struct DiscardCase {
  const char* name;
  Door door;
  Sale sale;
};

void PrintTo(const DiscardCase& c, std::ostream* os) { *os << c.name; }

class DiscardDoorsTest : public FloorPlanFixture, public ::testing::WithParamInterface<DiscardCase> {
 protected:
  // Table 12 split in three, part 3 ($21.92 asked of the card) holding the coffee.
  void SetUp() override {
    FloorPlanFixture::SetUp();
    const qint64 main = floor("Main");
    tableId = table(main, "12");
    check12 = openCheck("12", tableTwelveCart(), tableId);
    waitTask(FiredRoundsStore::markFired(check12.id, tableTwelveCart()));
    part3 = SubCheck{QStringLiteral("c3"), QStringLiteral("Check 3"), QStringLiteral("part-3"), {{QStringLiteral("1700000000002"), 1}}, false};
    Json parts = Json::array();
    for (const SubCheck& p : {SubCheck{QStringLiteral("c1"), QStringLiteral("Check 1"), QStringLiteral("part-1"), {}, false},
                              SubCheck{QStringLiteral("c2"), QStringLiteral("Check 2"), QStringLiteral("part-2"), {}, false}, part3})
      parts.push_back(p.toJson());
    waitTask(SplitStore::save(check12.id, parts));
  }

  // The card sale of the case, kept where the till keeps it.
  void keepSale(Sale kind) {
    SaleSource source{SaleTypeState{SaleType::dineIn, QStringLiteral("12"), check12.id, {}, {}, std::nullopt}, std::nullopt, std::nullopt};
    if (kind == Sale::part || kind == Sale::asidePart) {
      source.subCheck = part3;
      source.subCheckTableId = check12.id;
    }
    CardSaleContext context;
    context.cart = kind == Sale::wholeCheck || kind == Sale::unanswered ? tableTwelveCart()
                                            : cartfix::cart({cartfix::line("1700000000002", "Coffee", 3.0, 1)});
    context.source = source;
    sale = CardSale{.reqTxnId = QStringLiteral("r-2192"), .amount = 21.92, .context = context.toJson()};
    sale.unanswered = kind == Sale::unanswered;
    if (kind == Sale::asidePart) {
      waitTask(SettingRows(tdb()).create(CardSaleBook::asidePrefix + sale.reqTxnId, QString::fromStdString(sale.toJson().dump())));
    } else {
      waitTask(CardSaleBook(tdb()).keep(sale));
    }
  }
  void forgetSale(Sale kind) {
    if (kind == Sale::asidePart) waitTask(SettingRows(tdb()).remove(CardSaleBook::asidePrefix + sale.reqTxnId));
    else waitTask(CardSaleBook(tdb()).drop(sale.reqTxnId));
  }

  // Opens the door's screen (once) and throws the check away through it, confirming.
  void discard(Door door) {
    if (door == Door::listRemove) {
      if (!list) {
        openRoute(QStringLiteral("/tables"));
        list = top<TablesScreen>();
        ASSERT_NE(list, nullptr);
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return !list->cards().isEmpty(); }, 10000));
      QTest::mouseClick(list->cards().front(), Qt::LeftButton);
      ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Remove table")));
      ASSERT_NO_FATAL_FAILURE(answer("confirmDialog", QStringLiteral("Remove")));
    } else {
      if (!plan) {
        openRoute(QStringLiteral("/floor_plan"));
        plan = top<FloorPlanScreen>();
        ASSERT_NE(plan, nullptr);
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return plan->statusOf(tableId) != TableStatus::available; }, 10000));
      tap(plan->canvas(), plan->canvas()->tableCenter(tableId));
      ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("Free table (discard check)")));
      ASSERT_NO_FATAL_FAILURE(answer("confirmDialog", QStringLiteral("Free table")));
    }
  }

  // the program database's settings row (the fixture's own `setting` reads another file)
  static std::optional<QString> programSetting(const QString& name) { return waitTask(SettingRows(tdb()).value(name)); }

  qint64 tableId = 0;
  DiningTableTableData check12;
  SubCheck part3;
  CardSale sale;
  QPointer<TablesScreen> list;
  QPointer<FloorPlanScreen> plan;
};

// Removing a table or freeing it while a card sale for its check (the whole check or a part, this
// account's or another's) has no final status: refused with CANCEL's reason, the check kept with
// its plates, split and fired rounds; the refusal says where the sale is ended (the table's payment
// screen, and its button for that kind of sale). Once the sale has its word, the same door frees
// the table.
TEST_P(DiscardDoorsTest, ATableWithACardSaleWithoutAFinalStatusIsNotThrownAway) {
  const DiscardCase c = GetParam();
  keepSale(c.sale);
  ASSERT_NO_FATAL_FAILURE(discard(c.door));
  const QString reason = c.sale == Sale::asidePart   ? PopUpPayment::kCartOnOtherAccount
                         : c.sale == Sale::unanswered ? CheckDiscard::kTableUnanswered
                                                      : CheckDiscard::kTableOnTerminal;
  EXPECT_TRUE(waitSnack(reason)) << "shown: " << snack().toStdString();
  settle(30);
  const std::optional<DiningTableTableData> kept = check("12");
  ASSERT_TRUE(kept.has_value()) << "the check went while its card sale may still charge it";
  EXPECT_EQ(kept->cart.toStdString(), tableTwelveCart().toStdString());
  EXPECT_TRUE(programSetting(SplitStore::key(check12.id)).has_value());
  EXPECT_TRUE(programSetting(FiredRoundsStore::_key(check12.id)).has_value());

  forgetSale(c.sale);
  ASSERT_NO_FATAL_FAILURE(discard(c.door));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !check("12").has_value(); }, 10000));
  EXPECT_FALSE(programSetting(SplitStore::key(check12.id)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscardDoorsTest,
                         ::testing::Values(DiscardCase{"ListRemoveWholeCheck", Door::listRemove, Sale::wholeCheck},
                                           DiscardCase{"ListRemovePart", Door::listRemove, Sale::part},
                                           DiscardCase{"ListRemoveAsidePart", Door::listRemove, Sale::asidePart},
                                           DiscardCase{"PlanFreeWholeCheck", Door::planFree, Sale::wholeCheck},
                                           DiscardCase{"PlanFreePart", Door::planFree, Sale::part},
                                           DiscardCase{"PlanFreeAsidePart", Door::planFree, Sale::asidePart},
                                           DiscardCase{"ListRemoveStartWithoutAnswer", Door::listRemove, Sale::unanswered},
                                           DiscardCase{"PlanFreeStartWithoutAnswer", Door::planFree, Sale::unanswered}),
                         [](const auto& info) { return std::string(info.param.name); });

// The card sale of table 12 timed out on its screen, the terminal keeping it through the cancel;
// the screen closed. The terminal then ends it without a charge: the next tap on the same door
// learns it from the server and frees the table, no payment screen opened meanwhile.
class AnsweredSaleTest : public DiscardDoorsTest {
 protected:
  void timedOutSale() {
    ValorTerminal::Plan plan;
    plan.outcome = ValorTerminal::Outcome::never;
    plan.ignoreCancel = true;
    terminal.queue(plan);
    CardSaleContext context;
    context.cart = tableTwelveCart();
    context.source = SaleSource{SaleTypeState{SaleType::dineIn, QStringLiteral("12"), check12.id, {}, {}, std::nullopt},
                                std::nullopt, std::nullopt};
    auto* bloc = new ValorCloudBloc(std::make_shared<ValorCloudRepository>(), std::make_shared<CardSaleBook>(tdb()));
    bloc->add(StartValorSale{21.92, QString(), 0.0, false, false, QStringLiteral("food"), context.toJson()});
    runCardSale(clock, bloc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bloc->saleLive(); }, 10000));
    EXPECT_TRUE(std::holds_alternative<ValorSaleTimeout>(bloc->state()));
    delete bloc;
    const std::vector<CardSale> book = waitTask(CardSaleBook(tdb()).all());
    ASSERT_EQ(book.size(), 1u);
    ASSERT_FALSE(book.front().unanswered);
    ASSERT_EQ(terminal.sales().size(), 1);
  }
  ValorTerminal terminal{server};
};

TEST_P(AnsweredSaleTest, ARefusedDoorLetsGoOnceTheTerminalEndedTheSale) {
  const DiscardCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(timedOutSale());
  ASSERT_NO_FATAL_FAILURE(discard(c.door));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty(); }, 10000));
  settle(30);
  ASSERT_TRUE(check("12").has_value()) << "the check went while its card sale may still charge it";

  terminal.end(terminal.sales().front().reqTxnId, ValorTerminal::Outcome::cancelOnTerminal);
  ASSERT_NO_FATAL_FAILURE(discard(c.door));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !check("12").has_value(); }, 10000))
      << "still refused after the sale ended: " << snack().toStdString();
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
  EXPECT_EQ(terminal.charges(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsweredSaleTest,
                         ::testing::Values(DiscardCase{"ListRemove", Door::listRemove, Sale::wholeCheck},
                                           DiscardCase{"PlanFree", Door::planFree, Sale::wholeCheck}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace discard_doors_test
