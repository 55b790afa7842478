#pragma once
#include "tables/table_layer.h"

// The till's orders and, at the same time, the outbox the sync engine sends from.
// "order" is an SQL keyword; every statement quotes identifiers.
#define QM_ORDER_TABLE_COLUMNS(X)                                               \
  X(id, qint64, "id", col().autoIncrement())                                    \
  X(invoiceNo, qint64, "invoice_no", col().unique())                            \
  X(order, QString, "order", col().length(1, 100000))                           \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                     \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())                     \
  X(lastSyncAt, std::optional<QDateTime>, "last_sync_at", col())                \
  X(clientOrderId, std::optional<QString>, "client_order_id", col().unique())   \
  X(syncStatus, QString, "sync_status", col().defaultsText("pending"))          \
  X(retryCount, qint64, "retry_count", col().defaults("0"))                     \
  X(lastError, std::optional<QString>, "last_error", col())                     \
  X(serverOrderId, std::optional<qint64>, "server_order_id", col())             \
  X(orderNumber, std::optional<QString>, "order_number", col())                 \
  X(payloadJson, std::optional<QString>, "payload_json", col())                 \
  X(paymentType, std::optional<QString>, "payment_type", col())                 \
  X(subtotal, double, "subtotal", col().defaults("0.0"))                        \
  X(total, double, "total", col().defaults("0.0"))                              \
  X(tax, double, "tax", col().defaults("0.0"))                                  \
  X(serviceFee, double, "service_fee", col().defaults("0.0"))                   \
  X(paid, double, "paid", col().defaults("0.0"))                                \
  X(change, double, "change", col().defaults("0.0"))                            \
  X(discountPercent, double, "discount_percent", col().defaults("0.0"))         \
  X(orderStatus, QString, "order_status", col().defaultsText("active"))         \
  X(payStatus, QString, "pay_status", col().defaultsText("paid"))               \
  X(tableNo, std::optional<QString>, "table_no", col())                         \
  X(tipAmount, double, "tip_amount", col().defaults("0.0"))                     \
  X(tipMethod, QString, "tip_method", col().defaultsText("none"))               \
  X(staffId, std::optional<qint64>, "staff_id", col())                          \
  X(staffName, std::optional<QString>, "staff_name", col())                     \
  X(tipStaffId, std::optional<qint64>, "tip_staff_id", col())                   \
  X(tipStaffName, std::optional<QString>, "tip_staff_name", col())              \
  X(tillSessionId, std::optional<qint64>, "till_session_id", col())

QM_DECLARE_TABLE(OrderTable, "order_table", QM_ORDER_TABLE_COLUMNS)
