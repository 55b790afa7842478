/*
 * Shared set-up and helpers for tests that drive the table screens. SetUp clears the table data
 * and installs the server routes; a test then seeds floors, tables and checks straight through the
 * repositories, opens a route in a window and acts on the widgets with clicks and synthetic mouse
 * events. Outcomes are read back from the screens, the snack bar or the database, with waits that
 * poll the event loop for up to 10 seconds. openRoute sets `window` and `nav`, so it has to run
 * before topRoute, top or snack can report anything.
 */
#pragma once
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

#include "checks/table_service_support.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/category/bloc/category_bloc.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/service/sale_type_switcher.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/floor_repository.h"
#include "features/tables/repository/reservation_repository.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/screen/floor_plan_screen.h"
#include "main/routes.h"
#include "register/register_support.h"
#include "services/db_helper.h"
#include "support/fake_back_office/table_layout_routes.h"

namespace floor_plan_test {
using namespace register_test;
using Json = nlohmann::ordered_json;

// The table screens in a navigator over the program's database, with the root's cart, order-type
// and printing holders, the back office (checkout and the table layout) and the fake clock.
class FloorPlanFixture : public ProgramDatabaseTest {
 protected:
  void SetUp() override {
    ProgramDatabaseTest::SetUp();
    AppDatabase& d = tdb();
    // Bookings refer to tables and tables refer to floors, so the rows go in that order, children
    // before parents.
    waitTask(d.deleteFrom(d.reservationTable).go());
    waitTask(d.deleteFrom(d.restaurantTable).go());
    waitTask(d.deleteFrom(d.floorTable).go());
    // Checkout answers with one fixed order, id 501 and number A501, which lets a payment run
    // through to its end.
    server.route(QStringLiteral("checkout"),
                 FakeBackOffice::Reply::json({{"response", Json::array({{{"inserted_id", 501}, {"ordergenerateid", "A501"}}})}}));
    layout = installTableLayoutRoutes(server);
    // The clock stands at 18:00 local time, so bookings made for later that evening still lie
    // ahead.
    clock.setNowMs(QDateTime(QDate(2026, 12, 14), QTime(18, 0)).toMSecsSinceEpoch());
  }
  void TearDown() override {
    // a register opened by the test finishes reading its menu before the holders go
    if (scope->exists<CategoryBloc>()) {
      CategoryBloc* categories = scope->read<CategoryBloc>();
      // Polling keeps the event loop turning so the handlers can finish. The result is not
      // checked: after 10 seconds the tear-down goes on anyway.
      QTest::qWaitFor([&] { return categories->runningHandlers() == 0; }, 10000);
      settle();
    }
    ProgramDatabaseTest::TearDown();
  }

  SaleTypeCubit* saleType() { return scope->read<SaleTypeCubit>(); }

  // A navigator in a window of `size`, showing `route`.
  Navigator* openRoute(const QString& route, QSize size = {1280, 720}) {
    window = new QWidget;
    window->resize(size);
    nav = new Navigator(&generateRoute, window);
    // No layout manages the navigator inside the window, so it is sized by hand, and before the
    // push so that the screen is built at this size.
    nav->setGeometry(QRect(QPoint(), size));
    nav->pushNamed(route);
    window->show();
    settle();
    return nav;
  }
  QString topRoute() const { return nav && nav->currentSettings() ? nav->currentSettings()->name : QString(); }
  // Null both when nothing is shown and when the current screen has another type, so a null check
  // also checks which screen is on top.
  template <class T>
  T* top() const {
    return nav ? qobject_cast<T*>(nav->currentScreen()) : nullptr;
  }

