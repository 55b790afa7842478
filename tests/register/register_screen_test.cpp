/*
 * Drives the whole register screen through simulated mouse input, and checks the order part, the
 * stored cart, the database rows and the settings that result. A typical test fills a small menu,
 * shows the screen, waits until its product grids have loaded, taps or drags a tile and then waits
 * for the cart and totals to follow. The cart text, order type, payment settings and dialog hooks
 * are shared static state, so tests set what they need before they act. Long presses and flings
 * are timed with the test's own clock, while loads and writes are waited for through the event
 * loop.
 */
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include "enviroment/server_settings.h"
#include "features/category/screen/qm_category_part.h"
#include "features/category/screen/qm_more_menu.h"
#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/home/screen/qm_discount_dialog.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/home/screen/qm_homepage.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/order/screen/check_out_part.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/screen/order_part.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/product/screen/qm_product_part.h"
#include "features/product/screen/qm_product_search.h"
#include "features/staff/screen/lock_password_widget.h"
#include "features/tables/repository/dining_table_repository.h"
#include "register_support.h"
#include "support/fake_back_office/menu_routes.h"
#include "tables/product_table.h"

using namespace register_test;

namespace {

// Helpers shared by the tests here. Grids and tiles are addressed by index in display order: with
// the small menu, grid 0 is Drinks with Tea, Coffee and Juice, and grid 1 is Pizza.
class RegisterScreenTest : public RegisterTest {
 protected:
  // The register at `size`, its menu loaded.
  QmHomeScreen* openRegister(QSize size) {
    // The menu has to be in place before the screen is built, since the screen starts loading as
    // it comes up. Rows that a test adds itself go in before this call for the same reason.
    smallMenu();
    auto* screen = show(new QmHomeScreen(nullptr, nullptr, db.get()), size);
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded(screen); }, 10000));
    return screen;
  }
  // True once there is at least one grid and none is inactive or still loading. An empty list
  // means the categories have not arrived yet, so it counts as not loaded. Looking at isLoading()
  // alone would not do, because a grid that was never activated is not loading either.
  static bool loaded(QmHomeScreen* screen) {
    const auto& parts = screen->categoryPart()->list()->parts();
    if (parts.empty()) return false;
    for (QmProductPart* p : parts)
      if (!p->isActive() || p->isLoading()) return false;
    return true;
  }
  // Uses at(), so `i` must be below the number of categories; call it after loaded() has held.
  QmProductPart* part(QmHomeScreen* screen, int i) { return screen->categoryPart()->list()->parts().at(i); }
  // The point is in the grid's own coordinates, so it fits mouse events sent to that same grid and
  // must be mapped before use on another widget.
  static QPoint centre(QmProductPart* p, int index) { return p->tileRect(index).center().toPoint(); }
  // The grand total is the last row of the totals and the subtotal the first. The tax row between
  // them can be missing, so the total is taken from the end and not by a fixed index.
  QString total(QmHomeScreen* screen) { return screen->orderPart()->totals()->rows().back().amount; }
};

// Walks one screen over the breakpoint between the two layouts, then uses the compact one: the
// order part is hidden there, and the cart is reached through a button that opens it as a sheet.
TEST_F(RegisterScreenTest, WideAndCompactLayouts) {
  QmHomeScreen* screen = openRegister({1280, 720});
  EXPECT_FALSE(screen->isCompactLayout());
  // 0.30 x 1280 = 384.
  EXPECT_EQ(screen->orderPart()->width(), 384);  // 30 %
  EXPECT_TRUE(screen->orderPart()->isVisible());
  // 720 is wide, 719 compact.
  window->resize(720, 720);
  screen->resize(720, 720);
  settle();
  EXPECT_FALSE(screen->isCompactLayout());
  window->resize(719, 720);
  screen->resize(719, 720);
  settle();
  EXPECT_TRUE(screen->isCompactLayout());
  EXPECT_FALSE(screen->orderPart()->isVisible());
  EXPECT_TRUE(screen->viewCartButton()->isVisible());
  EXPECT_EQ(screen->viewCartButton()->text(), "View Cart   $0.00");
  EXPECT_EQ(screen->cartBadge(), 0);
  // The bar: 45 high, u above the bottom of the window.
  EXPECT_EQ(screen->bar()->height(), 45);
  // The gap is cut to whole pixels: 0.005 x 719 = 3.595 becomes 3, so the bar's lower edge lies at
  // 717 of 720.
  EXPECT_EQ(screen->bar()->mapTo(screen, QPoint()).y() + 45, 720 - int(0.005 * 719));

  // A quick add shows its line on the badge and the amount on the button.
  QmProductPart* drinks = part(screen, 0);
  QTest::mouseClick(drinks, Qt::LeftButton, {}, centre(drinks, 0));
  // Tea costs 2.50 and 8.875 % tax on it is 0.221875, so 2.721875 shows as $2.72. The amount is
  // waited for because the cart and its totals are worked out after the click has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->viewCartButton()->text() == "View Cart   $2.72"; }, 10000))
      << screen->viewCartButton()->text().toStdString();
  EXPECT_EQ(screen->cartBadge(), 1);
  screen->openCartSheet();
  settle();
  ASSERT_TRUE(screen->cartSheet());
  // The sheet holds an order part of its own, beside the hidden one of the wide layout.
  EXPECT_TRUE(screen->cartSheet()->findChild<OrderPart*>());
  QTest::mouseClick(screen->cartSheet(), Qt::LeftButton, {}, QPoint(10, 10));  // the veil
  settle();
  EXPECT_FALSE(screen->cartSheet());
}

