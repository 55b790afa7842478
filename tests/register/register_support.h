/*
 * Builds the surroundings that register screens need in a test and takes them apart again. The
 * base fixture points the process-wide singletons and hooks (clock, storage, log directory,
 * messenger, app scope) at objects it owns, opens a database file in a temporary directory and
 * stores a signed-in account. Tests then fill that database through the add helpers and put a
 * screen into a window with show(). The derived fixture runs the same setup, then empties the
 * program's database and registers holders that read from it. Because the singletons outlive each
 * fixture, whatever setup installs has to be cleared or replaced at teardown, with users going
 * before the things they use.
 */
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/method_channel.h"
#include "enviroment/enviroment.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/category/bloc/category_bloc.h"
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/register_dialogs.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/screen/product_view_stack.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "qm_method_codec.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "services/store_hooks.h"
#include "services/storage.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"
#include "tables/app_database.h"
#include "tables/db_test_support.h"
#include "utils/responsive.h"

namespace register_test {
using Json = nlohmann::ordered_json;

// Runs several passes because handling one event can post others, which a later pass picks up. It
// does not wait for time to go by, so a timer that is not yet due stays pending.
inline void settle(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

// A database with a small menu, the stores with a signed-in account (tax 8.875), the cart and
// menu holders of the root in an app scope of the test's own, the fake clock, and a back office
// that refuses every call (so an upload fails and is left to the sync engine).
class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and skips the test body, but GoogleTest still calls
    // TearDown, which is why window and scope start as null and db is tested before it is drained.
    ASSERT_TRUE(dir.isValid());
    qputenv("QM_STATUS_ORIGIN", QByteArray("http://127.0.0.1:9"));
    // Pending log writes finish first, so that none of them runs across the reset and the change
    // of directory below.
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previousLogDir = AppLogFile::directory;
    // The lambda captures the fixture, so it must be replaced before the fixture is gone; TearDown
    // puts the saved function back.
    AppLogFile::directory = [this] { return dir.path(); };
    Clock::setInstance(&clock);
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    // Has to follow the clearing of the session store above, which would otherwise wipe the
    // account again.
    signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax"})");
    ProductGridPrefs::instance().reloadForTest();
    registerCartJson.clear();
    holdCartJson.clear();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    SaleTypeCubit::current = SaleTypeState{};
    AddToCartRepository::resetLastAdd();
    ProductBloc::forgetLastFetched();
    RegisterDialogs::reset();
    BinaryMessenger::setInstance(&messenger);
    // Answers whatever is called on this channel with a success that carries no value, without
    // looking at the message.
    messenger.setPlatformHandler(QStringLiteral("quillmart/secure_storage"),
                                 [](const QByteArray&, BinaryMessenger::Reply respond) { respond(qm::codec::encodeSuccess()); });
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("register.sqlite"))));
    // SERVER_URL leads to the fake back office and other keys come from the data store. The hook
    // is in place before the environment is loaded below, so a lookup made through it during
    // loading already gets this test's server.
    StoreHooks::readSync() = [this](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return server.baseUrl();
      return QmStorage::data()->get(key);
    };
    StoreHooks::save() = [](const QString& value, const QString& key) { QmStorage::data()->set(key, value); };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
    scope = new AppScope;
    AppScope::setInstance(scope);
    using C = AppScope::Creation;
    scope->provide<UserBloc>(C::Lazy, [] { return new UserBloc; });
    scope->provide<CartExistsBloc>(C::Lazy, [] { return new CartExistsBloc; });
    scope->provide<GetCartBloc>(C::Lazy, [] { return new GetCartBloc; });
    scope->provide<TotalCartBloc>(C::Lazy, [] { return new TotalCartBloc; });
    // The factory captures a plain pointer and does not own the database. TearDown therefore
    // deletes the scope, and the holders with it, before it resets db.
    AppDatabase* database = db.get();
    scope->provide<CategoryBloc>(C::Lazy, [database] {
      return new CategoryBloc(std::make_unique<CategoryRepositoryDatabaseCache>(database));
    });
  }
  void TearDown() override {
    // Teardown goes from users to used: the window with its screen, the events they left behind,
    // the scope with its holders, and then the database. Closing the database earlier would leave
    // screens or holders with a dangling pointer. Deleting a null window does nothing, so a test
    // need not show one.
    delete window;
    settle();
    // Unregistered before it is deleted, so that code running during the deletion cannot look up a
    // half-destroyed scope.
    AppScope::setInstance(nullptr);
    delete scope;
    TilePhotos::instance().clear();
    RegisterDialogs::reset();
    // Lets work still queued on the connection finish before the database object goes away.
    if (db) drain(db->connection());
    db.reset();
    ProductBloc::forgetLastFetched();
    // The hook set in SetUp captured this fixture. The replacement captures nothing and finds no
    // value for whichever key is asked, so a late call cannot reach a destroyed object.
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    StoreHooks::save() = [](const QString&, const QString&) {};
    Enviroment::reset();
    BinaryMessenger::setInstance(nullptr);
    QmStorage::resetForTesting();
    Clock::setInstance(nullptr);
    // Log writes still under way need the temporary directory, so they end before the directory
    // function is switched back.
    AppLogFile::waitForIdle();
    AppLogFile::directory = previousLogDir;
    AppLogFile::resetForTesting();
    registerCartJson.clear();
    holdCartJson.clear();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    SaleTypeCubit::current = SaleTypeState{};
    qunsetenv("QM_STATUS_ORIGIN");
  }
  static void signIn(const char* account) { QmStorage::session()->set(StorageKeys::identifier, QString::fromUtf8(account)); }

  void addCategory(qint64 id, const QString& name, qint64 sort) {
    waitTask(db->into(db->categoryTable)
                 .insert(CategoryTableCompanion::insert({.maincateId = id, .maincatename = name, .sortorder = sort})));
  }
  // A product row; `sizes` and `addons` as the cache stores them.
  void addProduct(qint64 id, qint64 category, const QString& name, double price, qint64 sort,
                  const QString& sizes = QStringLiteral("[]"), std::optional<QString> code = std::nullopt) {
    // The one price fills both menuPrice and showItemPrice, while the tax rate and the category
    // name are fixed for each row. Rows are tied to their category by the id, so the name "Cat"
    // need not match the category's own. The sizes are JSON text, where "[]" means a product
    // without sizes.
    waitTask(db->into(db->productTable)
                 .insert(ProductTableCompanion::insert({.id = id,
                                                        .maincateid = category,
                                                        .maincatename = QStringLiteral("Cat"),
                                                        .menuName = name,
                                                        .tax = 8.875,
                                                        .menuPrice = price,
                                                        .showItemPrice = price,
                                                        .taxable = true,
                                                        .sizes = sizes,
                                                        .sortorder = sort,
                                                        .menuCode = code})));
  }
  // Two categories: Drinks (Tea 2.50, Coffee 3.00, Juice 4.00) and Pizza (one with sizes).
  void smallMenu() {
    addCategory(1, QStringLiteral("Drinks"), 0);
    addCategory(2, QStringLiteral("Pizza"), 1);
    addProduct(11, 1, QStringLiteral("Tea"), 2.5, 0);
    addProduct(12, 1, QStringLiteral("Coffee"), 3.0, 1);
    addProduct(13, 1, QStringLiteral("Juice"), 4.0, 2);
    addProduct(21, 2, QStringLiteral("Margherita"), 9.0, 0,
               QStringLiteral(R"([{"menu_slice_id":"5","menu_slice_name":"Large","menu_slice_price":"12.00"}])"));
  }
  // A top-level window of the given size holding `screen`.
  template <class Screen>
  Screen* show(Screen* screen, QSize size) {
    // The screen becomes a child of the window, so the window owns it and TearDown deletes both by
    // deleting the window. The window has no layout, hence the explicit geometry, which starts at
    // the top left corner and fills it. Settling afterwards lets the show and resize events arrive
    // before the test looks at the screen.
    window = new QWidget;
    window->resize(size);
    screen->setParent(window);
    screen->setGeometry(QRect(QPoint(), size));
    window->show();
    settle();
    return screen;
  }
  // Reads the stored row directly, so a test sees what was written and not what a holder has in
  // memory. No row of that name gives nullopt, which differs from a row with an empty value.
  std::optional<QString> setting(const QString& name) {
    auto rows = waitTask(db->select(db->settingTable).where(db->settingTable.name.equals(name)).get());
    if (rows.empty()) return std::nullopt;
    return rows.front().value;
  }

  // Declared first and so destroyed last: the directory still exists when the database in it is
  // closed.
  QTemporaryDir dir;
  FakeClock clock;
  FakeBackOffice server;
  InProcessMessenger messenger;
  std::unique_ptr<AppDatabase> db;
  // Owned by the fixture through a plain pointer; AppScope is given the same pointer as its
  // instance but TearDown does the deleting.
  AppScope* scope = nullptr;
  QWidget* window = nullptr;
  std::function<QString()> previousLogDir;
};

