/*
 * Adds up one payee's tips by value: add() returns a changed copy, and rounding at each step keeps
 * binary fractions from piling up over many sales.
 */
#include "features/tips/models/tip_report_row.h"

#include "services/money.h"

double TipReportRow::totalTips() const { return toPrecision(cashTips + cardTips, 2); }

QString TipReportRow::displayName() const { return staffId ? staffName : QStringLiteral("Unattributed"); }

TipReportRow TipReportRow::add(bool isCash, double amount) const {
  TipReportRow next = *this;
  if (isCash) next.cashTips = toPrecision(cashTips + amount, 2);
  else next.cardTips = toPrecision(cardTips + amount, 2);
  ++next.orders;
  return next;
}
