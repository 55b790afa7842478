#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "features/order/repository/card_sale_recorder.h"
#include "features/order/repository/check_due.h"
#include "services/money.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "register_sale_support.h"

using namespace register_test;

// A card sale whose screen gave up on it is approved later for less than it asked, and the till
// finds it on the payment screen of the same to-go cart, which has had more rung since. The rest
// of that sale went to Open Checks: the cashier is told so in words that stay until read, with the
// sale's own figures, not the cart's now on the register.
namespace late_shortfall_test {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

constexpr int kBurger = 0, kCola = 1, kLemonade = 2;

class LateShortfallTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    // Burger and Cola come to 11.63 with their tax, Lemonade to 2.97
    addDrinks({{"Classic Burger", 8.69}, {"Cola", 2.0}, {"Lemonade", 2.73}});
  }
  void TearDown() override {
    for (QMessageBox* box : window ? window->findChildren<QMessageBox*>() : QList<QMessageBox*>()) delete box;
    settle(20);
    RegisterSaleTest::TearDown();
  }
  // The open payment screen charges the card; the terminal keeps the sale past the screen's wait
  // and approves `approved` of it once told to. The screen is closed; the terminal's id of it.
  QString chargeWithoutFinalStatusAndClose(double approved, std::optional<double> tip = std::nullopt) {
    QPointer<PopUpPayment> screen = payment();
    EXPECT_TRUE(screen && QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
    if (!screen) return QString();
    screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
    if (tip) screen->applyTip(*tip, QStringLiteral("custom"), 0);
    terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true, .approvedAmount = approved});
    screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
    runCardSale(clock, bloc);
    EXPECT_TRUE(std::holds_alternative<ValorSaleTimeout>(bloc->state()));
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
    return terminal.sales().isEmpty() ? QString() : terminal.sales().back().reqTxnId;
  }
  // The words about the late approval for less, shown over the payment screen; none after a wait.
  QMessageBox* shortfallWords() {
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("lateShortfall")))
        if (box->isVisible()) found = box;
      return found != nullptr;
    }, 10000);
    return found;
  }
};

struct ShortfallCase {
  const char* name;
  std::vector<int> asked;      // rung before the card sale
  std::optional<double> tip;   // asked with the sale
  double approved;
  const char* askedText, *approvedText, *dueText;  // the sale's own figures
  std::vector<int> added;      // rung after its screen gave up
  double registerDue;          // what the register then asks for
};
void PrintTo(const ShortfallCase& c, std::ostream* os) { *os << c.name; }
class LateShortfallWordsTest : public LateShortfallTest, public ::testing::WithParamInterface<ShortfallCase> {};

TEST_P(LateShortfallWordsTest, TheCashierIsToldWhatWasApprovedWhatIsDueAndWhere) {
  const ShortfallCase c = GetParam();
  openRegister();
  for (int item : c.asked) tapDrink(item);
  ASSERT_TRUE(settledTotals());
  press(QStringLiteral("PAY"));
  const QString late = chargeWithoutFinalStatusAndClose(c.approved, c.tip);
  ASSERT_FALSE(late.isEmpty());
  for (int item : c.added) ASSERT_NO_FATAL_FAILURE(tapDrink(item));
  ASSERT_TRUE(settledTotals());

  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  terminal.finish(late, Outcome::approve);
  auto* check = screen->findChild<QPushButton*>(QStringLiteral("checkCardSale"));
  // the screen asks about the sale on opening; "Check status" asks again if it found it still open
  ASSERT_TRUE(QTest::qWaitFor([&] { return !orders().empty() || (check && check->isVisible() && check->isEnabled() && !screen->busy()); }, 10000));
  if (orders().empty()) check->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1u && screen && !screen->busy(); }, 10000));
  const OrderTableData open = orders().front();
  ASSERT_EQ(open.payStatus, QStringLiteral("open"));

  QMessageBox* words = shortfallWords();
  ASSERT_NE(words, nullptr) << "told only in a passing toast: " << snack().toStdString();
  const QString text = words->text() + QLatin1Char('\n') + words->informativeText();
  for (const QString& figure : {QStringLiteral("$") + QString::fromLatin1(c.askedText), QStringLiteral("$") + QString::fromLatin1(c.approvedText),
                                QStringLiteral("$") + QString::fromLatin1(c.dueText), QStringLiteral("Open Checks"),
                                QStringLiteral("#") + QString::number(open.invoiceNo)})
    EXPECT_TRUE(text.contains(figure)) << figure.toStdString() << " not in: " << text.toStdString();
  // what the words say is still due is what the open check owes
  EXPECT_EQ(QString::number(CheckDue::owed(open), 'f', 2), QString::fromLatin1(c.dueText));
  EXPECT_EQ(toPrecision(screen->dueOfTender(), 2), c.registerDue);

  // the words stay while time passes, until the cashier closes them
  clock.advance(30000);
  settle(50);
  ASSERT_TRUE(words->isVisible());
  auto* ok = words->findChild<QPushButton*>(QStringLiteral("shortfallRead"));
  ASSERT_NE(ok, nullptr);
  ok->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->findChildren<QMessageBox*>(QStringLiteral("lateShortfall")).isEmpty() ||
                                           !words->isVisible(); }, 10000));
  EXPECT_TRUE(screen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateShortfallWordsTest,
    ::testing::Values(ShortfallCase{"ALemonadeAdded", {kBurger, kCola}, std::nullopt, 5.0, "11.63", "5.00", "6.63", {kLemonade}, 2.97},
                      ShortfallCase{"LemonadeAskedBurgerAdded", {kLemonade}, std::nullopt, 1.0, "2.97", "1.00", "1.97", {kBurger}, 9.46},
                      ShortfallCase{"AskedWithATip", {kBurger, kCola}, 2.0, 5.0, "13.63", "5.00", "8.63", {kLemonade}, 2.97}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace late_shortfall_test
