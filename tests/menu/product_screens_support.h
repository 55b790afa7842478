/*
 * Runs the product management screen inside a test process: real blocs, local database and sync
 * code talk to an in-process back office under a fake clock. SetUp seeds a small menu on the fake
 * server and lets the category bloc copy it into the database, so a test starts from a filled
 * cache. A test then calls open() once and drives the widgets through the tap, swipe, type and
 * choose helpers. It checks the outcome on three sides: the snack bar and list, the database rows
 * and outbox, and the requests the fake server received. TearDown takes things apart in dependency
 * order, because the database, sync engine and hooks are shared by the whole process.
 */
#pragma once
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/method_channel.h"
#include "qm_method_codec.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "enviroment/enviroment.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/category/bloc/category_bloc.h"
#include "features/photo_Library/service/photo_cache.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/bloc/product_list_bloc.h"
#include "features/product/screen/add_new_product_page.h"
#include "features/product/screen/header_add_new_product.h"
#include "features/product/screen/price_range_widget.h"
#include "features/product/screen/product_image_panel.h"
#include "features/product/screen/product_list_screen.h"
#include "main/routes.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/menu_editor_routes.h"
#include "support/fake_back_office/menu_routes.h"
#include "support/wait_task.h"
#include "tables/category_table.h"
#include "tables/db_test_support.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"
#include "menu_test_support.h"

