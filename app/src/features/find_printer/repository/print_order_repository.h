#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

#include "services/api_provider.h"

class AppDatabase;

// How a ticket is printed; an absent value falls back to the stored order.
struct ReceiptOptions {
  std::optional<QString> change;
  bool kitchen = false;
  std::optional<QString> paymentMethod;
  std::optional<QString> tender;
  // Only the receipt that completes a cash or reward sale opens the drawer; reprints and bills don't.
  bool openDrawer = false;
};

// Ticket bytes: built here as ESC/POS from a stored order, or rendered by the server.
class PrintOrderRepository {
 public:
  PrintOrderRepository();  // on DbHelper's database
  explicit PrintOrderRepository(AppDatabase& db) : db_(&db) {}

  // CustomException("Unexpected error occured") when no stored order matches `orderId`.
  QCoro::Task<QByteArray> makeReceipt(QString orderId, QString note, ReceiptOptions options = {});
  // The server's rendering: "escpos" bytes or a "roll76" PDF; failures raise their text.
  QCoro::Task<QByteArray> printOrder(QString format, QString orderId, bool kitchen = false);

  // "$1,234.50"
  static QString money(double value);
  static QStringList _wrapText(const QString& text);
  static QString _itemLine(const QString& name, const QString& quantity, const QString& total);
  // A member of the stored account as text ("" when missing or null; numbers as written).
  static QString accountText(const std::optional<nlohmann::ordered_json>& account, const char* key);
  static QString _storeAddress(const std::optional<nlohmann::ordered_json>& account);
  static std::optional<QImage> _loadLogo(const QString& path);

 private:
  AppDatabase* db_;
  ApiProvider api_;
};