// The header's icons keep their places while the lock is pressed (drawn highlighted) and once its
// keypad is open: the lock keeps the size the header gives it, so a tap aimed at an icon never
// opens its neighbour.
TEST_F(RegisterScreenTest, TheHeaderIconsKeepTheirPlacesWhenTheLockIsTapped) {
  signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"passcode":"123456"})");
  smallMenu();
  for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
    SCOPED_TRACE(size.width());
    auto* screen = show(new QmHomeScreen(nullptr, nullptr, db.get()), size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(screen); }, 10000));
    QWidget* header = screen->categoryPart()->findChild<QWidget*>(QStringLiteral("CategoryHeader"));
    ASSERT_NE(header, nullptr);
    auto* lock = header->findChild<LockPasswordWidget*>();
    ASSERT_TRUE(lock && lock->showLock());
    // Writes the position and size of each icon and of the lock as one string, in screen
    // coordinates. A single comparison then catches a shift as well as a resize, and a failure
    // prints both states in full.
    const auto places = [&] {
      QStringList out;
      for (const char* name : {"SearchToggle", "CategoriesButton", "QmMoreMenu"}) {
        auto* w = header->findChild<QWidget*>(QString::fromLatin1(name));
        const QRect r(w->mapTo(screen, QPoint()), w->size());
        out << QStringLiteral("%1 %2,%3 %4x%5").arg(QString::fromLatin1(name)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
      }
      out << QStringLiteral("lock %1,%2 %3x%4").arg(lock->mapTo(screen, QPoint()).x()).arg(lock->mapTo(screen, QPoint()).y()).arg(lock->width()).arg(lock->height());
      return out.join(QStringLiteral("; ")).toStdString();
    };
    const std::string before = places();
    // Press and release are sent apart, so that the places can be read while the lock is still
    // held down. A click would skip that state.
    QTest::mousePress(lock, Qt::LeftButton, {}, lock->rect().center());
    settle();
    ASSERT_TRUE(lock->isDown());
    EXPECT_EQ(places(), before) << "while the lock is pressed";
    QTest::mouseRelease(lock, Qt::LeftButton, {}, lock->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock->dialog() && lock->dialog()->isVisible(); }, 10000));
    settle();
    EXPECT_EQ(places(), before) << "with the keypad open";
    delete lock->dialog();
    settle();
    EXPECT_EQ(places(), before) << "after the keypad";
    // Each pass builds its own window at the next size. The pointer is cleared at once, so that
    // nothing reaches for the deleted window before the next one is shown.
    delete window;
    window = nullptr;
    settle();
  }
}

TEST_F(RegisterScreenTest, TapAddsALineOrOpensTheDialog) {
  QmHomeScreen* screen = openRegister({1280, 720});
  QList<QString> dialogs;
  // Takes the place of the product dialog: it records the product and quantity it was asked for
  // and opens nothing, so the test can tell a tile that opens the dialog from one that adds a line
  // directly.
  RegisterDialogs::detailProduct() = [&](QWidget*, const ProductModel& p, int qty) {
    dialogs << p.menuName + QStringLiteral(" x") + QString::number(qty);
  };
  QmProductPart* drinks = part(screen, 0);
  QTest::mouseClick(drinks, Qt::LeftButton, {}, centre(drinks, 1));  // Coffee 3.00
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->orderPart()->cartList()->lineCount() == 1; }, 10000));
  // 3.00 + 8.875 % tax (0.26, cut to cents).
  ASSERT_TRUE(QTest::qWaitFor([&] { return total(screen) == "$3.26"; }, 10000)) << total(screen).toStdString();
  EXPECT_NE(registerCartJson.indexOf("Coffee"), -1);
  // Both cart texts are kept the same after an add, not just the one the register shows.
  EXPECT_EQ(holdCartJson, registerCartJson);
  // The same item again merges into the line.
  QTest::mouseClick(drinks, Qt::LeftButton, {}, centre(drinks, 1));
  // Tax is taken on the sum and not per piece: 6.00 x 8.875 % = 0.5325, which gives $6.53. Adding
  // two pieces already cut to 3.26 would give $6.52.
  ASSERT_TRUE(QTest::qWaitFor([&] { return total(screen) == "$6.53"; }, 10000)) << total(screen).toStdString();
  EXPECT_EQ(screen->orderPart()->cartList()->lineCount(), 1);

  // A pizza with sizes opens the dialog and adds nothing.
  QmProductPart* pizza = part(screen, 1);
  QTest::mouseClick(pizza, Qt::LeftButton, {}, centre(pizza, 0));
  settle();
  // The dialog is asked for with quantity 1, and the cart still holds just the coffee line.
  EXPECT_EQ(dialogs, QList<QString>{"Margherita x1"});
  EXPECT_EQ(screen->orderPart()->cartList()->lineCount(), 1);
}