// The register's screens over the program's own database: its checks, orders, settings and menu
// emptied, and the root's menu, order-type and printing holders and payment screen provided.
class ProgramDatabaseTest : public RegisterTest {
 protected:
  // The base setup comes first because it creates the scope that the holders below are registered
  // in.
  void SetUp() override {
    RegisterTest::SetUp();
    AppDatabase& d = tdb();
    waitTask(d.deleteFrom(d.diningTableTable).go());
    waitTask(d.deleteFrom(d.phoneOrderTable).go());
    waitTask(d.deleteFrom(d.orderTable).go());
    waitTask(d.deleteFrom(d.settingTable).go());
    waitTask(d.deleteFrom(d.categoryTable).go());
    waitTask(d.deleteFrom(d.productTable).go());
    // the database outlives each test in its process: nothing a test made may reach the next
    waitTask(d.deleteFrom(d.holdedCartTable).go());
    waitTask(d.deleteFrom(d.rememberedCallerTable).go());
    waitTask(d.deleteFrom(d.reservationTable).go());
    waitTask(d.deleteFrom(d.restaurantTable).go());
    waitTask(d.deleteFrom(d.timePunchTable).go());
    waitTask(d.deleteFrom(d.staffShiftTable).go());
    // the register reads its menu from the same database as its checks and orders
    using C = AppScope::Creation;
    scope->provide<CategoryBloc>(C::Lazy, [] {
      return new CategoryBloc(std::make_unique<CategoryRepositoryDatabaseCache>(&DbHelper::instance().database()));
    });
    scope->provide<SaleTypeCubit>(C::Lazy, [] { return new SaleTypeCubit; });
    // A plain pointer to the base's messenger, which is a member and so outlives the holder that
    // the scope deletes in TearDown.
    BinaryMessenger* platform = &messenger;
    scope->provide<FindPrinterBloc>(C::Lazy, [platform] { return new FindPrinterBloc(DbHelper::instance().database(), platform); });
    PopUpPayment::install();
  }
  // Dialogs that a test left open are top-level windows, not part of the fixture's window, so they
  // are deleted here while the scope and the messenger still exist.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    RegisterTest::TearDown();
  }

  // Rows meant for these screens belong in this database. The inherited addCategory, addProduct
  // and setting work on db, the base fixture's own file.
  static AppDatabase& tdb() { return DbHelper::instance().database(); }
};
}  // namespace register_test
