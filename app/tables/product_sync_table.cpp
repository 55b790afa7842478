#include "tables/product_sync_table.h"
#include "tables/product_outbox_moves.h"

#include <QMutex>
#include <QPointer>
#include <QUuid>
#include <algorithm>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/outbox.h"
#include "tables/product_table.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

const std::vector<QString>& waitingStates() {
  static const std::vector<QString> states{QStringLiteral("pending"), QStringLiteral("failed")};
  return states;
}

bool waits(const QString& status) {
  return std::find(waitingStates().begin(), waitingStates().end(), status) != waitingStates().end();
}

// Set on the outbox when a run is asked for while one is going.
constexpr const char* kRunAgain = "runAgain";

// An entry never sent because the server refused its product's creation.
const QString kCreationRefused = QStringLiteral("rejected: the product's creation was refused");

// The same kind of value as `was` (text or number) holding `id`.
Json idLike(const Json& was, qint64 id) { return was.is_string() ? Json(std::to_string(id)) : Json(id); }

// Oldest first; built outside the coroutine (GCC 12 and initializer lists in coroutine frames).
tables::SelectStatement<ProductSyncTableTable> waitingRows(AppDatabase& db) {
  const ProductSyncTableTable& t = db.productSyncTable;
  return std::move(db.select(t)
                       .where(t.syncStatus.isIn(waitingStates()))
                       .orderBy({t.createdAt.asc(), t.id.asc()})
                       .limit(ProductOutbox::kBatchLimit));
}

// The delete endpoint's body {"id": the id as text}, kept under the delete key.
QString deletePayload(qint64 productId) {
  Json body = Json::object();
  body[ProductOutbox::kDeleteKey] = Json::object({{"id", std::to_string(productId)}});
  return QString::fromStdString(body.dump());
}

}  // namespace

ProductOutbox::ProductOutbox(AppDatabase& db, ApiProvider& api, QObject* parent)
    : QObject(parent), db_(db), api_(api), url_([] { return Enviroment::menuAddUpdateUrl(); }) {}

QCoro::Task<qint64> ProductOutbox::queueSave(Json payload, std::optional<qint64> localProductId, bool isNew,
                                             bool startRun) {
  const ProductSyncTableTable t = db_.productSyncTable;
  AppDatabase* dbp = &db_;
  std::optional<tables::DeleteStatement<ProductSyncTableTable>> clear;
  if (localProductId) {
    clear.emplace(db_.deleteFrom(t));
    clear->where(t.localProductId.equals(*localProductId) && t.syncStatus.isIn(waitingStates()));
  }
  const auto insert = db_.into(t);
  const QString mutationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::function<qint64(tables::Session&)> body = [=](tables::Session& s) mutable {
    if (clear) {
      // a creation the server has not seen yet stays a creation: the server never had the local id
      if (serverIdOf(s, *dbp, *localProductId) == ServerId::CreationWaiting) {
        isNew = true;
        if (payload.is_object()) payload.erase("id");
      }
      clear->go(s);
    }
    return insert.insert(s, ProductSyncTableCompanion::insert({.clientMutationId = mutationId,
                                                               .localProductId = localProductId,
                                                               .payloadJson = QString::fromStdString(payload.dump()),
                                                               .isNew = isNew}));
  };
  QCoro::Task<qint64> task = db_.transaction<qint64>(std::move(body));  // named: GCC 12 and co_await temporaries
  const qint64 id = co_await std::move(task);
  if (startRun) flush();  // not awaited: the run reports through runFinished
  co_return id;
}

QCoro::Task<bool> ProductOutbox::queueDelete(AppDatabase& db, qint64 productId) {
  const ProductSyncTableTable t = db.productSyncTable;
  AppDatabase* dbp = &db;
  auto clear = db.deleteFrom(t);
  clear.where(t.localProductId.equals(productId) && t.syncStatus.isIn(waitingStates()));
  auto dropProduct = db.deleteFrom(db.productTable);
  dropProduct.where(db.productTable.id.equals(productId));
  auto release = db.update(t);
  release.where(t.localProductId.equals(productId));
  const auto insert = db.into(t);
  const QString mutationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString payload = deletePayload(productId);
  std::function<bool(tables::Session&)> body = [=](tables::Session& s) {
    const ServerId known = serverIdOf(s, *dbp, productId);
    clear.go(s);
    if (known == ServerId::CreationWaiting || known == ServerId::CreationRefused) {
      // the server never had this product: nothing to send
      dropProduct.go(s);
      // the refusal stays on record, but no longer claims a number the server may give another product
      if (known == ServerId::CreationRefused)
        release.write(s, ProductSyncTableCompanion{.localProductId = std::optional<qint64>()});
      return false;
    }
    insert.insert(s, ProductSyncTableCompanion::insert(
                         {.clientMutationId = mutationId, .localProductId = productId, .payloadJson = payload}));
    return true;
  };
  QCoro::Task<bool> task = db.transaction<bool>(std::move(body));
  co_return co_await std::move(task);
}