// Prices that are no finite decimal numbers read as 0: the category is cached whole and its
// items go into the cart like any other.
TEST_F(RegisterScreenTest, AMenuWithPricesThatAreNoNumbersIsCachedAndSold) {
  auto menu = std::make_shared<FakeMenu>();
  menu->categories.push_back({{"maincateid", "7"}, {"maincatename", "Specials"}, {"parent_id", nullptr}, {"sortorder", "0"}});
  menu->items.insert(QStringLiteral("7"), Json::array());
  // Each row gives an item's fields as the server sends them and the price they must be read as.
  // The spellings differ on purpose: words for not-a-number and infinity, one with blanks around
  // it, a null, and 1e999, which is too large for a double.
  const struct {
    const char* id;
    const char* name;
    Json price;
    Json shown;
    Json tax;
    // Expected value of both the menu price and the shown price once the row is in the database.
    double read;
  } items[] = {
      {"71", "Tea", "2.50", "2.50", 8.875, 2.5},
      {"72", "Mystery", "NaN", "NaN", "NaN", 0},
      {"73", "Sky", "Infinity", "Infinity", "Infinity", 0},
      {"74", "Abyss", "-Infinity", nullptr, "-Infinity", 0},
      {"75", "Huge", "1e999", "1e999", "1e999", 0},
      {"76", "Odd", " nan ", "inf", "0x10", 0},
  };
  // The sort order follows the table, so an item's index in the table is also its tile index: Tea
  // is tile 0 and Sky is tile 2 in the clicks further down.
  int sort = 0;
  for (const auto& it : items)
    menu->items[QStringLiteral("7")].push_back({{"id", it.id},
                                                {"maincateid", "7"},
                                                {"maincatename", "Specials"},
                                                {"menu_name", it.name},
                                                {"menu_price", it.price},
                                                {"show_item_price", it.shown},
                                                {"tax", it.tax},
                                                {"tax_able", "Yes"},
                                                {"menu_photo", ""},
                                                {"menu_photo_thumb", ""},
                                                {"sortorder", std::to_string(sort++)}});
  installMenuRoutes(server, menu);

  auto* screen = show(new QmHomeScreen(nullptr, nullptr, db.get()), {1280, 720});
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(screen); }, 10000));
  QmProductPart* specials = part(screen, 0);
  // No row may be dropped because of its price; one bad item must not cost the category its other
  // items.
  ASSERT_EQ(specials->products().size(), qsizetype(std::size(items)));
  for (const auto& it : items) {
    SCOPED_TRACE(it.name);
    const std::optional<ProductTableData> row = waitTask(products::byId(*db, QString::fromLatin1(it.id).toLongLong()));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->menuPrice, it.read);
    EXPECT_EQ(row->showItemPrice, it.read);
    // Only finiteness is asked of the tax: a value that is infinite or not a number would spread
    // into each total it is added to.
    EXPECT_TRUE(std::isfinite(row->tax));
  }

  // "Sky" at 0 goes into the cart, then Tea beside it.
  QTest::mouseClick(specials, Qt::LeftButton, {}, centre(specials, 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->orderPart()->cartList()->lineCount() == 1; }, 10000));
  EXPECT_NE(registerCartJson.indexOf("Sky"), -1);
  EXPECT_EQ(total(screen), "$0.00");
  QTest::mouseClick(specials, Qt::LeftButton, {}, centre(specials, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->orderPart()->cartList()->lineCount() == 2; }, 10000));
  // The zero-priced line leaves the sum intact: 0 + 2.50 + 0.22 tax = $2.72, the same as Tea
  // alone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return total(screen) == "$2.72"; }, 10000)) << total(screen).toStdString();
}

// Covers both sides of the 400 ms limit, then the drop targets, and last what a drop leaves
// behind: the new order in the grid, in the database rows and in a setting that marks it as
// changed.
TEST_F(RegisterScreenTest, LongPressAndDropReordersAndLeavesTheOrderForTheSyncEngine) {
  QmHomeScreen* screen = openRegister({1280, 720});
  QmProductPart* drinks = part(screen, 0);
  QmProductPart* pizza = part(screen, 1);
  bool dialog = false;
  RegisterDialogs::detailProduct() = [&](QWidget*, const ProductModel&, int) { dialog = true; };

  // Released before 400 ms: a tap.
  QTest::mousePress(drinks, Qt::LeftButton, {}, centre(drinks, 0));
  // One millisecond short of the limit. The release after it must count as a tap and add a line,
  // which the wait below confirms.
  clock.advance(399);
  EXPECT_FALSE(drinks->draggingIndex());
  QTest::mouseRelease(drinks, Qt::LeftButton, {}, centre(drinks, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->orderPart()->cartList()->lineCount() == 1; }, 10000));

  // Held 400 ms: the tile lifts; on itself it is no target; dropped on tile 2 it moves there.
  QTest::mousePress(drinks, Qt::LeftButton, {}, centre(drinks, 0));
  clock.advance(400);
  // The tile lifts when the time is up, without any mouse movement.
  ASSERT_EQ(drinks->draggingIndex(), 0);
  QTest::mouseMove(drinks, centre(drinks, 0));
  EXPECT_FALSE(drinks->hoverIndex());
  // Over another category's grid: no target there.
  QMouseEvent overPizza(QEvent::MouseMove, drinks->mapFromGlobal(pizza->mapToGlobal(centre(pizza, 0))).toPointF(),
                        pizza->mapToGlobal(centre(pizza, 0)).toPointF(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // Sent straight to the drinks grid, because Qt keeps delivering moves to the widget that was
  // pressed for as long as the button is held. The grid therefore sees positions outside itself
  // and has to tell that they are no target.
  QCoreApplication::sendEvent(drinks, &overPizza);
  EXPECT_FALSE(drinks->hoverIndex());
  QTest::mouseMove(drinks, centre(drinks, 2));
  EXPECT_EQ(drinks->hoverIndex(), 2);
  QTest::mouseRelease(drinks, Qt::LeftButton, {}, centre(drinks, 2));
  // Both indexes are cleared during the release itself, before the new order is saved, so no wait
  // is needed here.
  EXPECT_FALSE(drinks->draggingIndex());
  EXPECT_FALSE(drinks->hoverIndex());
  ASSERT_TRUE(QTest::qWaitFor([&] { return setting(QStringLiteral("product_sort_dirty")) == QStringLiteral("1"); }, 10000));
  QStringList names;
  for (const ProductModel& p : drinks->products()) names << p.menuName;
  // The target index is the final place of the tile: Tea goes from 0 to 2 and the other two move
  // up by one. The side panel counts differently; there the target is the gap between rows.
  EXPECT_EQ(names, (QStringList{"Coffee", "Juice", "Tea"}));
  // The database must agree with the grid, as it is what the grids load from. Places count from 0,
  // so Coffee is 0 and Tea is 2.
  const auto rows = waitTask(db->select(db->productTable).where(db->productTable.maincateid.equals(1)).get());
  for (const auto& row : rows) {
    if (row.menuName == "Tea") EXPECT_EQ(row.sortorder, 2);
    if (row.menuName == "Coffee") EXPECT_EQ(row.sortorder, 0);
  }
  // A drop outside any tile sends nothing.
  QTest::mousePress(drinks, Qt::LeftButton, {}, centre(drinks, 0));
  clock.advance(400);
  QTest::mouseRelease(drinks, Qt::LeftButton, {}, QPoint(drinks->width() - 2, drinks->height() - 2));
  settle();
  names.clear();
  for (const ProductModel& p : drinks->products()) names << p.menuName;
  EXPECT_EQ(names, (QStringList{"Coffee", "Juice", "Tea"}));
  // Neither the short press nor the two long ones asked for the product dialog.
  EXPECT_FALSE(dialog);
}

// With a dine-in check selected, a tapped product must reach that check's row by itself, with no
// further step by the cashier.
TEST_F(RegisterScreenTest, QuickAddIsInTheOpenDineInCheckAtOnce) {
  DiningTableRepository tables(*db);
  waitTask(tables.openTable(QStringLiteral("7"), QStringLiteral("[]"), std::nullopt));
  const qint64 checkId = waitTask(tables.getByTableNo(QStringLiteral("7")))->id;
  // Set before the screen opens, so the add below already runs with this check as the current one.
  SaleTypeCubit::current = SaleTypeState{.type = SaleType::dineIn, .diningCheckId = checkId};
  QmHomeScreen* screen = openRegister({1280, 720});
  QmProductPart* drinks = part(screen, 0);
  QTest::mouseClick(drinks, Qt::LeftButton, {}, centre(drinks, 0));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto row = waitTask(tables.getById(checkId));
        // The row must hold exactly the text of the register's cart, not only the item's name, so
        // that the two cannot drift apart.
        return row && row->cart.contains("Tea") && row->cart == registerCartJson;
      },
      10000));
}

