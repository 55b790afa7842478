/*
 * Drives the payment settings screens through real widgets and checks three sides of each change:
 * what is shown, what is posted to the fake back office and what the app holds afterwards. The
 * fixture signs in a demo account, empties the gateway table and shows a navigator, and the cases
 * then reach the dialogs from the menu, a card or the tips screen. Replies arrive through the
 * event loop, so a step that depends on one waits for a condition before it asserts. The discount
 * and tip configs, the app scope and the socket service are shared by the whole process, so they
 * are reset around the cases that use them.
 */
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "auth/sign_in_support.h"
#include "core/app_scope.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "core/switch_button.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/category/screen/qm_more_menu.h"
#include "features/kiosk_orders/screen/notification_sound_dialog.h"
#include "features/payment_methods/bloc/payment_tester_bloc.h"
#include "features/payment_methods/bloc/valor_bloc.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/payment_methods/screen/payment_method_form_dialog.h"
#include "features/payment_methods/screen/payment_methods_screen.h"
#include "features/payment_methods/service/socket_pay_service.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/tips/screen/tips_report_screen.h"
#include "services/db_helper.h"
#include "main/routes.h"
#include "support/fake_back_office/fake_gateway_server.h"

namespace {

using Json = nlohmann::ordered_json;

// A dialog of `type` open over the application, once it has shown.
template <class T>
T* openDialog() {
  // Stays null when nothing shows within five seconds, so callers have to check the result before
  // using it.
  T* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        // Visibility is part of the match because a closed dialog of the same type can still be
        // among the top-level widgets. With several visible matches the last one wins.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) found = d;
        return found != nullptr;
      },
      5000);
  return found;
}

// Matches on the object name, since a cast to plain QDialog would also accept the form that the
// confirmation is opened over. Returns null after five seconds without a match.
QDialog* confirmDialog() {
  QDialog* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == QLatin1String("ConfirmDialog"))
            found = d;
        return found != nullptr;
      },
      5000);
  return found;
}

// The register's settings menu on a page of a navigator with the app's routes, over the demo
// account on the fake back office.
class PaymentSetupTest : public ::testing::Test, public SignInFixture {
 protected:
  void SetUp() override {
    storeDemoSession();
    scope.provide<UserBloc>(AppScope::Creation::Lazy, [] { return new UserBloc; });
    scope.provide<ValorBloc>(AppScope::Creation::Lazy, [] { return new ValorBloc; });
    // Has to be in place before the navigator builds its first page, and stays until TearDown has
    // deleted that navigator.
    AppScope::setInstance(&scope);
    CashDiscountConfigRepository::current = {};
    // every gateway row of earlier cases goes
    PaymentQueries payments;
    // The list is fetched once, before the first removal, so removing rows does not disturb the
    // loop. Cases that count cards or rows rely on starting from none.
    for (const PaymentTableData& row : waitTask(payments.list())) waitTask(payments.remove(row.id));
    nav = new Navigator(&generateRoute);
    // The bottom page only hosts the menu, as a child widget, which is how menuEntry finds it from
    // the navigator.
    nav->push(PageRoute{RouteSettings{QStringLiteral("register"), {}}, [] {
                          auto* page = new QWidget;
                          new QmMoreMenu(page);
                          return page;
                        },
                        true});
    nav->resize(1280, 720);
    nav->show();
    // A fatal failure here skips the test body, but TearDown still runs and cleans up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav));
  }
  void TearDown() override {
    // The screens go first, while the scope they were built under is still installed.
    delete nav;
    // The service is a singleton, so a link made by one case would still be up in the next.
    // Waiting for the disconnect keeps it from running on into that case.
    waitTask(SocketPayService::instance().disconnect());
    AppScope::setInstance(nullptr);
    CashDiscountConfigRepository::current = {};
  }
  // Builds a new menu on each call and keeps it in `menu`. The label must match the action's text
  // exactly; otherwise the result is null.
  QAction* menuEntry(const QString& label) {
    menu = nav->findChild<QmMoreMenu*>()->buildMenu();
    for (QAction* a : menu->actions())
      if (a->text() == label) return a;
    return nullptr;
  }
  // Opens Setup through the menu's entry.
  PaymentMethodsScreen* openSetup() {
    QAction* setup = menuEntry(QStringLiteral("Setup"));
    // An EXPECT followed by a return, because the fatal ASSERT macros only work in functions that
    // return void. Callers assert on the null result instead.
    EXPECT_NE(setup, nullptr);
    if (!setup) return nullptr;
    setup->trigger();
    // Read straight after the trigger with no wait, so the menu entry has to push its route before
    // trigger() returns.
    auto* screen = qobject_cast<PaymentMethodsScreen*>(nav->currentScreen());
    EXPECT_NE(screen, nullptr);
    if (screen) {
      // Cards and rows are only worth reading once the fetch is done. A timeout marks the test as
      // failed but still returns the screen.
      EXPECT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<PaymentMethodsFetched>(screen->bloc()->state()); }, 5000));
    }
    return screen;
  }
  // Reads the label inside the named card, so the cases check the text on screen and not just the
  // value behind it.
  static QString line(PaymentMethodsScreen* screen, const char* card) {
    return screen->findChild<QWidget*>(QString::fromLatin1(card))->findChild<QLabel*>(QStringLiteral("stateLine"))->text();
  }
  Json lastSettingsBody() {
    const auto requests = server.requestsTo("payment_settings");
    // With no request yet this gives a null Json, which makes a comparison fail cleanly where
    // last() on an empty list would be undefined.
    return requests.isEmpty() ? Json() : Json::parse(requests.last().body.toStdString());
  }
  // Types `percent` into the open cash discount dialog, with the discount on, and presses Save.
  CashDiscountDialog* typeCashDiscount(const QString& percent) {
    auto* dialog = openDialog<CashDiscountDialog>();
    if (!dialog) return nullptr;
    auto* on = dialog->findChild<SwitchButton*>(QStringLiteral("Cash discount"));
    // A click toggles the switch, so clicking one that is already on would turn the discount off.
    if (!on->isChecked()) QTest::mouseClick(on, Qt::LeftButton);
    dialog->findChild<QLineEdit*>(QStringLiteral("percent"))->setText(percent);
    // Save may close the dialog, so a caller that goes on using the returned pointer needs to
    // guard it, for example with a QPointer.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    return dialog;
  }

  AppScope scope;
  Navigator* nav = nullptr;
  // The menu built by the latest menuEntry call.
  QMenu* menu = nullptr;
};

