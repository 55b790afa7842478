#include "services/session_cleanup.h"

#include <QCoroSignal>
#include <QFileInfo>
#include <QPointer>
#include <QFile>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/product/bloc/product_bloc.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/tips/repository/tip_config_repository.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/big_storage.h"
#include "services/db_helper.h"
#include "services/session_identifier.h"
#include "services/sync_engine.h"
#include "tables/outbox.h"
#include "durable_file.h"
#include "enviroment/enviroment.h"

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

// Where and under which time a recovery file is written, taken on the event loop.
struct RecoveryTarget {
  QString folder;
  QString stamp;
};

RecoveryTarget recoveryTarget() {
  return {AppFolders::documentsDir(), Clock::instance().now().toString(QStringLiteral("yyyyMMdd_HHmmss"))};
}

// Writes the rows to a new dated file and flushes it and its folder to disk; answers its path.
QString writeRecoveryFile(const RecoveryTarget& target, const Json& content) {
  const QString base = target.folder + QLatin1Char('/') + SessionCleanup::recoveryFilePrefix + target.stamp;
  QString path = base + QStringLiteral(".json");
  for (int n = 2; QFileInfo::exists(path); ++n) path = base + QStringLiteral("_%1.json").arg(n);
  const QString temporary = path + QStringLiteral(".tmp");
  const std::string text = content.dump(2);
  try {
    DurableFile::writeSynced(temporary, QByteArray(text.data(), qsizetype(text.size())), false);
    DurableFile::replace(temporary, path);
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
  DurableFile::syncFolder(target.folder);
  return path;
}

// The rows of `table` matching `condition`, as their ids and as their records' JSON.
template <typename Tbl>
std::vector<qint64> readRows(AppDatabase* db, const Tbl& table, const tables::Expr& condition, tables::Session& s,
                             Json& list) {
  std::vector<qint64> ids;
  list = Json::array();
  for (const auto& row : db->select(table).where(condition).get(s)) {
    ids.push_back(row.id);
    list.push_back(row.toJson());
  }
  return ids;
}

// Deletes the rows of `ids`, in slices that keep under the bound-value limit.
int deleteIds(tables::Session& s, const QString& table, const std::vector<qint64>& ids) {
  int changed = 0;
  constexpr size_t kSlice = 500;
  for (size_t from = 0; from < ids.size(); from += kSlice) {
    const size_t to = std::min(ids.size(), from + kSlice);
    QStringList marks;
    std::vector<tables::SqlValue> args;
    for (size_t i = from; i < to; ++i) {
      marks << QStringLiteral("?");
      args.emplace_back(ids[i]);
    }
    changed += s.execute(QStringLiteral("DELETE FROM %1 WHERE \"id\" IN (%2)")
                             .arg(tables::quoted(table), marks.join(QStringLiteral(", "))),
                         args);
  }
  s.markTouched(table);
  return changed;
}

int deleteWhere(tables::Session& s, const QString& table, const QString& where, const std::vector<tables::SqlValue>& args) {
  QString sql = QStringLiteral("DELETE FROM ") + tables::quoted(table);
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  const int changed = s.execute(sql, args);
  s.markTouched(table);
  return changed;
}

void writeOwner(tables::Session& s, const QString& account) {
  if (account.isEmpty()) {
    deleteWhere(s, QStringLiteral("setting_table"), QStringLiteral("\"name\" = ?"),
                {SessionCleanup::outboxAccountSetting});
    return;
  }
  s.execute(QStringLiteral("INSERT INTO \"setting_table\" (\"name\", \"value\") VALUES (?, ?) "
                           "ON CONFLICT(\"name\") DO UPDATE SET \"value\" = excluded.\"value\""),
            {SessionCleanup::outboxAccountSetting, account});
  s.markTouched(QStringLiteral("setting_table"));
}

std::optional<QString> readOwner(tables::Session& s) {
  const tables::ResultSet found = s.select(QStringLiteral("SELECT \"value\" FROM \"setting_table\" WHERE \"name\" = ?"),
                                           {SessionCleanup::outboxAccountSetting});
  if (found.empty()) return std::nullopt;
  QString value;
  tables::fromSql(found.front().at(0), value);
  return value;
}

struct ClearOutcome {
  int saved = 0;
  QString path;
  std::optional<QString> fileError;
  std::optional<QString> deleteError;
};

struct HandOverOutcome {
  int saved = 0;
  QString path;
  std::optional<QString> fileError;
};
}  // namespace