// Read from the product's creations: a synced one gave the id (or the product kept it), so it says nothing.
ProductOutbox::ServerId ProductOutbox::serverIdOf(tables::Session& s, AppDatabase& db, qint64 productId) {
  const ProductSyncTableTable& t = db.productSyncTable;
  ServerId known = ServerId::Known;
  for (const ProductSyncTableData& row : db.select(t).where(t.localProductId.equals(productId) && t.isNew.equals(true)).get(s)) {
    if (waits(row.syncStatus)) return ServerId::CreationWaiting;
    if (row.syncStatus == outbox::syncing) known = ServerId::CreationSending;
    if (row.syncStatus == outbox::rejected && known == ServerId::Known) known = ServerId::CreationRefused;
  }
  return known;
}

QCoro::Task<ProductOutbox::ServerId> ProductOutbox::serverIdOf(AppDatabase& db, qint64 productId) {
  AppDatabase* dbp = &db;
  QCoro::Task<ServerId> read =
      db.connection()->run<ServerId>([dbp, productId](tables::Session& s) { return serverIdOf(s, *dbp, productId); });
  co_return co_await std::move(read);
}

QCoro::Task<bool> ProductOutbox::serverKnowsId(AppDatabase& db, qint64 productId) {
  QCoro::Task<ServerId> read = serverIdOf(db, productId);
  const ServerId known = co_await std::move(read);
  co_return known == ServerId::Known;
}

namespace {
// Read and moved on the database worker, added and removed on the main thread; never destroyed,
// so a worker still running at exit finds them.
struct FirstSends {
  QMutex lock;
  QSet<ProductOutbox::FirstSend*> sends;
};
FirstSends& firstSends() {
  static FirstSends* const sends = new FirstSends;
  return *sends;
}
}  // namespace

ProductOutbox::FirstSend::FirstSend(qint64 localId) : localId_(localId) {
  FirstSends& sends = firstSends();
  const QMutexLocker lock(&sends.lock);
  sends.sends.insert(this);
}

ProductOutbox::FirstSend::~FirstSend() {
  FirstSends& sends = firstSends();
  const QMutexLocker lock(&sends.lock);
  sends.sends.remove(this);
}

qint64 ProductOutbox::FirstSend::localId() const {
  FirstSends& sends = firstSends();
  const QMutexLocker lock(&sends.lock);
  return localId_;
}

void ProductOutbox::FirstSend::moved(qint64 from, qint64 to) {
  FirstSends& sends = firstSends();
  const QMutexLocker lock(&sends.lock);
  for (FirstSend* send : std::as_const(sends.sends))
    if (send->localId_ == from) send->localId_ = to;
}

// Only a product with a creation entry, or whose first save is out, can be unknown: the others
// are asked nothing.
QSet<qint64> ProductOutbox::idsUnknownToServer(tables::Session& s, AppDatabase& db) {
  const ProductSyncTableTable& t = db.productSyncTable;
  QSet<qint64> asked;
  QSet<qint64> unknown;
  {
    FirstSends& sends = firstSends();
    const QMutexLocker lock(&sends.lock);
    for (const FirstSend* send : std::as_const(sends.sends)) unknown.insert(send->localId_);
  }
  for (const ProductSyncTableData& row : db.select(t).where(t.isNew.equals(true)).get(s)) {
    if (!row.localProductId || asked.contains(*row.localProductId)) continue;
    asked.insert(*row.localProductId);
    if (serverIdOf(s, db, *row.localProductId) != ServerId::Known) unknown.insert(*row.localProductId);
  }
  return unknown;
}

QSet<qint64> ProductOutbox::idsWithEditsNotTaken(tables::Session& s, AppDatabase& db) {
  const ProductSyncTableTable& t = db.productSyncTable;
  std::vector<QString> notTaken = waitingStates();
  notTaken.push_back(outbox::syncing);
  QSet<qint64> ids;
  for (const ProductSyncTableData& row : db.select(t).where(t.syncStatus.isIn(notTaken)).get(s))
    if (row.localProductId) ids.insert(*row.localProductId);
  return ids;
}