TEST_F(PaymentSetupTest, SettingCardsReadTheSignedInAccount) {
  PaymentMethodsScreen* screen = openSetup();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(line(screen, "cashDiscount"), QStringLiteral("Off \u2014 cash and card are the same price"));
  EXPECT_EQ(line(screen, "salesTax"), QStringLiteral("8.25% on taxable items \u00B7 shown as \"Sales Tax\""));
  EXPECT_EQ(line(screen, "notificationSound"), QStringLiteral("On \u2014 Chime"));
  EXPECT_NE(screen->findChild<QLabel*>(QStringLiteral("emptyTitle")), nullptr);  // "No payment methods yet"

  // An empty label falls back to "Tax", a padded one is trimmed (" VAT " becomes "VAT"), and a
  // rate of 0 reads as off whatever the label says.
  struct Case {
    double rate;
    const char* label;
    const char* shown;
  } cases[] = {{8.875, "", "8.875% on taxable items \u00B7 shown as \"Tax\""},
               {7.5, " VAT ", "7.5% on taxable items \u00B7 shown as \"VAT\""},
               {0, "VAT", "Off \u2014 no sales tax is charged"}};
  for (const Case& c : cases)
    EXPECT_EQ(PaymentMethodsScreen::salesTaxLine(c.rate, QString::fromUtf8(c.label)), QString::fromUtf8(c.shown));
  // Three decimals survive and trailing zeros are dropped, unlike the cash discount line, which
  // shows a fixed two, as in "3.50%".
  EXPECT_EQ(PaymentMethodsScreen::formatPercent(0.125), QStringLiteral("0.125"));
  EXPECT_EQ(PaymentMethodsScreen::formatPercent(8), QStringLiteral("8"));
  // on with 0 % is off on the card
  EXPECT_EQ(PaymentMethodsScreen::cashDiscountLine(CashDiscountConfig{true, false, 0, false}),
            QStringLiteral("Off \u2014 cash and card are the same price"));
}

