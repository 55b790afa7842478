#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <functional>
#include <memory>

#include "core/snack_bar.h"
#include "core/snack_bar_action.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "register_sale_support.h"
#include "style/contrast.h"

using namespace register_test;

// Where messages and amounts are drawn on the register, its payment screen and Open Checks, at
// the sizes a till has.
namespace {

const QList<QSize> kSizes = {QSize(800, 600), QSize(1024, 768), QSize(1280, 720), QSize(1366, 768)};

// Long enough to take two lines on a small till.
const QString kLongMessage = QStringLiteral(
    "This message is long enough to take more than one line on a small till, and it still leaves every button that "
    "acts on it in view.");

QRect inWindow(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint()), w->size()); }

// Each form a message takes: plain, error, error with an action, green and grey floating.
const std::vector<std::pair<const char*, std::function<void(QWidget*)>>>& messageForms() {
  static const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> forms = {
      {"plain", [](QWidget* w) { SnackBar::show(w, kLongMessage); }},
      {"error", [](QWidget* w) { SnackBar::showError(w, kLongMessage); }},
      {"with an action", [](QWidget* w) { showSnackBarWithAction(w, kLongMessage, QStringLiteral("Retry"), {}); }},
      {"success", [](QWidget* w) { successSnackBar(w, kLongMessage); }},
      {"failure", [](QWidget* w) { errorSnackBar(w, kLongMessage); }},
  };
  return forms;
}

class MessageLayoutTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}});
  }
  void TearDown() override {
    delete checks.data();
    delete checksWindow.data();
    RegisterSaleTest::TearDown();
  }
  void resizeTo(QSize size) {
    window->resize(size);
    home->resize(size);
    settle();
  }
  // Shows each form of message over `window` and expects it inside the window, clear of every
  // button of `buttons` that is in view.
  void expectMessagesClearOf(const std::function<QList<QWidget*>()>& buttons) {
    for (const auto& [form, show] : messageForms()) {
      SCOPED_TRACE(form);
      show(window);
      settle();
      SnackBar* bar = SnackBar::of(window);
      ASSERT_TRUE(bar && bar->isVisible());
      const QRect message = inWindow(bar, window);
      EXPECT_TRUE(window->rect().contains(message)) << message.y() << "+" << message.height();
      for (QWidget* b : buttons()) {
        if (!b->isVisible()) continue;
        const QRect button = inWindow(b, window);
        EXPECT_FALSE(message.intersects(button))
            << b->property("text").toString().toStdString() << " at " << button.x() << "," << button.y() << " "
            << button.width() << "x" << button.height() << "; message at " << message.x() << "," << message.y() << " "
            << message.width() << "x" << message.height();
      }
      bar->hide();
    }
  }

  QPointer<QWidget> checksWindow;
  QPointer<OpenChecksScreen> checks;
};

// A message never hides CANCEL, HOLD and PAY on the register (nor the buttons that stand in their
// place for a table or a caller), nor Pay Now on the payment screen, at any size.
TEST_F(MessageLayoutTest, AMessageNeverCoversTheRegistersOrThePaymentScreensActions) {
  openRegister(kSizes.front());
  SaleTypeCubit* holder = scope->read<SaleTypeCubit>();
  const std::vector<std::pair<const char*, std::function<void()>>> sales = {
      {"to go", [&] { holder->setToGo(); }},
      {"table 12", [&] { holder->setDineIn(4, QStringLiteral("12")); }},
      {"a caller", [&] { holder->setPhone(QStringLiteral("Sarah Lindqvist"), QStringLiteral("555-0142"), 3); }},
  };
  const auto actionButtons = [&] {
    QList<QWidget*> out;
    for (const QString& label : actions()->labels())
      if (ButtonPayment* b = actions()->button(label)) out << b;
    return out;
  };
  for (const QSize size : kSizes) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    resizeTo(size);
    for (const auto& [name, set] : sales) {
      SCOPED_TRACE(name);
      set();
      settle();
      ASSERT_GE(actionButtons().size(), 2);
      if (QString::fromLatin1(name) == QLatin1String("to go"))
        EXPECT_EQ(actions()->labels(), (QStringList{"CANCEL", "HOLD", "PAY"}));
      expectMessagesClearOf(actionButtons);
    }
  }

  holder->setToGo();
  tapDrink(0);
  resizeTo(kSizes.front());
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->dueOfTender() > 0; }, 10000));
  for (const QSize size : kSizes) {
    SCOPED_TRACE(QStringLiteral("payment %1x%2").arg(size.width()).arg(size.height()).toStdString());
    resizeTo(size);
    QPushButton* payNow = screen->findChild<QPushButton*>(QStringLiteral("payNow"));
    ASSERT_TRUE(payNow && payNow->isVisible());
    expectMessagesClearOf([&] { return QList<QWidget*>{payNow}; });
  }
}

// At 800x600 each open check's amount is in view: no row is wider than the list, so nothing hides
// behind a sideways scroll bar, whether the screen opened at that size or was made smaller.
TEST_F(MessageLayoutTest, EachOpenChecksAmountIsInViewAt800x600) {
  const struct {
    const char* payload;
    double total;
  } rows[] = {
      {R"({"order_source":"phone","customer_name":"Bartholomew Fitzgerald-Montgomery","customer_phone":"5551234567"})",
       12345.67},
      {R"({"order_source":"phone","customer_name":"","customer_phone":""})", 18.75},
      {R"({"order_source":"pos"})", 126.4},
  };
  for (const auto& r : rows) {
    OrderTableCompanion row{.order = QStringLiteral("[]"),
                            .payloadJson = std::optional<QString>(QString::fromUtf8(r.payload)),
                            .paymentType = std::optional<QString>(QStringLiteral("open")),
                            .total = r.total,
                            .payStatus = QStringLiteral("open"),
                            .tableNo = std::optional<QString>(QStringLiteral("12"))};
    waitTask(OrderRecords(tdb()).insertOrder(row));
  }
  for (const QSize opened : {QSize(800, 600), QSize(1366, 768)}) {
    SCOPED_TRACE(QStringLiteral("opened at %1x%2").arg(opened.width()).arg(opened.height()).toStdString());
    delete checks.data();
    delete checksWindow.data();
    checksWindow = new QWidget;
    checksWindow->resize(opened);
    checks = new OpenChecksScreen(std::make_shared<CheckOutRepository>(), checksWindow);
    checks->setGeometry(QRect(QPoint(), opened));
    checksWindow->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks->bodyKind() == QLatin1String("list"); }, 10000));
    checksWindow->resize(800, 600);
    checks->setGeometry(0, 0, 800, 600);
    settle();
    auto* list = checks->findChild<QListView*>(QStringLiteral("openChecksList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    const QRect view = list->viewport()->rect();
    for (int i = 0; i < list->model()->rowCount(); ++i) {
      SCOPED_TRACE(i);
      const QRect item = list->visualRect(list->model()->index(i, 0));
      // the amount is drawn at the row's right edge, inside the row
      EXPECT_GE(item.left(), view.left());
      EXPECT_LE(item.right(), view.right()) << "row " << item.width() << " wide in a list " << view.width() << " wide";
    }
  }
}

}  // namespace
