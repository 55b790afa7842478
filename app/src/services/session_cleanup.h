#pragma once
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

class AppDatabase;

// Sign-out's clean-up of the account's local data: the outboxes pushed for a short while, the
// session's tables emptied, the data store cleared but for the printer choices, and the shared
// cart texts, tip settings and order type reset. Keeps no state.
class SessionCleanup {
 public:
  static constexpr qint64 kFlushLimitMs = 6000;
  // Emptied in this order.
  static inline const QStringList clearedTables = {
      QStringLiteral("order_table"),   QStringLiteral("holded_cart_table"), QStringLiteral("product_table"),
      QStringLiteral("product_sync_table"), QStringLiteral("category_table"), QStringLiteral("setting_table")};
  // Settings rows of open dine-in checks, which stay with their checks.
  static inline const QStringList keptSettingPrefixes = {QStringLiteral("fired_round_"),
                                                          QStringLiteral("split_table_")};
  // Name of the file that keeps unsent orders and menu edits: this, the local time, ".json".
  static inline const QString recoveryFilePrefix = QStringLiteral("signout_unsent_");

  // Runs on the database of DbHelper. Never fails: each step logs its failure and the next runs.
  static QCoro::Task<void> clearAll();
  static QCoro::Task<void> clearAll(AppDatabase& db);

 private:
  static QCoro::Task<void> flushOutboxes();
  static QCoro::Task<void> clearTables(AppDatabase& db);
};

// Wakes the clean-up when the flush ends or its time is up.
class SessionFlushWaiter : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void finished();
};