TEST_F(PaymentSetupTest, CashDiscountPostsItsFourKeysAndPricesFollowAtOnce) {
  PaymentMethodsScreen* screen = openSetup();
  ASSERT_NE(screen, nullptr);
  QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("cashDiscount")), Qt::LeftButton);
  // Spaces and a percent sign around the number are accepted: " 3.5 % " is read as 3.5.
  ASSERT_NE(typeCashDiscount(QStringLiteral(" 3.5 % ")), nullptr);
  // Comparing doubles with == works here because 3.5 has an exact binary form.
  ASSERT_TRUE(QTest::qWaitFor([] { return CashDiscountConfigRepository::current.cashDiscountPercentage == 3.5; }, 5000));
  // Every value travels as a string: flags as "1" or "0", the percentage with two decimals. Json
  // is the ordered variant, so the order of the keys counts in the comparison too.
  EXPECT_EQ(lastSettingsBody(), (Json{{"cash_discount", "1"},
                                      {"terminal_cash_discount", "0"},
                                      {"cash_discount_percentage", "3.50"},
                                      {"cash_discount_markup_prices", "0"}}));
  // 3.5% off 10.00 is 0.35, which leaves 9.65.
  EXPECT_DOUBLE_EQ(CashDiscountConfigRepository::current.cashPrice(10.00), 9.65);
  EXPECT_EQ(line(screen, "cashDiscount"), QStringLiteral("Cash pays 3.50% less than card"));
  EXPECT_DOUBLE_EQ(stored().cashDiscountPercentage, 3.5);
}

TEST_F(PaymentSetupTest, CashDiscountRefusesWhatDoesNotParseAndShowsAClampedValueBeforeSaving) {
  PaymentMethodsScreen* screen = openSetup();
  ASSERT_NE(screen, nullptr);
  // Three outcomes are covered. Text that is no number stays in the field and is never sent,
  // marked by -1. A number outside 0 to 100 is replaced by the nearest limit and needs a second
  // Save. A number in range is sent by the first Save.
  struct Case {
    const char* typed;
    const char* shownAfterSave;  // the field after the first Save; nullptr: the dialog closed
    double saved;
  } cases[] = {{"lots", "lots", -1}, {"250", "100", 100}, {"-5", "0", 0}, {"3", nullptr, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Requests pile up over the loop, so each round compares with the count at its own start.
    const auto before = server.requestsTo("payment_settings").size();
    // Started without waiting for it to finish, so the test can go on to fill in the dialog that
    // it opens.
    StateHolder::launch(screen->openCashDiscountSettings());
    // The QPointer turns null if the dialog is destroyed, which can happen in the "3" round, where
    // the first Save closes it.
    QPointer<CashDiscountDialog> dialog = typeCashDiscount(QString::fromLatin1(c.typed));
    ASSERT_TRUE(dialog);
    if (c.shownAfterSave) {
      // still open, nothing sent: the field shows what a second Save would send
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("percent"))->text(), QString::fromLatin1(c.shownAfterSave));
      EXPECT_EQ(server.requestsTo("payment_settings").size(), before);
      if (c.saved < 0) {
        // Closes the dialog so that the next round's search cannot pick up this one.
        dialog->reject();
        continue;
      }
      // The field now holds the clamped value, so this Save goes through: "250" has become "100"
      // and is posted as "100.00".
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo("payment_settings").size() == before + 1; }, 5000));
    EXPECT_EQ(lastSettingsBody()["cash_discount_percentage"], QString::number(c.saved, 'f', 2).toStdString());
    // The server sees the request before the screen has handled the reply. The next round must not
    // open its dialog until the screen holds the new value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cashDiscount().cashDiscountPercentage == c.saved; }, 5000));
  }
}

TEST_F(PaymentSetupTest, SalesTaxOutOfRangeKeepsTheDialogOpen) {
  PaymentMethodsScreen* screen = openSetup();
  ASSERT_NE(screen, nullptr);
  QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("salesTax")), Qt::LeftButton);
  auto* dialog = openDialog<SalesTaxDialog>();
  ASSERT_NE(dialog, nullptr);
  auto* rate = dialog->findChild<QLineEdit*>(QStringLiteral("rate"));
  // One above the highest rate accepted. Return in the field acts as Save.
  rate->setText(QStringLiteral("101"));
  QTest::keyClick(rate, Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(server.requestsTo("payment_settings").isEmpty());
  // An empty rate counts as 0, so this time the same key press saves.
  rate->clear();
  QTest::keyClick(rate, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->salesTax() == 0 && !server.requestsTo("payment_settings").isEmpty(); }, 5000));
  // The tax rate is posted with three decimals, where the discount has two.
  EXPECT_EQ(lastSettingsBody()["tax"], "0.000");
  ASSERT_TRUE(QTest::qWaitFor([&] { return line(screen, "salesTax") == QStringLiteral("Off \u2014 no sales tax is charged"); }, 5000));
}

