/*
 * Backs the outboxes' shared steps with one process-wide generation number. A ticket copies it
 * when constructed, and raising it ends every earlier ticket at once, while tickets taken
 * afterwards are live. The send compares the two before and after its request.
 */
#include "tables/outbox.h"

#include <atomic>

namespace outbox {
namespace {
std::atomic<quint64> currentGeneration{0};
}

const std::vector<QString>& dueStatuses() {
  static const std::vector<QString> statuses{pending, failed};
  return statuses;
}

RunTicket::RunTicket() : generation_(currentGeneration.load()) {}

bool RunTicket::live() const { return generation_ == currentGeneration.load(); }

void abandonRuns() { ++currentGeneration; }

QCoro::Task<std::optional<ApiReply>> post(ApiProvider& api, RunTicket ticket, QString url,
                                          nlohmann::ordered_json body) {
  if (!ticket.live()) co_return std::nullopt;
  std::optional<ApiReply> reply;
  try {
    QCoro::Task<ApiReply> request = api.post(std::move(url), std::move(body));
    reply = co_await std::move(request);
  } catch (...) {
    // A live run's caller gets the exception; an abandoned run's is swallowed, and the check below
    // answers nothing.
    if (ticket.live()) throw;
  }
  // The run may have been abandoned while the request was suspended.
  if (!ticket.live()) co_return std::nullopt;
  co_return reply;
}

QString notTakenText(const ApiReply& reply) {
  const QString status = QStringLiteral("HTTP %1").arg(reply.statusCode);
  if (reply.statusCode == 200 && !reply.isRoutesOwn()) return status + QStringLiteral(" that is not the route's own answer");
  return status;
}

int recoverInterrupted(tables::Session& s, const QString& table) {
  const tables::ResultSet found =
      s.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table});
  // An UPDATE on a missing table would be an SQL error.
  if (found.empty()) return 0;
  // SQL cannot bind a table name, so it is quoted into the text.
  const int changed = s.execute(QStringLiteral("UPDATE %1 SET \"sync_status\" = ? WHERE \"sync_status\" = ?")
                                    .arg(tables::quoted(table)),
                                {pending, syncing});
  if (changed > 0) s.markTouched(table);
  return changed;
}

}  // namespace outbox
