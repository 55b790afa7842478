#pragma once
#include <QCoroTask>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "services/api_provider.h"
#include "tables/app_database.h"

// Shares the floors and tables of the floor plan with the back office: pull merges the
// server's layout into the local one (the server wins for what it knows), push sends the whole
// local layout and records the server ids it answers. Reservations, holds and checks stay local.
// Pulls and pushes of the whole process run one at a time, in the order they were started. A local
// change the server has not taken (kept across restarts) is pushed before a pull, and no pull
// merges over one.
class TableLayoutSync {
 public:
  TableLayoutSync();  // on DbHelper's database with a fresh ApiProvider
  TableLayoutSync(AppDatabase& db, ApiProvider api) : db_(db), api_(std::move(api)) {}

  // Both copy what they need, so a sync object made on the spot may go at once.
  // True when the server's layout was merged. A reply without "floors" (or "tables") leaves
  // the local floors (or tables) as they are. A table with an open check is kept, with its
  // floor, even when the server dropped it; the conflict is logged.
  QCoro::Task<bool> pull();
  // True when the server took the layout and its ids were recorded.
  QCoro::Task<bool> push();
  // Records a local change of the floors or tables, inside the transaction that writes it: the
  // server has it once a push started after it succeeds.
  static void markChanged(AppDatabase& db, tables::Session& s);

  // The reading rules of the layout replies.
  static std::optional<qint64> readInt(const nlohmann::ordered_json& v);
  static std::optional<double> readReal(const nlohmann::ordered_json& v);
  static QString readText(const nlohmann::ordered_json& v);
  // The reply body as an object; an empty object for anything but an object or JSON text of one
  // (which fails: text that is not an object).
  static nlohmann::ordered_json replyObject(const ApiReply& reply);
  static bool isSuccess(const nlohmann::ordered_json& body);
  // The merge of a pull reply body, inside the caller's transaction; answers the conflicts to
  // log. Throws on content it cannot merge.
  static QStringList mergeLayout(AppDatabase& db, tables::Session& s, const nlohmann::ordered_json& body,
                                 const QDateTime& now);

 private:
  static QCoro::Task<bool> pullNow(AppDatabase* db, ApiProvider api);
  static QCoro::Task<bool> pushNow(AppDatabase* db, ApiProvider api);
  static QCoro::Task<bool> inTurn(bool isPull, AppDatabase* db, ApiProvider api);

  AppDatabase& db_;
  ApiProvider api_;
};
