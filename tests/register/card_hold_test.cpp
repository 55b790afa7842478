#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include "features/auth/bloc/authentication_bloc.h"
#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/holded_cart/screen/pop_up_holded_carts.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/models/cart_item.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/order/service/check_discard.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/sale_type/service/sale_type_switcher.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/dining_table_repository.h"
#include "register_sale_support.h"
#include "services/api_provider.h"
#include "services/app_folders.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "style/app_theme.h"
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
  void cardStartWithoutAnAnswer(std::vector<int> drinks = {2}) {
    for (int drink : drinks) tapDrink(drink);  // Juice 4.00 and its tax by default
    press(QStringLiteral("PAY"));
    ASSERT_NO_FATAL_FAILURE(cardStartUnansweredAndClose(payment()));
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
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartUnanswered)) << snack().toStdString();
  settle(30);
  EXPECT_FALSE(screen && screen->isPaid()) << "cash taken while the card start may still charge the cart";
  EXPECT_TRUE(orders().empty());
  auto* notice = screen ? screen->findChild<QLabel*>(QStringLiteral("unansweredCardSale")) : nullptr;
  EXPECT_TRUE(notice && notice->isVisible());
  // the banner says what the refusal says: this very cart takes no other payment
  const QString banner = notice ? notice->text() : QString();
  EXPECT_TRUE(banner.contains(QStringLiteral("Until then this cart takes no other payment."))) << banner.toStdString();
  EXPECT_FALSE(banner.contains(QStringLiteral(" for a to-go cart"))) << banner.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, EditedCartTest,
                         ::testing::Values(EditCase{"ALineAdded", {0}, EditCase::none},
                                           EditCase{"TwoLinesAdded", {0, 1}, EditCase::none},
                                           EditCase{"ItsQuantityRaised", {}, EditCase::twoJuices},
                                           EditCase{"ItsLineDeletedForAnother", {1}, EditCase::juiceDeleted}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 800 x 600 the banner of the cart's start without an answer leaves the cash keypad whole in
// its column: its bottom row (00, 0, C) is not scrolled out of sight.
TEST_F(CardHoldTest, TheBannerLeavesTheCashKeypadWholeOnASmallWindow) {
  // in the program's own face and sizes, which set how many lines the banner takes
  struct Theme {
    QFont font = qApp->font();
    QPalette palette = qApp->palette();
    QString sheet = qApp->styleSheet();
    ~Theme() {
      qApp->setStyleSheet(sheet);
      qApp->setPalette(palette);
      qApp->setFont(font);
    }
  } saved;
  AppTheme::apply(*qApp);
  openRegister({800, 600});
  ASSERT_NO_FATAL_FAILURE(cardStartWithoutAnAnswer());
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  auto* notice = screen->findChild<QLabel*>(QStringLiteral("unansweredCardSale"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice && notice->isVisible() && !screen->busy(); }, 10000));
  screen->chooseTender(QStringLiteral("cash"));
  auto* scroll = screen->findChild<QScrollArea*>(QStringLiteral("calculatorScroll"));
  ASSERT_NE(scroll, nullptr);
  const auto whole = [&] {
    for (const char* name : {"key_00", "key_0", "key_C"}) {
      auto* key = scroll->findChild<QPushButton*>(QString::fromLatin1(name));
      if (!key || !key->isVisible()) return false;
      const QRect shown(key->mapTo(scroll->viewport(), QPoint(0, 0)), key->size());
      if (!scroll->viewport()->rect().contains(shown)) return false;
    }
    return true;
  };
  EXPECT_TRUE(QTest::qWaitFor(whole, 3000)) << "the keypad's bottom row is out of sight";
}

// The cashier takes lines off the cart after its card start got no answer. The lines the sale was
// asked for come back, with the register's words on the sale: had the terminal charged them, they
// would otherwise be rung elsewhere and paid again. What was added since may go.
struct TakenOffCase {
  const char* name;
  std::vector<int> asked;  // drinks rung before PAY
  std::vector<int> added;  // and after the start got no answer
  enum { deleteAsked, lowerAsked, deleteAdded, emptied } edit;
  std::vector<std::pair<const char*, int>> kept;
  bool refused;
};
void PrintTo(const TakenOffCase& c, std::ostream* os) { *os << c.name; }
class TakenOffTest : public CardHoldTest, public ::testing::WithParamInterface<TakenOffCase> {};

