#pragma once
#include <QCoroTask>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tables/generated_database.h"
#include "tables/payment_table.h"
#include "tables/table_layer.h"

// Test entries of a payment method. Created with the schema and kept empty: nothing writes them.
#define QM_PAYMENT_TEST_TABLE_COLUMNS(X)                                                        \
  X(id, qint64, "id", col().autoIncrement())                                                    \
  X(name, QString, "name", col())                                                               \
  X(payCode, QString, "pay_code", col())                                                        \
  X(description, QString, "description", col().defaultsText(""))                               \
  X(data, QString, "data", col().length(0, 100000))                                             \
  X(paramsJson, tables::JsonMap, "params_json", col().length(0, 100000).defaultsText("{}"))     \
  X(paymentMethodId, std::optional<qint64>, "payment_method_id", col().references("payment_table", "id"))

QM_DECLARE_TABLE(PaymentTestTable, "payment_test_table", QM_PAYMENT_TEST_TABLE_COLUMNS)

using PaymentTestTableTableTableManager = tables::TableManager<PaymentTestTableTable>;
using PaymentTestTableTableFilterComposer = PaymentTestTableTable;
using PaymentTestTableTableOrderingComposer = PaymentTestTableTable;
using PaymentTestTableTableAnnotationComposer = PaymentTestTableTable;

// ---------------------------------------------------------------------------------------
// Navigation over payment_method_id, both ways.

// A manager over the rows a reference leads to, with the rows a prefetching read attached.
template <typename Tbl>
class ReferencedRows : public tables::TableManager<Tbl> {
 public:
  ReferencedRows(tables::TableManager<Tbl> manager, std::optional<std::vector<typename Tbl::Data>> prefetched)
      : tables::TableManager<Tbl>(std::move(manager)), prefetched_(std::move(prefetched)) {}
  // Set only when the read that produced the references asked for them.
  const std::optional<std::vector<typename Tbl::Data>>& prefetched() const { return prefetched_; }

 private:
  std::optional<std::vector<typename Tbl::Data>> prefetched_;
};

// From a payment row to the test rows that name it.
class PaymentTableTableReferences {
 public:
  PaymentTableTableReferences(tables::GeneratedDatabase* db, PaymentTableData row,
                              std::optional<std::vector<PaymentTestTableData>> prefetched = {})
      : db_(db), row_(std::move(row)), prefetched_(std::move(prefetched)) {}
  const PaymentTableData& row() const { return row_; }
  ReferencedRows<PaymentTestTableTable> paymentTestTableRefs() const;

 private:
  tables::GeneratedDatabase* db_;
  PaymentTableData row_;
  std::optional<std::vector<PaymentTestTableData>> prefetched_;
};

// From a test row to the payment row it names.
class PaymentTestTableTableReferences {
 public:
  PaymentTestTableTableReferences(tables::GeneratedDatabase* db, PaymentTestTableData row,
                                  std::optional<PaymentTableData> prefetched = {})
      : db_(db), row_(std::move(row)), prefetched_(std::move(prefetched)) {}
  const PaymentTestTableData& row() const { return row_; }
  // A payment manager on the named row; none when the test row names no payment.
  std::optional<PaymentTableTableTableManager> paymentMethodId() const;
  // The named row, when the read prefetched it and the row exists.
  const std::optional<PaymentTableData>& prefetchedPaymentMethod() const { return prefetched_; }

 private:
  tables::GeneratedDatabase* db_;
  PaymentTestTableData row_;
  std::optional<PaymentTableData> prefetched_;
};

struct PaymentTablePrefetch {
  bool paymentTestTableRefs = false;
};
struct PaymentTestTablePrefetch {
  bool paymentMethodId = false;
};

// The manager's rows with their references; a prefetch costs one further query on the same job.
QCoro::Task<std::vector<std::pair<PaymentTableData, PaymentTableTableReferences>>> withReferences(
    const PaymentTableTableTableManager& manager, PaymentTablePrefetch prefetch);
QCoro::Task<std::vector<std::pair<PaymentTestTableData, PaymentTestTableTableReferences>>> withReferences(
    const PaymentTestTableTableTableManager& manager, PaymentTestTablePrefetch prefetch);

// A filter on test rows by fields of their payment row (the payment table under its own alias):
//   manager.filter([](const auto& t) { return paymentMethodWhere(t, [](const auto& p) { return p.isActive.equals(true); }); })
tables::Expr paymentMethodWhere(const PaymentTestTableTable& tests,
                                const std::function<tables::Expr(const PaymentTableTable&)>& condition);
