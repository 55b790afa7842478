#pragma once
#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <optional>
#include <vector>

#include "features/sale_type/screen/picker_sheet.h"
#include "features/tables/repository/reservation_repository.h"
#include "features/tables/screen/table_dialogs.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The new-booking form: guest, phone, party size, date, time and one of four durations.
class BookingDialog : public TableDialogs::FormDialog {
  Q_OBJECT
 public:
  static constexpr int kDurations[] = {60, 90, 120, 180};

  BookingDialog(QWidget* parent, const QString& tableNo);
  QLineEdit* guestField() const { return guest_; }
  QLineEdit* phoneField() const { return phone_; }
  QPushButton* dateButton() const { return dateButton_; }
  QPushButton* timeButton() const { return timeButton_; }
  int partySize() const { return party_; }
  void setPartySize(int n);
  QDate date() const { return date_; }
  QTime time() const { return time_; }
  void setDate(QDate d);
  void setTime(QTime t);
  int duration() const { return duration_; }
  void setDuration(int minutes);
  // "1h", "1h30", "2h", "3h"
  static QString durationLabel(int minutes);

 private:
  void pickDate();
  void pickTime();

  QLineEdit* guest_;
  QLineEdit* phone_;
  QLabel* partyLabel_;
  QPushButton* minus_;
  QPushButton* dateButton_;
  QPushButton* timeButton_;
  QButtonGroup* chips_;
  int party_ = 2;
  QDate date_;
  QTime time_;
  int duration_ = 90;
};

// The bottom sheet of one table's bookings: the booked ones and the seated ones not yet over,
// with New booking, Seat and cancel. Bookings stay on this device.
class BookingsSheet : public PickerSheet {
  Q_OBJECT
 public:
  BookingsSheet(QWidget* parent, RestaurantTableData table, ReservationRepository repository);

  // Shows the sheet, reads its list and waits until it closes.
  static QCoro::Task<void> run(BookingsSheet* sheet);
  void refresh();
  const std::vector<ReservationTableData>& shownBookings() const { return shown_; }
  QPushButton* newBookingButton() const { return new_; }
  // The form of the running New booking, while it is open.
  BookingDialog* bookingDialog() const { return dialog_; }
  QCoro::Task<void> newBooking();

  // "2025-03-07 19:05" in local time.
  static QString _fmt(const QDateTime& at);

 Q_SIGNALS:
  void seatRequested(const ReservationTableData& booking);

 private:
  static QCoro::Task<void> load(QPointer<BookingsSheet> self, quint64 generation);
  void render();

  RestaurantTableData table_;
  ReservationRepository repository_;
  std::vector<ReservationTableData> shown_;
  quint64 generation_ = 0;
  QPushButton* new_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QPointer<BookingDialog> dialog_;
};