QCoro::Task<QSet<qint64>> ProductOutbox::idsUnknownToServer(AppDatabase& db) {
  AppDatabase* dbp = &db;
  QCoro::Task<QSet<qint64>> read =
      db.connection()->run<QSet<qint64>>([dbp](tables::Session& s) { return idsUnknownToServer(s, *dbp); });
  co_return co_await std::move(read);
}

void moveQueuedProductEntries(tables::Session& s, AppDatabase* db, qint64 fromId, qint64 toId, bool everyEntry) {
  const ProductSyncTableTable& t = db->productSyncTable;
  const std::vector<ProductSyncTableData> rows = db->select(t).where(t.localProductId.equals(fromId)).get(s);
  for (const ProductSyncTableData& row : rows) {
    ProductSyncTableCompanion change{.localProductId = std::optional<qint64>(toId)};
    const bool due = waits(row.syncStatus);
    if (!due && !everyEntry) continue;
    Json payload = due ? outside_json::tryParse(row.payloadJson.toStdString()) : Json();
    if (due && payload.is_object()) {
      Json* target = &payload;
      if (payload.contains(ProductOutbox::kDeleteKey) && payload[ProductOutbox::kDeleteKey].is_object())
        target = &payload[ProductOutbox::kDeleteKey];
      if (target->contains("id")) {
        (*target)["id"] = idLike((*target)["id"], toId);
        change.payloadJson = QString::fromStdString(payload.dump());
      }
    }
    db->update(t).where(t.id.equals(row.id)).write(s, change);
  }
}

QCoro::Task<QSet<qint64>> ProductOutbox::waitingDeletes(AppDatabase& db) {
  const ProductSyncTableTable& t = db.productSyncTable;
  QCoro::Task<std::vector<ProductSyncTableData>> read = db.select(t).where(t.syncStatus.isIn(waitingStates())).get();
  const std::vector<ProductSyncTableData> rows = co_await std::move(read);
  QSet<qint64> ids;
  for (const ProductSyncTableData& row : rows)
    if (row.localProductId && row.payloadJson.contains(QLatin1String(kDeleteKey))) {
      const Json payload = outside_json::tryParse(row.payloadJson.toStdString());
      if (payload.is_object() && payload.contains(kDeleteKey)) ids.insert(*row.localProductId);
    }
  co_return ids;
}

// Oldest first; built outside the coroutine (GCC 12 and initializer lists in coroutine frames).
static tables::SelectStatement<ProductSyncTableTable> everyEntry(AppDatabase& db) {
  const ProductSyncTableTable& t = db.productSyncTable;
  return std::move(db.select(t).orderBy({t.id.asc()}));
}

QCoro::Task<QHash<qint64, QString>> ProductOutbox::refusedChanges(AppDatabase& db) {
  QCoro::Task<std::vector<ProductSyncTableData>> read = everyEntry(db).get();
  const std::vector<ProductSyncTableData> rows = co_await std::move(read);
  QHash<qint64, QString> refused;
  for (const ProductSyncTableData& row : rows) {
    if (!row.localProductId) continue;
    // a later change of the product, taken or waiting, stands for it
    if (row.syncStatus != outbox::rejected) {
      refused.remove(*row.localProductId);
      continue;
    }
    QString reason = row.lastError.value_or(QString());
    if (reason.startsWith(QLatin1String("rejected:"))) reason = reason.mid(9).trimmed();
    refused.insert(*row.localProductId, reason);
  }
  co_return refused;
}