QCoro::Task<void> SessionCleanup::clearAll() { co_await clearAll(DbHelper::instance().database()); }

QCoro::Task<void> SessionCleanup::clearAll(AppDatabase& db) {
  try {
    co_await flushOutboxes();
  } catch (...) {
    dd(QStringLiteral("SessionCleanup flush skipped: ") + errorText(std::current_exception()));
  }
  // A flush still running past its limit must not go on posting rows that are being emptied.
  SyncEngine::abandonRuns();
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
  forgetRegisterCart();
  TipConfigRepository::current = TipConfig{};
  SaleTypeCubit::current = SaleTypeState{};
  ProductBloc::forgetLastFetched();
}

QCoro::Task<void> SessionCleanup::flushOutboxes() {
  auto race = std::make_shared<FlushRace>();
  auto* waiter = new SessionFlushWaiter;
  std::unique_ptr<SessionFlushWaiter, void (*)(SessionFlushWaiter*)> owner(
      waiter, [](SessionFlushWaiter* w) { w->deleteLater(); });
  runFlush(race, QPointer<SessionFlushWaiter>(waiter));
  if (!race->done) {
    // The limit stops the waiting; clearAll then abandons the flush, so whatever request is
    // still out finishes in the background but nothing more is posted or applied.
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
  std::optional<RecoveryTarget> target;
  std::optional<QString> folderError;
  try {
    target = recoveryTarget();
  } catch (...) {
    folderError = errorText(std::current_exception());
  }
  const QString account = accountOf(sessionIdentifier);
  const qint64 savedAt = Clock::instance().nowMs();
  AppDatabase* dbp = &db;

  // One write transaction: the unsent orders and menu edits are read, written to the recovery
  // file and flushed to disk, and only then are exactly those rows (and the synced ones)
  // deleted, so a sale recorded meanwhile is in the file or still in its table.
  std::function<ClearOutcome(tables::Session&)> body = [=](tables::Session& s) {
    ClearOutcome out;
    Json content = Json::object();
    content["saved_at"] = savedAt;
    Json orders, edits;
    const auto& ot = dbp->orderTable;
    const auto& pt = dbp->productSyncTable;
    const std::vector<qint64> orderIds = readRows(dbp, ot, ot.syncStatus.notEquals(outbox::synced), s, orders);
    const std::vector<qint64> editIds = readRows(dbp, pt, pt.syncStatus.notEquals(outbox::synced), s, edits);
    out.saved = int(orderIds.size() + editIds.size());
    content["order_table"] = std::move(orders);
    content["product_sync_table"] = std::move(edits);
    bool written = true;
    if (out.saved > 0) {
      try {
        if (!target) throw std::runtime_error(folderError.value_or(QString()).toStdString());
        out.path = writeRecoveryFile(*target, content);
      } catch (...) {
        written = false;
        out.fileError = errorText(std::current_exception());
      }
    }
    try {
      for (const QString& table : clearedTables) {
        if (!declared.contains(table)) continue;  // not in this schema: nothing to empty
        if (table == QLatin1String("order_table") || table == QLatin1String("product_sync_table")) {
          deleteWhere(s, table, QStringLiteral("\"sync_status\" = ?"), {outbox::synced});
          if (written) deleteIds(s, table, table == QLatin1String("order_table") ? orderIds : editIds);
        } else if (table == QLatin1String("setting_table")) {
          // Both kept prefixes are 12 characters long.
          std::vector<tables::SqlValue> args;
          for (const QString& prefix : keptSettingPrefixes) args.emplace_back(prefix);
          args.emplace_back(outboxAccountSetting);
          deleteWhere(s, table, QStringLiteral("substr(\"name\", 1, 12) NOT IN (?, ?) AND \"name\" <> ?"), args);
          // The punches and planned shifts left behind are this account's.
          if (!account.isEmpty()) writeOwner(s, account);
        } else {
          deleteWhere(s, table, QString(), {});
        }
      }
    } catch (...) {
      out.deleteError = errorText(std::current_exception());
    }
    return out;
  };
  QCoro::Task<ClearOutcome> run = db.transaction<ClearOutcome>(std::move(body));
  const ClearOutcome out = co_await std::move(run);
  if (!out.path.isEmpty()) dd(QStringLiteral("SessionCleanup saved %1 unsent rows to %2").arg(out.saved).arg(out.path));
  if (out.fileError) {
    dd(QStringLiteral("SessionCleanup recovery file error: ") + *out.fileError +
       QStringLiteral("; unsent orders and menu edits stay in the database"));
  }
  if (out.deleteError) throw std::runtime_error(out.deleteError->toStdString());
}

QString SessionCleanup::accountOf(const QString& identifier) {
  const auto user = nlohmann::ordered_json::parse(identifier.toStdString(), nullptr, false);
  if (user.is_discarded() || !user.is_object()) return {};
  auto text = [&](const char* key) -> QString {
    const auto it = user.find(key);
    if (it == user.end() || it->is_null()) return {};
    const std::string value = it->is_string() ? it->get<std::string>() : it->dump();
    return QString::fromStdString(value).trimmed();
  };
  QString id = text("userid");
  if (id.isEmpty()) id = text("useremail");
  if (id.isEmpty()) return {};
  return Enviroment::baseUrl() + QLatin1Char(' ') + id;
}

QCoro::Task<void> SessionCleanup::handOverOutboxes(QString account) {
  co_await handOverOutboxes(DbHelper::instance().database(), std::move(account));
}

QCoro::Task<void> SessionCleanup::handOverOutboxes(AppDatabase& db, QString account) {
  // Runs still under way were started before this session: they post nothing more.
  SyncEngine::abandonRuns();
  try {
    const RecoveryTarget target = recoveryTarget();
    const qint64 savedAt = Clock::instance().nowMs();
    AppDatabase* dbp = &db;
    std::function<HandOverOutcome(tables::Session&)> body = [=](tables::Session& s) {
      HandOverOutcome out;
      const std::optional<QString> owner = readOwner(s);
      if (!account.isEmpty() && owner == account) return out;
      // "rejected" rows are never sent again: they stay with the time records
      const std::vector<QString> settled{outbox::synced, outbox::rejected};
      const auto& pt = dbp->timePunchTable;
      const auto& st = dbp->scheduledShiftTable;
      Json punches, shifts;
      const std::vector<qint64> punchIds = readRows(dbp, pt, pt.syncStatus.isNotIn(settled), s, punches);
      const std::vector<qint64> shiftIds = readRows(dbp, st, st.syncStatus.isNotIn(settled), s, shifts);
      out.saved = int(punchIds.size() + shiftIds.size());
      if (out.saved > 0) {
        Json content = Json::object();
        content["saved_at"] = savedAt;
        content["account"] = owner ? Json(owner->toStdString()) : Json(nullptr);
        content["time_punch_table"] = std::move(punches);
        content["scheduled_shift_table"] = std::move(shifts);
        try {
          out.path = writeRecoveryFile(target, content);
        } catch (...) {
          out.fileError = errorText(std::current_exception());
          return out;  // they stay, and so does their owner
        }
        deleteIds(s, pt.actualTableName(), punchIds);
        deleteIds(s, st.actualTableName(), shiftIds);
      }
      writeOwner(s, account);
      return out;
    };
    QCoro::Task<HandOverOutcome> run = db.transaction<HandOverOutcome>(std::move(body));
    const HandOverOutcome out = co_await std::move(run);
    if (!out.path.isEmpty()) {
      dd(QStringLiteral("Sign-in of another account: saved %1 unsent punches and planned shifts to %2")
             .arg(out.saved)
             .arg(out.path));
    }
    if (out.fileError) {
      dd(QStringLiteral("Sign-in of another account: recovery file error: ") + *out.fileError +
         QStringLiteral("; unsent punches and planned shifts stay in the database"));
    }
  } catch (...) {
    dd(QStringLiteral("Sign-in of another account: outbox hand-over error: ") + errorText(std::current_exception()));
  }
}
