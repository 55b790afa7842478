/*
 * Builds the product list or the product editor for a picture, on top of a small menu written to
 * the program's own database. The menu, the session and the shared blocs are prepared once, and
 * the blocs are then read from the application scope. Screens load their data asynchronously, so
 * the event loop is run by hand until a condition holds. An event filter repeats the last step,
 * loading or scrolling, when the finished widget is shown or resized by its caller.
 */
#include "product_screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/category/bloc/category_bloc.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/bloc/product_list_bloc.h"
#include "features/product/screen/add_new_product_page.h"
#include "features/product/screen/product_list_screen.h"
#include "screens.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "tables/category_table.h"
#include "tables/product_table.h"

namespace {

struct ShotDish {
  const char* name;
  double price;
  QRgb colour;
};
// The id serves as category id and sort order, and as the hundreds of the product ids.
struct ShotSection {
  qint64 id;
  const char* name;
  std::vector<ShotDish> dishes;
};

// Ten dishes in four sections; their order here gives the sort order and the product ids.
const std::vector<ShotSection>& shotMenu() {
  static const std::vector<ShotSection> menu = {
      {1, "Burgers", {{"Classic Cheeseburger", 11.5, 0xFFB5651D}, {"Bacon Smash Burger", 13.25, 0xFF8D4925}, {"Veggie Burger", 10.0, 0xFF6B8E23}}},
      {2, "Pizza", {{"Margherita", 12.0, 0xFFD84315}, {"Pepperoni", 14.0, 0xFFBF360C}, {"Four Cheese", 15.5, 0xFFF9A825}}},
      {3, "Drinks", {{"Fresh Orange Juice", 4.5, 0xFFFB8C00}, {"Iced Tea", 3.25, 0xFF795548}}},
      {4, "Desserts", {{"Chocolate Lava Cake", 7.5, 0xFF4E342E}, {"Cheesecake", 6.75, 0xFFFFE0B2}}},
  };
  return menu;
}

QString drawnThumb(const QString& folder, int n, QRgb colour) {
  QImage img(120, 90, QImage::Format_RGB32);
  img.fill(QColor::fromRgb(colour));
  QPainter p(&img);
  p.setPen(QPen(Qt::white, 4));
  p.drawEllipse(QPoint(60, 45), 26, 26);
  // The painter has to let go of the image before it is saved.
  p.end();
  // The number alone names the file, so it must differ for each dish or a later thumbnail
  // overwrites an earlier one.
  const QString path = QDir(folder).filePath(QStringLiteral("dish_%1.jpg").arg(n));
  img.save(path, "JPEG", 85);
  return path;
}

// The menu in the program's database and the holders the screens read, once.
void productFixture() {
  // Later calls return at once and keep the rows of the first call.
  static bool done = false;
  if (done) return;
  done = true;
  ownerAtTheTill();
  QmStorage::session()->set(StorageKeys::identifier,
                            QStringLiteral(R"({"userid":"42","username":"Green Fork Bistro","tax":8.875})"));
  AppDatabase& db = DbHelper::instance().database();
  // With no condition on the delete the whole table is emptied, so the fixed ids inserted below
  // cannot meet rows that are already there.
  QCoro::waitFor(db.deleteFrom(db.productTable).go());
  QCoro::waitFor(db.deleteFrom(db.categoryTable).go());
  // Static, because the products store paths only and the files must still exist when the screens
  // read them.
  static QTemporaryDir photos;
  int n = 0;
  for (const ShotSection& s : shotMenu()) {
    QCoro::waitFor(db.into(db.categoryTable)
                       .insert(CategoryTableCompanion::insert(
                           {.maincateId = s.id, .maincatename = QString::fromLatin1(s.name), .sortorder = s.id})));
    int sort = 0;
    for (const ShotDish& d : s.dishes) {
      // The counter runs on across the sections, giving dish_1 to dish_10, while sort starts again
      // at 0 in each. The product id is section times 100 plus sort: Veggie Burger is 102 and Iced
      // Tea 301. Ids stay distinct while a section has at most 100 dishes.
      const QString thumb = drawnThumb(photos.path(), ++n, d.colour);
      QCoro::waitFor(db.into(db.productTable)
                         .insert(ProductTableCompanion::insert({.id = s.id * 100 + sort,
                                                                .maincateid = s.id,
                                                                .maincatename = QString::fromLatin1(s.name),
                                                                .menuName = QString::fromLatin1(d.name),
                                                                .munePhoto = thumb,
                                                                .menuPhotoThumb = thumb,
                                                                .menuPrice = d.price,
                                                                .showItemPrice = d.price,
                                                                .taxable = true,
                                                                .sortorder = sort})));
      ++sort;
    }
  }
  // A scope that is already installed is kept and gets only the blocs it lacks, so blocs provided
  // elsewhere are not replaced.
  AppScope* scope = AppScope::instance();
  if (!scope) {
    scope = new AppScope;
    AppScope::setInstance(scope);
  }
  using C = AppScope::Creation;
  if (!scope->read<UserBloc>()) scope->provide<UserBloc>(C::Lazy, [] { return new UserBloc; });
  if (!scope->read<AccountBloc>()) scope->provide<AccountBloc>(C::Lazy, [] { return new AccountBloc; });
  if (!scope->read<CategoryBloc>()) scope->provide<CategoryBloc>(C::Lazy, [] { return new CategoryBloc; });
  if (!scope->read<ProductListBloc>()) scope->provide<ProductListBloc>(C::Lazy, [] { return new ProductListBloc; });
}

ProductModel shotProduct(ProductShot shot) {
  ProductModel p;
  // The id, name and price are those of the second burger in shotMenu(): 1 * 100 + 1 is 101. The
  // sizes and add-ons exist only on this model and are not written to the database.
  p.id = 101;
  p.maincateid = 1;
  p.maincatename = QStringLiteral("Burgers");
  p.menuName = QStringLiteral("Bacon Smash Burger");
  p.menuDescription = QStringLiteral("Two smashed patties, crispy bacon, cheddar and house sauce on a brioche bun.");
  p.menuPrice = 13.25;
  p.taxable = true;
  p.menuPopularDish = true;
  p.menuCode = QStringLiteral("B2");
  p.menuUnit = std::nullopt;
  if (shot == ProductShot::editorSizes) {
    p.sizeoption = QStringLiteral("size");
    ProductSize small;
    small.menuSliceName = QStringLiteral("Single");
    small.menuSlicePrice = 13.25;
    ProductSize large;
    large.menuSliceName = QStringLiteral("Double");
    large.menuSlicePrice = 16.5;
    p.productSizes = {small, large};
  }
  if (shot == ProductShot::editorAddons) {
    ProductAddon toppings;
    toppings.menuaddonsAddonsname = QStringLiteral("Toppings");
    toppings.menuaddonsAddonscount = 3;
    QList<Child> childs;
    // The names are read as UTF-8 because of the "ñ"; as Latin-1 it would turn into two
    // characters.
    for (const auto& [name, price] : std::vector<std::pair<const char*, double>>{{"Extra cheese", 1.5}, {"Jalapeños", 0.75}, {"Fried egg", 2.0}}) {
      Child c;
      c.menuaddonsAddonsname = QString::fromUtf8(name);
      c.menuaddonsPrice = price;
      childs.append(c);
    }
    toppings.childs = childs;
    ProductAddon sauce;
    sauce.menuaddonsAddonsname = QStringLiteral("Sauce");
    Child bbq;
    bbq.menuaddonsAddonsname = QStringLiteral("BBQ");
    sauce.childs = QList<Child>{bbq};
    p.productAddons = {toppings, sauce};
    p.menuAddons = true;
  }
  return ProductModel::make(p);
}

void settleProductShot(const std::function<bool()>& ready);

// Runs `onShow` once the widget has been laid out at its shown size.
class ShowScroller : public QObject {
 public:
  ShowScroller(QObject* parent, std::function<void()> onShow) : QObject(parent), onShow_(std::move(onShow)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // The action runs once after the events now queued and again 20 ms later, so a layout that
    // takes more than one pass is still caught. It must therefore be harmless to repeat. With this
    // object as context, pending calls are dropped when it is destroyed, and returning false lets
    // the widget handle the event itself.
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
      QTimer::singleShot(0, this, onShow_);
      QTimer::singleShot(20, this, onShow_);
    }
    return false;
  }