// Walks the order types in turn and reads the check and the phone order back after the writes.
// Just one of the two may change at a time, and neither does when the order type names no row or a
// sub-check is active.
TEST_F(RegisterScreenTest, WriteThroughFollowsTheOrderType) {
  DiningTableRepository tables(*db);
  waitTask(tables.openTable(QStringLiteral("3"), QStringLiteral(R"([{"x":1}])"), std::nullopt));
  const qint64 checkId = waitTask(tables.getByTableNo(QStringLiteral("3")))->id;
  PhoneOrderRepository phones(*db);
  const qint64 phoneId = waitTask(phones.open(QStringLiteral("[]"), QStringLiteral("Ann"), QStringLiteral("555-0100")));
  const auto checkCart = [&] { return waitTask(tables.getById(checkId))->cart; };
  const auto phoneCart = [&] {
    for (const auto& o : waitTask(phones.getOrders()))
      if (o.id == phoneId) return o.cart;
    return QString();
  };
  // Writes, then waits until the database has worked off its queue. Without the drain, a check
  // that nothing was written could pass simply because the write had not happened yet.
  const auto write = [&](const QString& cart) {
    RegisterCartWriteThrough::writeThrough(cart, *db);
    drain(db->connection());
  };
  // To go, and dine-in without a check: nothing.
  write(QStringLiteral("A"));
  // Dine-in is chosen but no check id is set, so there is no row to write to and the check keeps
  // the cart it was opened with.
  SaleTypeCubit::current = SaleTypeState{.type = SaleType::dineIn};
  write(QStringLiteral("B"));
  EXPECT_EQ(checkCart(), R"([{"x":1}])");
  // An empty cart is written as "[]".
  SaleTypeCubit::current.diningCheckId = checkId;
  write(QString());
  EXPECT_EQ(checkCart(), "[]");
  // While a sub-check is paid nothing is written.
  activeSubCheck = SubCheck::create(1);
  write(QStringLiteral("[1]"));
  EXPECT_EQ(checkCart(), "[]");
  // Cleared again, since an active sub-check would hold back the writes that follow as well.
  activeSubCheck.reset();
  // Phone with an order.
  SaleTypeCubit::current = SaleTypeState{.type = SaleType::phone, .customerName = QStringLiteral("Ann"), .phoneOrderId = phoneId};
  write(QStringLiteral("[2]"));
  EXPECT_EQ(phoneCart(), "[2]");
  // The phone write leaves the check alone: the new order type carries no check id.
  EXPECT_EQ(checkCart(), "[]");

  // The cart-exists holder's states reach the row too.
  SaleTypeCubit::current = SaleTypeState{.type = SaleType::dineIn, .diningCheckId = checkId};
  CartExistsBloc* exists = scope->read<CartExistsBloc>();
  // This object carries the holder's states on to the database, so it is created before the event
  // is added and has to live until the wait below is over.
  RegisterCartWriteThrough through(exists, nullptr, nullptr, db.get());
  exists->add(CartExistsStarted{QStringLiteral("[3]")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return checkCart() == "[3]"; }, 10000));
}

TEST_F(RegisterScreenTest, SignedInLineAndDemoRibbon) {
  // Only a user name in loginUser replaces the owner's text. An entry with just an id falls back
  // to it, and the name is shown in capitals.
  const struct {
    const char* account;
    const char* line;
  } cases[] = {
      {R"({"userid":"42","tax":0})", "LOGGED IN AS: SHOP OWNER"},
      {R"({"userid":"42","tax":0,"loginUser":{"userid":"9"}})", "LOGGED IN AS: SHOP OWNER"},
      {R"({"userid":"42","tax":0,"loginUser":{"username":"Ann"}})", "LOGGED IN AS: ANN"},
  };
  QmHomeScreen* screen = openRegister({1280, 720});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    signIn(c.account);
    // The account has been replaced underneath the running screen; this event makes the user
    // holder take it up, and the line in the header follows.
    scope->read<UserBloc>()->add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->signedInText() == c.line; }, 10000)) << screen->signedInText().toStdString();
  }
  // With a tax rate of 0 no tax row shows.
  for (const auto& row : screen->orderPart()->totals()->rows()) EXPECT_NE(row.label, "Tax");

  EXPECT_FALSE(QmTopPrifilePart::isDemoServer(Enviroment::productionBaseUrl()));
  EXPECT_TRUE(QmTopPrifilePart::isDemoServer(QStringLiteral("http://127.0.0.1:8077/webservice_ionic/tevApiNew")));
  EXPECT_TRUE(QmTopPrifilePart::isDemoServer(ServerSettings::demoOrigin() + QStringLiteral("/api")));
  // The test's server is not the live one.
  EXPECT_TRUE(screen->orderPart()->header()->showsRibbon());
  // The whole word shows: inside the header and on the band, at the first and the maximised size.
  for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    screen->setGeometry(QRect(QPoint(), size));
    settle();
    QmTopPrifilePart* header = screen->orderPart()->header();
    const QmTopPrifilePart::Ribbon ribbon = header->ribbon();
    ASSERT_EQ(ribbon.word.size(), 4);
    // The word is tested by its four corners. Lying inside the header's rectangle is not enough,
    // as a corner could still stick out of the band, so both shapes are checked for each corner.
    for (const QPointF& corner : ribbon.word) {
      EXPECT_TRUE(QRectF(header->rect()).contains(corner));
      EXPECT_TRUE(ribbon.band.containsPoint(corner, Qt::OddEvenFill));
    }
  }
}