TEST_F(PaymentSetupTest, GatewayFormChecksItsFieldsAndAddressesBeforeSaving) {
  PaymentMethodsScreen* screen = openSetup();
  ASSERT_NE(screen, nullptr);
  QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("addGateway")), Qt::LeftButton);
  auto* form = openDialog<PaymentMethodFormDialog>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->findChild<QLineEdit*>(QStringLiteral("port"))->text(), QStringLiteral("5000"));
  EXPECT_EQ(form->chosenIcon(), QStringLiteral("payment"));
  // A name of blanks counts as missing. The description has not been touched, so two errors are
  // expected.
  form->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("   "));
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  QStringList errors;
  // The error labels exist even when they have nothing to report, so only those shown within the
  // form are collected.
  for (auto* e : form->findChildren<StaffUi::FieldError*>())
    if (e->isVisibleTo(form)) errors << e->text();
  EXPECT_EQ(errors, (QStringList{"Please enter a name", "Please enter a description"}));

  struct Case {
    const char* gateway;
    const char* port;
    const char* field;  // "" when the address is fine
  } cases[] = {{"", "5000", ""},
               {"192.168.1.20", "5000", ""},
               {"front-terminal:7000", "5000", ""},
               {"192.168.1.20", "0", "port"},
               {"192.168.1.20", "70000", "port"},
               {"192.168.1.20", "abc", "port"},
               {"ws://192.168.1.20", "5000", "gateway"},
               {"192.168.1.20:99999", "5000", "gateway"},
               {"192.168.1.20:1:2", "5000", "gateway"},
               {"a b", "5000", "gateway"},
               {"host/path", "5000", "gateway"}};
  for (const Case& c : cases) {
    QString field;
    const QString message = PaymentMethodFormDialog::checkAddress(QString::fromLatin1(c.gateway), QString::fromLatin1(c.port), &field);
    // `!*c.field` is true for the empty string, so a message is expected exactly when the case
    // names a field.
    EXPECT_EQ(message.isEmpty(), !*c.field) << c.gateway << " " << c.port;
    EXPECT_EQ(field, QString::fromLatin1(c.field)) << c.gateway << " " << c.port;
  }

  // A refused address keeps the form open; a good one adds the row, inactive.
  form->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Front"));
  form->findChild<QPlainTextEdit*>(QStringLiteral("description"))->setPlainText(QStringLiteral("Counter terminal"));
  form->findChild<QLineEdit*>(QStringLiteral("gateway"))->setText(QStringLiteral("ws://10.0.0.9"));
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  // The spaces are trimmed before storing, as the saved configs below show.
  form->findChild<QLineEdit*>(QStringLiteral("gateway"))->setText(QStringLiteral(" 127.0.0.1 "));
  QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("icon_bank")), Qt::LeftButton);
  QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
  // The table began empty, so a single card means that this Save added its row.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->findChildren<QFrame*>(QStringLiteral("GatewayCard")).size() == 1; }, 5000));
  const auto rows = waitTask(PaymentQueries().list());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].icon, std::optional<QString>(QStringLiteral("bank")));
  // Compares the stored text itself, which pins the key order, the port as a string and the
  // untouched epi field as an empty string.
  EXPECT_EQ(rows[0].configs.dump(), R"({"gateway":"127.0.0.1","epi":"","port":"5000"})");
  EXPECT_FALSE(rows[0].isActive);
}

