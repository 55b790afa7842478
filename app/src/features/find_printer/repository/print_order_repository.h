#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>
#include <QDateTime>

#include "services/api_provider.h"

class AppDatabase;
class EscPosTicket;
struct TicketLine;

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
  QCoro::Task<QByteArray> makeReceipt(QString orderId, QString note, ReceiptOptions options);
  // A kitchen ticket of a cart that is not a stored order (a fired round, a held phone order):
  // no order number, the time of printing. CustomException when the cart does not read or is empty.
  static QByteArray makeKitchenTicket(const QString& cart, const QString& note);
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
  // The store's heading, the order code (when any) and date, the lines and the note.
  static void writeTicketTop(EscPosTicket& t, const QString& code, const QDateTime& date,
                             const std::vector<TicketLine>& lines, const QString& note);

 private:
  AppDatabase* db_;
  ApiProvider api_;
};
