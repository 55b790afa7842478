/*
 * Builds the register and payment windows for pictures, each in a state picked by an enum value. A
 * fixture made once supplies a temporary home, a menu database, the application scope and a cart
 * of five lines. The two host widgets prepare shared state in their constructors, create the real
 * screen on their first show, run the event loop until its data has arrived, and then press, type
 * or open what the shot needs. Session, cart, clock, server address and sale book are shared by
 * the whole process, so the destructors put parts of them back for the shots that follow.
 */
#include <QMessageBox>
#include "register_screens.h"

#include <QApplication>
#include <QCoroTask>
#include <QMouseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QToolButton>

#include "core/app_scope.h"
#include "core/clock.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/category/bloc/category_bloc.h"
#include "features/category/screen/qm_category_part.h"
#include "features/category/screen/qm_more_menu.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"
#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/dailog_subcategory/screen/menu_selection_widgets.h"
#include "features/holded_cart/bloc/holded_cart_bloc.h"
#include "features/holded_cart/screen/pop_up_holded_carts.h"
#include "features/home/screen/qm_custom_item.h"
#include "features/home/screen/qm_discount_dialog.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/qm_homepage.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/find_printer/screen/receipt_preview_dialog.h"
#include "features/tips/screen/tip_selector.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/screen/phone_picker_sheet.h"
#include "features/sale_type/screen/table_picker_sheet.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/split_store.h"
#include "features/tables/screen/split_bill_dialog.h"
#include "services/db_helper.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/screen/product_view_stack.h"
#include "features/product/screen/qm_product_part.h"
#include "features/product/screen/qm_product_search.h"
#include "features/staff/screen/lock_password_widget.h"
#include "enviroment/enviroment.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "services/money.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/valor_terminal.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "tables/app_database.h"

namespace {
// An empty code is stored as no code at all. With sizes set, the dish gets a Medium at its price
// and a Large at 4 more. The colour has no alpha part, which QColor ignores when built from a
// QRgb.
struct Dish {
  const char* name;
  double price;
  const char* code;
  bool sizes;
  QRgb colour;
};
struct Section {
  qint64 id;
  const char* name;
  std::vector<Dish> dishes;
};

// The position of a dish matters: it gives the product id and the photo number, and the cart lines
// and the pizza dialog further down refer to both.
const std::vector<Section>& menu() {
  static const std::vector<Section> m = {
      {1, "Burgers",
       {{"Classic Cheeseburger", 11.5, "B1", false, 0xC0703A}, {"Bacon Smash Burger", 13.25, "B2", false, 0xA0522D},
        {"Mushroom Swiss", 12.75, "", false, 0x8D6E63}, {"Crispy Chicken Burger", 12.0, "B4", false, 0xD4A24C},
        {"Veggie Black Bean", 11.0, "", false, 0x6D8B3A}, {"Double Trouble", 15.5, "B6", false, 0x7B3F20},
        {"Kids Slider", 6.5, "", false, 0xE0A060}}},
      {2, "Pizza",
       {{"Margherita", 10.0, "P1", true, 0xD84315}, {"Pepperoni", 12.0, "P2", true, 0xBF360C},
        {"Four Cheese", 12.5, "", true, 0xF2C14E}, {"BBQ Chicken", 13.5, "P4", true, 0x8E4B2B},
        {"Garden Veggie", 11.5, "", true, 0x689F38}}},
      {3, "Salads",
       {{"Caesar Salad", 9.0, "S1", false, 0x9CCC65}, {"Greek Salad", 9.5, "", false, 0x7CB342},
        {"Cobb Salad", 11.0, "S3", false, 0xAED581}, {"Quinoa Bowl", 10.5, "", false, 0x8BC34A}}},
      {4, "Drinks",
       {{"Lemonade", 3.5, "", false, 0xFFEB3B}, {"Iced Tea", 3.0, "D2", false, 0xA1887F}, {"Cola", 2.5, "", false, 0x5D4037},
        {"Sparkling Water", 2.75, "", false, 0x81D4FA}, {"Fresh Orange Juice", 4.5, "D5", false, 0xFFA726},
        {"Espresso", 2.25, "", false, 0x4E342E}}},
      {5, "Desserts",
       {{"Chocolate Lava Cake", 7.5, "", false, 0x3E2723}, {"New York Cheesecake", 7.0, "T2", false, 0xFFF3E0},
        {"Tiramisu", 7.25, "", false, 0xBCAAA4}, {"Vanilla Gelato", 5.0, "", false, 0xFFF8E1}}},
  };
  return m;
}

// A picture for a dish: a table top with a plate and the food's colour on it.
QString photo(const QString& folder, int n, QRgb colour) {
  const QString path = folder + QStringLiteral("/dish%1.jpg").arg(n);
  // The number alone identifies a picture, so a second call with the same number returns the first
  // file whatever colour it passes.
  if (QFile::exists(path)) return path;
  QImage img(480, 360, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient wood(0, 0, 480, 360);
  wood.setColorAt(0, QColor(0x6D, 0x4C, 0x41));
  wood.setColorAt(1, QColor(0x4E, 0x34, 0x2E));
  p.fillRect(img.rect(), wood);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFA, 0xFA, 0xFA));
  p.drawEllipse(QPointF(240, 185), 170, 150);
  QRadialGradient food(QPointF(225, 170), 120);
  food.setColorAt(0, QColor(colour).lighter(135));
  food.setColorAt(1, QColor(colour).darker(115));
  p.setBrush(food);
  // The number varies the food's width and the garnish's place a little. Dish 8 gets 110 + 2 * 6 =
  // 122 for the half width and 205 + 3 * 12 = 241 for the garnish.
  p.drawEllipse(QPointF(240, 185), 110 + n % 3 * 6, 92);
  p.setBrush(QColor(0x7C, 0xB3, 0x42));
  p.drawEllipse(QPointF(205 + n % 5 * 12, 150), 18, 12);
  // Painting has to end before the image is saved.
  p.end();
  img.save(path, "JPEG", 85);
  return path;
}

