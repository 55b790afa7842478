// The payment screen's columns on a small till: 26 % for the summary, then the keypad and the
// change panel share the rest 10 : 11, whatever the tip strip holds.
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/calculator_widget.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/tips/screen/tip_selector.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/store_hooks.h"
#include "sync/sync_test_support.h"

namespace {

// The screen works on two holders that this fixture owns. They are filled before the screen is
// built and deleted after it, since the screen keeps pointers to them.
class PaymentLayoutTest : public SyncDbTest {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::data()->clear();
    QmStorage::session()->clear();
    // tips asked in person: the change panel carries the tip strip
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"42","username":"Owner","tax":10,"tip_ask_in_person":1})"));
    const QString base = server.baseUrl();
    // Answers the server address from the fake server and every other key from storage. The
    // address is copied into the hook, which is global.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return QmStorage::data()->get(key);
    };
    // These statics outlive a test. Each is put back to its plain value so that a tender, a split
    // part or a discount set elsewhere cannot change the panels measured here.
    SaleTypeCubit::current = SaleTypeState::toGo();
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
    TipConfigRepository::current = TipConfig{};
    CashDiscountConfigRepository::current = CashDiscountConfig{};
    device = std::make_unique<PosDeviceIdentity>(*db);
    repository = std::make_shared<CheckOutRepository>(*db, *engine, *device);
    totals = new TotalCartBloc;
    lines = new GetCartBloc;
    // One untaxed line at 1234.56: the amount is wide on purpose, since short figures would fit
    // even a column that is too narrow.
    const QString cart = QStringLiteral(
        R"([{"7_1":{"id":"7","res_id":"42","name":"Bowl","price":1234.56,"quantity":1,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"No","tax":0}}])");
    registerCartJson = cart;
    QmStorage::data()->set(QStringLiteral("cart"), cart);
    lines->add(GetCartPress{cart});
    totals->add(TotalCartPress{cart});
    // The screen is built only once the totals are there, so every size starts from the same
    // finished figures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalsReady(); }, 10000));
  }
  void TearDown() override {
    // A null pointer here is fine: the test deletes the screen itself and the QPointer then reads
    // null. The screen has to go before the holders, and the running jobs are drained in between.
    delete screen.data();
    QTest::qWait(1);
    drainRuns();
    delete totals;
    delete lines;
    registerCartJson.clear();
    QmStorage::resetForTesting();
    SyncDbTest::TearDown();
  }
  // A fetched state alone is not enough: a handler still running could replace the totals a moment
  // later.
  bool totalsReady() const {
    return std::holds_alternative<FetchedTotalCart>(totals->state()) && totals->model().has_value() &&
           totals->runningHandlers() == 0;
  }
  // `inner` lies wholly inside `outer`, both read in the screen's coordinates.
  bool inside(QWidget* inner, QWidget* outer) const {
    // mapTo needs the screen as an ancestor of both widgets. Edges that touch count as inside.
    const QRect a(inner->mapTo(screen, QPoint(0, 0)), inner->size());
    const QRect b(outer->mapTo(screen, QPoint(0, 0)), outer->size());
    return b.contains(a);
  }

  std::unique_ptr<PosDeviceIdentity> device;
  std::shared_ptr<CheckOutRepository> repository;
  TotalCartBloc* totals = nullptr;
  GetCartBloc* lines = nullptr;
  QPointer<PopUpPayment> screen;
};

TEST_F(PaymentLayoutTest, TheColumnsKeepTheirSharesAndTheCashFieldsStayWhole) {
  for (const QSize size : {QSize(800, 600), QSize(1024, 768), QSize(1280, 720)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    screen = new PopUpPayment({}, nullptr, PopUpPayment::Holders{totals, lines, nullptr, nullptr}, repository, nullptr, db.get());
    screen->resize(size);
    screen->show();
    // The strip must have its buttons before anything is measured, because they are what could
    // push the columns apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->tipSelector() && !screen->tipSelector()->isEmptyStrip(); }, 10000));
    QTest::qWait(20);
    auto* middle = screen->findChild<QWidget*>(QStringLiteral("middlePanel"));
    auto* change = screen->findChild<QWidget*>(QStringLiteral("changePanel"));
    ASSERT_TRUE(middle && change);
    // 26 % on the left, then 10 : 11
    const int rest = middle->width() + change->width();
    // Worked for 800 wide without margins: 26 % is 208, which leaves 592, and 10/21 of that is
    // about 282 for the keypad. Two pixels are allowed for rounding.
    EXPECT_NEAR(middle->width(), rest * 10.0 / 21.0, 2.0);
    // A lower bound, as margins may push the column further right. For 1024 wide, 266.24 is cut to
    // 266.
    EXPECT_GE(middle->mapTo(screen, QPoint(0, 0)).x(), int(size.width() * 0.26));

    // the amount due and the cash received are whole inside the keypad's column, with no sideways bar
    CalculatorWidget* keypad = screen->calculator();
    ASSERT_NE(keypad, nullptr);
    auto* received = keypad->findChild<QWidget*>(QStringLiteral("entryBox"));
    ASSERT_NE(received, nullptr);
    auto* scroll = middle->findChild<QScrollArea*>(QStringLiteral("calculatorScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(inside(received, middle));
    // Lying inside the panel does not prove that the box can be seen: the scroll area could still
    // clip it.
    EXPECT_TRUE(inside(received, scroll->viewport()));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(keypad->width(), scroll->viewport()->width());

    // the tip buttons wrap inside the change panel instead of widening it
    for (QPushButton* tip : screen->tipSelector()->findChildren<QPushButton*>()) {
      EXPECT_TRUE(inside(tip, change)) << tip->objectName().toStdString();
      EXPECT_GT(tip->width(), 40) << tip->objectName().toStdString();
    }
    // Deleted on each pass so that the next size lays out a new screen on the same holders.
    delete screen.data();
  }
}

}  // namespace