namespace product_screens {

// One pass may post further events, so several passes let short chains of queued calls finish. It
// waits for no timer or network reply; use QTest::qWaitFor for those.
inline void settleEvents(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// Every key of the menu save body, in the server's order, for a save without a picture change.
inline const std::vector<std::string>& bodyKeys() {
  // The order counts, because tests compare this vector as a whole with bodyKeysOf(). A save with
  // a new picture has one more key, menu_photo, just before menu_spl_instruction.
  static const std::vector<std::string> keys = {
      "EditId",        "menu_category",   "menu_name",   "menu_type",     "menu_popular_dish", "menu_nut",
      "menu_hot",      "menu_gluten",     "menu_description", "menu_spl_instruction", "menu_addons", "mainaddons",
      "is_time_specific", "avl_time_start", "avl_time_end", "menu_tax_able", "sizeoption_grp",  "sizeoption",
      "menu_price",    "sizename",        "sizevalue",   "addons_name",   "mainaddoncnt",      "menu_size",
      "menu_code",     "is_available_online", "is_available_kiosk", "menu_unit"};
  return keys;
}

// Keys come out in the object's own iteration order, so a comparison with bodyKeys() checks the
// order as well as the names.
inline std::vector<std::string> bodyKeysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

}  // namespace product_screens

using product_screens::bodyKeys;
using product_screens::bodyKeysOf;
using product_screens::settleEvents;

// The product management screen opened through the route table over the program's database,
// the back-office fake serving a menu, the add-on templates and the menu save, the signed-in
// account and the fake clock.
class ProductScreensTest : public ::testing::Test {
 protected:
  // The clock, messenger, storage and server address are set before the scope exists, since the
  // blocs and the first menu fetch run on top of them.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Clock::setInstance(&clock);
    BinaryMessenger::setInstance(&messenger);
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"1001","username":"Green Fork","token":"demo-token","tax":8.875})"));
    goOnline();
    // Cached pictures go into this test's temporary directory. The callback captures the fixture,
    // so TearDown has to replace it before the fixture is gone.
    PhotoCache::instance().setRootForTesting([this] { return dir.path(); });
    ProductBloc::forgetLastFetched();
    db = &DbHelper::instance().database();
    // The database belongs to DbHelper and outlasts a single test, so rows left by an earlier one
    // are removed here. The count of 4 awaited below depends on it.
    waitTask(db->deleteFrom(db->productSyncTable).go());
    waitTask(db->deleteFrom(db->productTable).go());
    waitTask(db->deleteFrom(db->categoryTable).go());

    // The routes and the fixture share this object: a product saved through the server can be read
    // back from menu->items.
    menu = std::make_shared<FakeMenu>();
    const auto category = [this](const char* id, const char* name) {
      menu->categories.push_back({{"maincateid", id}, {"maincatename", name}, {"parent_id", nullptr}, {"sortorder", "0"}});
      // Gives the category an empty list, which item() then appends to; the category must
      // therefore be added before its products.
      menu->items.insert(QString::fromLatin1(id), Json::array());
    };
    category("3", "Pizza");
    category("4", "Drinks");
    category("5", "Burgers");
    const auto item = [this](const char* id, const char* category, const char* name, const char* price) {
      menu->items[QString::fromLatin1(category)].push_back({{"id", id},
                                                            {"maincateid", category},
                                                            {"maincatename", "Cat"},
                                                            {"menu_name", name},
                                                            {"menu_price", price},
                                                            {"menu_photo", ""},
                                                            {"menu_photo_thumb", ""},
                                                            {"sortorder", "0"}});
    };
    item("31", "3", "Margherita", "9.00");
    item("32", "3", "Pepperoni", "11.00");
    item("41", "4", "Iced Tea", "3.25");
    item("51", "5", "Cheeseburger", "10.50");
    installMenuRoutes(server, menu);
    // With 500 passed here, the first product created on the server comes back with id 501, which
    // the tests look up by number.
    installProductSaveRoute(server, menu, 500);
    templates = installAddonTemplateRoutes(server);
    templates->templates.push_back({{"id", 7},
                                    {"name", "Pizza extras"},
                                    {"addons", Json::array({{{"name", "Toppings"},
                                                             {"count", 2},
                                                             {"subs", Json::array({{{"name", "Olives"}, {"price", 1.5}},
                                                                                   {{"name", "Basil"}, {"price", 0.5}}})}}})}});

    scope = new AppScope;
    AppScope::setInstance(scope);
    using C = AppScope::Creation;
    // Lazy creation means a bloc is built when something first reads it, so these four lines start
    // no work themselves.
    scope->provide<UserBloc>(C::Lazy, [] { return new UserBloc; });
    scope->provide<AccountBloc>(C::Lazy, [] { return new AccountBloc; });
    scope->provide<CategoryBloc>(C::Lazy, [] { return new CategoryBloc; });
    scope->provide<ProductListBloc>(C::Lazy, [] { return new ProductListBloc; });
    // the menu cache filled from the server, as the register does on its first refresh
    CategoryBloc* categories = scope->read<CategoryBloc>();
    categories->add(FetchCategoryStarted{QStringLiteral("0"), QStringLiteral("0"), false});
    ASSERT_TRUE(QTest::qWaitFor([categories] { return std::holds_alternative<FetchedCategory>(categories->state()); }, 10000));
    // The state alone does not prove that the products are stored, so the rows are awaited too:
    // two pizzas, one drink and one burger make 4.
    ASSERT_TRUE(QTest::qWaitFor([this] { return waitTask(products::count(*db)) == 4; }, 10000));
  }

  // The screens go first because they use the blocs in the scope, then running sends and handlers
  // finish, and only then is the scope deleted. Deleting the scope earlier would pull blocs from
  // under work still in progress.
  void TearDown() override {
    delete nav;
    settleEvents();
    EXPECT_TRUE(QTest::qWaitFor([] { return !SyncEngine::instance().productOutbox().isRunning() && SyncEngine::runsUnderWay() == 0; }, 10000));
    // the app-wide holders live for the whole run in the program: let their work end first
    CategoryBloc* categories = scope->read<CategoryBloc>();
    EXPECT_TRUE(QTest::qWaitFor([categories] { return categories->runningHandlers() == 0; }, 10000));
    // Cleared before the delete so that nothing can look up a scope that is being destroyed.
    AppScope::setInstance(nullptr);
    delete scope;
    settleEvents();
    drain(db->connection());
    PhotoCache::instance().setRootForTesting({});
    ProductBloc::forgetLastFetched();
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    QmStorage::resetForTesting();
    BinaryMessenger::setInstance(nullptr);
    Clock::setInstance(nullptr);
  }

  // Replaces the stored SERVER_URL and loads the environment again, since the address is read at
  // load time. Other keys read as absent.
  void pointAt(const QString& base) {
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }
  void goOffline() {
    QString gone;
    {
      // The inner block destroys this server at its closing brace, leaving an address where
      // nothing listens. The fixture's own server keeps running with its menu and request log, so
      // goOnline() can return to it.
      FakeBackOffice closed;
      gone = closed.baseUrl();
    }
    pointAt(gone);
  }
  void goOnline() { pointAt(server.baseUrl()); }

  // The route "/product_list" in a navigator of the given size, its list loaded.
  ProductListScreen* open(QSize size = {1280, 720}) {
    nav = new Navigator(&generateRoute);
    nav->resize(size);
    nav->pushNamed(QStringLiteral("/product_list"));
    nav->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav));
    auto* screen = qobject_cast<ProductListScreen*>(nav->currentScreen());
    EXPECT_NE(screen, nullptr);
    if (!screen) return nullptr;
    // Product 51 is in the last category seeded, so its row is a sign that the list is filled. A
    // timeout is reported as a failure but still returns the screen.
    EXPECT_TRUE(QTest::qWaitFor([screen] { return screen->sidebar() && list(screen)->rowOfProduct(51) >= 0; }, 10000));
    return screen;
  }
  static CategoryProductList* list(ProductListScreen* screen) { return screen->sidebar()->list(); }

  // Taps the row of a product in the list.
  static void tapProduct(ProductListScreen* screen, qint64 id) {
    // A failed ASSERT in this helper leaves only the helper; the calling test goes on.
    CategoryProductList* l = list(screen);
    const int row = l->rowOfProduct(id);
    ASSERT_GE(row, 0);
    const QRect r = l->view()->visualRect(l->model()->index(row));
    QTest::mouseClick(l->view()->viewport(), Qt::LeftButton, {}, r.center());
  }
  // Swipes a product's row to the left across most of the list.
  static void swipeProduct(ProductListScreen* screen, qint64 id) {
    CategoryProductList* l = list(screen);
    const int row = l->rowOfProduct(id);
    ASSERT_GE(row, 0);
    QWidget* vp = l->view()->viewport();
    const QRect r = l->view()->visualRect(l->model()->index(row));
    const QPoint start(r.right() - 5, r.center().y());
    QTest::mousePress(vp, Qt::LeftButton, {}, start);
    // Moves in steps of 20 pixels so that the view sees a drag and not one jump. For a row 400
    // wide the moves run from 20 to 300, and the release comes at 300.
    for (int dx = 20; dx <= r.width() * 3 / 4; dx += 20) {
      // Built by hand to state that the left button is held during the move while no button caused
      // the event, as in a real drag.
      QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(dx, 0)), vp->mapToGlobal(QPointF(start - QPoint(dx, 0))),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(vp, &move);
    }
    QTest::mouseRelease(vp, Qt::LeftButton, {}, start - QPoint(r.width() * 3 / 4, 0));
  }
  // The dialog of that name once it shows (pictures take a while to decode).
  QDialog* shownDialog(const char* name, int timeoutMs = 20000) {
    QDialog* found = nullptr;
    // The result is ignored because a null return already tells the caller that the time ran out.
    QTest::qWaitFor([&] {
      for (QDialog* d : nav->window()->findChildren<QDialog*>(QString::fromLatin1(name)))
        if (d->isVisible()) found = d;
      return found != nullptr;
    }, timeoutMs);
    return found;
  }
  // Answers the open question dialog with its confirm (or cancel) button.
  bool answer(const char* dialogName, bool confirm) {
    QDialog* dialog = nullptr;
    // Returns false when no such dialog shows within 5 seconds or it lacks the wanted button, so
    // callers assert on the result.
    if (!QTest::qWaitFor([&] {
          for (QDialog* d : nav->findChildren<QDialog*>(QString::fromLatin1(dialogName)))
            if (d->isVisible()) dialog = d;
          return dialog != nullptr;
        }, 5000))
      return false;
    auto* button = dialog->findChild<QPushButton*>(confirm ? QStringLiteral("confirm") : QStringLiteral("cancel"));
    if (!button) return false;
    button->click();
    return true;
  }
  QString snack() const {
    // A hidden bar reads as an empty string, so comparing with a text also proves that the bar is
    // visible.
    SnackBar* bar = SnackBar::of(nav);
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  static void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    // Clears the field even when the new text is empty. Real key events let the field's own
    // formatting run: typing 1250 into a price gives 12.50.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  static void choose(QComboBox* combo, const QString& text) {
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user, so
    // it is emitted here for code that listens to it.
    Q_EMIT combo->activated(i);
  }
  // Holds only what reached the fixture's server; attempts made after goOffline() are absent.
  QList<FakeBackOffice::Request> saves() const { return server.requestsTo(QStringLiteral("menu_add_update")); }
  std::vector<ProductSyncTableData> outbox() { return waitTask(db->select(db->productSyncTable).get()); }
  std::optional<ProductTableData> row(qint64 id) { return waitTask(products::byId(*db, id)); }
  // Lets a send the screens started end, then runs the menu-edit outbox once more.
  void flushOutbox() {
    ASSERT_TRUE(QTest::qWaitFor([] { return !SyncEngine::instance().productOutbox().isRunning() && SyncEngine::runsUnderWay() == 0; }, 10000));
    // An entry whose send just failed is not retried until the delay has passed, so the fake clock
    // is moved beyond it before the flush.
    clock.advance(ProductOutbox::kRetryDelayMs + 1000);
    waitTask(SyncEngine::instance().productOutbox().flush());
    settleEvents();
  }

  QTemporaryDir dir;
  // Time moves only when a test advances it, which is how SAVE becomes enabled again and silent
  // requests time out.
  FakeClock clock;
  InProcessMessenger messenger;
  FakeBackOffice server;
  std::shared_ptr<FakeMenu> menu;
  std::shared_ptr<FakeAddonTemplates> templates;
  // Borrowed from DbHelper and not deleted here, whereas scope and nav below are owned and deleted
  // in TearDown.
  AppDatabase* db = nullptr;
  AppScope* scope = nullptr;
  Navigator* nav = nullptr;
};