// The signed-in account of the register shots; with `passcode` the till has one, so the lock shows.
QString fixtureSession(bool passcode = false) {
  // The placeholder takes a whole member with its trailing comma, or nothing, so the text is valid
  // JSON in both cases.
  return QStringLiteral(R"({"userid":"42","username":"Green Fork Bistro","useraddress":"18 Harbour Street",)"
                        R"("usercity":"Portland","userstate":"ME","userzip":"04101","userphone":"207-555-0142",)"
                        R"("tax":8.875,"tax_label":"Sales Tax",%1"loginUser":{"username":"Ann"}})")
      .arg(passcode ? QStringLiteral(R"("passcode":"123456",)") : QString());
}

// Lives behind a static pointer in fixture() and is never deleted, so raw pointers to the database
// and the scope stay valid until the process ends.
struct Fixture {
  QTemporaryDir home;
  std::unique_ptr<AppDatabase> db;
  AppScope* scope = nullptr;
};

Fixture& fixture() {
  // Built on the first call; later calls return the same object with whatever the shots have
  // changed since. Both hosts call it first in their constructors, because they go on to use the
  // storage and the scope.
  static Fixture* f = [] {
    auto* fx = new Fixture;
    for (const char* sub : {".local/share", ".config", ".cache", "Documents"}) QDir(fx->home.path()).mkpath(QString::fromLatin1(sub));
    // On Linux, Qt takes its standard folders from HOME and the XDG variables. They are set before
    // the storage is opened, so that what is opened afterwards lands in the temporary home and not
    // in the user's own files.
    qputenv("HOME", fx->home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (fx->home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (fx->home.path() + "/.config").toUtf8());
    qputenv("XDG_CACHE_HOME", (fx->home.path() + "/.cache").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (fx->home.path() + "/Documents").toUtf8());
    // The status dot asks nobody while the pictures are taken.
    qputenv("QM_STATUS_ORIGIN", QByteArray("http://127.0.0.1:9"));
    QCoro::waitFor(QmStorage::init());
    QmStorage::session()->set(StorageKeys::identifier, fixtureSession());
    fx->db = std::make_unique<AppDatabase>(AppDatabase::openConnection(fx->home.filePath(QStringLiteral("menu.sqlite"))));
    AppDatabase& db = *fx->db;
    const QString photos = fx->home.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    // Counts the dishes across all sections for the photo names, while sort below starts again in
    // each section.
    int n = 0;
    for (const Section& s : menu()) {
      QCoro::waitFor(db.into(db.categoryTable)
                         .insert(CategoryTableCompanion::insert(
                             {.maincateId = s.id, .maincatename = QString::fromLatin1(s.name), .sortorder = s.id})));
      int sort = 0;
      for (const Dish& d : s.dishes) {
        ++n;
        // Margherita at 10.00 becomes Medium 10.00 and Large 14.00. A dish without sizes stores an
        // empty JSON list.
        const QString sizes =
            d.sizes ? QStringLiteral(R"([{"menu_slice_id":"1","menu_slice_name":"Medium","menu_slice_price":"%1"},)"
                                     R"({"menu_slice_id":"2","menu_slice_name":"Large","menu_slice_price":"%2"}])")
                          .arg(d.price, 0, 'f', 2)
                          .arg(d.price + 4, 0, 'f', 2)
                    : QStringLiteral("[]");
        const QString code = QString::fromLatin1(d.code);
        // The id is the section times 100 plus the position: Fresh Orange Juice, fifth in section
        // 4, is 404. The cart lines added further down use these ids, so moving a dish in the menu
        // means changing them as well.
        QCoro::waitFor(db.into(db.productTable)
                           .insert(ProductTableCompanion::insert(
                               {.id = s.id * 100 + sort,
                                .maincateid = s.id,
                                .maincatename = QString::fromLatin1(s.name),
                                .menuName = QString::fromLatin1(d.name),
                                .munePhoto = photo(photos, n, d.colour),
                                .menuPrice = d.price,
                                .showItemPrice = d.price,
                                .sizes = sizes,
                                .sortorder = sort,
                                .menuCode = code.isEmpty() ? std::nullopt : std::optional<QString>(code)})));
        ++sort;
      }
    }
    fx->scope = new AppScope;
    // Installed before the blocs are read below; a scope set earlier is no longer the current one
    // from here on.
    AppScope::setInstance(fx->scope);
    using C = AppScope::Creation;
    // A plain pointer for the factories to capture by value. They may run long after this
    // function, which works because the fixture keeps the database.
    AppDatabase* database = fx->db.get();
    fx->scope->provide<UserBloc>(C::Lazy, [] {
      auto* bloc = new UserBloc;
      // Queued by the factory itself, so whoever reads the bloc first gets one that is already
      // fetching the account.
      bloc->add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
      return bloc;
    });
    fx->scope->provide<CartExistsBloc>(C::Lazy, [] { return new CartExistsBloc; });
    fx->scope->provide<GetCartBloc>(C::Lazy, [] { return new GetCartBloc; });
    fx->scope->provide<TotalCartBloc>(C::Lazy, [] { return new TotalCartBloc; });
    fx->scope->provide<AddToCartBloc>(C::Lazy, [] { return new AddToCartBloc; });
    fx->scope->provide<HoldedCartBloc>(C::Lazy, [database] { return new HoldedCartBloc(HoldedCartRepository(database)); });
    fx->scope->provide<CategoryBloc>(C::Lazy, [database] {
      return new CategoryBloc(std::make_unique<CategoryRepositoryDatabaseCache>(database));
    });
    fx->scope->provide<SaleTypeCubit>(C::Lazy, [] { return new SaleTypeCubit; });
    // A cart of several lines.
    AddToCartRepository repo;
    QString cart;
    // Each call hands the cart so far to the repository and keeps the text that comes back, so the
    // lines add up in a single cart.
    const auto add = [&](qint64 id, const char* name, double price, const char* qty, const char* note) {
      ProductModel p;
      p.id = id;
      p.menuName = QString::fromLatin1(name);
      p.menuPrice = price;
      p.taxable = true;
      p.tax = 8.875;
      AddToCartRepository::resetLastAdd();
      cart = QCoro::waitFor(repo.addToCart({}, cart, QString::fromLatin1(note), p, QString::fromLatin1(qty), std::nullopt)).cart;
    };
    // The five lines come to 2 * 11.50 + 13.25 + 3 * 4.50 + 9.00 + 7.50 = 66.25 before tax. The
    // split shots address them by position, so the order counts.
    add(100, "Classic Cheeseburger", 11.5, "2", "No onions, extra pickles");
    add(101, "Bacon Smash Burger", 13.25, "1", "");
    add(404, "Fresh Orange Juice", 4.5, "3", "");
    add(300, "Caesar Salad", 9.0, "1", "Dressing on the side");
    add(500, "Chocolate Lava Cake", 7.5, "1", "");
    // Two carts put aside earlier.
    for (const char* name : {"Bob - pickup 6:15", "Table by the window", "Maria (phone)"})
      QCoro::waitFor(HeldCarts(db).hold(QString::fromLatin1(name), cart));
    // The cart text is global state that the hosts read and replace; the two events below bring
    // the cart and total blocs in line with it.
    registerCartJson = cart;
    holdCartJson = cart;
    fx->scope->read<GetCartBloc>()->add(GetCartPress{cart});
    fx->scope->read<TotalCartBloc>()->add(TotalCartPress{cart});
    return fx;
  }();
  return *f;
}

// Open checks and phone orders for the order-type shots, in the program's database; table 12
// holds the register's cart.
qint64 seedTableService() {
  // Seeds on the first call and afterwards returns the remembered row id of table 12. The
  // register's cart is copied into that table at the first call, so it must still be the whole
  // cart then.
  static qint64 table12 = [] {
    AppDatabase& db = DbHelper::instance().database();
    // This is the program's database and not the fixture's, so rows that are already there are
    // cleared before the tables and orders are opened.
    QCoro::waitFor(db.deleteFrom(db.diningTableTable).go());
    QCoro::waitFor(db.deleteFrom(db.phoneOrderTable).go());
    DiningTableRepository checks(db);
    // A cart is a list of objects with one member each, whose key names the line. Here it is two
    // teas at 3.25, which makes 6.50.
    const QString small = QStringLiteral(
        R"([{"a1":{"id":"1","name":"Iced Tea","price":3.25,"quantity":2,"addons":{},"cartAddons":[],"tax_able":"Yes","subtotal":6.5}}])");
    QCoro::waitFor(checks.openTable(QStringLiteral("4"), small, std::nullopt));
    QCoro::waitFor(checks.openTable(QStringLiteral("7"), QStringLiteral("[]"), std::nullopt));
    QCoro::waitFor(checks.openTable(QStringLiteral("12"), registerCartJson, std::nullopt));
    QCoro::waitFor(checks.openTable(QStringLiteral("Patio 2"), small, std::nullopt));
    PhoneOrderRepository phones(db);
    QCoro::waitFor(phones.open(small, QStringLiteral("Sarah Lindqvist"), QStringLiteral("555-0142")));
    QCoro::waitFor(phones.open(QStringLiteral("[]"), QStringLiteral("Omar"), QStringLiteral("(207) 555-0199")));
    // The check was opened just above, so the lookup finds it and the result is used without a
    // test.
    return QCoro::waitFor(checks.getByTableNo(QStringLiteral("12")))->id;
  }();
  return table12;
}

// Holds the register and, when first shown, lets its menu, cart and photos load before the
// picture is taken; then puts it in the state the shot asks for.
class RegisterShotHost : public QWidget {
 public:
  explicit RegisterShotHost(RegisterShot shot) : shot_(shot) {
    fixture();
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // a till with a passcode shows the lock
    if (shot == RegisterShot::lockHighlighted) QmStorage::session()->set(StorageKeys::identifier, fixtureSession(true));
  }
  // Only this shot put a passcode in the session; without this step the lock would show in the
  // shots after it.
  ~RegisterShotHost() override {
    if (shot_ == RegisterShot::lockHighlighted) QmStorage::session()->set(StorageKeys::identifier, fixtureSession());
  }

 protected:
  void showEvent(QShowEvent* event) override {
    // The work below is done on the first show only. Showing the host again leaves the screen and
    // its state as they are.
    QWidget::showEvent(event);
    if (done_) return;
    done_ = true;
    // The order type is chosen before the screen exists, so the screen is built with it from the
    // start.
    SaleTypeCubit* saleType = AppScope::instance()->read<SaleTypeCubit>();
    switch (shot_) {
      case RegisterShot::dineIn:
      case RegisterShot::splitBill:
        saleType->setDineIn(seedTableService(), QStringLiteral("12"));
        break;
      case RegisterShot::phone:
      case RegisterShot::phoneCustomer:
        // Called for the seeding alone; the id of table 12 is not needed here.
        seedTableService();
        saleType->setPhone(QStringLiteral("Sarah Lindqvist"), QStringLiteral("555-0142"), 1);
        break;
      case RegisterShot::tablePicker:
      case RegisterShot::phonePicker:
        seedTableService();
        saleType->setToGo();
        break;
      default:
        // Set explicitly, since the cubit is shared and an earlier shot may have left it on a
        // table or a phone order.
        saleType->setToGo();
    }
    // Made at the window's final size: the register sizes its text from it.
    screen_ = new QmHomeScreen(this, nullptr, fixture().db.get());
    layout()->addWidget(screen_);
    screen_->show();
    // The lists have to be filled before the second switch, which reaches into them, for example
    // for the first product part.
    settle();
    QmCategoryPart* menu = screen_->categoryPart();
    switch (shot_) {
      // Nothing in this class tells these two apart; the size the caller gives the window does.
      case RegisterShot::wide:
      case RegisterShot::compact:
        break;
      case RegisterShot::lockHighlighted:
        // pressed: drawn highlighted, as a finger on it shows it
        if (auto* lock = menu->findChild<LockPasswordWidget*>()) lock->setDown(true);
        break;
      case RegisterShot::cartSheet:
        screen_->openCartSheet();
        break;
      case RegisterShot::search:
        // The search has to be open before its field can be filled. The settle() at the end waits
        // for the results.
        menu->toggleSearch();
        menu->searchField()->setText(QStringLiteral("sal"));
        break;
      case RegisterShot::floatingPanel:
        flingLeft(menu->list()->parts().front());
        break;
      case RegisterShot::settingsMenu: {
        // Several of these menus can exist at once; the last visible one found is used.
        QmMoreMenu* gear = nullptr;
        for (QmMoreMenu* m : menu->findChildren<QmMoreMenu*>())
          if (m->isVisible()) gear = m;
        QMenu* popup = gear->buildMenu();
        // As a plain child the menu is painted inside this window and so appears in a grab of it,
        // which a separate popup window would not.
        popup->setParent(this, Qt::Widget);
        // Lines up the right edges and starts at the button's lower edge. With a button 40 wide
        // and a menu 200 wide the offset is -160, so the menu reaches to the left.
        const QPoint at = gear->mapTo(this, QPoint(gear->width() - popup->sizeHint().width(), gear->height()));
        popup->move(at);
        popup->resize(popup->sizeHint());
        popup->show();
        popup->raise();
        break;
      }
      case RegisterShot::addToCart:
      case RegisterShot::addToCartWeight:
      case RegisterShot::customItem:
      case RegisterShot::discount:
      case RegisterShot::heldCarts:
        // These five shots are the ones makeDialog() has a dialog for.
        showDialog(makeDialog());
        break;
      case RegisterShot::dineIn:
      case RegisterShot::phone:
        // a narrow register keeps its order panel in the cart sheet
        if (screen_->isCompactLayout()) screen_->openCartSheet();
        break;
      case RegisterShot::tablePicker: {
        auto* sheet = new TablePickerSheet(this);
        // Loading is finished before the sheet is shown, so its first paint has the seeded tables.
        // The 15 typed next is not one of them: those are 4, 7, 12 and Patio 2.
        QCoro::waitFor(sheet->load());
        sheet->numberField()->setText(QStringLiteral("15"));
        showSheet(sheet);
        break;
      }
      case RegisterShot::phonePicker: {
        auto* sheet = new PhonePickerSheet(this);
        QCoro::waitFor(sheet->load());
        sheet->phoneField()->setText(QStringLiteral("555-0123"));
        sheet->nameField()->setText(QStringLiteral("Dana"));
        sheet->rememberBox()->setChecked(true);
        showSheet(sheet);
        break;
      }
      case RegisterShot::phoneCustomer: {
        auto* d = new PhoneCustomerDialog(this, QStringLiteral("Sarah Lindqvist"), QStringLiteral("555-0142"));
        // showDialog() takes the dialog's current size, so it has to be fitted to its contents
        // first.
        d->adjustSize();
        showDialog(d);
        break;
      }
      case RegisterShot::splitBill: {
        // The tables were seeded before the screen was made; this call only returns the remembered
        // id.
        const qint64 checkId = seedTableService();
        SubCheck one = SubCheck::create(1), two = SubCheck::create(2);
        const nlohmann::ordered_json cart = nlohmann::ordered_json::parse(registerCartJson.toStdString());
        // Each cart line is an object with a single member, so the first key is the line's key.
        // Index 0 is the first line of the cart.
        const auto keyAt = [&](size_t i) { return QString::fromStdString(cart.at(i).begin().key()); };
        // Units are line keys with quantities. Going by the order in which fixture() adds the
        // lines, the first part gets one cheeseburger and two juices, the second one cheeseburger
        // and the bacon burger. A juice, the salad and the cake stay unassigned.
        one.units = {{keyAt(0), 1}, {keyAt(2), 2}};
        two.units = {{keyAt(0), 1}, {keyAt(1), 1}};
        nlohmann::ordered_json list = nlohmann::ordered_json::array({one.toJson(), two.toJson()});
        // Stored under the check's id, which the dialog is given too, before the dialog loads.
        QCoro::waitFor(SplitStore::save(checkId, list));
        auto* d = new SplitBillDialog(this, registerCartJson, checkId, QStringLiteral("12"));
        QCoro::waitFor(d->load());
        showDialog(d);
        break;
      }
    }
    // What was just opened or typed may have started new loads, such as the search, and may bring
    // new photos into view.
    settle();
  }
  // A picker as it rises over the bottom of the window.
  void showSheet(QDialog* sheet) {
    // The veil is made and shown before the sheet is moved into this window, and the sheet is
    // raised last, so it lies over the dimmed register.
    auto* veil = new QWidget(this);
    veil->setAttribute(Qt::WA_StyledBackground);
    veil->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.45);"));
    veil->setGeometry(rect());
    veil->show();
    sheet->setParent(this, Qt::Widget);
    sheet->setAttribute(Qt::WA_StyledBackground);
    // The sheet takes its preferred height, but at least half and at most 70 % of the window. In a
    // window 720 high a preferred 420 stays 420, 600 is cut to 504 and 200 grows to 360.
    const int h = qMin(qRound(height() * 0.7), qMax(sheet->sizeHint().height(), qRound(height() * 0.5)));
    sheet->setGeometry(0, height() - h, width(), h);
    sheet->show();
    sheet->raise();
  }

 private:
  void settle() {
    // Waits for at least 300 ms, because the state can look ready before a load has begun, and for
    // at most 4 seconds, after which the picture is taken with what is there.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 4000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      bool ready = std::holds_alternative<FetchedCategory>(AppScope::instance()->read<CategoryBloc>()->state());
      // Only active parts count. A part that is not active may still be loading and must not hold
      // up the picture.
      for (QmProductPart* part : screen_->categoryPart()->list()->parts())
        if (part->isActive() && part->isLoading()) ready = false;
      // There is no search object to wait for unless the search is open, so a null is skipped.
      if (auto* search = screen_->categoryPart()->search())
        if (std::holds_alternative<FetchingProduct>(search->productBloc()->state())) ready = false;
      if (!std::holds_alternative<FetchedTotalCart>(AppScope::instance()->read<TotalCartBloc>()->state())) ready = false;
      if (ready && t.elapsed() > 300) break;
    }
    // A first paint asks for the photos in view; they are read before the picture is taken.
    grab();
    // The grab above has painted the screen once. After the flush one more pass delivers the
    // events that the finished photos have queued.
    TilePhotos::instance().flush();
    QCoreApplication::processEvents();
  }
  // A quick swipe to the left over `w`, as a finger gives it, on a clock of its own so the moves
  // are 16 ms apart.
  static void flingLeft(QWidget* w) {
    // Static, because the clock is installed by address. It starts at the present time and moves
    // only through advance(), so the speed of the swipe does not depend on how fast this machine
    // runs.
    static FakeClock clock(QDateTime::currentMSecsSinceEpoch());
    Clock::setInstance(&clock);
    // Starts at 70 % of the width to leave room on the left, and at most 60 pixels down or at half
    // the height of a lower widget.
    QPointF at(w->width() * 0.7, std::min(60, w->height() / 2));
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
      // Delivered before the call returns, so each event is handled while the clock stands at its
      // moment and the event object can live on the stack.
      QApplication::sendEvent(w, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    // Six steps of 40 pixels, 16 ms apart: 240 pixels in 96 ms, or 2.5 pixels per ms.
    for (int i = 0; i < 6; ++i) {
      clock.advance(16);
      at += QPointF(-40, 0);
      // A move names no button as its cause but reports the left one as held, as Qt does for a
      // real drag.
      send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    // Takes the fake clock out again; left in place it would stand still for everything that runs
    // after the swipe.
    Clock::setInstance(nullptr);
  }
  // A pizza with two sizes and two add-on groups, or cheese sold by the pound.
  static ProductModel shotProduct(bool weighed) {
    ProductModel p;
    p.id = 200;
    p.taxable = true;
    p.tax = 8.875;
    // The weighed product returns early and has a unit but no sizes, add-ons or photo.
    if (weighed) {
      p.menuName = QStringLiteral("Aged Cheddar");
      p.menuPrice = 10.0;
      p.menuUnit = QStringLiteral("lbs");
      p.menuDescription = QStringLiteral("Cut to order from the wheel. Priced by weight.");
      return p;
    }
    const auto child = [](qint64 id, const char* name, double price) {
      Child c;
      c.menuaddonsId = id;
      c.menuaddonsAddonsname = QString::fromLatin1(name);
      c.menuaddonsPrice = price;
      return c;
    };
    // The limit is stored as the group's count: 2 for Toppings and 0 for Dips below.
    const auto group = [](qint64 id, const char* name, qint64 limit, QList<Child> childs) {
      ProductAddon g;
      g.menuaddonsId = id;
      g.menuaddonsAddonsname = QString::fromLatin1(name);
      g.menuaddonsAddonscount = limit;
      g.childs = std::move(childs);
      return g;
    };
    p.menuName = QStringLiteral("Margherita");
    p.menuPrice = 10.0;
    // Number 8 is Margherita in the fixture, the first dish after seven burgers. Its file was
    // written then, so this call finds it and draws nothing.
    p.munePhoto = photo(fixture().home.filePath(QStringLiteral("photos")), 8, 0xD84315);
    p.menuDescription = QStringLiteral("San Marzano tomato, fior di latte, basil and olive oil on a wood-fired crust.");
    p.menuSplInstruction = QStringLiteral("Yes");
    const auto size = [](const char* id, const char* name, double price) {
      ProductSize s;
      s.menuSliceId = QString::fromLatin1(id);
      s.menuSliceName = QString::fromLatin1(name);
      s.menuSlicePrice = price;
      return s;
    };
    p.productSizes = {size("1", "Small 10\"", 10.0), size("2", "Medium 12\"", 12.5), size("3", "Large 16\"", 15.0)};
    p.productAddons = {group(1, "Toppings", 2, {child(11, "Pepperoni", 1.5), child(12, "Mushrooms", 1.0),
                                                 child(13, "Olives", 1.0), child(14, "Extra cheese", 2.0)}),
                       group(2, "Dips", 0, {child(21, "Garlic", 0.75), child(22, "Ranch", 0.75), child(23, "Hot honey", 1.0)})};
    return p;
  }
  QDialog* makeDialog() {
    switch (shot_) {
      case RegisterShot::addToCart: {
        auto* d = new DetailProduct(shotProduct(false), std::nullopt, std::nullopt, 1, this);
        d->sizes()->choose(1);
        // The group's limit is 2, so one topping taken twice uses it up.
        auto toppings = d->addons()->rows()[0]->cards();
        toppings[0]->checkBox()->setChecked(true);
        toppings[0]->stepper()->setValue(2);  // the group is full: the others grey out
        d->addons()->rows()[1]->cards()[0]->checkBox()->setChecked(true);
        return d;
      }
      case RegisterShot::addToCartWeight: {
        auto* d = new DetailProduct(shotProduct(true), std::nullopt, std::nullopt, 1, this);
        d->weightField()->setText(QStringLiteral("8.00"));
        d->unitBox()->setCurrentIndex(0);
        return d;
      }
      case RegisterShot::customItem: {
        auto* d = new QmCustomItem(this);
        for (const char* key : {"1", "2", "5", "0"}) d->keypad()->press(QString::fromLatin1(key));
        return d;
      }
      case RegisterShot::discount: {
        auto* d = new QmDiscountDialog(this);
        d->select(15);
        return d;
      }
      case RegisterShot::heldCarts:
        return new PopUpHoldedCarts(holdCartJson, this);
      default:
        // Reached only for shots that showEvent() does not send here.
        return nullptr;
    }
  }
  // The dialog drawn over the register as the window would show it.
  void showDialog(QDialog* dialog) {
    auto* veil = new QWidget(this);
    veil->setAttribute(Qt::WA_StyledBackground);
    veil->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.45);"));
    veil->setGeometry(rect());
    veil->show();
    // The size is read while the dialog still stands alone, and cut to the window. A dialog of 600
    // by 800 in a window of 1280 by 720 becomes 600 by 720 and is placed at 340, 0.
    const QSize size = dialog->size().boundedTo(this->size());
    // Turns the dialog into a child that is painted inside this window. This hides it, so it is
    // shown again below.
    dialog->setParent(this, Qt::Widget);
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    dialog->show();
    dialog->raise();
  }
  RegisterShot shot_;
  // Null until the first show; afterwards a child of this host and deleted with it.
  QmHomeScreen* screen_ = nullptr;
  bool done_ = false;
};

