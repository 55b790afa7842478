#pragma once
#include <QCoroTask>
#include <QString>

#include "tables/app_database.h"

class QWidget;
class SaleTypeCubit;

// Moves the register between to go, dine-in checks and phone orders. Only one sale lives on
// the register: an open check or phone order that is not on it is parked in its own row. Every
// operation reports its failures in a snack bar of `context` and stops once `context` is gone.
class SaleTypeSwitcher {
 public:
  static QCoro::Task<void> toToGo(QWidget* context);
  static QCoro::Task<void> toDineIn(QWidget* context);
  static QCoro::Task<void> toPhone(QWidget* context);
  // Edits the caller of the phone order on the register; otherwise runs toPhone.
  static QCoro::Task<void> editPhoneCustomer(QWidget* context);

  // Puts the open check on the register: the register's own check or phone order is parked
  // first, and a to-go sale with lines that is parked nowhere refuses the switch (snack bar).
  // The check is read afresh before it is loaded. True when the check is on the register.
  static QCoro::Task<bool> resumeCheck(QWidget* context, DiningTableTableData check);
  // Frees the register for a new sale the same way: parks its check or phone order, or refuses
  // with `refusal` while a to-go sale with lines is on it. True when the register may take it.
  static QCoro::Task<bool> makeRoom(QWidget* context, QString refusal);
  // A check that is gone (paid, freed, removed): a register still working on it goes back to an
  // empty to-go sale, so nothing writes into a row that no longer exists.
  static void forgetCheck(qint64 checkId);

  // The app-wide holder of the order type (null when the root does not provide one).
  static SaleTypeCubit* holder();
  // Puts `cart` on the register: registerCartJson, then the three cart holders in order.
  static void _loadCart(const QString& cart);
  // Writes the register's cart into the check or phone order on it, awaited. False when the
  // register holds neither (nothing is written then).
  static QCoro::Task<bool> _parkCurrent();
  // Parks; after a park, when `context` is still there, sets to go and empties the register.
  static QCoro::Task<bool> _parkCurrentAndClear(QWidget* context);
  // The register's cart, "[]" when empty.
  static QString parkText();
  static bool cartHasItems();
};
