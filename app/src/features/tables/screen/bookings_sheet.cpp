/*
 * Puts a table's bookings on screen and takes new ones: BookingDialog collects the entries,
 * BookingsSheet lists, books and cancels through its ReservationRepository. refresh() starts
 * load(), which filters what the repository answers into shown_ and has render() rebuild the rows
 * from it. A successful booking or cancel changes no row itself but calls refresh() again, so the
 * list follows what is stored. The work runs in coroutines that can outlive the sheet, which is
 * why they hold a QPointer and test it after each wait before touching a member.
 */
#include "features/tables/screen/bookings_sheet.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/bloc.h"
#include "core/clear_layout.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "services/custom_exception.h"

namespace {
// Pads to two places with zeros, so 7 becomes "07"; a longer number is not cut.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }
}  // namespace

// ---- the form

BookingDialog::BookingDialog(QWidget* parent, const QString& tableNo)
    : TableDialogs::FormDialog(parent, QStringLiteral("Book Table ") + tableNo, 360, QStringLiteral("Book")) {
  setObjectName(QStringLiteral("BookingDialog"));
  guest_ = new QLineEdit(this);
  guest_->setObjectName(QStringLiteral("guestName"));
  guest_->setPlaceholderText(QStringLiteral("Guest name"));
  phone_ = new QLineEdit(this);
  phone_->setObjectName(QStringLiteral("guestPhone"));
  phone_->setPlaceholderText(QStringLiteral("Phone"));
  // A hint for on-screen keyboards; it does not check the text, so letters can still arrive from
  // elsewhere.
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  for (QLineEdit* f : {guest_, phone_}) {
    f->setMinimumHeight(38);
    body()->addWidget(f);
  }
  auto* party = new QHBoxLayout();
  party->addWidget(new QLabel(QStringLiteral("Party:"), this));
  minus_ = new QPushButton(QStringLiteral("−"), this);
  minus_->setObjectName(QStringLiteral("partyMinus"));
  partyLabel_ = new QLabel(this);
  partyLabel_->setObjectName(QStringLiteral("partySize"));
  partyLabel_->setMinimumWidth(28);
  partyLabel_->setAlignment(Qt::AlignCenter);
  auto* plus = new QPushButton(QStringLiteral("+"), this);
  plus->setObjectName(QStringLiteral("partyPlus"));
  for (QPushButton* b : {minus_, plus}) {
    b->setFixedSize(36, 36);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one of these instead of the form's own button.
    b->setAutoDefault(false);
  }
  party->addWidget(minus_);
  party->addWidget(partyLabel_);
  party->addWidget(plus);
  party->addStretch(1);
  body()->addLayout(party);
  connect(minus_, &QPushButton::clicked, this, [this] { setPartySize(party_ - 1); });
  connect(plus, &QPushButton::clicked, this, [this] { setPartySize(party_ + 1); });

  auto* when = new QHBoxLayout();
  dateButton_ = new QPushButton(this);
  dateButton_->setObjectName(QStringLiteral("bookingDate"));
  timeButton_ = new QPushButton(this);
  timeButton_->setObjectName(QStringLiteral("bookingTime"));
  for (QPushButton* b : {dateButton_, timeButton_}) {
    b->setMinimumHeight(36);
    b->setAutoDefault(false);
    when->addWidget(b, 1);
  }
  body()->addLayout(when);
  connect(dateButton_, &QPushButton::clicked, this, &BookingDialog::pickDate);
  connect(timeButton_, &QPushButton::clicked, this, &BookingDialog::pickTime);

  auto* durations = new QHBoxLayout();
  chips_ = new QButtonGroup(this);
  // At most one chip is checked at a time, and its id in the group is the duration in minutes, so
  // setDuration can find it by value.
  chips_->setExclusive(true);
  for (int minutes : kDurations) {
    auto* chip = new QPushButton(durationLabel(minutes), this);
    chip->setObjectName(QStringLiteral("duration") + QString::number(minutes));
    chip->setCheckable(true);
    chip->setAutoDefault(false);
    chip->setMinimumHeight(32);
    chip->setStyleSheet(QStringLiteral("QPushButton{border:1px solid #C8CCD2;border-radius:14px;padding:0 10px;background:white;}"
                                       "QPushButton:checked{background:#E3EFE1;border-color:#2E6A2A;font-weight:bold;}"));
    chips_->addButton(chip, minutes);
    durations->addWidget(chip);
  }
  durations->addStretch(1);
  body()->addLayout(durations);
  // idClicked comes from a click and not from setChecked, so setDuration can check a chip without
  // being called again.
  connect(chips_, &QButtonGroup::idClicked, this, [this](int minutes) { setDuration(minutes); });

  // The starting values go in last because the setters write to the label, buttons and chips made
  // above.
  const QDateTime now = Clock::instance().now().toLocalTime();
  setPartySize(2);
  setDate(now.date());
  // Seconds are dropped: opened at 19:05:42, the form offers 19:05.
  setTime(QTime(now.time().hour(), now.time().minute()));
  setDuration(90);
  // Focus waits for the next turn of the event loop. The timer is tied to guest_, so it does not
  // fire once the field is gone.
  QTimer::singleShot(0, guest_, [g = guest_] { g->setFocus(); });
}