QCoro::Task<ProductOutbox::RunResult> ProductOutbox::flush() {
  RunResult result;
  if (running_) {
    // Asked for during a run (an edit queued behind a creation being sent): one more pass.
    setProperty(kRunAgain, true);
    co_return result;
  }
  running_ = true;
  result.started = true;
  QPointer<ProductOutbox> guard(this);
  const outbox::RunTicket ticket;
  bool pass = true;
  while (pass) {
    setProperty(kRunAgain, false);
    try {
      QCoro::Task<std::vector<ProductSyncTableData>> read = waitingRows(db_).get();
      const std::vector<ProductSyncTableData> rows = co_await std::move(read);
      if (!guard) co_return result;
      for (const ProductSyncTableData& row : rows) {
        if (!ticket.live()) break;  // sign-out empties the table: send nothing more
        const qint64 nowMs = Clock::instance().nowMs();
        if (row.syncStatus == QLatin1String("failed") && nowMs - row.updatedAt.toMSecsSinceEpoch() < kRetryDelayMs) {
          ++result.skipped;
          continue;
        }
        QCoro::Task<Taken> turn = take(row.id);
        const Taken taken = co_await std::move(turn);
        if (!guard) co_return result;
        if (taken.turn == Turn::Behind) {
          ++result.skipped;
          continue;
        }
        if (taken.turn == Turn::KeptApart) {
          ++result.rejected;
          dd(QStringLiteral("Product mutation ") + row.clientMutationId + QStringLiteral(" ") + kCreationRefused);
          continue;
        }
        if (taken.turn != Turn::Send || !taken.row) continue;
        ++result.posted;
        QCoro::Task<Outcome> send = push(*taken.row);
        const Outcome outcome = co_await std::move(send);
        if (!guard) co_return result;
        if (outcome == Outcome::Synced) ++result.synced;
        if (outcome == Outcome::Rejected) ++result.rejected;
        if (outcome == Outcome::Failed) {
          ++result.failed;
          break;
        }
      }
    } catch (const std::exception& e) {
      dd(QStringLiteral("SyncEngine.flushProductMutations error: ") + QString::fromUtf8(e.what()));
    }
    if (!guard) co_return result;
    // One more pass for what was queued meanwhile (an edit behind the creation just sent).
    pass = property(kRunAgain).toBool() && result.failed == 0 && ticket.live();
  }
  running_ = false;
  Q_EMIT runFinished(result);
  co_return result;
}