 private:
  std::function<void()> onShow_;
};

// Lets the categories and their products load before the picture is taken.
void settleProductShot(const std::function<bool()>& ready) {
  // The bound is 2000 passes of up to 5 ms, about ten seconds at most when the passes are full; a
  // pass with nothing to do returns sooner. If the condition never holds, the picture is taken as
  // it stands.
  for (int i = 0; i < 2000 && !ready(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Extra passes for the layout and paint events that the arrived data has queued.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace

QWidget* productScreen(ProductShot shot) {
  productFixture();
  CategoryBloc* categories = AppScope::instance()->read<CategoryBloc>();
  if (shot == ProductShot::list) {
    auto* screen = new ProductListScreen;
    // show() then runs the layout and the show events without a window appearing.
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    screen->resize(1280, 720);
    screen->show();
    const auto listed = [screen] {
      // A layout without a sidebar counts as not ready. The fixture has ten dishes, and more than
      // ten rows are asked for, so the dishes alone would not end the wait.
      auto* sidebar = screen->sidebar();
      return sidebar && sidebar->list()->model()->rowCount() > 10;
    };
    settleProductShot(listed);
    // Hidden again, so that the caller's own show() sends a new show event, which sets off the
    // filter installed below.
    screen->hide();
    // a narrow shot builds its list anew when resized: it is loaded again before the picture
    screen->installEventFilter(new ShowScroller(screen, [listed] { settleProductShot(listed); }));
    return screen;
  }
  auto* page = new AddNewProductPage(std::nullopt, std::nullopt, shotProduct(shot));
  settleProductShot([categories] { return std::holds_alternative<FetchedCategory>(categories->state()); });
  if (shot == ProductShot::editorAddons) {
    // the add-on groups are further down the form: the shot scrolls to them once laid out
    auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("editorScroll"));
    auto* section = page->addonSection();
    auto* timer = new QTimer(page);
    // Fires on the first event loop pass after this function. The filter scrolls again at each
    // show or resize, because a new size moves the section.
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, page, [scroll, section] { scroll->ensureWidgetVisible(section, 0, 0); });
    timer->start(0);
    page->installEventFilter(new ShowScroller(page, [scroll, section] { scroll->ensureWidgetVisible(section, 0, 0); }));
  }
  return page;
}