// Expects whole or half hours, as kDurations holds: 90 gives 1 and a remainder of 30, so "1h30";
// 120 leaves no remainder, so "2h".
QString BookingDialog::durationLabel(int minutes) {
  return QString::number(minutes / 60) + QStringLiteral("h") + (minutes % 60 ? QStringLiteral("30") : QString());
}

// Values below 1 become 1, and minus is disabled there. There is no upper limit.
void BookingDialog::setPartySize(int n) {
  party_ = qMax(1, n);
  partyLabel_->setText(QString::number(party_));
  minus_->setEnabled(party_ >= 2);
}

void BookingDialog::setDate(QDate d) {
  date_ = d;
  dateButton_->setText(QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day()));
}

void BookingDialog::setTime(QTime t) {
  time_ = t;
  timeButton_->setText(QLocale().toString(t, QLocale::ShortFormat));
}

// A value without a chip, say 45, is still stored; button() then answers null and the checked chip
// stays as it was.
void BookingDialog::setDuration(int minutes) {
  duration_ = minutes;
  if (QAbstractButton* b = chips_->button(minutes)) b->setChecked(true);
}

// Opens the calendar without blocking and takes the day over when it is accepted; cancelling
// leaves date_ alone. The picker deletes itself on closing.
void BookingDialog::pickDate() {
  auto* picker = new QDialog(this);
  picker->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(picker);
  auto* calendar = new QCalendarWidget(picker);
  const QDateTime now = Clock::instance().now().toLocalTime();
  // The range runs from the day 24 hours ago to 365 days ahead: on 2025-03-07 at noon, from
  // 2025-03-06 to 2026-03-07.
  calendar->setMinimumDate(now.addSecs(-24 * 3600).date());
  calendar->setMaximumDate(now.addDays(365).date());
  calendar->setSelectedDate(date_);
  column->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, picker);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, picker, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, picker, &QDialog::reject);
  // The calendar can still be read here, since deletion on close is deferred to the event loop.
  connect(picker, &QDialog::accepted, this, [this, calendar] { setDate(calendar->selectedDate()); });
  picker->open();
}

// Works like pickDate. The editor shows 24-hour time in every locale, while the button afterwards
// shows the locale's short format.
void BookingDialog::pickTime() {
  auto* picker = new QDialog(this);
  picker->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(picker);
  auto* edit = new QTimeEdit(time_, picker);
  edit->setDisplayFormat(QStringLiteral("HH:mm"));
  column->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, picker);
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, picker, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, picker, &QDialog::reject);
  connect(picker, &QDialog::accepted, this, [this, edit] { setTime(edit->time()); });
  picker->open();
}

// ---- the sheet

