#pragma once
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

class AppDatabase;

// Sign-out's clean-up of the account's local data: the outboxes pushed for a short while, the
// session's tables emptied, the data store cleared but for the printer choices, and the shared
// cart texts, the register's cart holders, tip settings and order type reset. Keeps no state.
//
// Nothing unsent is lost: orders and menu edits that did not reach the server go to a recovery
// file in the documents folder in the same transaction that empties their tables. Punches and
// planned shifts stay with the account that made them; when another account signs in they go to
// a recovery file too, so they are never sent with the wrong account's token.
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
  // The settings row naming the account whose punches and planned shifts wait in their
  // outboxes; sign-out writes it and keeps it.
  static inline const QString outboxAccountSetting = QStringLiteral("outbox_account");

  // Runs on the database of DbHelper. Never fails: each step logs its failure and the next runs.
  static QCoro::Task<void> clearAll();
  static QCoro::Task<void> clearAll(AppDatabase& db);

  // The account of a session identifier as the outboxes tell accounts apart: the server
  // ("SERVER_URL") and the user id (its e-mail when it has none). Empty when neither is there.
  static QString accountOf(const QString& identifier);
  // Sign-in of `account` (accountOf the new identifier), before its session is in use: unsent
  // punches and planned shifts of another account, or of an account not known, go to a recovery
  // file and leave their outboxes, and runs under way stop. Never fails: when the file cannot be
  // written the rows stay and the failure is logged.
  static QCoro::Task<void> handOverOutboxes(QString account);
  static QCoro::Task<void> handOverOutboxes(AppDatabase& db, QString account);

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