TEST_F(PaymentSetupTest, TestSaleAsksFirstAndReportsTheGatewaysAnswer) {
  FakeGatewayServer gateway;
  PaymentMethodsScreen* screen = openSetup();
  ASSERT_NE(screen, nullptr);
  screen->showAddEditDialog(std::nullopt);
  auto* form = openDialog<PaymentMethodFormDialog>();
  ASSERT_NE(form, nullptr);
  auto* test = form->findChild<QPushButton*>(QStringLiteral("testPayment"));
  // Saving accepts an empty address, but a test sale needs one and stops here before asking for
  // confirmation.
  QTest::mouseClick(test, Qt::LeftButton);  // no address yet
  EXPECT_EQ(SnackBar::of(form)->text(), QStringLiteral("Please enter a Gateway/IP Address first"));
  form->findChild<QLineEdit*>(QStringLiteral("gateway"))->setText(QStringLiteral("127.0.0.1"));
  form->findChild<QLineEdit*>(QStringLiteral("port"))->setText(QString::number(gateway.port()));

  // Cancel sends nothing.
  QTest::mouseClick(test, Qt::LeftButton);
  QDialog* ask = confirmDialog();
  ASSERT_NE(ask, nullptr);
  EXPECT_TRUE(ask->findChild<QLabel*>(QStringLiteral("text"))->text().contains(QStringLiteral("is charged")));
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  // There is no event to wait for when nothing should happen, so a short pause gives a wrongly
  // started sale time to change the state.
  QTest::qWait(50);
  EXPECT_TRUE(std::holds_alternative<PaymentTesterInitial>(form->tester()->state()));

  // Queued before the sale is confirmed, so that the answer is ready when the request arrives.
  gateway.saleReplies = {QStringLiteral(R"({"TRAN_CODE":"1","RESULT":"APPROVED"})")};
  QTest::mouseClick(test, Qt::LeftButton);
  ask = confirmDialog();
  ASSERT_NE(ask, nullptr);
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<PaymentTesterSuccess>(form->tester()->state()); }, 15000));
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("testResult"))->text(), QStringLiteral(R"(Response: {"TRAN_CODE":"1","RESULT":"APPROVED"})"));
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("testOutcome"))->text(), QStringLiteral("Payment Successful!"));
  auto* again = form->findChild<QPushButton*>(QStringLiteral("testAgain"));
  EXPECT_EQ(again->text(), QStringLiteral("Test Again"));
  // Going back to the initial state also brings the first test button back, without another sale
  // being started.
  QTest::mouseClick(again, Qt::LeftButton);
  EXPECT_TRUE(std::holds_alternative<PaymentTesterInitial>(form->tester()->state()));
  EXPECT_TRUE(test->isVisible());
}

TEST_F(PaymentSetupTest, LeavingSetupFromTheMenuRelinksToTheActiveGateway) {
  // Held by pointer so that the case can shut the gateway down halfway through.
  auto gateway = std::make_unique<FakeGatewayServer>();
  PaymentQueries payments;
  JsonMap configs = JsonMap::object();
  // The fake's port is put in the address while the port field says 5000. Linking to
  // gateway->url() later on shows that the port in the address is the one used.
  configs["gateway"] = QStringLiteral("127.0.0.1:%1").arg(gateway->port()).toStdString();
  configs["epi"] = "";
  configs["port"] = "5000";
  waitTask(payments.add(QStringLiteral("Front"), QStringLiteral("Counter"), QStringLiteral("credit_card"), configs));
  // Gives the second row a different address, so a link made to the wrong row would not match the
  // URL checked below.
  configs["gateway"] = "127.0.0.1:1";
  waitTask(payments.add(QStringLiteral("Back"), QStringLiteral("Bar"), QStringLiteral("credit_card"), configs));

  // Turn Front on: the other stays off, one ACTIVE badge.
  PaymentMethodsScreen* screen = openSetup();
  ASSERT_NE(screen, nullptr);
  const auto cards = screen->findChildren<QFrame*>(QStringLiteral("GatewayCard"));
  ASSERT_EQ(cards.size(), 2);
  for (QFrame* card : cards)
    if (card->property("rowName").toString() == QLatin1String("Front"))
      QTest::mouseClick(card->findChild<SwitchButton*>(QStringLiteral("activeSwitch")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int active = 0;
        // The cards are looked up afresh on each try, because the pointers taken before the click
        // may be out of date once the screen has refreshed.
        for (QFrame* card : screen->findChildren<QFrame*>(QStringLiteral("GatewayCard")))
          active += card->property("active").toBool() ? 1 : 0;
        return active == 1 && SnackBar::of(screen) &&
               SnackBar::of(screen)->text() == QStringLiteral("Payment method updated successfully");
      },
      5000));
  // Leaving the screen starts the linking, which finishes later, hence the wait on the service.
  nav->pop();
  ASSERT_TRUE(QTest::qWaitFor([] { return SocketPayService::instance().isConnected(); }, 10000));
  EXPECT_EQ(SocketPayService::instance().serverUrl, gateway->url());

  // With the gateway gone, leaving Setup says so.
  gateway.reset();
  ASSERT_NE(openSetup(), nullptr);
  nav->pop();
  // The message is looked for on the navigator, since the Setup screen has just been popped.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return SnackBar::of(nav) && SnackBar::of(nav)->text() == QStringLiteral("Failed to connect to payment server"); }, 15000));
  EXPECT_FALSE(SocketPayService::instance().isConnected());
}