// The payment screen filling the window, with a dialog of its own drawn over it when the shot
// asks for one.
class PaymentShotHost : public QWidget {
 public:
  explicit PaymentShotHost(PaymentShot shot) : shot_(shot) {
    // The session written next needs the storage that fixture() opens. What follows in this
    // constructor is in place before the first show creates the payment screen, which looks for
    // earlier card sales as it opens.
    fixture();
    // Tips are offered at the till.
    QmStorage::session()->set(
        StorageKeys::identifier,
        QStringLiteral(R"({"userid":"42","username":"Green Fork Bistro","tax":8.875,"tax_label":"Sales Tax",)"
                       R"("tip_ask_in_person":1,"loginUser":{"username":"Ann"}})"));
    if (shot == PaymentShot::done || shot == PaymentShot::receiptPreview || shot == PaymentShot::paidPart) {
      // the owner works the till: the print and drawer icons show
      QmStorage::session()->set(
          StorageKeys::identifier,
          QStringLiteral(R"({"userid":"42","username":"Green Fork Bistro","useraddress":"18 Harbour Street",)"
                         R"("usercity":"Portland","userstate":"ME","userzip":"04101","userphone":"207-555-0142",)"
                         R"("tax":8.875,"tax_label":"Sales Tax","tip_ask_in_person":1})"));
      // The bloc read the account when it was created, so it is asked to read the changed session
      // again.
      if (auto* user = AppScope::instance()->read<UserBloc>()) user->add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
    }
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (shot == PaymentShot::paidPart) splitTable12();
    if (shot == PaymentShot::terminalWait) slowTerminal();
    if (shot == PaymentShot::cardServerUnreachable) pointAtTerminal(unreachableClock());
    if (shot == PaymentShot::paidLateCard) approvedLate();
    if (shot == PaymentShot::lateCardForLess) approvedLate(20.0);
    if (shot == PaymentShot::otherCartStart) {
      // An unanswered sale whose cart and table are not those on the register, so the screen opens
      // with a sale that belongs elsewhere.
      CardSaleContext context;
      context.cart = QStringLiteral("[]");
      context.source = SaleSource{SaleTypeState{SaleType::dineIn, QStringLiteral("5"), 5, {}, {}, std::nullopt}, std::nullopt,
                                  std::nullopt};
      CardSale sale{kOtherCartSale, 18.88, false, context.toJson(), std::nullopt};
      sale.unanswered = true;
      QCoro::waitFor(CardSaleBook(*fixture().db).keep(sale));
    }
    if (shot == PaymentShot::ownCartStart) {
      // The same kind of unanswered sale, but with the cart text and cart id that the register
      // holds now. It is kept under the same key as the other one, so the destructor clears both
      // in one way.
      CardSaleContext context;
      context.cart = registerCartJson;
      context.cartId = registerCartId();
      CardSale sale{kOtherCartSale, 87.10, false, context.toJson(), std::nullopt};
      sale.unanswered = true;
      QCoro::waitFor(CardSaleBook(*fixture().db).keep(sale));
    }
  }
  // The paid part leaves the rest of its check on the register: the next shots get the fixture's
  // cart back.
  ~PaymentShotHost() override {
    // Undoes slowTerminal(): the kept sale, the settings reader, the loaded environment and the
    // clock. The reader goes back before the reset, so that nothing loaded afterwards takes the
    // fake server's address.
    if (shot_ == PaymentShot::terminalWait) {
      // the next shots find no earlier card sale, and no server
      QCoro::waitFor(CardSaleBook(*fixture().db).drop(kEarlierSale));
      StoreHooks::readSync() = previousReader_;
      Enviroment::reset();
      Clock::setInstance(nullptr);
    }
    if (shot_ == PaymentShot::cardServerUnreachable) {
      // the sale under way ends with its screen; the next shots find no card sale, and no server
      delete screen_;
      CardSaleBook book(*fixture().db);
      // The sale was started by the screen and not kept under a constant of this class, so the
      // whole book is emptied.
      for (const CardSale& sale : QCoro::waitFor(book.all())) QCoro::waitFor(book.forget(sale.reqTxnId));
      StoreHooks::readSync() = previousReader_;
      Enviroment::reset();
      Clock::setInstance(nullptr);
    }
    if (shot_ == PaymentShot::otherCartStart || shot_ == PaymentShot::ownCartStart)
      QCoro::waitFor(CardSaleBook(*fixture().db).forget(kOtherCartSale));
    // Only these three shots fill whole_. For the others it is empty, and going on would overwrite
    // the register's cart with nothing.
    if (shot_ != PaymentShot::paidPart && shot_ != PaymentShot::paidLateCard && shot_ != PaymentShot::lateCardForLess) return;
    // The screen goes first, so it is no longer there to react when the cart and the order type
    // change below. If the host was never shown the pointer is null and the delete does nothing.
    delete screen_;
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    AppScope::instance()->read<SaleTypeCubit>()->setToGo();
    // The global text is restored before the events, which carry the same text to the cart and
    // total blocs.
    registerCartJson = whole_;
    AppScope::instance()->read<GetCartBloc>()->add(GetCartPress{whole_});
    AppScope::instance()->read<TotalCartBloc>()->add(TotalCartPress{whole_});
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // As in the register host, the screen is made once, on the first show.
    if (done_) return;
    done_ = true;
    // the late sale is recorded in the program's database, where its book is kept
    AppDatabase* database = shot_ == PaymentShot::paidLateCard || shot_ == PaymentShot::lateCardForLess
                                ? &DbHelper::instance().database()
                                : fixture().db.get();
    screen_ = new PopUpPayment({}, nullptr, std::nullopt, nullptr, nullptr, database);
    // The payment screen becomes an ordinary child that the layout stretches over the whole host.
    screen_->setParent(this, Qt::Widget);
    layout()->addWidget(screen_);
    screen_->show();
    settle();
    switch (shot_) {
      case PaymentShot::cashTyped:
        for (int key : {8, 0, 0, 0}) screen_->calculator()->pressKey(key);
        break;
      case PaymentShot::terminalWait: {
        // the screen asked the terminal about the earlier sale as it opened; no answer yet
        QElapsedTimer t;
        t.start();
        // A held request is parked at the fake server, so a count above zero means that the
        // question has arrived and the screen is waiting for its answer. After 10 seconds the loop
        // gives up.
        while (terminalServer()->parkedCount(QStringLiteral("valor/sale/cancel")) == 0 && t.elapsed() < 10000)
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        break;
      }
      case PaymentShot::cardWaiting:
        screen_->chooseTender(QStringLiteral("card"));
        screen_->showValorDialog();  // laid over the screen by the screen itself
        break;
      case PaymentShot::cardServerUnreachable: {
        // the sale starts; its first status question gets a server error from the back office
        screen_->chooseTender(QStringLiteral("card"));
        // Scripted before the sale starts, so the reply is ready when the first status question
        // comes.
        terminalServer()->script(QStringLiteral("valor/sale/status"),
                                 FakeBackOffice::Reply::json({{"message", "Bad gateway"}}, 502));
        screen_->startValorPayment(screen_->dueOfTender());
        // True only while a sale is in progress and its flag has the wanted value; in other states
        // it is false for both values.
        const auto processing = [this](bool unreachable) {
          const auto* p = std::get_if<ValorSaleProcessing>(&screen_->valorBloc()->state());
          return p && p->serverUnreachable == unreachable;
        };
        // One timer serves both waits: the first may last until 10 seconds and the second until 20
        // seconds after the same start.
        QElapsedTimer t;
        t.start();
        while (!processing(false) && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Moves the fake clock on by one polling interval, so the next status question falls due
        // without waiting for it in real time. The sale must be in progress by then, which the
        // loop above waits for.
        unreachableClock().advance(ValorCloudBloc::kPollMs);
        while (!processing(true) && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        break;
      }
      case PaymentShot::declined:
        screen_->chooseTender(QStringLiteral("card"));
        screen_->showValorEndDialog(true, QStringLiteral("Insufficient funds. Ask the customer for another card."));
        // If no such dialog is found, overlay() gets a null and leaves the screen as it is.
        overlay(screen_->findChild<QDialog*>(QStringLiteral("valorDeclined")));
        break;
      case PaymentShot::customTip:
        if (TipSelector* tips = screen_->tipSelector()) {
          tips->openCustomDialog();
          // When several match, the last one found is used. With no tip selector or no dialog the
          // shot shows the plain payment screen.
          QDialog* dialog = nullptr;
          for (QDialog* d : findChildren<QDialog*>(QStringLiteral("customTipDialog"))) dialog = d;
          if (dialog) {
            if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("customTip"))) field->setText(QStringLiteral("7.50"));
            overlay(dialog);
          }
        }
        break;
      case PaymentShot::done: {
        // 80 is more than the 66.25 the cart comes to before tax. Payment finishes asynchronously,
        // so the loop waits up to 10 seconds for the paid state.
        screen_->calculator()->selectAmount(80);
        screen_->payNow();
        QElapsedTimer t;
        t.start();
        while (!screen_->isPaid() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        break;
      }
      case PaymentShot::paidPart: {
        // The part on the register is one cheeseburger and two juices, 11.50 + 9.00 = 20.50 before
        // tax.
        screen_->calculator()->selectAmount(40);
        screen_->payNow();
        QElapsedTimer t;
        t.start();
        while (!screen_->isPaid() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // the keypad tapped after the sale changes nothing
        for (int key : {1, 2}) screen_->calculator()->pressKey(key);
        break;
      }
      case PaymentShot::paidLateCard: {
        QElapsedTimer t;
        t.start();
        while (!screen_->isPaid() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        break;
      }
      case PaymentShot::lateCardForLess: {
        // Becomes null by itself if the box is destroyed in the meantime, so overlay() is not
        // handed a dangling pointer.
        QPointer<QMessageBox> words;
        QElapsedTimer t;
        t.start();
        while (!words && t.elapsed() < 10000) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          // Searches from the top window, which also finds a box whose parent is above this host.
          for (QMessageBox* box : window()->findChildren<QMessageBox*>(QStringLiteral("lateShortfall"))) words = box;
        }
        overlay(words);
        break;
      }
      case PaymentShot::receiptPreview:
        screen_->calculator()->selectAmount(80);
        if (auto* preview = screen_->findChild<QPushButton*>(QStringLiteral("previewReceipt"))) preview->click();
        // A few passes for what the click has set off, before the preview dialog is looked up.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        overlay(screen_->findChild<ReceiptPreviewDialog*>());
        break;
    }
    // Lets the layout and paint events of the last change run before the picture.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

 private:
  void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 4000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      // The tip strip must have entries, which is why the constructor's sessions turn tips on.
      // Without them the loop would use its full 4 seconds.
      const bool ready = std::holds_alternative<FetchedTotalCart>(AppScope::instance()->read<TotalCartBloc>()->state()) &&
                         screen_->tipSelector() && !screen_->tipSelector()->isEmptyStrip();
      if (ready && t.elapsed() > 300) break;
    }
  }
  // A dialog drawn over the screen as the window would show it.
  void overlay(QDialog* dialog) {
    // Null is accepted, because callers pass the result of a search straight in.
    if (!dialog) return;
    auto* veil = new QWidget(this);
    veil->setAttribute(Qt::WA_StyledBackground);
    veil->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.45);"));
    veil->setGeometry(rect());
    veil->show();
    dialog->setParent(this, Qt::Widget);
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->adjustSize();
    // Grown to the smallest size the contents allow, then cut to the window; the cut comes last,
    // so the window wins. A dialog that needs a height of 800 gets 720 in a window 720 high.
    const QSize size = dialog->size().expandedTo(dialog->minimumSizeHint()).boundedTo(this->size());
    dialog->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    dialog->show();
    dialog->raise();
  }
  // The key under which slowTerminal() keeps its sale and the destructor drops it; both have to
  // use the same one.
  static inline const QString kEarlierSale = QStringLiteral("4471");
  static inline const QString kOtherCartSale = QStringLiteral("pos-table-5");
  // A back office whose terminal takes its time over a cancel: it never answers while the
  // pictures are taken.
  static FakeBackOffice* terminalServer() {
    // Shared by the two shots that need a terminal and never deleted, because the static terminal
    // is built on a reference to it.
    static FakeBackOffice* server = [] {
      auto* s = new FakeBackOffice;
      static ValorTerminal terminal(*s);
      s->hold(QStringLiteral("valor/sale/cancel"));
      return s;
    }();
    return server;
  }
  // An earlier card sale without a final status, asked about as the screen opens at 9:36 PM, on
  // a clock of its own, of a terminal that takes its time.
  void slowTerminal() {
    // A fixed time keeps the time of day in the picture the same on each run. Static, because the
    // clock is installed by address and has to outlive this function.
    static FakeClock clock(QDateTime(QDate(2025, 3, 7), QTime(21, 36, 30)).toMSecsSinceEpoch());
    pointAtTerminal(clock);
    QCoro::waitFor(CardSaleBook(*fixture().db)
                       .keep(CardSale{kEarlierSale, 18.64, false, nlohmann::ordered_json::object(), std::nullopt}));
  }
  // A function, because the constructor installs this clock and showEvent() later advances it;
  // both have to reach the same object.
  static FakeClock& unreachableClock() {
    static FakeClock clock(QDateTime(QDate(2025, 3, 7), QTime(19, 12, 0)).toMSecsSinceEpoch());
    return clock;
  }
  // The screen's server is the one with the terminal, on `clock`.
  void pointAtTerminal(FakeClock& clock) {
    Clock::setInstance(&clock);
    // Remembered in the member for the destructor. The new reader holds its own copy, so it does
    // not depend on this host. It answers SERVER_URL itself and passes other keys on, or gives
    // nothing if there was no reader before.
    previousReader_ = StoreHooks::readSync();
    const QString base = terminalServer()->baseUrl();
    StoreHooks::readSync() = [base, previous = previousReader_](const QString& key) -> std::optional<QString> {
      if (key == QLatin1String("SERVER_URL")) return base;
      return previous ? previous(key) : std::nullopt;
    };
    // What was loaded earlier is dropped first, so that the load below asks the new reader for the
    // server address.
    Enviroment::reset();
    QCoro::waitFor(Enviroment::loadEnvStored());
  }
  // A card sale of the register's cart, asked with a 10 % discount, approved after its screen gave
  // up: the screen opening now records it.
  // `short_`: the card took that much less than it was asked.
  void approvedLate(double short_ = 0) {
    // Kept because recording the sale can change the register's cart; the destructor puts this
    // text back.
    whole_ = registerCartJson;
    CardSaleContext context;
    context.cart = registerCartJson;
    context.clientOrderId = QStringLiteral("8d0f6a52-3c1e-4b8e-9a57-2f1d0c6e4b11");
    context.source = SaleSource::current();
    context.discountPercent = 10.0;
    context.taxRate = 8.875;
    // These figures repeat those in the context. They have to agree, or the amount asked would not
    // match the sale that the context describes.
    TotalCartOptions asked;
    asked.discountPercent = 10.0;
    asked.taxRate = 8.875;
    const double amount = TotalCartModel::fromCartItemSync(readCartText(registerCartJson), asked).toPay();
    ValorSaleResult approval;
    approval.state = QStringLiteral("approved");
    approval.approved = true;
    approval.transactionId = QStringLiteral("71420");
    // With the default of 0 the card took the full amount; the shot that passes 20 gets an
    // approval of 20.00 less than was asked.
    approval.approvedAmount = toPrecision(amount - short_, 2);
    // Kept in the program's database, the one showEvent() hands to the screen for these two shots.
    // In the fixture's database the screen would not find it.
    QCoro::waitFor(CardSaleBook(DbHelper::instance().database())
                       .keep(CardSale{QStringLiteral("5502"), amount, false, context.toJson(), approval}));
  }
  // Table 12 holds the fixture's cart, split in two; the register holds the first part.
  void splitTable12() {
    // The whole cart is saved, and table 12 seeded from it, before the register's text is replaced
    // by the share further down. In the other order the table could be opened with only a part of
    // the cart.
    whole_ = registerCartJson;
    const qint64 checkId = seedTableService();
    AppScope::instance()->read<SaleTypeCubit>()->setDineIn(checkId, QStringLiteral("12"));
    SubCheck one = SubCheck::create(1), two = SubCheck::create(2);
    const nlohmann::ordered_json cart = nlohmann::ordered_json::parse(whole_.toStdString());
    const auto keyAt = [&](size_t i) { return QString::fromStdString(cart.at(i).begin().key()); };
    one.units = {{keyAt(0), 1}, {keyAt(2), 2}};
    two.units = {{keyAt(0), 1}, {keyAt(1), 1}};
    QCoro::waitFor(SplitStore::save(checkId, nlohmann::ordered_json::array({one.toJson(), two.toJson()})));
    // Tells the rest of the program which part of which check the register now holds. Both values
    // are global, and the destructor clears them.
    activeSubCheck = one;
    activeSubCheckTableId = checkId;
    // Takes only the units of the first part out of the cart: one of the two cheeseburgers and two
    // of the three juices.
    const QString share = SplitCartMath::extractUnits(whole_, one.units);
    registerCartJson = share;
    AppScope::instance()->read<GetCartBloc>()->add(GetCartPress{share});
    AppScope::instance()->read<TotalCartBloc>()->add(TotalCartPress{share});
  }
  PaymentShot shot_;
  PopUpPayment* screen_ = nullptr;
  bool done_ = false;
  // The register's whole cart as it was before the shot; empty in shots that do not set it, so the
  // destructor must not write it back for those.
  QString whole_;
  StoreHooks::Reader previousReader_;
};
}  // namespace

// The host has no parent, so the caller owns it. Its destructor restores shared state, so delete
// it before the next host is made. The screen itself appears only when the host is shown.
QWidget* registerScreen(RegisterShot shot) { return new RegisterShotHost(shot); }

// Ownership is the same here, and the order matters more: a payment host left alive keeps its
// clock, server address or part of the cart in force for the next shot.
QWidget* paymentScreen(PaymentShot shot) { return new PaymentShotHost(shot); }
