/*
 * Tests the list of open checks and the bookings sheet through their real widgets, with the
 * database behind them. One fixture opens the list, searches it and taps its cards; the other
 * walks from the floor plan through a table's action sheet to its bookings. Actions finish on the
 * event loop, so the tests wait for a visible or stored outcome before they go on. Within a test
 * the order matters, because later steps build on rows that earlier ones left behind.
 */
#include "features/tables/screen/bookings_sheet.h"
#include "features/tables/screen/tables_screen.h"
#include "floor_plan_support.h"

using namespace floor_plan_test;

namespace {

class TablesScreenTest : public FloorPlanFixture {
 protected:
  TablesScreen* openList() {
    openRoute(QStringLiteral("/tables"));
    auto* screen = top<TablesScreen>();
    // ASSERT cannot be used in a function that returns a value, so a wrong screen is recorded here
    // and the null goes back to the caller.
    EXPECT_NE(screen, nullptr);
    return screen;
  }
  static QStringList shown(TablesScreen* screen) {
    QStringList out;
    for (const auto& row : screen->shownChecks()) out << row.tableNo;
    return out;
  }
  // Waits until the list settles on `expected`, which must be written in the order of a plain
  // QString sort: digits, then capitals, then small letters, as in "12", "2", "Patio 2", "patio
  // 1".
  void search(TablesScreen* screen, const QString& text, const QStringList& expected) {
    screen->searchField()->setText(text);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      QStringList got = shown(screen);
      got.sort();
      return got == expected;
    }, 10000)) << text.toStdString() << ": " << shown(screen).join(',').toStdString();
  }
  // Finds the card by check id because positions shift when the list reloads. It returns right
  // after the click, before the list of cards can go stale.
  void tapCard(TablesScreen* screen, qint64 id) {
    for (TableCheckCard* card : screen->cards())
      if (card->checkId() == id) {
        QTest::mouseClick(card, Qt::LeftButton);
        return;
      }
    FAIL() << "no card " << id;
  }
};

TEST_F(TablesScreenTest, SearchFindsNumbersThatContainTheText) {
  for (const char* no : {"2", "12", "Patio 2", "patio 1", "7"}) openCheck(no, tableTwelveCart(), std::nullopt);
  TablesScreen* screen = openList();
  // The cards are loaded after the screen opens, so reading them has to wait for the grid.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QStringLiteral("grid"); }, 10000));
  EXPECT_EQ(screen->cards().size(), 5);
  // The five checks share one cart, so it doesn't matter which card comes first: 2 x 2.50 + 3.00 =
  // 8.00. The item count adds up quantities, 2 + 1 = 3, and not the two cart lines.
  auto* amount = screen->cards()[0]->findChild<QLabel*>(QStringLiteral("cardAmount"));
  EXPECT_EQ(amount->text(), QStringLiteral("$8.00"));
  EXPECT_EQ(screen->cards()[0]->findChild<QLabel*>(QStringLiteral("cardItems"))->text(), QStringLiteral("3 item(s)"));
  // The text may stand anywhere in the number, so "2" also finds "12" and "Patio 2".
  search(screen, QStringLiteral("2"), {QStringLiteral("12"), QStringLiteral("2"), QStringLiteral("Patio 2")});
  search(screen, QStringLiteral("PATIO"), {QStringLiteral("Patio 2"), QStringLiteral("patio 1")});
  // Blanks alone don't filter: the five checks come back.
  search(screen, QStringLiteral("   "), {QStringLiteral("12"), QStringLiteral("2"), QStringLiteral("7"), QStringLiteral("Patio 2"), QStringLiteral("patio 1")});
  search(screen, QStringLiteral("99"), {});
  // Needs no wait of its own, as search has already waited for the list to become empty.
  EXPECT_EQ(screen->bodyKind(), QStringLiteral("empty"));
}

