#include "features/order/repository/total_cart_repository.h"

#include "features/sale_type/models/sub_check.h"
#include "features/tables/repository/dining_table_repository.h"
#include "services/atomic_file_store.h"
#include "services/storage.h"

QCoro::Task<TotalCartModel> TotalCartRepository::totalCart() {
  // Read through the cart-text memo: the lines holder has just read the same text.
  const QString stored = (co_await bigStorage_.query(StorageKeys::cart)).value_or(QStringLiteral("[]"));
  if (stored.trimmed().isEmpty()) throw StorageError("the stored cart is not a JSON list");
  QList<CartItem> lines = readCartText(stored);
  TotalCartOptions options;
  // a part of a split check on the register takes its share of the check's figures
  if (activeSubCheck && activeSubCheckTableId) {
    QCoro::Task<std::optional<QString>> reading = checkCartOf(*activeSubCheckTableId);
    options.checkCart = co_await std::move(reading);
  }
  co_return co_await TotalCartModel::fromCartItem(std::move(lines), std::move(options));
}

QCoro::Task<std::optional<QString>> TotalCartRepository::checkCartOf(qint64 checkId, AppDatabase* database) {
  DiningTableRepository checks = database ? DiningTableRepository(*database) : DiningTableRepository();
  QCoro::Task<std::optional<DiningTableTableData>> reading = checks.getById(checkId);
  const std::optional<DiningTableTableData> check = co_await std::move(reading);
  if (!check) co_return std::nullopt;
  co_return check->cart;
}
