#pragma once
#include <QCoroTask>
#include <QString>
#include <memory>
#include <vector>

#include "features/payment_methods/models/card_sale.h"
#include "tables/app_database.h"

// The card sales without a recorded order (`CardSale`), one settings row each,
// "card_sale_<key>". A row is written before the sale's start is sent and leaves when the
// terminal says it took nothing, or in the same transaction that writes its order.
// Without a database (a holder on its own) the book is kept in memory.
class CardSaleBook {
 public:
  static inline const QString prefix = QStringLiteral("card_sale_");
  // A register sale of another account, put aside in that account's recovery file at this
  // account's sign-in, leaves its copy here (not under `prefix`: this account never records it),
  // so its cart, which is the till's, takes no money until that account reads its file back.
  static inline const QString asidePrefix = QStringLiteral("aside_card_sale_");

  CardSaleBook() = default;
  explicit CardSaleBook(AppDatabase& db) : db_(&db) {}

  // Inserts the sale or replaces the one with its request id.
  QCoro::Task<void> keep(CardSale sale);
  // A door that asked the terminal about a sale (a payment screen, the recorder) may report its
  // approval after the sale has left the book. These marks (not under `prefix`, each starting with
  // the time it was written) say why it left: recorded, in the transaction that records it; moved
  // to its account's recovery file at another account's sign-in; or dropped as taking nothing (the
  // mark then keeps the sale: another account's sign-in moves it to its account's file, to be
  // asked about again there). Sign-out keeps them for `kMarkKeepMs`, longer than any door waits
  // on the terminal.
  static inline const QString recordedPrefix = QStringLiteral("recorded_card_sale_");
  static inline const QString movedPrefix = QStringLiteral("moved_card_sale_");
  static inline const QString droppedPrefix = QStringLiteral("dropped_card_sale_");
  // A dropped mark's sale; none when the value does not hold one.
  static std::optional<CardSale> droppedSale(const QString& markValue);
  static constexpr qint64 kMarkKeepMs = 3600000;
  // Writes the sale's approval into the book; false when the sale was recorded meanwhile (it is
  // never put back to be recorded again) or left with its account's rows (that account records it
  // when it reads its file back). A sale dropped as taking nothing (its cancel confirmed) whose
  // approval comes after all is kept again, to be recorded.
  QCoro::Task<bool> keepApproval(CardSale sale);
  // The sale took nothing: it leaves the book, and its dropped mark keeps it.
  QCoro::Task<void> drop(QString reqTxnId);
  // A sale the terminal never had (its start refused, or confirmed by the cashier as shown
  // nowhere on the terminal): it leaves the book without a mark, as it can never be asked about.
  QCoro::Task<void> forget(QString reqTxnId);
  // Oldest first.
  QCoro::Task<std::vector<CardSale>> all() const;
  // Other accounts' sales put aside (see `asidePrefix`), oldest first.
  QCoro::Task<std::vector<CardSale>> aside() const;

  // Worker side, inside the transaction that writes the sale's order.
  static bool heldIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId);
  static void dropIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId, qint64 nowMs);
  // The sale left the book for its account's recovery file; it is back in the book once read back.
  static void markMovedIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId, qint64 nowMs);
  static void unmarkMovedIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId);

 private:
  AppDatabase* db_ = nullptr;
  std::shared_ptr<std::vector<CardSale>> memory_ = std::make_shared<std::vector<CardSale>>();
};
