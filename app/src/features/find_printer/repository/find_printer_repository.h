#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

#include "services/storage.h"

// The two stored printer identifiers: the receipt printer ("selected_printer") and the kitchen
// printer ("kitchen_printer"). A read failure yields nothing.
class FindPrinterRepository {
 public:
  QCoro::Task<std::optional<QString>> getIdentifier() const;
  QCoro::Task<void> saveIdentifier(QString identifier);
  QCoro::Task<void> removeIdentifier();
  QCoro::Task<std::optional<QString>> getKitchenPrinter() const;
  QCoro::Task<void> saveKitchenPrinter(QString identifier);
  QCoro::Task<void> removeKitchenPrinter();

 private:
  Storage storage_;
};
