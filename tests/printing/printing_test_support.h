/*
 * Gives the printing tests their shared inputs and checks: JSON carts, an order row with fixed
 * times, a printer bloc whose handler can be awaited, a recorder of its states, and comparison of
 * printed bytes with stored golden files. A test builds lines with cartLine, joins them in an
 * array for cartText and passes the text to orderRow, then fills in the remaining columns before
 * inserting the row.
 */
#pragma once
#include <QCborMap>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <nlohmann/json.hpp>
#include <variant>

#include "../checks/checks_test_support.h"
#include "core/method_channel.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "qm_method_codec.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/fake_platform.h"
#include "support/wait_task.h"
#include "tables/order_table.h"

// A cart text of one line per (name, price, quantity, add-ons, instruction).
inline QString cartText(const nlohmann::ordered_json& lines) { return QString::fromStdString(lines.dump()); }

// Returns an object with the single key given, so a cart is an array of such objects. The subtotal
// leaves add-ons out: 8.5 at quantity 2 gives 17, whatever the add-ons cost.
inline nlohmann::ordered_json cartLine(const char* key, const char* name, double price, int quantity,
                                       nlohmann::ordered_json addons = nlohmann::ordered_json::object(),
                                       const char* instruction = "", const char* size = "", const char* code = "") {
  nlohmann::ordered_json line = {{"id", "1"},          {"res_id", "7"},       {"name", name},
                                 {"price", price},     {"quantity", quantity}, {"size_name", size},
                                 {"addons", addons},   {"cartAddons", nlohmann::ordered_json::array()},
                                 {"addonsString", nlohmann::ordered_json::object()},
                                 {"instruction", instruction}, {"subtotal", price * quantity},
                                 {"tax_able", "Yes"},  {"menu_code", code}};
  return nlohmann::ordered_json{{key, line}};
}

// The holder with its handlers awaitable, and every state it emits recorded.
class TestFindPrinterBloc : public FindPrinterBloc {
 public:
  using FindPrinterBloc::FindPrinterBloc;
  QCoro::Task<void> handle(FindPrinterEvent e) { co_await onEvent(std::move(e)); }
};

class StateLog {
 public:
  explicit StateLog(FindPrinterBloc& bloc) : bloc_(bloc) {
    // The connection ends with the bloc, not with the log, so the log has to live as long as the
    // bloc can still emit.
    QObject::connect(&bloc, &StateHolder::stateChanged, &bloc, [this] { states.push_back(bloc_.state()); });
  }
  // Looks at the newest state only, and is false while nothing has been emitted.
  template <typename S>
  bool last() const { return !states.empty() && std::holds_alternative<S>(states.back()); }
  std::vector<FindPrinterState> states;

 private:
  FindPrinterBloc& bloc_;
};

// An order row as checkout writes it, created at 2025-03-07 14:05 local time.
inline OrderTableCompanion orderRow(const QString& cart, double subtotal, double total) {
  OrderTableCompanion row;
  row.order = cart;
  row.subtotal = subtotal;
  row.total = total;
  row.createdAt = QDateTime(QDate(2025, 3, 7), QTime(14, 5));
  row.updatedAt = QDateTime(QDate(2025, 3, 7), QTime(14, 5));
  return row;
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, which expectGolden reports as missing.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

inline QString goldenPath(const QString& name) {
  return QStringLiteral(QM_TEST_SOURCE_DIR "/fixtures/receipts/") + name;
}

// Compares with the golden file; QM_UPDATE_GOLDEN=1 writes it instead.
inline void expectGolden(const QString& name, const QByteArray& bytes) {
  // In this mode nothing is compared, so the check passes with whatever bytes it was given.
  if (qEnvironmentVariableIntValue("QM_UPDATE_GOLDEN") == 1) {
    QFile f(goldenPath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return;
  }
  const QByteArray golden = readFile(goldenPath(name));
  // A fatal assertion leaves this function only; the calling test goes on to its next check.
  ASSERT_FALSE(golden.isEmpty()) << "missing golden file " << name.toStdString();
  EXPECT_EQ(bytes.toHex(' ').toStdString(), golden.toHex(' ').toStdString()) << name.toStdString();
}