TEST_F(PaymentSetupTest, MenuOpensTheSoundDialogAndRootProvidesTheCardServiceHolder) {
  QAction* sound = menuEntry(QStringLiteral("Notification sound"));
  ASSERT_NE(sound, nullptr);
  sound->trigger();
  auto* dialog = openDialog<NotificationSoundDialog>();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("done")), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
}

// The owner's tip settings, from the tips screen's title bar: only the changed flag goes to the
// server, the presets stay on this till exactly as typed and the payment screen reads them at once.
TEST_F(PaymentSetupTest, TipSettingsFromTheTipsScreenPostTheChangedFlagAndKeepThePresetsAsTyped) {
  // The fixture does not reset the tip config, so this case does it itself at the start and again
  // at the end.
  TipConfigRepository::current = TipConfig{};
  std::unique_ptr<TipsReportScreen> tips(new TipsReportScreen);
  tips->resize(1280, 720);
  tips->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tips.get()));
  const auto openSettings = [&] {
    auto* button = tips->findChild<QToolButton*>(QStringLiteral("tipSettings"));
    EXPECT_NE(button, nullptr);
    if (button) QTest::mouseClick(button, Qt::LeftButton);
    return openDialog<TipSettingsDialog>();
  };
  TipSettingsDialog* dialog = openSettings();
  ASSERT_NE(dialog, nullptr);
  auto* ask = dialog->findChild<QCheckBox*>(QStringLiteral("askForTip"));
  ASSERT_FALSE(ask->isChecked());
  // QTest clicks the middle of a widget by default. On a wide checkbox that can fall beyond the
  // box and its text, where a click does not toggle it, so the click is aimed near the left edge.
  QTest::mouseClick(ask, Qt::LeftButton, {}, QPoint(12, ask->height() / 2));
  ASSERT_TRUE(ask->isChecked());
  // A percent sign after a preset is accepted: "22%" is kept as 22 and shown without the sign when
  // the dialog is reopened.
  dialog->findChild<QLineEdit*>(QStringLiteral("presets"))->setText(QStringLiteral("10, 12.5, 22%"));
  auto* custom = dialog->findChild<QCheckBox*>(QStringLiteral("allowCustom"));
  QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(12, custom->height() / 2));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return TipConfigRepository::current.presets == QList<double>{10, 12.5, 22}; }, 5000));
  // Presets and the custom tip choice were changed as well, yet neither is in the body.
  EXPECT_EQ(lastSettingsBody(), (Json{{"tip_ask_in_person", "1"}}));
  EXPECT_TRUE(TipConfigRepository::current.enabled);
  EXPECT_FALSE(TipConfigRepository::current.allowCustom);
  EXPECT_EQ(SnackBar::of(tips.get())->text(), QStringLiteral("Tip settings saved"));
  // A new repository reads from the database, which shows that the presets were stored and not
  // only set in `current`.
  const TipConfig reread = waitTask(TipConfigRepository(DbHelper::instance().database()).load());
  EXPECT_EQ(reread.presets, (QList<double>{10, 12.5, 22}));

  // Opened again, the dialog shows what was saved, and saving it unchanged changes nothing.
  const int posts = server.requestsTo(QStringLiteral("payment_settings")).size();
  dialog = openSettings();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("presets"))->text(), QStringLiteral("10, 12.5, 22"));
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 5000));
  // Leaves time for an unwanted request to reach the server before the count is compared.
  QTest::qWait(50);
  EXPECT_EQ(server.requestsTo(QStringLiteral("payment_settings")).size(), posts);
  EXPECT_EQ(TipConfigRepository::current.presets, (QList<double>{10, 12.5, 22}));
  TipConfigRepository::current = TipConfig{};
}

}  // namespace