TEST_P(TakenOffTest, TheLinesACardStartWasAskedForStayOnTheCart) {
  const TakenOffCase c = GetParam();
  openRegister();
  ASSERT_NO_FATAL_FAILURE(cardStartWithoutAnAnswer(c.asked));
  for (int drink : c.added) ASSERT_NO_FATAL_FAILURE(tapDrink(drink));
  ASSERT_TRUE(settledTotals().has_value());

  // the line of the edit dialog: the asked Juice first, an added line last
  const auto edit = [&](int line, std::optional<int> quantity) {
    QPointer<DetailProduct> dialog = DetailProduct::openForLine(window, readCartText(registerCartJson).at(line));
    ASSERT_NE(dialog, nullptr);
    if (quantity) {
      dialog->quantityStepper()->setValue(*quantity);
      dialog->mainButton()->click();
    } else {
      dialog->deleteButton()->click();
    }
    // the dialog closes once its change is on its way to the register
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 10000));
    delete dialog.data();
  };
  switch (c.edit) {
    case TakenOffCase::deleteAsked: ASSERT_NO_FATAL_FAILURE(edit(0, std::nullopt)); break;
    case TakenOffCase::lowerAsked: ASSERT_NO_FATAL_FAILURE(edit(0, 1)); break;
    case TakenOffCase::deleteAdded: ASSERT_NO_FATAL_FAILURE(edit(int(readCartText(registerCartJson).size()) - 1, std::nullopt)); break;
    case TakenOffCase::emptied: {
      // each line deleted in turn; the Juice comes back before the Tea goes
      const auto has = [&](const char* name) {
        for (const CartItem& line : readCartText(registerCartJson))
          if (line.name == QLatin1String(name)) return true;
        return false;
      };
      ASSERT_NO_FATAL_FAILURE(edit(0, std::nullopt));  // the Juice
      ASSERT_TRUE(waitSnack(CheckDiscard::kRegisterUnanswered)) << snack().toStdString();
      ASSERT_TRUE(QTest::qWaitFor([&] { return has("Juice") && home->orderPart()->cartList()->lineCount() == 2; }, 10000));
      const QList<CartItem> lines = readCartText(registerCartJson);
      const auto tea = std::find_if(lines.begin(), lines.end(), [](const CartItem& l) { return l.name == QLatin1String("Tea"); });
      ASSERT_NE(tea, lines.end());
      ASSERT_NO_FATAL_FAILURE(edit(int(tea - lines.begin()), std::nullopt));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !has("Tea"); }, 10000));
      break;
    }
  }
  if (c.refused) EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterUnanswered)) << snack().toStdString();
  const auto keeps = [&] {
    const QList<CartItem> lines = readCartText(registerCartJson);
    if (lines.size() != int(c.kept.size())) return false;
    for (size_t i = 0; i < c.kept.size(); ++i)
      if (lines[int(i)].name != QLatin1String(c.kept[i].first) || lines[int(i)].quantity != c.kept[i].second) return false;
    return true;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return keeps() && home->orderPart()->cartList()->lineCount() == int(c.kept.size()); }, 10000))
      << registerCartJson.toStdString();
  waitTask(RegisterCartWriteThrough::allWritten());
  settle(30);
  EXPECT_TRUE(keeps()) << registerCartJson.toStdString();
  if (!c.refused) EXPECT_NE(snack(), CheckDiscard::kRegisterUnanswered);
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakenOffTest,
    ::testing::Values(TakenOffCase{"ItsLineDeleted", {2}, {}, TakenOffCase::deleteAsked, {{"Juice", 1}}, true},
                      TakenOffCase{"ItsLineDeletedAfterAnotherWasAdded", {2}, {0}, TakenOffCase::deleteAsked,
                                   {{"Tea", 1}, {"Juice", 1}}, true},
                      TakenOffCase{"ItsQuantityLowered", {2, 2}, {}, TakenOffCase::lowerAsked, {{"Juice", 2}}, true},
                      TakenOffCase{"EmptiedLineByLine", {2}, {0}, TakenOffCase::emptied, {{"Juice", 1}}, true},
                      TakenOffCase{"ALineAddedSinceTakenOff", {2}, {0}, TakenOffCase::deleteAdded, {{"Juice", 1}}, false}),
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
        return held || snack() == CheckDiscard::kRegisterUnanswered;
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
  EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterUnanswered)) << snack().toStdString();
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
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartUnanswered)) << snack().toStdString();
  settle(30);
  EXPECT_FALSE(screen && screen->isPaid());
  EXPECT_TRUE(orders().empty());
}