TEST_F(TablesScreenTest, JoinMergesThePickedChecks) {
  const auto a = openCheck("3", juiceCart(), std::nullopt);
  const auto b = openCheck("4", tableTwelveCart(), std::nullopt);
  openCheck("5", juiceCart(), std::nullopt);
  TablesScreen* screen = openList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cards().size() == 3; }, 10000));
  screen->joinToggle()->click();
  EXPECT_TRUE(screen->banner()->isVisible());
  // Check 4 is picked before check 3, yet the merged check is named "3 + 4", so the name does not
  // follow the order of the taps.
  tapCard(screen, b.id);
  EXPECT_FALSE(screen->joinButton()->isVisible());  // one is not enough
  tapCard(screen, a.id);
  EXPECT_EQ(screen->banner()->text(), QStringLiteral("Join mode: select 2+ tables to merge into one receipt (2 selected)"));
  ASSERT_TRUE(screen->joinButton()->isVisible());
  EXPECT_EQ(screen->joinButton()->text(), QStringLiteral("Join 2 tables"));
  screen->joinButton()->click();
  // Three checks less the two joined plus the merged one leaves two cards. Join mode ends by
  // itself after a join.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cards().size() == 2 && !screen->joinMode(); }, 10000));
  // The stored cart is text, so counting the name shows that the line of check 3 came over exactly
  // once.
  EXPECT_EQ(check("3 + 4")->cart.count(QStringLiteral("Juice")), 1);
  EXPECT_FALSE(screen->banner()->isVisible());

  // leaving join mode empties the selection
  screen->joinToggle()->click();
  // Something has to be picked first, or the empty selection below would prove nothing.
  tapCard(screen, screen->cards()[0]->checkId());
  screen->joinToggle()->click();
  EXPECT_TRUE(screen->selected().isEmpty());
}

TEST_F(TablesScreenTest, RenumberRefusalsAndRemoveResetTheRegister) {
  const auto three = openCheck("3", juiceCart(), std::nullopt);
  openCheck("4", juiceCart(), std::nullopt);
  // The register is put to work on check 3, with a cart loaded, so that removing this check later
  // has something to reset.
  saleType()->setDineIn(three.id, QStringLiteral("3"));
  SaleTypeSwitcher::_loadCart(juiceCart());
  TablesScreen* screen = openList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cards().size() == 2; }, 10000));

  tapCard(screen, three.id);
  choose(QStringLiteral("Change table number"));
  // The blanks around the 4 are trimmed before the number is compared, as the refusal names "4"
  // without them.
  answer("askTextDialog", QStringLiteral("Save"), QStringLiteral(" 4 "));
  EXPECT_TRUE(waitSnack(QStringLiteral("Bad state: Table \"4\" is already in use.")));
  tapCard(screen, three.id);
  choose(QStringLiteral("Change table number"));
  answer("askTextDialog", QStringLiteral("Save"), QStringLiteral("30"));
  // Waits for the stored row, since the new number is in force once the database has it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return check("30").has_value(); }, 10000));

  // Renumbering keeps the check's id, so the same id still finds the card now numbered 30.
  tapCard(screen, three.id);
  choose(QStringLiteral("Remove table"));
  answer("confirmDialog", QStringLiteral("Remove"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cards().size() == 1; }, 10000));
  EXPECT_FALSE(check("30").has_value());
  // nothing refers to the removed check any more
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  EXPECT_TRUE(registerCartJson.isEmpty());
}

TEST_F(TablesScreenTest, PayingACheckFromTheListRemovesItsCard) {
  openCheck("12", tableTwelveCart(), std::nullopt);
  TablesScreen* screen = openList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cards().size() == 1; }, 10000));
  tapCard(screen, screen->cards()[0]->checkId());
  choose(QStringLiteral("Pay"));
  PopUpPayment* pay = waitFor<PopUpPayment>("PopUpPayment");
  ASSERT_NE(pay, nullptr);
  // 8.00 for the goods plus 0.71 tax.
  EXPECT_DOUBLE_EQ(pay->amounts().total, 8.71);
  auto* exact = pay->findChild<QPushButton*>(QStringLiteral("quickExact"));
  // The exact-amount button may turn up after the dialog itself, so the wait covers both its
  // existence and its visibility.
  ASSERT_TRUE(QTest::qWaitFor([&] { return exact && exact->isVisible(); }, 10000));
  exact->click();
  // The amount has to be entered before this click, which is what the exact button just did.
  pay->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QStringLiteral("empty"); }, 10000));
  EXPECT_FALSE(check("12").has_value());
  // The check is gone from the tables but the sale stays behind as one order.
  EXPECT_EQ(waitTask(tdb().select(tdb().orderTable).get()).size(), 1u);
}

