#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

class AppDatabase;
class CartExistsBloc;
class GetCartBloc;

// Keeps the open dine-in check or phone order in step with the register's cart. Every change of
// the cart is written: loads through the cart-exists holder and quick adds and custom items,
// which only reload the lines, so nothing on the register is missing from the check after a
// crash or a switch of tables.
class RegisterCartWriteThrough : public QObject {
  Q_OBJECT
 public:
  // `db` null: DbHelper's database.
  RegisterCartWriteThrough(CartExistsBloc* cartExists, GetCartBloc* lines, QObject* parent = nullptr,
                           AppDatabase* db = nullptr);

  // Starts the write of `cart` into the check or phone order of the current order type, unless a
  // sub-check is being paid or the order is to go. Writes are issued in call order, not awaited.
  static void writeThrough(const QString& cart, AppDatabase& db);

 private:
  QPointer<CartExistsBloc> cartExists_;
  QPointer<GetCartBloc> lines_;
  AppDatabase* db_;
};