TEST_F(RegisterScreenTest, PayOpensThePaymentScreenOverTheProgramsOwnWindow) {
  // Has to come before the tap on PAY, which opens the payment screen that is connected here.
  PopUpPayment::install();
  QmHomeScreen* screen = openRegister({1920, 1080});
  ButtonPayment* pay = screen->orderPart()->checkOut()->button(QStringLiteral("PAY"));
  ASSERT_NE(pay, nullptr);
  QTest::mouseClick(pay, Qt::LeftButton);
  // The guarded pointer turns null by itself when the widget is destroyed. That is what lets the
  // end of the test ask whether the payment screen is really gone.
  QPointer<PopUpPayment> payment = window->findChild<PopUpPayment*>();
  ASSERT_NE(payment, nullptr);
  EXPECT_FALSE(payment->isWindow()) << "a separate top-level window";
  // As a child of the window its geometry counts from the window's corner, so covering the window
  // means starting at 0, 0 with the window's size.
  EXPECT_EQ(payment->parentWidget(), window);
  EXPECT_TRUE(payment->isVisible());
  EXPECT_EQ(payment->geometry(), QRect(0, 0, 1920, 1080));
  // It follows the window: restored, and maximised again.
  for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
    window->resize(size);
    settle();
    EXPECT_EQ(payment->geometry(), QRect(QPoint(), size));
  }
  payment->reject();  // nothing paid: it closes
  settle();
  // Objects released with deleteLater() go only when their delete event is handled, and running
  // events from inside a test does not always do that. Sending those events by hand makes the
  // check below dependable.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(payment);
  // The hook is static and would outlive this test, so it is emptied for the tests after it.
  OpenChecksScreen::cardCharger() = nullptr;
}

TEST_F(RegisterScreenTest, CategoryPanelPinsSearchesAndReorders) {
  // Stored before the screen is built, which reads it then and so comes up with the panel pinned.
  QmStorage::data()->set(StorageKeys::categoryPanelPinned, QStringLiteral("1"));
  QmHomeScreen* screen = openRegister({1280, 720});
  QmCategoryPart* panel = screen->categoryPart();
  EXPECT_TRUE(panel->pinned());
  EXPECT_EQ(panel->activeCategoryId(), "1");
  EXPECT_EQ(panel->panelList()->count(), 2);
  // The category button unpins and closes.
  panel->toggleCategoriesButton();
  EXPECT_FALSE(panel->pinned());
  EXPECT_FALSE(panel->panelOpen());
  settle();
  EXPECT_EQ(QmStorage::data()->get(StorageKeys::categoryPanelPinned), QStringLiteral("0"));
  // Pin and unpin by the pin button: unpinned it stays open, floating.
  panel->togglePinned();
  settle();
  EXPECT_EQ(QmStorage::data()->get(StorageKeys::categoryPanelPinned), QStringLiteral("1"));
  panel->togglePinned();
  EXPECT_TRUE(panel->panelOpen());
  EXPECT_FALSE(panel->pinned());

  // A query of blanks keeps the list; a query shows results; a category tap closes the search.
  panel->toggleSearch();
  panel->searchField()->setText(QStringLiteral("   "));
  // The results view exists only while there is a real query; for blanks the pointer stays null
  // and the normal list remains.
  EXPECT_FALSE(panel->search());
  panel->searchField()->setText(QStringLiteral("xyz"));
  // The view is there as soon as the text is set, but its matches load afterwards, so only the
  // content is waited for.
  ASSERT_TRUE(panel->search());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->search()->noMatchText().isEmpty(); }, 10000));
  EXPECT_EQ(panel->search()->noMatchText(), "No menu items match \"xyz\"");
  EXPECT_EQ(panel->search()->columns(), 4);  // 1280 wide
  panel->searchField()->setText(QStringLiteral("juic"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->search()->productBloc()->products().size() == 1; }, 10000));
  // A tap on a result adds to the same cart as a tap on a tile, and the search stays open until a
  // category is chosen.
  panel->search()->tap(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson.contains("Juice"); }, 10000));
  panel->scrollToCategory(QStringLiteral("2"));
  EXPECT_FALSE(panel->search());
  EXPECT_FALSE(panel->searchOpen());
  EXPECT_EQ(panel->activeCategoryId(), "2");
  // Right after the jump the chosen category stands, and following the scroll position is switched
  // off.
  EXPECT_FALSE(panel->trackActiveCategory());

  // Panel drops: out of range does nothing; a move goes to the holder.
  panel->onPanelMoved(5, 0);
  // The second number is the gap to drop into, counted before the row is taken out. Two categories
  // have the gaps 0, 1 and 2, so 3 is out of range, just as row 5 is in the call above.
  panel->onPanelMoved(0, 3);
  settle();
  EXPECT_EQ(scope->read<CategoryBloc>()->categories().first().maincatename, "Drinks");
  // Gap 2 lies behind the last row, so Drinks moves from the first place to the end and Pizza
  // becomes first.
  panel->onPanelMoved(0, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scope->read<CategoryBloc>()->categories().first().maincatename == "Pizza"; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return setting(QStringLiteral("category_sort_dirty")) == QStringLiteral("1"); }, 10000));
}

