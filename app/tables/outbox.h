#pragma once
// What the four outboxes (orders, menu edits, punches, planned shifts) share: a row is claimed
// ("pending"/"failed" to "syncing") before its request, a reply or a failure is written only to
// a row still "syncing", and rows a stopped program left "syncing" go back to "pending" at the
// next start (the server de-duplicates by the client id). Each outbox keeps its own batching
// and its own rule for what a refusal means.
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "services/api_provider.h"
#include "tables/database_connection.h"
#include "tables/generated_database.h"
#include "tables/table_layer.h"

namespace outbox {

inline const QString pending = QStringLiteral("pending");
inline const QString syncing = QStringLiteral("syncing");
inline const QString synced = QStringLiteral("synced");
inline const QString failed = QStringLiteral("failed");
inline const QString rejected = QStringLiteral("rejected");

// "pending" and "failed": the statuses a run may claim.
const std::vector<QString>& dueStatuses();

// Taken when a run starts. Once abandonRuns() is called (sign-out past its time limit, another
// account signing in) the run claims nothing more, posts nothing more and leaves the replies of
// requests already out unapplied: the rows go to the recovery file and their tables are emptied.
class RunTicket {
 public:
  RunTicket();
  bool live() const;

 private:
  quint64 generation_;
};
void abandonRuns();

// The shared send: nothing is posted for an abandoned run, and a reply (or transport failure)
// that comes back after the run was abandoned is dropped: nothing is answered, and the run
// releases its rows.
QCoro::Task<std::optional<ApiReply>> post(ApiProvider& api, RunTicket ticket, QString url,
                                          nlohmann::ordered_json body);

// What a reply that did not take the rows is kept as: its status, and for a 200 that is not the
// route's own (a proxy's page, the answer of an address a redirect led to) that it was not.
QString notTakenText(const ApiReply& reply);

// Rows left "syncing" by a run that never ended go back to "pending"; a file without the table
// has nothing to recover. Runs on the worker when the database opens.
int recoverInterrupted(tables::Session& s, const QString& table);

// The status steps of one outbox table, on the worker inside a transaction job.
template <typename Tbl>
class Rows {
 public:
  using Data = typename Tbl::Data;
  using Companion = typename Tbl::Companion;

  Rows(tables::GeneratedDatabase* db, Tbl table) : db_(db), table_(std::move(table)) {}

  // Each row of `ids` still due becomes "syncing" (status only); answers the rows claimed, as
  // they are after the claim, in the order of `ids`. Rows another sender claimed are left out.
  std::vector<Data> claim(tables::Session& s, const std::vector<qint64>& ids) const {
    std::vector<Data> claimed;
    for (qint64 id : ids) {
      tables::UpdateStatement<Tbl> stmt(db_, table_);
      stmt.where(table_.id.equals(id) && table_.syncStatus.isIn(dueStatuses()));
      Companion change;
      change.syncStatus = syncing;
      if (stmt.write(s, change) != 1) continue;
      tables::SelectStatement<Tbl> read(db_, table_);
      read.where(table_.id.equals(id));
      auto rows = read.get(s);
      if (!rows.empty()) claimed.push_back(std::move(rows.front()));
    }
    return claimed;
  }

  // Writes `changes` to the row while it is still "syncing" (and matches `also`): a row that was
  // voided, edited, deleted or recovered meanwhile keeps what happened to it. Answers whether
  // the row took the changes.
  bool apply(tables::Session& s, qint64 id, const Companion& changes,
             std::optional<tables::Expr> also = std::nullopt) const {
    tables::UpdateStatement<Tbl> stmt(db_, table_);
    stmt.where(table_.id.equals(id) && table_.syncStatus.equals(syncing));
    if (also) stmt.where(*also);
    return stmt.write(s, changes) == 1;
  }

  // A failed attempt on a row still "syncing": `status` ("failed" or the outbox's final status),
  // the retry count as sent plus one, the error and the time.
  bool fail(tables::Session& s, const Data& sent, const QString& status, const QString& error, const QDateTime& now,
            std::optional<tables::Expr> also = std::nullopt) const {
    Companion change;
    change.syncStatus = status;
    change.retryCount = sent.retryCount + 1;
    change.lastError = std::optional<QString>(error);
    change.updatedAt = now;
    return apply(s, sent.id, change, std::move(also));
  }

  // Rows of an abandoned run that are still "syncing" go back to "pending": whether the server
  // took them is unknown, and it de-duplicates a resend by the client id.
  int release(tables::Session& s, const std::vector<qint64>& ids) const {
    if (ids.empty()) return 0;
    tables::UpdateStatement<Tbl> stmt(db_, table_);
    stmt.where(table_.id.isIn(ids) && table_.syncStatus.equals(syncing));
    Companion change;
    change.syncStatus = pending;
    return stmt.write(s, change);
  }

  // The same steps each as one job of their own.
  QCoro::Task<std::vector<Data>> claim(std::vector<qint64> ids) const {
    const Rows self = *this;
    return db_->transaction<std::vector<Data>>([self, ids](tables::Session& s) { return self.claim(s, ids); });
  }
  QCoro::Task<bool> apply(qint64 id, Companion changes) const {
    const Rows self = *this;
    return db_->transaction<bool>([self, id, changes](tables::Session& s) { return self.apply(s, id, changes); });
  }
  QCoro::Task<int> release(std::vector<qint64> ids) const {
    const Rows self = *this;
    return db_->transaction<int>([self, ids](tables::Session& s) { return self.release(s, ids); });
  }
  QCoro::Task<int> fail(std::vector<Data> sent, QString status, QString error, QDateTime now) const {
    const Rows self = *this;
    return db_->transaction<int>([self, sent, status, error, now](tables::Session& s) {
      int changed = 0;
      for (const Data& row : sent) changed += self.fail(s, row, status, error, now) ? 1 : 0;
      return changed;
    });
  }

 private:
  tables::GeneratedDatabase* db_;
  Tbl table_;
};

}  // namespace outbox