BookingsSheet::BookingsSheet(QWidget* parent, RestaurantTableData table, ReservationRepository repository)
    : PickerSheet(parent), table_(std::move(table)), repository_(std::move(repository)) {
  setObjectName(QStringLiteral("BookingsSheet"));
  auto* heading = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(SaleTypeStyle::glyph(DashboardIcons::Icon::calendarMonth, SaleTypeStyle::dineIn, 24, this));
  // The title reads table_, because the parameter was moved from in the initializer list.
  auto* title = new QLabel(QStringLiteral("Bookings — Table ") + table_.tableNo, this);
  title->setObjectName(QStringLiteral("pickerTitle"));
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;color:#1F2937;"));
  new_ = new QPushButton(QStringLiteral("+ New booking"), this);
  new_->setObjectName(QStringLiteral("newBooking"));
  new_->setMinimumHeight(38);
  new_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;border:none;border-radius:8px;padding:0 14px;}")
                          .arg(SaleTypeStyle::dineIn.name()));
  heading->addWidget(icon);
  heading->addWidget(title, 1);
  heading->addWidget(new_);
  column_->addLayout(heading);
  addList(QString(), QStringLiteral("No upcoming bookings."));
  // The list was added with an empty caption, so its label is hidden; without a child of that name
  // nothing happens.
  if (auto* caption = findChild<QLabel*>(QStringLiteral("pickerCaption"))) caption->hide();
  grid()->setColumnStretch(0, 1);
  connect(new_, &QPushButton::clicked, this, [this] { StateHolder::launch(newBooking()); });
}

// Reading starts before the sheet is shown and is not waited for, so the rows may appear while the
// sheet is already open. The dialog's result is ignored.
QCoro::Task<void> BookingsSheet::run(BookingsSheet* sheetWidget) {
  QPointer<BookingsSheet> sheet(sheetWidget);
  sheet->refresh();
  QCoro::Task<int> shown = TableDialogs::run(sheet);
  co_await std::move(shown);
}

QString BookingsSheet::_fmt(const QDateTime& at) {
  const QDateTime local = at.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day()) +
         QLatin1Char(' ') + twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute());
}

// Each call takes a new generation number, which makes the answers of earlier calls stale.
void BookingsSheet::refresh() {
  StateHolder::launch(load(this, ++generation_));
}

// Static with a QPointer, because the sheet may be destroyed while the repository reads.
QCoro::Task<void> BookingsSheet::load(QPointer<BookingsSheet> self, quint64 generation) {
  if (!self) co_return;
  QCoro::Task<std::vector<ReservationTableData>> reading = self->repository_.forTable(self->table_.id);
  const std::vector<ReservationTableData> all = co_await std::move(reading);
  // With two refreshes under way, the first holds generation 1 while the member is already 2, so a
  // late first answer cannot overwrite the newer list.
  if (!self || self->generation_ != generation) co_return;
  const QDateTime now = Clock::instance().now();
  self->shown_.clear();
  for (const ReservationTableData& r : all) {
    // A booked one is listed even after its time has passed. A seated one ending at 19:30 is gone
    // from a list loaded at exactly 19:30; a list already shown keeps it until the next refresh.
    if (r.status == QLatin1String("booked") || (r.status == QLatin1String("seated") && r.endsAt > now)) self->shown_.push_back(r);
  }
  self->render();
}

