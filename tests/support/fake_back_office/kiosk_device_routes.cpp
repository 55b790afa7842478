/*
 * Keeps a list of kiosks and serves the requests that list, pair and revoke them. Pairing takes
 * two steps: the pair-code route marks a kiosk as pairing and hands out a code, then the test
 * calls activate to play the kiosk entering it. The handlers and the test share one FakeKiosks,
 * including its clock and the next code.
 */
#include "support/fake_back_office/kiosk_device_routes.h"

#include "support/fake_back_office/fake_back_office.h"

using Json = nlohmann::ordered_json;

Json FakeKiosks::kiosk(qint64 id, const QString& name, const QString& status, bool online) {
  Json k = {{"id", id}, {"name", name.toStdString()}};
  if (!status.isEmpty()) k["status"] = status.toStdString();
  k["online"] = online;
  k["last_seen_at"] = nullptr;
  k["app_version"] = "1.4.2";
  k["platform"] = "android";
  k["pairing"] = false;
  return k;
}

// The pointer leads into the kiosks array, so adding a kiosk may invalidate it.
Json* FakeKiosks::find(qint64 id) {
  for (Json& k : kiosks)
    if (k.value("id", qint64(0)) == id) return &k;
  return nullptr;
}

// An unknown id is ignored. The printer and terminal flags are first set here; a kiosk fresh from
// kiosk() has neither key.
void FakeKiosks::activate(qint64 id) {
  if (Json* k = find(id)) {
    (*k)["status"] = "active";
    (*k)["online"] = true;
    (*k)["pairing"] = false;
    (*k)["printer_ok"] = true;
    (*k)["terminal_ok"] = true;
    (*k)["last_seen_at"] = now().toUTC().toString(Qt::ISODate).toStdString();
  }
}

std::shared_ptr<FakeKiosks> installKioskDeviceRoutes(FakeBackOffice& server) {
  auto book = std::make_shared<FakeKiosks>();
  server.route(QStringLiteral("kiosks"), [book](const FakeBackOffice::Request&) {
    return FakeBackOffice::Reply::json({{"kiosks", book->kiosks}});
  });
  server.route(QStringLiteral("kiosk/pair-code"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    Json* kiosk = nullptr;
    if (body.is_object() && body.contains("kiosk_id")) {
      // A kiosk_id that is present but unknown or not an integer is refused; only leaving the key
      // out creates a kiosk.
      kiosk = body["kiosk_id"].is_number_integer() ? book->find(body["kiosk_id"].get<qint64>()) : nullptr;
      if (!kiosk) return FakeBackOffice::Reply::json({{"type", 0}, {"message", "Kiosk not found"}});
    } else {
      const qint64 id = book->nextId++;
      book->add(FakeKiosks::kiosk(id, QStringLiteral("Kiosk %1").arg(id), QStringLiteral("pending")));
      // Fetched after the add, since growing the array can move its elements. With the default
      // counter the first one is "Kiosk 100".
      kiosk = &book->kiosks.back();
    }
    // Applies to new and existing kiosks alike, so pairing again can rename one; a name that is
    // not a string is ignored.
    if (body.is_object() && body.contains("name") && body["name"].is_string()) (*kiosk)["name"] = body["name"];
    // A new kiosk waits for its code; one being paired again stays as it was (an active kiosk
    // stays "active") with "pairing" set until it enters the new code.
    if (!(*kiosk).contains("status") || (*kiosk)["status"] != "active") {
      (*kiosk)["status"] = "pending";
      (*kiosk)["online"] = false;
    }
    (*kiosk)["pairing"] = true;
    // With the default 600 seconds, a clock at 12:00:00 gives 12:10:00. The code itself stays the
    // same from call to call until the test sets another.
    const QDateTime expires = book->now().toUTC().addSecs(book->codeLifetimeSeconds);
    return FakeBackOffice::Reply::json({{"type", 1},
                                        {"message", "Pair code created"},
                                        {"kiosk_id", (*kiosk)["id"]},
                                        {"name", (*kiosk)["name"]},
                                        {"pair_code", book->nextCode.toStdString()},
                                        {"expires_at", expires.toString(Qt::ISODate).toStdString()}});
  });
  server.route(QStringLiteral("kiosk/revoke"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    Json* kiosk = body.is_object() && body.contains("kiosk_id") && body["kiosk_id"].is_number_integer()
                      ? book->find(body["kiosk_id"].get<qint64>())
                      : nullptr;
    // A revoked kiosk stays in the list with its new status.
    if (!kiosk) return FakeBackOffice::Reply::json({{"type", 0}, {"message", "Kiosk not found"}});
    (*kiosk)["status"] = "revoked";
    (*kiosk)["online"] = false;
    (*kiosk)["pairing"] = false;
    return FakeBackOffice::Reply::json({{"type", 1}, {"message", "Kiosk unpaired."}});
  });
  return book;
}