class BookingsSheetTest : public FloorPlanFixture {
 protected:
  // A time on the day at which the fixture's clock stands.
  static QDateTime at(int h, int m) { return QDateTime(QDate(2026, 12, 14), QTime(h, m)); }
  BookingsSheet* openSheet(qint64 tableId) {
    openRoute(QStringLiteral("/floor_plan"));
    auto* plan = top<FloorPlanScreen>();
    // The centre is a null point until the canvas has loaded the table; tapping before that would
    // hit the corner instead.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !plan->canvas()->tableCenter(tableId).isNull(); }, 10000));
    tap(plan->canvas(), plan->canvas()->tableCenter(tableId));
    QDialog* sheet = waitFor<QDialog>("TableActionSheet");
    if (!sheet) return nullptr;
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
      if (b->text().startsWith(QStringLiteral("Bookings"))) b->click();
    return waitFor<BookingsSheet>("BookingsSheet");
  }
  // Books through the sheet's form.
  void book(BookingsSheet* sheet, const QString& guest, QTime time, int minutes, int party = 2) {
    // Does not wait for the result, so one helper serves both accepted and refused bookings; the
    // caller checks which it was.
    sheet->newBookingButton()->click();
    BookingDialog* form = waitFor<BookingDialog>("BookingDialog");
    ASSERT_NE(form, nullptr);
    form->guestField()->setText(guest);
    form->phoneField()->setText(QStringLiteral("5551234"));
    form->setPartySize(party);
    form->setDate(QDate(2026, 12, 14));
    form->setTime(time);
    // The buttons are named after their minutes, "duration90" for an hour and a half, so `minutes`
    // must be a length the form offers: 60, 90, 120 or 180.
    form->findChild<QPushButton*>(QStringLiteral("duration") + QString::number(minutes))->click();
    form->okButton()->click();
  }
  static QStringList subtitles(BookingsSheet* sheet) {
    QStringList out;
    for (QLabel* l : sheet->findChildren<QLabel*>(QStringLiteral("bookingSubtitle"))) out << l->text();
    return out;
  }
};

TEST_F(BookingsSheetTest, BooksRefusesOverlapsCancelsAndSeats) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  BookingsSheet* sheet = openSheet(twelve);
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->listKind() == QStringLiteral("empty"); }, 10000));
  EXPECT_EQ(sheet->emptyText(), QStringLiteral("No upcoming bookings."));

  book(sheet, QStringLiteral("   "), QTime(19, 0), 90);
  EXPECT_TRUE(waitSnack(QStringLiteral("A guest name is required"), sheet));  // over the sheet

  // The name is stored without its blanks, and a party of one reads "1 guest" in the singular.
  book(sheet, QStringLiteral(" Ada "), QTime(19, 0), 90, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownBookings().size() == 1; }, 10000));
  // 19:00 plus 90 minutes.
  EXPECT_EQ(sheet->shownBookings()[0].endsAt, at(20, 30));
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("bookingTitle"))->text(), QStringLiteral("Ada · 1 guest"));
  EXPECT_EQ(subtitles(sheet), QStringList{QStringLiteral("2026-12-14 19:00 → 2026-12-14 20:30 · 5551234")});

  // Bo starts at the very minute Ada ends. The end of a booking is not part of it, so the two
  // don't overlap.
  book(sheet, QStringLiteral("Bo"), QTime(20, 30), 60);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownBookings().size() == 2; }, 10000));
  // 20:00 to 21:00 runs into Ada's last half hour and Bo's first. The message names Ada, the
  // earlier of the two, and nothing is added.
  book(sheet, QStringLiteral("Cy"), QTime(20, 0), 60);
  EXPECT_TRUE(waitSnack(QString::fromUtf8("This table is already booked 19:00\u201320:30 (Ada)."), sheet));
  EXPECT_EQ(sheet->shownBookings().size(), 2u);

  // cancel Bo
  sheet->findChildren<QToolButton*>(QStringLiteral("cancelBooking"))[1]->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownBookings().size() == 1; }, 10000));

  // seat Ada: the sheet closes, the order starts and the booking is seated
  sheet->findChild<QPushButton*>(QStringLiteral("seatBooking"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return topRoute() == QStringLiteral("/home"); }, 10000));
  EXPECT_TRUE(check("12").has_value());
  // The repository also returns bookings the sheet no longer lists: the cancelled one keeps its
  // row and changes its status.
  const auto all = waitTask(ReservationRepository().forTable(twelve));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].status, QStringLiteral("seated"));
  EXPECT_EQ(all[1].status, QStringLiteral("cancelled"));
}

TEST(BookingFormatTest, TimesAndDurations) {
  // Month, day, hour and minute are padded to two digits.
  EXPECT_EQ(BookingsSheet::_fmt(QDateTime(QDate(2025, 3, 7), QTime(19, 5))), QStringLiteral("2025-03-07 19:05"));
  QStringList labels;
  // Whole hours drop the minutes, so 60 gives "1h" and 90 gives "1h30". The order of kDurations is
  // checked along with the labels.
  for (int minutes : BookingDialog::kDurations) labels << BookingDialog::durationLabel(minutes);
  EXPECT_EQ(labels, (QStringList{"1h", "1h30", "2h", "3h"}));
}

}  // namespace
