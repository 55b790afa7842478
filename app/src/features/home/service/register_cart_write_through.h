#pragma once
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

#include "features/sale_type/bloc/sale_type_cubit.h"

class AppDatabase;
class CartExistsBloc;
class GetCartBloc;

// Keeps the open dine-in check or phone order in step with the register's cart. Every change of
// the cart is written: loads through the cart-exists holder and quick adds and custom items,
// which only reload the lines, so nothing on the register is missing from the check after a
// crash or a switch of tables. While a card sale for the check has no final status, its lines
// stay as that sale was asked for: a change is refused and the register put back on the check.
// A to-go cart has no row, but the same hold: while a card sale of it may still charge, the lines
// it was asked for stay on it (lines may be added); one taken off comes back. A sign-out or a
// restart empties the register, not the sale's record: at the register's start that cart comes
// back from the record, as it was asked, held again.
class RegisterCartWriteThrough : public QObject {
  Q_OBJECT
 public:
  // `db` null: DbHelper's database.
  RegisterCartWriteThrough(CartExistsBloc* cartExists, GetCartBloc* lines, QObject* parent = nullptr,
                           AppDatabase* db = nullptr);

  // Starts the write of `cart` into the check or phone order of the current order type, unless a
  // sub-check is being paid or the order is to go. Writes are issued in call order, not awaited.
  static void writeThrough(const QString& cart, AppDatabase& db);

  // Changes of the register not written yet, in every write-through: a part of a split check is
  // priced against the check as stored, so it waits for none to be left.
  static int writing() { return writing_; }
  // Until none is left: a part is priced, and a card sale asked, for the check as stored.
  static QCoro::Task<void> allWritten();
  ~RegisterCartWriteThrough() override;

 private:
  struct Change {
    SaleTypeState order;
    QString cart;
    QString cartId;  // the register cart's identity, for a to-go cart
  };
  void follow(const QString& cart);
  QCoro::Task<void> drain();
  QCoro::Task<void> holdToGoLines(QPointer<RegisterCartWriteThrough> self, AppDatabase& db, Change change);
  // bringBackHeldCart, counted in `writing_` until it is done
  QCoro::Task<void> bringBack(QPointer<RegisterCartWriteThrough> self, AppDatabase& db);
  QCoro::Task<void> bringBackHeldCart(QPointer<RegisterCartWriteThrough> self, AppDatabase& db);

  QPointer<CartExistsBloc> cartExists_;
  QPointer<GetCartBloc> lines_;
  AppDatabase* db_;
  std::deque<Change> pending_;
  bool draining_ = false;
  int queued_ = 0;  // this one's part of `writing_`
  static inline int writing_ = 0;
};