// Another cart's card start got no answer: the payment screen of this to-go cart names that cart
// in its banner, and no longer says this cart takes no other payment.
struct OtherCartCase {
  const char* name;
  SaleTypeState from;
  const char* named;
};
void PrintTo(const OtherCartCase& c, std::ostream* os) { *os << c.name; }
class OtherCartBannerTest : public CardHoldTest, public ::testing::WithParamInterface<OtherCartCase> {};

TEST_P(OtherCartBannerTest, TheBannerNamesTheCartOfAnotherCartsCardSale) {
  const OtherCartCase c = GetParam();
  CardSaleContext context;
  context.cart = QStringLiteral("[]");  // known by its identity
  context.source = SaleSource{c.from, std::nullopt, std::nullopt};
  context.cartId = QStringLiteral("another-cart");
  CardSale sale{.reqTxnId = QStringLiteral("pos-other"), .amount = 18.88, .context = context.toJson()};
  sale.unanswered = true;
  waitTask(CardSaleBook(tdb()).keep(sale));

  openRegister();
  tapDrink(2);  // Juice, to go
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  auto* notice = screen->findChild<QLabel*>(QStringLiteral("unansweredCardSale"));
  ASSERT_NE(notice, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible() && !screen->busy(); }, 10000));
  const QString text = notice->text();
  EXPECT_TRUE(text.contains(QStringLiteral("$18.88 for ") + QString::fromUtf8(c.named))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("this cart"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherCartBannerTest,
    ::testing::Values(
        OtherCartCase{"ATable", SaleTypeState{SaleType::dineIn, QStringLiteral("5"), 77, {}, {}, std::nullopt}, "table 5"},
        OtherCartCase{"APhoneOrder",
                      SaleTypeState{SaleType::phone, std::nullopt, std::nullopt, QStringLiteral("Lena"),
                                    QStringLiteral("5550100"), 41},
                      "the phone order of Lena"},
        OtherCartCase{"AToGoCart", SaleTypeState::toGo(), "a to-go cart"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Cases, CarriedEditedCartTest,
                         ::testing::Values(CarryCase{"ToANewTable", CarryCase::table},
                                           CarryCase{"ToANewPhoneOrder", CarryCase::phone},
                                           CarryCase{"IntoTheHeldCarts", CarryCase::hold},
                                           CarryCase{"Cancelled", CarryCase::cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a held to-go cart through a sign-out, another account's sign-in and a restart

const char* const kGreenFork = R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax"})";
const char* const kBlueSpoon = R"({"userid":"77","username":"Blue Spoon","tax":8.875,"tax_label":"Tax"})";

// How the till is left while the card sale may still charge: the same account signs out and in,
// another account signs in between, or the till is killed and started again.
enum class Way { sameAccount, otherAccountBetween, restart };
void PrintTo(Way w, std::ostream* os) {
  *os << (w == Way::sameAccount ? "SignOutAndIn" : w == Way::otherAccountBetween ? "AnotherAccountBetween" : "Restart");
}

// The register's sign-out and sign-in as the program runs them (the screens closed, Logout, the
// next account signed in, the register opened again), and a kill and restart of the till: its
// memory gone, its database kept, the launch's run over the card sales.
class KeptCartTest : public CardHoldTest {
 protected:
  void SetUp() override {
    CardHoldTest::SetUp();
    removeRecoveryFiles();
  }
  void TearDown() override {
    CardHoldTest::TearDown();
    removeRecoveryFiles();
    sessionIdentifier.clear();
  }
  static void removeRecoveryFiles() {
    const QDir documents(AppFolders::documentsDir());
    for (const QString& f : documents.entryList({SessionCleanup::recoveryFilePrefix + QStringLiteral("*")}, QDir::Files))
      QFile::remove(documents.filePath(f));
  }
  AuthenticationBloc* auth() {
    if (!scope->exists<AuthenticationBloc>())
      scope->provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] { return new AuthenticationBloc; });
    return scope->read<AuthenticationBloc>();
  }
  void signInAs(const char* account) {
    auth()->add(AuthenticationStarted{QString::fromUtf8(account)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth()->state()); }, 10000));
  }
  void closeRegister() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != window && (qobject_cast<QDialog*>(top) || top->inherits("PopUpPayment"))) delete top;
    delete window;
    window = nullptr;
    home = nullptr;
    settle(10);
  }
  // Sign-out emptied the menu; the next sign-in brings it again.
  void reopenRegister() {
    waitTask(tdb().deleteFrom(tdb().categoryTable).go());
    waitTask(tdb().deleteFrom(tdb().productTable).go());
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}});
    openRegister();
  }
  void signOutAndIn(const char* account) {
    closeRegister();
    auth()->add(LogoutPressed{});
    ASSERT_TRUE(QTest::qWaitFor([&] {
      clock.advance(500);
      return std::holds_alternative<NotAuthenticated>(auth()->state());
    }, 10000));
    ASSERT_NO_FATAL_FAILURE(signInAs(account));
    reopenRegister();
  }
  void restartTill() {
    startAgain();
    openRegister();
  }
  // The till killed and started again, up to its register screen.
  void startAgain() {
    closeRegister();
    // what the process held goes with it
    registerCartJson.clear();
    holdCartJson.clear();
    newRegisterCart();
    SaleTypeCubit::current = SaleTypeState{};
    AppScope::setInstance(nullptr);
    delete scope;
    scope = new AppScope;
    AppScope::setInstance(scope);
    using C = AppScope::Creation;
    scope->provide<UserBloc>(C::Lazy, [] { return new UserBloc; });
    scope->provide<CartExistsBloc>(C::Lazy, [] { return new CartExistsBloc; });
    scope->provide<GetCartBloc>(C::Lazy, [] { return new GetCartBloc; });
    scope->provide<TotalCartBloc>(C::Lazy, [] { return new TotalCartBloc; });
    scope->provide<CategoryBloc>(C::Lazy, [] {
      return new CategoryBloc(std::make_unique<CategoryRepositoryDatabaseCache>(&DbHelper::instance().database()));
    });
    scope->provide<SaleTypeCubit>(C::Lazy, [] { return new SaleTypeCubit; });
    BinaryMessenger* platform = &messenger;
    scope->provide<FindPrinterBloc>(C::Lazy, [platform] { return new FindPrinterBloc(DbHelper::instance().database(), platform); });
    PopUpPayment::install();
    waitTask(CardSaleRecorder::settleAtLaunch());
  }
  void goAway(Way way) {
    switch (way) {
      case Way::sameAccount:
        ASSERT_NO_FATAL_FAILURE(signOutAndIn(kGreenFork));
        break;
      case Way::restart:
        ASSERT_NO_FATAL_FAILURE(restartTill());
        break;
      case Way::otherAccountBetween:
        ASSERT_NO_FATAL_FAILURE(signOutAndIn(kBlueSpoon));
        // the sale went aside with its account's rows: its cart is not this account's to hold
        waitTask(RegisterCartWriteThrough::allWritten());
        settle(30);
        EXPECT_TRUE(TotalCartBloc::isEmptyCart(registerCartJson)) << registerCartJson.toStdString();
        EXPECT_EQ(home->orderPart()->cartList()->lineCount(), 0);
        EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
        ASSERT_NO_FATAL_FAILURE(signOutAndIn(kGreenFork));
        break;
    }
  }
  // The register holds the cart the sale was asked for, under the sale's identity.
  bool holdsAsked(const CardSaleContext& asked) {
    return QTest::qWaitFor([&] {
      return registerCartJson == asked.cart && registerCartId() == asked.cartId &&
             home->orderPart()->cartList()->lineCount() == readCartText(asked.cart).size();
    }, 10000);
  }
  // The register's cart holds the units the sale was asked for, and no more, in whatever order.
  static bool holdsUnitsOf(const CardSaleContext& asked) {
    return SplitCartMath::unitsOfCart(registerCartJson) == SplitCartMath::unitsOfCart(asked.cart);
  }
};

