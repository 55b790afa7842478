#pragma once
// The outbox of menu edits: product saves the server has not settled yet, each with the
// request body exactly as the editor built it.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QCoroTask>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "tables/database_connection.h"
#include "tables/table_layer.h"

#define QM_PRODUCT_SYNC_TABLE_COLUMNS(X)                                            \
  X(id, qint64, "id", col().autoIncrement())                                        \
  X(clientMutationId, QString, "client_mutation_id", col().unique())                \
  X(localProductId, std::optional<qint64>, "local_product_id", col())               \
  X(payloadJson, QString, "payload_json", col().length(0, 5000000))                 \
  X(isNew, bool, "is_new", col().defaults("0"))                                     \
  X(syncStatus, QString, "sync_status", col().defaultsText("pending"))              \
  X(retryCount, qint64, "retry_count", col().defaults("0"))                         \
  X(lastError, std::optional<QString>, "last_error", col())                         \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                         \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(ProductSyncTable, "product_sync_table", QM_PRODUCT_SYNC_TABLE_COLUMNS)

class AppDatabase;
class ApiProvider;

namespace tables {
template <typename Tbl>
class TableManager;
}

using ProductSyncTableTableTableManager = tables::TableManager<ProductSyncTableTable>;
using ProductSyncTableTableFilterComposer = ProductSyncTableTable;
using ProductSyncTableTableOrderingComposer = ProductSyncTableTable;
using ProductSyncTableTableAnnotationComposer = ProductSyncTableTable;

// Sends the waiting menu edits to the menu save endpoint, one run at a time. The sync
// engine owns one and calls flush(); the product editor calls queueSave().
class ProductOutbox : public QObject {
  Q_OBJECT
 public:
  static constexpr int kBatchLimit = 50;
  static constexpr qint64 kRetryDelayMs = 20000;

  struct RunResult {
    bool started = false;  // false: another run was going
    int posted = 0;
    int synced = 0;
    int rejected = 0;
    int failed = 0;
    int skipped = 0;  // failed rows still inside their retry wait, and entries behind their product's creation
  };

  // What the server knows of a product's id. A product made here has its id from the server only
  // once the server took its creation: while the creation waits or is out in a request, and for
  // good once the server refused it, the id is this till's own, and the server may hold another
  // product under the same number.
  enum class ServerId { Known, CreationWaiting, CreationSending, CreationRefused };

  // `api` must outlive the outbox. `url` gives the menu save address (Enviroment's by default).
  ProductOutbox(AppDatabase& db, ApiProvider& api, QObject* parent = nullptr);
  void setUrlSource(std::function<QString()> url) { url_ = std::move(url); }

  // Queues a save that the server did not settle: the product's waiting entries make way for
  // it. When the entry it replaces is a creation still waiting, the new one stays a creation
  // and its body carries no local id. Then starts a run without waiting for it. Answers the
  // new entry's id.
  QCoro::Task<qint64> queueSave(nlohmann::ordered_json payload, std::optional<qint64> localProductId, bool isNew,
                                bool startRun = true);
  // Queues the deletion of a product the server did not confirm: the product's waiting edits make
  // way and its row stays on this till until the server takes the delete. A product whose
  // creation never reached the server is only removed here, with that creation; so is one whose
  // creation the server refused, the refusal staying on record without naming the id. True: queued.
  static QCoro::Task<bool> queueDelete(AppDatabase& db, qint64 productId);
  // The one reading of what the server knows of a product's id; the first on the worker.
  static ServerId serverIdOf(tables::Session& s, AppDatabase& db, qint64 productId);
  static QCoro::Task<ServerId> serverIdOf(AppDatabase& db, qint64 productId);
  // Whether the server gave the product its id: edits and deletes may name it in a request.
  static QCoro::Task<bool> serverKnowsId(AppDatabase& db, qint64 productId);
  // Every product whose id the server did not give (serverIdOf is not Known): no request may
  // name them. The first on the worker.
  static QSet<qint64> idsUnknownToServer(tables::Session& s, AppDatabase& db);
  static QCoro::Task<QSet<qint64>> idsUnknownToServer(AppDatabase& db);
  // Every product with an edit or delete waiting or being sent: its row holds what this till
  // saved, not what the server lists. A refused one is not among them: the server's version stands.
  // On the worker.
  static QSet<qint64> idsWithEditsNotTaken(tables::Session& s, AppDatabase& db);
  // A new product's first save posted straight to the server, before any outbox entry names it:
  // unknown to the server while it lives.
  class FirstSend {
   public:
    explicit FirstSend(qint64 localId);
    ~FirstSend();
    FirstSend(const FirstSend&) = delete;
    FirstSend& operator=(const FirstSend&) = delete;
    // The product's local id now: it moves aside when the server gives its number to another
    // product made here.
    qint64 localId() const;
    // The product stored under `from` moved to `to`; in the transaction that moves it.
    static void moved(qint64 from, qint64 to);

   private:
    friend class ProductOutbox;
    qint64 localId_;  // under the lock of the sends under way
  };
  // The products whose deletion waits to be sent.
  static QCoro::Task<QSet<qint64>> waitingDeletes(AppDatabase& db);
  // The products whose latest change the server refused, each with the refusal as recorded (the
  // "rejected: " of the record left out).
  static QCoro::Task<QHash<qint64, QString>> refusedChanges(AppDatabase& db);
  // A queued delete carries the delete endpoint's body under this key.
  static constexpr const char* kDeleteKey = "menu_delete";
  // One run over the waiting entries, oldest first, at most 50. An edit or delete of a product
  // whose creation the server refused is never sent: it becomes "rejected" too.
  QCoro::Task<RunResult> flush();
  bool isRunning() const { return running_; }

  // The number of "pending" or "failed" entries, answering again after every change.
  std::shared_ptr<tables::WatchedQuery<qint64>> watchWaitingCount() const;
  QCoro::Task<int> deleteAll();

  // The server's product id in a reply body (decoded first when it is JSON text); none
  // unless its "id", as text, is a decimal integer.
  static std::optional<qint64> parseProductId(const nlohmann::ordered_json& body);
  // Entries left "syncing" by a run the program did not finish go back to "pending" (the
  // server drops a repeated client mutation id). Runs on the worker when the database opens.
  static void resumeInterrupted(tables::Session& s);

 Q_SIGNALS:
  void runFinished(const ProductOutbox::RunResult& result);

 private:
  enum class Outcome { Synced, Rejected, Failed };
  enum class Turn { Send, Behind, KeptApart, Gone };
  struct Taken {
    Turn turn = Turn::Gone;
    std::optional<ProductSyncTableData> row;  // claimed, when it is to be sent
  };
  QCoro::Task<Taken> take(qint64 entryId);
  QCoro::Task<Outcome> push(ProductSyncTableData row);
  QCoro::Task<> markDone(qint64 id, qint64 retryCount, QString status, std::optional<QString> error, bool counts);

  AppDatabase& db_;
  ApiProvider& api_;
  std::function<QString()> url_;
  bool running_ = false;
};
