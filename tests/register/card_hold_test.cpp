#include <QLabel>
#include <QPushButton>

#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/holded_cart/screen/pop_up_holded_carts.h"
#include "features/order/models/cart_item.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/tables/repository/dining_table_repository.h"
#include "register_sale_support.h"
#include "services/api_provider.h"
#include "tables/order_table.h"

using namespace register_test;

// A to-go cart whose card sale may still charge is held by that sale: whatever is added to it or
// taken from it, no other tender pays it and no door carries it away.
namespace card_hold_test {

class CardHoldTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}});
  }
  void TearDown() override {
    server.release(QStringLiteral("valor/sale"));
    settle(20);
    RegisterSaleTest::TearDown();
  }

  // A to-go cart of Juice whose card start the back office never answers: the screen gives up
  // on it and is closed, the sale kept in the book as one that may still charge.
  void cardStartWithoutAnAnswer() {
    tapDrink(2);  // Juice 4.00 and its tax
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
    screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
    server.hold(QStringLiteral("valor/sale"));
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale")) == 1; }, 10000));
    clock.advance(ApiProvider::kSilenceTimeoutMs + 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->valorBloc()->saleLive() && !screen->busy(); }, 10000));
    ASSERT_TRUE(std::holds_alternative<ValorSaleUnanswered>(screen->valorBloc()->state()));
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
    const std::vector<CardSale> book = waitTask(CardSaleBook(tdb()).all());
    ASSERT_EQ(book.size(), 1u);
    ASSERT_TRUE(book.front().unanswered);
  }
  // PAY, CASH, the exact amount, Pay Now: the screen, left open.
  QPointer<PopUpPayment> offerCash() {
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    EXPECT_TRUE(screen);
    if (!screen) return screen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
    screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
    auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return exact && exact->isVisible(); }, 10000));
    exact->click();
    screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    return screen;
  }
};

// What the cashier does to the cart after the start got no answer, before offering cash.
struct EditCase {
  const char* name;
  std::vector<int> add;  // drinks tapped
  enum { none, twoJuices, juiceDeleted } juice;  // the Juice the sale was asked for, on its edit dialog
};
class EditedCartTest : public CardHoldTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditedCartTest, AnEditedToGoCartTakesNoCashWhileItsCardStartMayCharge) {
  const EditCase c = GetParam();
  openRegister();
  ASSERT_NO_FATAL_FAILURE(cardStartWithoutAnAnswer());
  for (int drink : c.add) ASSERT_NO_FATAL_FAILURE(tapDrink(drink));
  if (c.juice != EditCase::none) {
    const QString before = registerCartJson;
    QPointer<DetailProduct> edit = DetailProduct::openForLine(window, readCartText(registerCartJson).front());
    ASSERT_NE(edit, nullptr);
    if (c.juice == EditCase::twoJuices) {
      edit->quantityStepper()->setValue(2);
      edit->mainButton()->click();
    } else {
      edit->deleteButton()->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson != before; }, 10000));
    delete edit.data();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals().has_value(); }, 10000));

  QPointer<PopUpPayment> screen = offerCash();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartOnTerminal)) << snack().toStdString();
  settle(30);
  EXPECT_FALSE(screen && screen->isPaid()) << "cash taken while the card start may still charge the cart";
  EXPECT_TRUE(orders().empty());
  auto* notice = screen ? screen->findChild<QLabel*>(QStringLiteral("unansweredCardSale")) : nullptr;
  EXPECT_TRUE(notice && notice->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, EditedCartTest,
                         ::testing::Values(EditCase{"ALineAdded", {0}, EditCase::none},
                                           EditCase{"TwoLinesAdded", {0, 1}, EditCase::none},
                                           EditCase{"ItsQuantityRaised", {}, EditCase::twoJuices},
                                           EditCase{"ItsLineDeletedForAnother", {1}, EditCase::juiceDeleted}),
                         [](const auto& info) { return std::string(info.param.name); });

// The edited cart is carried away: to a new table, to a new caller's phone order, into the held
// carts, or cancelled. Each door refuses; the cart stays on the register, to go, still held.
struct CarryCase {
  const char* name;
  enum { table, phone, hold, cancel } door;
};
class CarriedEditedCartTest : public CardHoldTest, public ::testing::WithParamInterface<CarryCase> {};

TEST_P(CarriedEditedCartTest, AnEditedToGoCartIsNotCarriedAwayWhileItsCardStartMayCharge) {
  const CarryCase c = GetParam();
  openRegister();
  ASSERT_NO_FATAL_FAILURE(cardStartWithoutAnAnswer());
  ASSERT_NO_FATAL_FAILURE(tapDrink(0));  // a Tea more
  ASSERT_TRUE(settledTotals().has_value());
  const QString cart = registerCartJson;

  switch (c.door) {
    case CarryCase::table:
      ASSERT_NO_FATAL_FAILURE(enterNewTable(QStringLiteral("7")));
      break;
    case CarryCase::phone: {
      bar()->segment(2)->click();
      auto* sheet = waitFor<PhonePickerSheet>("PhonePickerSheet");
      ASSERT_NE(sheet, nullptr);
      QTest::keyClicks(sheet->phoneField(), QStringLiteral("5550100"));
      sheet->nameField()->setText(QStringLiteral("Lena"));
      sheet->startButton()->click();
      break;
    }
    case CarryCase::hold:
    {
      press(QStringLiteral("HOLD"));
      // refused at once, or the held carts open and take it
      QPointer<PopUpHoldedCarts> held;
      ASSERT_TRUE(QTest::qWaitFor([&] {
        for (PopUpHoldedCarts* d : window->findChildren<PopUpHoldedCarts*>())
          if (d->isVisible()) held = d;
        return held || snack() == PopUpPayment::kCartOnTerminal;
      }, 10000));
      if (held) {
        held->nameField()->setText(QStringLiteral("Lena"));
        held->addButton()->click();
      }
      break;
    }
    case CarryCase::cancel:
      press(QStringLiteral("CANCEL"));
      break;
  }
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartOnTerminal)) << snack().toStdString();
  settle(30);
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  EXPECT_EQ(registerCartJson, cart) << "the cart left the register while its card start may charge it";
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))).has_value());
  EXPECT_TRUE(waitTask(tdb().select(tdb().phoneOrderTable).get()).empty());
  EXPECT_TRUE(waitTask(tdb().select(tdb().holdedCartTable).get()).empty());

  // still held where it stays
  for (PopUpHoldedCarts* held : window->findChildren<PopUpHoldedCarts*>()) delete held;
  QPointer<PopUpPayment> screen = offerCash();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartOnTerminal)) << snack().toStdString();
  settle(30);
  EXPECT_FALSE(screen && screen->isPaid());
  EXPECT_TRUE(orders().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CarriedEditedCartTest,
                         ::testing::Values(CarryCase{"ToANewTable", CarryCase::table},
                                           CarryCase{"ToANewPhoneOrder", CarryCase::phone},
                                           CarryCase{"IntoTheHeldCarts", CarryCase::hold},
                                           CarryCase{"Cancelled", CarryCase::cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace card_hold_test