struct KeptCase {
  const char* name;
  Way way;
  std::vector<int> added;  // drinks rung after the start got no answer, before the till is left
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }
class KeptUnansweredTest : public KeptCartTest, public ::testing::WithParamInterface<KeptCase> {};

// Tea and Juice to go; the card start gets no answer. Whatever the till does next, the register
// shows those lines again, held: an asked line taken off comes back and cash is refused, until
// the cashier says the terminal shows no sale; then this very cart is paid, once.
TEST_P(KeptUnansweredTest, TheCartOfAStartWithoutAnAnswerIsBackOnTheRegisterHeld) {
  const KeptCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(signInAs(kGreenFork));
  openRegister();
  ASSERT_NO_FATAL_FAILURE(cardStartWithoutAnAnswer({0, 2}));
  const CardSale sale = waitTask(CardSaleBook(tdb()).all()).front();
  const std::optional<CardSaleContext> asked = CardSaleContext::fromJson(sale.context);
  ASSERT_TRUE(asked && !asked->cartId.isEmpty());
  for (int drink : c.added) ASSERT_NO_FATAL_FAILURE(tapDrink(drink));
  ASSERT_TRUE(settledTotals().has_value());
  waitTask(RegisterCartWriteThrough::allWritten());

  ASSERT_NO_FATAL_FAILURE(goAway(c.way));
  ASSERT_TRUE(holdsAsked(*asked)) << "the register holds " << registerCartJson.toStdString();
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  ASSERT_TRUE(settledTotals().has_value());
  EXPECT_EQ(settledTotals()->toPay(), sale.amount);

  // an asked line taken off comes back
  QPointer<DetailProduct> edit = DetailProduct::openForLine(window, readCartText(registerCartJson).front());
  ASSERT_NE(edit, nullptr);
  edit->deleteButton()->click();
  EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterUnanswered)) << snack().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return holdsUnitsOf(*asked) && home->orderPart()->cartList()->lineCount() == 2; }, 10000))
      << registerCartJson.toStdString();
  delete edit.data();
  waitTask(RegisterCartWriteThrough::allWritten());

  // no other tender while the terminal may charge it
  QPointer<PopUpPayment> screen = offerCash();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartUnanswered)) << snack().toStdString();
  settle(30);
  EXPECT_FALSE(screen && screen->isPaid()) << "cash taken while the card start may still charge the cart";
  EXPECT_TRUE(orders().empty());
  auto* notice = screen->findChild<QLabel*>(QStringLiteral("unansweredCardSale"));
  ASSERT_TRUE(notice && notice->isVisible());
  EXPECT_TRUE(notice->text().contains(QStringLiteral("Until then this cart takes no other payment."))) << notice->text().toStdString();

  // the terminal shows no sale: this cart is paid, here and once
  auto* giveUp = screen->findChild<QPushButton*>(QStringLiteral("giveUpCardSale"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return giveUp && giveUp->isVisible() && giveUp->isEnabled() && !screen->busy(); }, 10000));
  giveUp->click();
  auto* ask = waitFor<QMessageBox>("confirmNoTerminalSale");
  ASSERT_NE(ask, nullptr);
  ask->findChild<QPushButton*>(QStringLiteral("forgetCardSale"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->openCardSales().empty() && !notice->isVisible(); }, 10000));
  screen->chooseTender(QStringLiteral("cash"));
  ASSERT_NO_FATAL_FAILURE(payCash(screen));
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(rows[0].paid, sale.amount);
  EXPECT_EQ(terminal.charges(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptUnansweredTest,
    ::testing::Values(KeptCase{"SignOutAndIn", Way::sameAccount, {}},
                      KeptCase{"SignOutAndInWithALineAdded", Way::sameAccount, {1}},
                      KeptCase{"AnotherAccountBetween", Way::otherAccountBetween, {}},
                      KeptCase{"Restart", Way::restart, {}},
                      KeptCase{"RestartWithALineAdded", Way::restart, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The till starts again while the card start of its to-go cart got no answer, and a parked table
// is resumed at once, before that cart is back on the register: the resume waits for it and is
// refused, and the cart stays on the register, held (left behind, another to-go sale would take
// cash while the card may still charge).
TEST_F(KeptCartTest, AResumeAtTheRegistersStartFindsTheHeldCartBack) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kGreenFork));
  openRegister();
  waitTask(DiningTableRepository().openTable(QStringLiteral("5"), QStringLiteral("[]"), std::nullopt));
  const std::optional<DiningTableTableData> parked = waitTask(DiningTableRepository().getByTableNo(QStringLiteral("5")));
  ASSERT_TRUE(parked);
  ASSERT_NO_FATAL_FAILURE(cardStartWithoutAnAnswer({0, 2}));
  const std::optional<CardSaleContext> asked = CardSaleContext::fromJson(waitTask(CardSaleBook(tdb()).all()).front().context);
  ASSERT_TRUE(asked);
  waitTask(RegisterCartWriteThrough::allWritten());

  ASSERT_NO_FATAL_FAILURE(startAgain());
  home = new QmHomeScreen(nullptr, nullptr, &tdb());
  const bool resumed = waitTask(SaleTypeSwitcher::resumeCheck(home, *parked));
  show(home, {1280, 720});
  waitForMenu();
  settle(30);
  EXPECT_FALSE(resumed);
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  EXPECT_TRUE(holdsAsked(*asked)) << "the register holds " << registerCartJson.toStdString();
}

class KeptLateApprovalTest : public KeptCartTest, public ::testing::WithParamInterface<Way> {};

// A card sale of the cart without a final status when the till is left: the cart is back, and
// the terminal's later approval pays it, once; nothing of it is left to be paid again.
TEST_P(KeptLateApprovalTest, TheCartOfASaleWithoutAFinalStatusIsPaidByItsLateApproval) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kGreenFork));
  openRegister();
  ASSERT_NO_FATAL_FAILURE(tapDrink(0));
  ASSERT_NO_FATAL_FAILURE(tapDrink(2));
  terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true});
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen && QTest::qWaitFor([&] { return !screen->busy() && screen->dueOfTender() > 0; }, 10000));
  ASSERT_NO_FATAL_FAILURE(chargeCard(screen));
  ASSERT_FALSE(screen->isPaid());
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
  const std::vector<CardSale> book = waitTask(CardSaleBook(tdb()).all());
  ASSERT_EQ(book.size(), 1u);
  ASSERT_FALSE(book.front().unanswered);
  const std::optional<CardSaleContext> asked = CardSaleContext::fromJson(book.front().context);
  ASSERT_TRUE(asked);

  ASSERT_NO_FATAL_FAILURE(goAway(GetParam()));
  ASSERT_TRUE(holdsAsked(*asked)) << "the register holds " << registerCartJson.toStdString();

  ASSERT_EQ(terminal.sales().size(), 1);
  terminal.finish(terminal.sales().front().reqTxnId, ValorTerminal::Outcome::approve);
  press(QStringLiteral("PAY"));
  screen = payment();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen && screen->isPaid(); }, 10000)) << snack().toStdString();
  ASSERT_NO_FATAL_FAILURE(done(screen));
  EXPECT_TRUE(QTest::qWaitFor([&] { return TotalCartBloc::isEmptyCart(registerCartJson); }, 10000)) << registerCartJson.toStdString();
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(rows[0].paid, book.front().amount);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptLateApprovalTest,
                         ::testing::Values(Way::sameAccount, Way::otherAccountBetween,
                                           Way::restart),
                         [](const auto& info) {
                           switch (info.param) {
                             case Way::sameAccount: return std::string("SignOutAndIn");
                             case Way::otherAccountBetween: return std::string("AnotherAccountBetween");
                             case Way::restart: break;
                           }
                           return std::string("Restart");
                         });

}  // namespace card_hold_test