// Builds all rows anew from shown_, so widgets of an earlier render must not be kept across a
// refresh.
void BookingsSheet::render() {
  clearLayout(grid());
  int row = 0;
  for (const ReservationTableData& r : shown_) {
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("bookingRow"));
    line->setStyleSheet(QStringLiteral("#bookingRow{border-bottom:1px solid #E5E7EB;}"));
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(4, 6, 4, 6);
    auto* icon = new QLabel(line);
    icon->setPixmap(SaleTypeStyle::glyph(DashboardIcons::Icon::groups, QColor(0x6B, 0x72, 0x80), 22, this));
    auto* text = new QVBoxLayout();
    text->setSpacing(2);
    auto* title = new QLabel(r.guestName + QStringLiteral(" · ") + QString::number(r.partySize) + QLatin1Char(' ') +
                                 (r.partySize == 1 ? QStringLiteral("guest") : QStringLiteral("guests")),
                             line);
    title->setObjectName(QStringLiteral("bookingTitle"));
    title->setStyleSheet(QStringLiteral("font-size:15px;color:#1F2937;"));
    QString sub = _fmt(r.startsAt) + QStringLiteral(" → ") + _fmt(r.endsAt);
    if (!r.guestPhone.isEmpty()) sub += QStringLiteral(" · ") + r.guestPhone;
    if (r.status == QLatin1String("seated")) sub += QStringLiteral(" · seated");
    auto* subtitle = new QLabel(sub, line);
    subtitle->setObjectName(QStringLiteral("bookingSubtitle"));
    subtitle->setStyleSheet(QStringLiteral("color:#6B7280;font-size:13px;"));
    text->addWidget(title);
    text->addWidget(subtitle);
    h->addWidget(icon);
    h->addLayout(text, 1);
    // A seated booking gets neither button, so from here it can be neither seated again nor
    // cancelled.
    if (r.status == QLatin1String("booked")) {
      auto* seat = new QPushButton(QStringLiteral("Seat"), line);
      seat->setObjectName(QStringLiteral("seatBooking"));
      seat->setMinimumHeight(34);
      auto* cancel = new QToolButton(line);
      cancel->setObjectName(QStringLiteral("cancelBooking"));
      cancel->setText(QStringLiteral("✕"));
      cancel->setToolTip(QStringLiteral("Cancel booking"));
      cancel->setStyleSheet(QStringLiteral("QToolButton{color:#C62828;font-size:18px;border:none;padding:4px 8px;}"));
      h->addWidget(seat);
      h->addWidget(cancel);
      // The handler needs its own copy: r refers into shown_, which load() clears and refills.
      const ReservationTableData booking = r;
      // Seating is left to whoever listens to the signal; neither the status nor the list changes
      // here.
      connect(seat, &QPushButton::clicked, this, [this, booking] { Q_EMIT seatRequested(booking); });
      connect(cancel, &QToolButton::clicked, this, [this, id = r.id] {
        QPointer<BookingsSheet> self(this);
        // The lambda captures nothing and takes its values as parameters, because a coroutine
        // copies parameters into its frame, while captures would vanish with the temporary lambda
        // at the first suspension. With its own repository copy, the cancel does not need the
        // sheet to stay alive.
        StateHolder::launch([](QPointer<BookingsSheet> self, ReservationRepository repository, qint64 id) -> QCoro::Task<void> {
          try {
            QCoro::Task<void> cancelling = repository.cancel(id);
            co_await std::move(cancelling);
          } catch (const std::exception&) {
            // Leaves before the refresh, so the row stays as it was.
            co_return;  // not reported
          }
          if (self) self->refresh();
        }(self, repository_, id));
      });
    }
    grid()->addWidget(line, row++, 0);
  }
  showList(int(shown_.size()));
}

// Shows the form, waits for it, then checks and stores the entries. Every failure ends the
// coroutine without a refresh.
QCoro::Task<void> BookingsSheet::newBooking() {
  QPointer<BookingsSheet> self(this);
  dialog_ = new BookingDialog(this, table_.tableNo);
  QPointer<BookingDialog> dialog = dialog_;
  struct Entries {
    QString guest, phone;
    int party = 2;
    QDate date;
    QTime time;
    int duration = 90;
  };
  // Shared between the accept handler and this coroutine, so the entries can be read after the
  // wait even if the dialog is gone by then.
  auto entries = std::make_shared<Entries>();
  connect(dialog, &QDialog::accepted, dialog, [dialog, entries] {
    *entries = Entries{dialog->guestField()->text(), dialog->phoneField()->text(), dialog->partySize(),
                       dialog->date(), dialog->time(), dialog->duration()};
  });
  QCoro::Task<int> shown = TableDialogs::run(dialog);
  const int result = co_await std::move(shown);
  // Comes before any use of a member, since the sheet may have been closed during the wait. The
  // snack bar below can use `this`, as nothing suspends in between.
  if (result != QDialog::Accepted || !self) co_return;
  const QString guest = entries->guest.trimmed();
  // A name of blanks counts as empty. The form has already closed by now, so the user has to open
  // it again.
  if (guest.isEmpty()) {
    SnackBar::show(this, QStringLiteral("A guest name is required"), 4000);
    co_return;
  }
  // Taken as local time with seconds at zero. The end may fall on the next day: 2025-03-07 23:00
  // plus 90 minutes, or 5400 seconds, is 2025-03-08 00:30.
  const QDateTime start(entries->date, QTime(entries->time.hour(), entries->time.minute(), 0));
  const QDateTime end = start.addSecs(qint64(entries->duration) * 60);
  try {
    QCoro::Task<qint64> booking =
        repository_.book(table_.id, guest, entries->phone.trimmed(), entries->party, start, end);
    co_await std::move(booking);
  } catch (const CustomException& e) {
    // A CustomException carries its own text for the user; other exceptions get a fixed one.
    if (self) SnackBar::show(self, e.message());
    co_return;
  } catch (const std::exception&) {
    if (self) SnackBar::show(self, QStringLiteral("Could not book the slot"));
    co_return;
  }
  if (self) refresh();
}