// A tax-free Tea (2.50) with 10 % off; its line removed, so the cart is "[]"; then a 30.00 item.
TEST_F(RegisterScreenTest, TheOrderDiscountEndsWhenTheLastLineIsRemoved) {
  signIn(R"({"userid":"42","username":"Green Fork","tax":0})");
  // Sort order 3 puts the item behind the three drinks, which makes it tile 3 in the click further
  // down. It is added before the screen opens, so that the grid loads it.
  addProduct(14, 1, QStringLiteral("Platter"), 30.0, 3);
  QmHomeScreen* screen = openRegister({1280, 720});
  QmProductPart* drinks = part(screen, 0);
  QTest::mouseClick(drinks, Qt::LeftButton, {}, centre(drinks, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return total(screen) == "$2.50"; }, 10000)) << total(screen).toStdString();

  screen->findChild<QPushButton*>(QStringLiteral("Discount"))->click();
  QmDiscountDialog* discount = window->findChild<QmDiscountDialog*>();
  ASSERT_TRUE(discount);
  discount->select(10);
  discount->applyButton()->click();
  // 10 % of 2.50 is 0.25, which leaves $2.25.
  ASSERT_TRUE(QTest::qWaitFor([&] { return total(screen) == "$2.25"; }, 10000)) << total(screen).toStdString();

  // The line's dialog removes it.
  GetCart* list = screen->orderPart()->cartList();
  // The click goes to the viewport, because scrolling item views take their mouse input there and
  // not on the frame around it.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
  DetailProduct* edit = window->findChild<DetailProduct*>();
  ASSERT_TRUE(edit);
  edit->deleteButton()->click();
  // Both conditions are awaited together: the list has to be empty and the stored text has to be
  // "[]", the state in which the discount must end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->lineCount() == 0 && registerCartJson == "[]"; }, 10000));

  QTest::mouseClick(drinks, Qt::LeftButton, {}, centre(drinks, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->lineCount() == 1; }, 10000));
  // If the 10 % had outlived the empty cart, this would show $27.00.
  ASSERT_TRUE(QTest::qWaitFor([&] { return total(screen) == "$30.00"; }, 10000)) << total(screen).toStdString();
  EXPECT_EQ(scope->read<TotalCartBloc>()->model()->toPay(), 30.0);
  EXPECT_EQ(scope->read<TotalCartBloc>()->discountPercent(), 0.0);
}

// The search is a second way to the cart beside the tiles, and it must stop at the weight dialog
// too instead of adding the item at its plain price.
TEST_F(RegisterScreenTest, AWeighedItemFromTheSearchAsksItsWeight) {
  // Goes straight into the product table. The unit "lbs" is what sets it apart from the other
  // items and makes the dialog treat it as weighed.
  waitTask(db->into(db->productTable)
               .insert(ProductTableCompanion::insert({.id = 31,
                                                      .maincateid = 1,
                                                      .maincatename = QStringLiteral("Cat"),
                                                      .menuName = QStringLiteral("Cheddar"),
                                                      .menuPrice = 10.0,
                                                      .showItemPrice = 10.0,
                                                      .sizes = QStringLiteral("[]"),
                                                      .sortorder = 9,
                                                      .menuUnit = QStringLiteral("lbs")})));
  QmHomeScreen* screen = openRegister({1280, 720});
  QmCategoryPart* panel = screen->categoryPart();
  panel->toggleSearch();
  panel->searchField()->setText(QStringLiteral("chedd"));
  ASSERT_TRUE(panel->search());
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->search()->productBloc()->products().size() == 1; }, 10000));
  // Gives the results time to be laid out, since the click below aims at the rectangle of the
  // first cell.
  settle();
  QmProductSearch* results = panel->search();
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->cellRect(0).center().toPoint());
  DetailProduct* dialog = nullptr;
  // The assignment inside the condition is intended: it keeps the dialog that was found for the
  // checks that follow.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window->findChild<DetailProduct*>()) != nullptr; }, 10000));
  EXPECT_TRUE(dialog->isUnitProduct());
  ASSERT_TRUE(dialog->weightField());
  settle();
  EXPECT_EQ(screen->orderPart()->cartList()->lineCount(), 0);  // nothing charged before the weight
  EXPECT_FALSE(registerCartJson.contains("Cheddar"));
  dialog->reject();
}

// Sync from the settings menu: a refused profile changes nothing; a fetched one brings the
// server's card mark-up and tip prompt at once, before any payment screen opens.
TEST_F(RegisterScreenTest, SyncLoadsTheTipAndCashDiscountSettingsAgain) {
  // Both settings are static and may still hold what an earlier test left, so they start from
  // their defaults here and are put back at the end.
  CashDiscountConfigRepository::current = CashDiscountConfig{};
  TipConfigRepository::current = TipConfig{};
  QmHomeScreen* screen = openRegister({1280, 720});
  QmProductPart* drinks = part(screen, 0);
  QTest::mouseClick(drinks, Qt::LeftButton, {}, centre(drinks, 0));  // Tea 2.50
  SubTotalPart* totals = screen->orderPart()->totals();
  ASSERT_TRUE(QTest::qWaitFor([&] { return totals->rows().front().amount == "$2.50"; }, 10000));
  const ProductModel tea = drinks->products()[0];  // the sync reloads the menu: the grids go
  EXPECT_EQ(ProductViewStack::priceText(tea), "$2.50");
  QmMoreMenu* gear = nullptr;
  // The screen can hold more than one of these menus, depending on the layout. Only the visible
  // one is what a user could tap.
  for (QmMoreMenu* m : screen->findChildren<QmMoreMenu*>())
    if (m->isVisible()) gear = m;
  ASSERT_TRUE(gear);
  // The menu is built anew for each call and belongs to the caller, so the unique_ptr frees it
  // after the action has been triggered.
  const auto sync = [&] {
    std::unique_ptr<QMenu> menu(gear->buildMenu());
    for (QAction* a : menu->actions())
      if (a->text() == "Sync") a->trigger();
  };

  // The refusal carries a cash discount on purpose: a reply without success must be dropped whole,
  // including the fields it does contain.
  server.script("profile", FakeBackOffice::Reply::json({{"success", 0}, {"cash_discount", "1"}}));
  sync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("profile").size() == 1; }, 10000));
  // A request counted by the server does not mean that its reply has been handled. This pause lets
  // it arrive, as otherwise the checks below would hold too early.
  settle(50);
  EXPECT_FALSE(CashDiscountConfigRepository::current.isActive());
  EXPECT_FALSE(TipConfigRepository::current.enabled);

  server.route("profile", FakeBackOffice::Reply::json({{"success", "1"},
                                                      {"cash_discount", "1"},
                                                      {"cash_discount_percentage", "4"},
                                                      {"cash_discount_markup_prices", "1"},
                                                      {"tip_ask_in_person", "1"}}));
  // The totals are drawn again with the card price once the settings are in.
  bool repainted = false;
  // Notes a paint only if the new settings are already active at that moment, so an earlier
  // repaint does not count. Returning false lets the event go on, and the widget still draws
  // itself.
  struct PaintWatch : QObject {
    bool* seen;
    explicit PaintWatch(bool* s) : seen(s) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint && CashDiscountConfigRepository::current.isActive()) *seen = true;
      return false;
    }
  } watch(&repainted);
  totals->installEventFilter(&watch);
  sync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return CashDiscountConfigRepository::current.isActive(); }, 10000));
  EXPECT_EQ(CashDiscountConfigRepository::current.cashDiscountPercentage, 4.0);
  EXPECT_TRUE(CashDiscountConfigRepository::current.cashDiscountMarkupPrices);
  EXPECT_TRUE(TipConfigRepository::current.enabled);
  EXPECT_TRUE(QTest::qWaitFor([&] { return repainted; }, 10000));
  totals->removeEventFilter(&watch);
  // The 4 % mark-up is in the price: 2.50 x 1.04 = 2.60. The line was added before the sync, so
  // amounts already in the cart are shown at the card price as well.
  EXPECT_EQ(totals->rows().front().amount, "$2.60");
  // The same copy of the product gave $2.50 before: the text is worked out from the current
  // settings on each call and not stored with the product.
  EXPECT_EQ(ProductViewStack::priceText(tea), "$2.60");
  CashDiscountConfigRepository::current = CashDiscountConfig{};
  TipConfigRepository::current = TipConfig{};
}

