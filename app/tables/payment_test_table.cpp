/*
 * Follows payment_method_id between payment rows and test rows in both directions. The reference
 * objects build filtered managers on demand, while withReferences reads a manager's rows and, if
 * asked, fetches the related rows with one more query in the same job, then matches them by
 * payment id in a hash. paymentMethodWhere serves filters instead, testing the payment row inside
 * the query on test rows.
 */
#include "tables/payment_test_table.h"

#include <QHash>

using tables::Session;

ReferencedRows<PaymentTestTableTable> PaymentTableTableReferences::paymentTestTableRefs() const {
  const qint64 id = row_.id;
  // The id is copied into the filter, so the manager does not depend on this object. It describes
  // a query of its own, and the prefetched rows only travel beside it.
  auto manager = PaymentTestTableTableTableManager(db_, PaymentTestTableTable(db_))
                     .filter([id](const PaymentTestTableTable& t) { return t.paymentMethodId.equals(id); });
  return ReferencedRows<PaymentTestTableTable>(std::move(manager), prefetched_);
}

std::optional<PaymentTableTableTableManager> PaymentTestTableTableReferences::paymentMethodId() const {
  // A test row without a payment has nothing to filter on. A set id gives a manager even if no
  // payment row has that id; its query then finds nothing.
  if (!row_.paymentMethodId) return std::nullopt;
  const qint64 id = *row_.paymentMethodId;
  return PaymentTableTableTableManager(db_, PaymentTableTable(db_)).filter([id](const PaymentTableTable& t) {
    return t.id.equals(id);
  });
}

QCoro::Task<std::vector<std::pair<PaymentTableData, PaymentTableTableReferences>>> withReferences(
    const PaymentTableTableTableManager& manager, PaymentTablePrefetch prefetch) {
  using Result = std::vector<std::pair<PaymentTableData, PaymentTableTableReferences>>;
  tables::GeneratedDatabase* db = manager.table().attachedDatabase();
  // The statement is taken here and copied into the job, which therefore does not use the manager
  // reference after this call returns.
  const auto select = manager.selectStatement();
  return db->connection()->run<Result>([db, select, prefetch](Session& s) {
    const auto rows = select.get(s);
    QHash<qint64, std::vector<PaymentTestTableData>> tests;
    if (prefetch.paymentTestTableRefs && !rows.empty()) {
      std::vector<qint64> ids;
      for (const auto& row : rows) ids.push_back(row.id);
      const PaymentTestTableTable t(db);
      for (auto& test : tables::select(db, t).where(t.paymentMethodId.isIn(ids)).orderBy({t.id.asc()}).get(s)) {
        // The dereference holds because a NULL payment_method_id never satisfies isIn. Tests 10,
        // 11 and 12 naming payments 1, 2 and 1 end up as 1: {10, 12} and 2: {11}, in id order
        // within each group.
        tests[*test.paymentMethodId].push_back(std::move(test));
      }
    }
    Result out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
      std::optional<std::vector<PaymentTestTableData>> attached;
      // value gives an empty list for a payment without tests, so a set but empty list means
      // "asked, none found" and an unset one means "not asked".
      if (prefetch.paymentTestTableRefs) attached = tests.value(row.id);
      out.emplace_back(row, PaymentTableTableReferences(db, row, std::move(attached)));
    }
    return out;
  });
}

QCoro::Task<std::vector<std::pair<PaymentTestTableData, PaymentTestTableTableReferences>>> withReferences(
    const PaymentTestTableTableTableManager& manager, PaymentTestTablePrefetch prefetch) {
  using Result = std::vector<std::pair<PaymentTestTableData, PaymentTestTableTableReferences>>;
  tables::GeneratedDatabase* db = manager.table().attachedDatabase();
  const auto select = manager.selectStatement();
  return db->connection()->run<Result>([db, select, prefetch](Session& s) {
    const auto rows = select.get(s);
    QHash<qint64, PaymentTableData> payments;
    if (prefetch.paymentMethodId) {
      std::vector<qint64> ids;
      for (const auto& row : rows) {
        // Several tests may name one payment, so ids can hold duplicates; isIn still returns that
        // payment once.
        if (row.paymentMethodId) ids.push_back(*row.paymentMethodId);
      }
      if (!ids.empty()) {
        const PaymentTableTable p(db);
        for (auto& payment : tables::select(db, p).where(p.id.isIn(ids)).get(s)) payments.insert(payment.id, payment);
      }
    }
    Result out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
      std::optional<PaymentTableData> attached;
      // The contains test matters because value alone would return a default-built payment for an
      // id that has no row.
      if (row.paymentMethodId && payments.contains(*row.paymentMethodId)) attached = payments.value(*row.paymentMethodId);
      out.emplace_back(row, PaymentTestTableTableReferences(db, row, std::move(attached)));
    }
    return out;
  });
}

tables::Expr paymentMethodWhere(const PaymentTestTableTable& tests,
                                const std::function<tables::Expr(const PaymentTableTable&)>& condition) {
  // The condition must be built on this same aliased table object, the one passed to isKeyOf, so
  // that its columns refer to the payment row the key leads to.
  const PaymentTableTable payment(tests.attachedDatabase(), QStringLiteral("payment_method_id_payment_table"));
  return tests.paymentMethodId.isKeyOf(payment, condition(payment));
}