// Decided on the entry as it is now (an earlier creation in this run may have moved it to the
// server's id): claimed only while still waiting, so no other sender posts it too, and only when
// the server gave its product's id. Behind a creation still to be answered it waits; behind a
// refused one it is never sent and is kept apart as refused.
QCoro::Task<ProductOutbox::Taken> ProductOutbox::take(qint64 entryId) {
  AppDatabase* dbp = &db_;
  const outbox::Rows<ProductSyncTableTable> steps(&db_, db_.productSyncTable);
  const ProductSyncTableTable t = db_.productSyncTable;
  const QDateTime now = Clock::instance().now();
  std::function<Taken(tables::Session&)> body = [=](tables::Session& s) {
    const std::optional<ProductSyncTableData> entry =
        dbp->select(t).where(t.id.equals(entryId) && t.syncStatus.isIn(waitingStates())).getSingleOrNull(s);
    if (!entry) return Taken{};
    if (!entry->isNew && entry->localProductId) {
      const ServerId known = serverIdOf(s, *dbp, *entry->localProductId);
      if (known == ServerId::CreationWaiting || known == ServerId::CreationSending) return Taken{Turn::Behind};
      if (known == ServerId::CreationRefused) {
        const ProductSyncTableCompanion refused{
            .syncStatus = outbox::rejected, .lastError = std::optional<QString>(kCreationRefused), .updatedAt = now};
        dbp->update(t).where(t.id.equals(entryId)).write(s, refused);
        return Taken{Turn::KeptApart};
      }
    }
    std::vector<ProductSyncTableData> claimed = steps.claim(s, std::vector<qint64>{entryId});
    if (claimed.empty()) return Taken{};
    return Taken{Turn::Send, std::move(claimed.front())};
  };
  QCoro::Task<Taken> task = db_.transaction<Taken>(std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<ProductOutbox::Outcome> ProductOutbox::push(ProductSyncTableData row) {
  QPointer<ProductOutbox> guard(this);
  const outbox::RunTicket ticket;
  QString failure;
  try {
    const Json payload = outside_json::tryParse(row.payloadJson.toStdString());
    if (payload.is_discarded() || !payload.is_object()) throw CustomException(QStringLiteral("Payload is not a JSON object"));
    const bool isDelete = payload.contains(kDeleteKey) && payload[kDeleteKey].is_object();
    const QString url = isDelete ? Enviroment::menuDeleteUrl() : url_ ? url_() : QString();
    QCoro::Task<std::optional<ApiReply>> post = outbox::post(api_, ticket, url, isDelete ? payload[kDeleteKey] : payload);
    const std::optional<ApiReply> answer = co_await std::move(post);
    if (!guard) co_return Outcome::Failed;
    if (!answer) {
      std::vector<qint64> ids;
      ids.push_back(row.id);
      QCoro::Task<int> release = outbox::Rows<ProductSyncTableTable>(&db_, db_.productSyncTable).release(ids);
      co_await std::move(release);
      co_return Outcome::Failed;  // abandoned: the run ends
    }
    const ApiReply& reply = *answer;
    const QString status = outbox::notTakenText(reply);
    // a delete the server answers with "not found" has nothing left to do there; only the
    // route's own 200 took an entry, any other page leaves it to be sent again
    if (isDelete && (reply.acceptedByRoute() || reply.refusedWith({404}))) {
      if (row.localProductId) {
        QCoro::Task<int> drop = db_.deleteFrom(db_.productTable).where(db_.productTable.id.equals(*row.localProductId)).go();
        co_await std::move(drop);
        if (!guard) co_return Outcome::Failed;
      }
      QCoro::Task<> mark = markDone(row.id, row.retryCount, QStringLiteral("synced"), std::nullopt, false);
      co_await std::move(mark);
      dd(QStringLiteral("Product delete ") + row.clientMutationId + QStringLiteral(" synced"));
      co_return Outcome::Synced;
    }
    if (reply.acceptedByRoute()) {
      if (row.isNew && row.localProductId) {
        if (const std::optional<qint64> serverId = parseProductId(reply.data)) {
          QCoro::Task<products::Adoption> adopt = products::adoptServerId(db_, *row.localProductId, *serverId);
          co_await std::move(adopt);  // a product moved aside is logged there
          if (!guard) co_return Outcome::Failed;
        }
      }
      QCoro::Task<> mark = markDone(row.id, row.retryCount, QStringLiteral("synced"), std::nullopt, false);
      co_await std::move(mark);
      dd(QStringLiteral("Product mutation ") + row.clientMutationId + QStringLiteral(" synced"));
      co_return Outcome::Synced;
    }
    if (reply.refusedWith({400, 403})) {
      // refused for good: kept apart from the accepted entries
      QCoro::Task<> mark =
          markDone(row.id, row.retryCount, QStringLiteral("rejected"), QStringLiteral("rejected: ") + status, true);
      co_await std::move(mark);
      dd(QStringLiteral("Product mutation ") + row.clientMutationId + QStringLiteral(" rejected: ") + status);
      co_return Outcome::Rejected;
    }
    failure = status;
  } catch (const std::exception& e) {
    failure = QStringLiteral("Exception: ") + messageOf(e);  // as the order outbox keeps it
  }
  if (!guard) co_return Outcome::Failed;
  QCoro::Task<> mark = markDone(row.id, row.retryCount, QStringLiteral("failed"), failure, true);
  co_await std::move(mark);
  dd(QStringLiteral("Product mutation ") + row.clientMutationId + QStringLiteral(" failed: ") + failure);
  co_return Outcome::Failed;
}

QCoro::Task<> ProductOutbox::markDone(qint64 id, qint64 retryCount, QString status, std::optional<QString> error,
                                      bool counts) {
  // only a row still "syncing" takes the outcome
  ProductSyncTableCompanion changes{.syncStatus = status, .lastError = error, .updatedAt = Clock::instance().now()};
  if (counts) changes.retryCount = retryCount + 1;
  QCoro::Task<bool> task = outbox::Rows<ProductSyncTableTable>(&db_, db_.productSyncTable).apply(id, changes);
  co_await std::move(task);
}

std::shared_ptr<tables::WatchedQuery<qint64>> ProductOutbox::watchWaitingCount() const {
  const ProductSyncTableTable t = db_.productSyncTable;
  return db_.select(t).where(t.syncStatus.isIn(waitingStates())).watchCount();
}

QCoro::Task<int> ProductOutbox::deleteAll() { return db_.deleteFrom(db_.productSyncTable).go(); }

std::optional<qint64> ProductOutbox::parseProductId(const Json& body) {
  Json object = body;
  if (body.is_string()) object = outside_json::tryParse(body.get<std::string>());
  if (!object.is_object() || !object.contains("id")) return std::nullopt;
  const Json& id = object["id"];
  QString text;
  if (id.is_string()) {
    text = QString::fromStdString(id.get<std::string>());
  } else if (id.is_number_integer()) {
    text = QString::number(id.get<qint64>());
  } else {
    return std::nullopt;
  }
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

void ProductOutbox::resumeInterrupted(tables::Session& s) {
  outbox::recoverInterrupted(s, QString::fromLatin1(ProductSyncTableTable::kSqlName));
}