// Flings over the menu: only a quick one to the left opens the floating panel, and none taps.
TEST_F(RegisterScreenTest, AFlingToTheLeftOpensTheFloatingPanel) {
  QmHomeScreen* screen = openRegister({1280, 720});
  QmCategoryPart* panel = screen->categoryPart();
  ASSERT_FALSE(panel->pinned());
  QmProductPart* drinks = part(screen, 0);
  // Speed is step divided by time: 10 px in 50 ms is 200 px/s and 40 px in 16 ms is 2500 px/s.
  // Each press also stays below the 400 ms of a long press: 6 x 50 = 300 ms for the slow drag, 6 x
  // 16 + 200 = 296 ms for the one with a pause.
  const struct {
    const char* name;
    QPoint step;     // moved per step
    int stepMs;      // time per step
    int pauseMs;     // held still before the release
    bool opens;
  } cases[] = {
      {"a slow drag to the left", {-10, 0}, 50, 0, false},    // 200 px/s
      {"a fling to the right", {40, 0}, 16, 0, false},
      {"a fling upwards", {0, -40}, 16, 0, false},
      {"a fling to the left that stops before the release", {-40, 0}, 16, 200, false},
      {"a fling to the left", {-40, 0}, 16, 0, true},         // 2500 px/s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closed before each case, so that an open panel can only come from the movement just made.
    panel->setPanelOpen(false);
    // Starts 100 px to the side opposite the movement. A run of 6 x 40 = 240 px to the left thus
    // goes from 100 px right of the tile's centre to 140 px left of it.
    QPoint at = centre(drinks, 1) + QPoint(c.step.x() < 0 ? 100 : c.step.x() > 0 ? -100 : 0, 0);
    QTest::mousePress(drinks, Qt::LeftButton, {}, at);
    for (int i = 0; i < 6; ++i) {
      clock.advance(c.stepMs);
      at += c.step;
      QTest::mouseMove(drinks, at);
    }
    // Time passes with no movement, so a fling that has come to rest no longer counts as quick
    // when the button is let go.
    clock.advance(c.pauseMs);
    QTest::mouseRelease(drinks, Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(panel->panelOpen(), c.opens);
    EXPECT_EQ(panel->sidePanel()->isVisible(), c.opens);
  }
  // Read once after the whole table: if the release of any case had been taken for a tap, a line
  // would be here.
  EXPECT_EQ(screen->orderPart()->cartList()->lineCount(), 0);
  EXPECT_TRUE(registerCartJson.isEmpty());
  // Pinned, the panel is already in view: a fling changes nothing.
  panel->setPanelOpen(false);
  panel->togglePinned();
  ASSERT_TRUE(panel->pinned());
  QPoint at = centre(drinks, 1);
  QTest::mousePress(drinks, Qt::LeftButton, {}, at);
  for (int i = 0; i < 6; ++i) {
    clock.advance(16);
    at += QPoint(-30, 0);
    QTest::mouseMove(drinks, at);
  }
  QTest::mouseRelease(drinks, Qt::LeftButton, {}, at);
  settle();
  EXPECT_TRUE(panel->pinned());
  // The flag stands for the floating panel only. It stays false while the panel is pinned,
  // although the panel is in view.
  EXPECT_FALSE(panel->panelOpen());
}

// Rows of the side panel are dragged only after a long press; a press that moves first is no drag.
TEST_F(RegisterScreenTest, CategoryRowsDragOnlyAfterALongPress) {
  QmStorage::data()->set(StorageKeys::categoryPanelPinned, QStringLiteral("1"));
  QmHomeScreen* screen = openRegister({1280, 720});
  QmCategoryPart* panel = screen->categoryPart();
  CategoryPanelList* rows = panel->panelList();
  QWidget* viewport = rows->viewport();
  // Looked up afresh for each use, since the rows change places during the test.
  const auto row = [&](int i) { return rows->visualItemRect(rows->item(i)).center(); };
  const auto names = [&] {
    QStringList out;
    for (const CategoryModel& c : scope->read<CategoryBloc>()->categories()) out << c.maincatename;
    return out;
  };
  // Three pixels above the lower edge of the list, in the empty space under the two rows.
  const QPoint below(row(1).x(), viewport->height() - 3);

  // Pressed and moved at once: no drag, whatever the time afterwards.
  QTest::mousePress(viewport, Qt::LeftButton, {}, row(0));
  clock.advance(100);
  QTest::mouseMove(viewport, row(1));
  // 500 ms have passed since the press by now, more than a long press takes. The early move has
  // ended the wait for good, so the row does not lift later on.
  clock.advance(400);
  EXPECT_FALSE(rows->draggingRow());
  QTest::mouseMove(viewport, below);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
  settle();
  EXPECT_EQ(names(), (QStringList{"Drinks", "Pizza"}));
  // The release after the failed drag is no tap either: the active category has not changed.
  EXPECT_EQ(panel->activeCategoryId(), "1");

  // Held 400 ms: the row lifts; dropped below the last row it goes to the end.
  QTest::mousePress(viewport, Qt::LeftButton, {}, row(0));
  clock.advance(399);
  EXPECT_FALSE(rows->draggingRow());
  clock.advance(1);
  ASSERT_EQ(rows->draggingRow(), 0);
  QTest::mouseMove(viewport, row(1));
  QTest::mouseMove(viewport, below);
  // Drop rows are gaps, as in onPanelMoved(): 2 is the one behind both rows, so the first row
  // lands at the end.
  EXPECT_EQ(rows->dropRow(), 2);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
  EXPECT_FALSE(rows->draggingRow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return names() == QStringList({"Pizza", "Drinks"}); }, 10000));
  // The refused upload leaves the order to the sync engine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return setting(QStringLiteral("category_sort_dirty")) == QStringLiteral("1"); }, 10000));

  // A short tap still goes to the category.
  QTest::mousePress(viewport, Qt::LeftButton, {}, row(0));
  clock.advance(100);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, row(0));
  settle();
  // After the drag row 0 is Pizza, whose id is 2. The tap follows the new order and not the one
  // the list was built with.
  EXPECT_EQ(panel->activeCategoryId(), "2");
}

