/*
 * Reads, writes and clears two remembered printer identifiers through one Storage member, each
 * under its own StorageKeys entry, so a change of the receipt printer leaves the kitchen printer
 * alone. Nothing is cached here: each read goes back to the storage.
 */
#include "features/find_printer/repository/find_printer_repository.h"

QCoro::Task<std::optional<QString>> FindPrinterRepository::getIdentifier() const {
  co_return co_await storage_.getStorage(StorageKeys::selectedPrinter);
}
QCoro::Task<void> FindPrinterRepository::saveIdentifier(QString identifier) {
  co_await storage_.saveStorage(identifier, StorageKeys::selectedPrinter);
}
QCoro::Task<void> FindPrinterRepository::removeIdentifier() {
  co_await storage_.removeStorage(StorageKeys::selectedPrinter);
}
QCoro::Task<std::optional<QString>> FindPrinterRepository::getKitchenPrinter() const {
  co_return co_await storage_.getStorage(StorageKeys::kitchenPrinter);
}
QCoro::Task<void> FindPrinterRepository::saveKitchenPrinter(QString identifier) {
  co_await storage_.saveStorage(identifier, StorageKeys::kitchenPrinter);
}
QCoro::Task<void> FindPrinterRepository::removeKitchenPrinter() {
  co_await storage_.removeStorage(StorageKeys::kitchenPrinter);
}
