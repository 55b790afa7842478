#pragma once
#include <QString>
#include <optional>

// One tip payee's tips in a period.
struct TipReportRow {
  std::optional<qint64> staffId;  // none: tips without a payee
  QString staffName;              // as first met
  double cashTips = 0;            // paid out of the drawer
  double cardTips = 0;            // card and every other tender: paid through payroll
  int orders = 0;                 // sales with a tip

  double totalTips() const;
  // "Unattributed" without a staff id.
  QString displayName() const;
  // The row with `amount` on the cash or the card sum (to two decimals) and one more order.
  TipReportRow add(bool isCash, double amount) const;

  bool operator==(const TipReportRow&) const = default;
};