TEST_F(RegisterScreenTest, SettingsMenuEntries) {
  QmHomeScreen* screen = openRegister({1280, 720});
  QmMoreMenu* gear = nullptr;
  for (QmMoreMenu* m : screen->findChildren<QmMoreMenu*>())
    if (m->isVisible()) gear = m;
  ASSERT_TRUE(gear);
  // Builds the menu again on each call, so it shows what the account signed in at that moment may
  // see, without a new screen.
  const auto labels = [&] {
    std::unique_ptr<QMenu> menu(gear->buildMenu());
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    return out;
  };
  // The owner (no staff member at the till) sees Setup.
  EXPECT_EQ(labels(), (QStringList{"Sync", "3-columns", "4-columns", "5-columns", "Open Checks", "Notification sound", "Setup",
                                   QmMoreMenu::versionLabel(QCoreApplication::applicationVersion()), "Logout"}));
  // A staff member needs the view permission for settings to see Setup; a permission for another
  // area, here orders, does not bring it.
  signIn(R"({"userid":"42","loginUser":{"username":"Ann","permissions":{"orders":{"view":true}}}})");
  EXPECT_FALSE(labels().contains("Setup"));
  signIn(R"({"userid":"42","loginUser":{"username":"Ann","permissions":{"settings":{"view":true}}}})");
  EXPECT_TRUE(labels().contains("Setup"));

  // Choosing a column count redraws the grids and stores it.
  std::unique_ptr<QMenu> menu(gear->buildMenu());
  menu->findChild<QAction*>(QStringLiteral("columns3"))->trigger();
  EXPECT_EQ(ProductGridPrefs::columns(), 3);
  EXPECT_EQ(QmStorage::data()->get(StorageKeys::productGridColumns), QStringLiteral("3"));
  settle();
  EXPECT_EQ(part(screen, 0)->tileRect(2).top(), 0);  // three to a row
  // The column count is static and would carry over into later tests, so it does not stay at 3.
  ProductGridPrefs::set(5);

  // The build number from the plus sign on is left out, and an empty version gets a word in place
  // of a number.
  EXPECT_EQ(QmMoreMenu::versionLabel(QStringLiteral("1.1.16+143")), "Version: 1.1.16");
  EXPECT_EQ(QmMoreMenu::versionLabel(QString()), "Version: latest");
  // The port is what varies. Without one, or with one that is not a number, it becomes 5000; a
  // given 7000 is kept, and anything behind a second colon is dropped.
  const struct {
    const char* gateway;
    const char* address;
  } gateways[] = {{"10.0.0.5", "ws://10.0.0.5:5000"},
                  {"10.0.0.5:7000", "ws://10.0.0.5:7000"},
                  {"10.0.0.5:abc", "ws://10.0.0.5:5000"},
                  {"10.0.0.5:7000:9", "ws://10.0.0.5:7000"}};
  for (const auto& g : gateways) EXPECT_EQ(QmMoreMenu::gatewayAddress(QString::fromLatin1(g.gateway)), g.address);
}

}  // namespace

namespace {
// Deletes the widgets while their database loads are still under way. The results then arrive with
// no widget left to take them, and must neither touch the deleted object nor block later loads.
TEST_F(RegisterScreenTest, AGridOrSearchThatGoesWhileItLoadsEndsQuietly) {
  smallMenu();
  for (int i = 0; i < 3; ++i) {
    auto* grid = new QmProductPart(QStringLiteral("1"), nullptr, db.get());
    grid->activate();
    // Deleted straight after activate(), with no events run in between, so the load cannot have
    // been delivered yet.
    delete grid;
    auto* search = new QmProductSearch(QStringLiteral("te"), nullptr, db.get());
    delete search;
  }
  // First the database finishes the abandoned queries, then the event loop hands out their
  // results. Only after both steps would a late callback into a deleted widget have shown itself.
  drain(db->connection());
  settle();
  // The loads finished on their own; a later grid still loads.
  QmProductPart grid(QStringLiteral("1"), nullptr, db.get());
  grid.activate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.isLoading(); }, 10000));
  // All three drinks are there, so the abandoned loads left the shared database connection usable.
  EXPECT_EQ(grid.products().size(), 3);
}
}  // namespace
