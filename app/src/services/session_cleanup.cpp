#include "services/session_cleanup.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/tips/repository/tip_config_repository.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/big_storage.h"
#include "services/db_helper.h"
#include "services/sync_engine.h"

namespace {
using Json = nlohmann::ordered_json;

QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

struct FlushRace {
  bool done = false;
  std::optional<QString> failure;
};

QCoro::Task<void> runFlush(std::shared_ptr<FlushRace> race, QPointer<SessionFlushWaiter> waiter) {
  try {
    co_await SyncEngine::instance().flushAll();
  } catch (...) {
    race->failure = errorText(std::current_exception());
  }
  race->done = true;
  if (waiter) Q_EMIT waiter->finished();
}

// Every row of `table` that has not reached the server, each as its record's JSON.
template <typename Tbl>
QCoro::Task<Json> unsentRows(AppDatabase& db, const Tbl& table) {
  const auto rows = co_await db.select(table).where(table.syncStatus.notEquals(QStringLiteral("synced"))).get();
  Json list = Json::array();
  for (const auto& row : rows) list.push_back(row.toJson());
  co_return list;
}

// Writes the rows to a new dated file in the documents folder; answers its path.
QString writeRecoveryFile(const Json& content) {
  const QString folder = AppFolders::documentsDir();
  const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  QString path = folder + QLatin1Char('/') + SessionCleanup::recoveryFilePrefix + stamp + QStringLiteral(".json");
  for (int n = 2; QFileInfo::exists(path); ++n) {
    path = folder + QLatin1Char('/') + SessionCleanup::recoveryFilePrefix + stamp + QStringLiteral("_%1.json").arg(n);
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
  const std::string text = content.dump(2);
  if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
    throw std::runtime_error(file.errorString().toStdString());
  }
  return path;
}

QCoro::Task<int> deleteRows(AppDatabase& db, const QString& table, const QString& where,
                            std::vector<tables::SqlValue> args) {
  return db.connection()->run<int>([table, where, args = std::move(args)](tables::Session& s) {
    QString sql = QStringLiteral("DELETE FROM ") + tables::quoted(table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    const int changed = s.execute(sql, args);
    s.markTouched(table);
    return changed;
  });
}
}  // namespace

QCoro::Task<void> SessionCleanup::clearAll() { co_await clearAll(DbHelper::instance().database()); }

QCoro::Task<void> SessionCleanup::clearAll(AppDatabase& db) {
  try {
    co_await flushOutboxes();
  } catch (...) {
    dd(QStringLiteral("SessionCleanup flush skipped: ") + errorText(std::current_exception()));
  }
  try {
    co_await clearTables(db);
  } catch (...) {
    dd(QStringLiteral("SessionCleanup db clear error: ") + errorText(std::current_exception()));
  }
  try {
    co_await BigStorage().clear();
  } catch (...) {
    dd(QStringLiteral("SessionCleanup kv clear error: ") + errorText(std::current_exception()));
  }
  // Last, so screens that read these during the clean-up still see the previous cart.
  registerCartJson.clear();
  holdCartJson.clear();
  TipConfigRepository::current = TipConfig{};
  SaleTypeCubit::current = SaleTypeState{};
}

QCoro::Task<void> SessionCleanup::flushOutboxes() {
  auto race = std::make_shared<FlushRace>();
  auto* waiter = new SessionFlushWaiter;
  std::unique_ptr<SessionFlushWaiter, void (*)(SessionFlushWaiter*)> owner(
      waiter, [](SessionFlushWaiter* w) { w->deleteLater(); });
  runFlush(race, QPointer<SessionFlushWaiter>(waiter));
  if (!race->done) {
    // The limit only stops the waiting: the flush goes on in the background.
    ClockTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &ClockTimer::timeout, waiter, &SessionFlushWaiter::finished);
    timer.start(kFlushLimitMs);
    co_await qCoro(waiter, &SessionFlushWaiter::finished);
  }
  if (!race->done) {
    dd(QStringLiteral("SessionCleanup flush skipped: not finished after %1 seconds").arg(kFlushLimitMs / 1000));
  } else if (race->failure) {
    dd(QStringLiteral("SessionCleanup flush skipped: ") + *race->failure);
  }
}

QCoro::Task<void> SessionCleanup::clearTables(AppDatabase& db) {
  QSet<QString> declared;
  for (const tables::TableInfoBase* t : db.allTables()) declared.insert(t->actualTableName());

  // Orders and menu edits that never reached the server go to a file before their tables are
  // emptied; when that file cannot be written they stay in the database.
  bool unsentKept = true;
  try {
    Json content = Json::object();
    content["saved_at"] = Clock::instance().nowMs();
    Json orders = co_await unsentRows(db, db.orderTable);
    size_t count = orders.size();
    content["order_table"] = std::move(orders);
    Json edits = co_await unsentRows(db, db.productSyncTable);
    count += edits.size();
    content["product_sync_table"] = std::move(edits);
    if (count > 0) {
      const QString path = writeRecoveryFile(content);
      dd(QStringLiteral("SessionCleanup saved %1 unsent rows to %2").arg(count).arg(path));
    }
  } catch (...) {
    unsentKept = false;
    dd(QStringLiteral("SessionCleanup recovery file error: ") + errorText(std::current_exception()) +
       QStringLiteral("; unsent orders and menu edits stay in the database"));
  }

  for (const QString& table : clearedTables) {
    if (!declared.contains(table)) continue;  // not in this schema: nothing to empty
    QString where;
    std::vector<tables::SqlValue> args;
    if (table == QLatin1String("setting_table")) {
      // Both kept prefixes are 12 characters long.
      where = QStringLiteral("substr(\"name\", 1, 12) NOT IN (?, ?)");
      for (const QString& prefix : keptSettingPrefixes) args.emplace_back(prefix);
    } else if (!unsentKept && (table == QLatin1String("order_table") || table == QLatin1String("product_sync_table"))) {
      where = QStringLiteral("\"sync_status\" = ?");
      args.emplace_back(QStringLiteral("synced"));
    }
    co_await deleteRows(db, table, where, std::move(args));
  }
}