  qint64 floor(const char* name) { return waitTask(FloorRepository().addFloor(QString::fromUtf8(name))); }
  qint64 table(qint64 floorId, const char* no, double x = 24, double y = 24) {
    return waitTask(RestaurantTableRepository().addTable(floorId, QString::fromUtf8(no), 4, QStringLiteral("square"), x, y, 96));
  }
  // Reads the check back by its number so that the caller gets the stored row with its id. Without
  // a `tableId` the check is tied to no table of the floor plan. The row has to exist after the
  // opening, as the result is dereferenced.
  DiningTableTableData openCheck(const char* no, const QString& cart, std::optional<qint64> tableId) {
    waitTask(DiningTableRepository().openTable(QString::fromUtf8(no), cart, tableId));
    return *waitTask(DiningTableRepository().getByTableNo(QString::fromUtf8(no)));
  }
  std::optional<DiningTableTableData> check(const char* no) {
    return waitTask(DiningTableRepository().getByTableNo(QString::fromUtf8(no)));
  }

  // Looks for a visible descendant of some top-level window with this object name; a parentless
  // window is not itself matched. With several matches the last one found wins. Gives null after
  // 10 seconds, so callers check the result.
  template <class T>
  T* waitFor(const char* name) {
    T* found = nullptr;
    QTest::qWaitFor(
        [&] {
          // Cleared on each poll, so a widget destroyed between two polls is not handed back.
          found = nullptr;
          for (QWidget* top : QApplication::topLevelWidgets())
            for (T* w : top->findChildren<T*>(QString::fromLatin1(name)))
              if (w->isVisible()) found = w;
          return found != nullptr;
        },
        10000);
    return found;
  }
  // Taps the entry `label` of the open actions sheet.
  void choose(const QString& label) {
    QDialog* sheet = waitFor<QDialog>("TableActionSheet");
    // A fatal assertion ends this helper alone; the test that called it carries on.
    ASSERT_NE(sheet, nullptr) << "no actions sheet for " << label.toStdString();
    for (QPushButton* b : sheet->findChildren<QPushButton*>()) {
      if (b->text() == label) {
        b->click();
        // Leaves at once, since the click may close the sheet and with it the buttons still in the
        // list.
        return;
      }
    }
    FAIL() << "no entry " << label.toStdString();
  }
  // Taps `label` in the open dialog `name`.
  void answer(const char* name, const QString& label, const QString& text = QString()) {
    QDialog* dialog = waitFor<QDialog>(name);
    ASSERT_NE(dialog, nullptr) << name;
    // A dialog without a line edit must be answered without `text`, because findChild would give
    // null there.
    if (!text.isNull()) dialog->findChild<QLineEdit*>()->setText(text);
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
      if (b->text() == label) {
        b->click();
        return;
      }
    }
    FAIL() << "no button " << label.toStdString();
  }
  // A hidden snack bar counts as no text. `on` names the widget to look from when the message
  // appears over something other than the main window, such as a sheet.
  QString snack(QWidget* on = nullptr) const {
    SnackBar* s = SnackBar::of(on ? on : window);
    return s && s->isVisible() ? s->text() : QString();
  }
  bool waitSnack(const QString& text, QWidget* on = nullptr) {
    return QTest::qWaitFor([&] { return snack(on) == text; }, 10000);
  }

  // A plain press, moves and release on `w`, as a finger drags.
  static void press(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  static void moveTo(QWidget* w, QPoint at) {
    // A move has no button as its cause but reports the left one as held, which is what makes it a
    // drag and not a hover.
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  static void release(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  static void tap(QWidget* w, QPoint at) {
    press(w, at);
    release(w, at);
  }

  std::shared_ptr<FakeTableLayout> layout;
  // Turns null by itself once the navigator is destroyed, which topRoute and top test for.
  QPointer<Navigator> nav;
};

// Tea 2.50 x 2 and Coffee 3.00: 8.00 before tax.
inline QString tableTwelveCart() {
  return cartfix::cart({cartfix::line("1700000000001", "Tea", 2.5, 2), cartfix::line("1700000000002", "Coffee", 3.0, 1)});
}
// Juice is in no other cart here, so finding it in a merged cart shows where the line came from.
inline QString juiceCart() { return cartfix::cart({cartfix::line("1700000000003", "Juice", 4.0, 1)}); }

}  // namespace floor_plan_test
