#pragma once
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class AppDatabase;
namespace tables {
class Session;
}

// Sign-out's clean-up of the account's local data: the outboxes pushed for a short while, the
// session's tables emptied, the data store cleared but for the printer choices, and the shared
// cart texts, the register's cart holders, tip settings and order type reset. Keeps no state.
//
// Nothing unsent is lost: orders and menu edits that did not reach the server go to a recovery
// file in the documents folder (with the account they belong to) in the same transaction that
// empties their tables. Punches, planned shifts, open checks the server holds open, settlements
// the server has not taken (with their orders), card sales not recorded yet (with the open checks
// they pay) and whatever the file could not take stay with the account that made them; when another account signs in they
// go to a recovery file too, so they are never sent with, or recorded for, the wrong account.
// When the same account signs in again its recovery files go back into the outboxes. Recovery
// files are written under the till's data protection: a file this till did not write, or one
// changed since, is never read.
class SessionCleanup {
 public:
  static constexpr qint64 kFlushLimitMs = 6000;
  // Emptied in this order.
  static inline const QStringList clearedTables = {
      QStringLiteral("order_table"),   QStringLiteral("holded_cart_table"), QStringLiteral("product_table"),
      QStringLiteral("product_sync_table"), QStringLiteral("category_table"), QStringLiteral("setting_table")};
  // Settings rows of open dine-in checks, which stay with their checks, and settlements the
  // server has not taken yet. The card-sale book's rows stay too, with the open checks they pay.
  static inline const QStringList keptSettingPrefixes = {QStringLiteral("fired_round_"),
                                                          QStringLiteral("split_table_"),
                                                          QStringLiteral("order_settle_"),
                                                          QStringLiteral("aside_card_sale_"),
                                                          QStringLiteral("recovery_read_")};
  // Name of the file that keeps unsent orders and menu edits: this, the local time, ".json". Rows
  // more than one file may hold go to several ("_2", "_3", ... after the time), each within what
  // readRecoveryFile reads.
  static inline const QString recoveryFilePrefix = QStringLiteral("signout_unsent_");
  // A settings row per recovery file read back, this, its name and a digest of its bytes, written
  // with its rows: a file that outlives its read (the till stopped, or the file could not be
  // removed) is not read again; another file written later under the same name is.
  static inline const QString recoveryReadPrefix = QStringLiteral("recovery_read_");
  // The content of a recovery file this till wrote; none when it is missing, too large, not
  // protected, protected under another key, altered, or not a JSON object, and then `refusal`
  // (when given) says which.
  // `digest` (when given) takes a digest of the file's bytes.
  static std::optional<nlohmann::ordered_json> readRecoveryFile(const QString& path, QString* refusal = nullptr,
                                                                QString* digest = nullptr);
  // The settings row naming the account whose punches and planned shifts wait in their
  // outboxes; sign-out writes it and keeps it.
  static inline const QString outboxAccountSetting = QStringLiteral("outbox_account");
  // Written when a sign-in could not write another account's rows to their file: the ranges of
  // row ids (each outbox's, and the settings' for the card-sale book) that are still another
  // account's, in order; the rows past them are the owner's. Kept while any such rows stay.
  static inline const QString pendingHandOverSetting = QStringLiteral("outbox_handover");

  // What sign-out would leave unsent: rows the server has not taken and may still take.
  struct Unsent {
    qint64 sales = 0;
    qint64 menuEdits = 0;
    qint64 punches = 0;
    qint64 plannedShifts = 0;
    qint64 cardSales = 0;  // asked of the terminal, its answer not known yet: an approval may still come
    qint64 approvedCardSales = 0;  // approved at the terminal, their sale not recorded yet
    qint64 total() const { return sales + menuEdits + punches + plannedShifts + approvedCardSales + cardSales; }
    // What has not reached the server: "3 sales and 1 punch", empty when nothing.
    QString describe() const;
    // What the sign-out warns of: what has not reached the server, and the card sales whose
    // answer from the terminal is not known yet. Empty when nothing.
    QString warning() const;
  };
  static QCoro::Task<Unsent> unsent(AppDatabase& db);

  // Runs on the database of DbHelper. Never fails: each step logs its failure and the next runs.
  static QCoro::Task<void> clearAll();
  static QCoro::Task<void> clearAll(AppDatabase& db);

  // The account of a session identifier as the outboxes tell accounts apart: the server
  // ("SERVER_URL") and the user id (its e-mail when it has none). Empty when neither is there.
  static QString accountOf(const QString& identifier);
  // Sign-in of `account` (accountOf the new identifier), before its session is in use: runs
  // under way stop; unsent orders, menu edits, punches, planned shifts and kept settlements of
  // another account, or of an account not known, go to a recovery file and leave their outboxes
  // (and the card-sale book);
  // then the rows of this account's own recovery files go back into their outboxes (a row whose
  // client id is stored already is left out) and each file is removed once its rows are stored.
  // A file that is not this till's, or is another account's, stays and is named once in the log.
  // Never fails: when a file cannot be written or read the rows stay where they are, the owner
  // of the outboxes stays as it was, and the failure is logged.
  static QCoro::Task<void> handOverOutboxes(QString account);
  static QCoro::Task<void> handOverOutboxes(AppDatabase& db, QString account);
  // Before a run sends anything for `account` (accountOf the session): true when the outboxes
  // hold its rows only. When another account's rows are still there (its recovery file could
  // not be written at sign-in) the hand-over is tried again; false while they stay. Without a
  // session the stored record (whose token posts carry) names the account. False too when runs
  // were abandoned while it asked (a sign-in).
  static QCoro::Task<bool> outboxesBelongTo(AppDatabase& db, QString account);
  // accountOf the stored record; empty when none is stored or it does not read.
  static QString storedAccount();
  // The account the till works for now: the stored record's, whose token every post carries (a
  // sign-in saves it before its hand-over, while the previous session may still be in memory);
  // without one, the session's.
  static QString signedInAccount();
  // Inside a transaction: whether an order row (by its id) is `account`'s. The hand-over moves
  // every row this says is another's in one transaction, so a write that checks it in its own
  // transaction either stays with its account's row or finds the row gone. All rows are the
  // account's when it is empty or no account is recorded at all (tests and tools over a bare
  // database).
  static std::function<bool(qint64)> ordersOf(tables::Session& s, const QString& account);
  static QCoro::Task<void> importOwnRecoveryFiles(AppDatabase& db, QString account);

 private:
  static QCoro::Task<void> flushOutboxes();
  static QCoro::Task<void> clearTables(AppDatabase& db);
  static QCoro::Task<bool> moveOthersAside(AppDatabase& db, QString account);
};

// Wakes the clean-up when the flush ends or its time is up, whichever comes first.
class SessionFlushWaiter : public QObject {
  Q_OBJECT
 public:
  // Once only: the waiting resumes on a queued call, and a second one queued before it ran
  // would reach a wait that is already over.
  void wake() {
    if (woken_) return;
    woken_ = true;
    Q_EMIT finished();
  }
 Q_SIGNALS:
  void finished();

 private:
  bool woken_ = false;
};
