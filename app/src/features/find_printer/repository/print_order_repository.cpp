/*
 * Turns orders into printer bytes, either composed here as ESC/POS or fetched ready-made from a
 * server. For the first way, makeReceipt reads a stored order and makeKitchenTicket a cart's JSON;
 * both parse TicketLine values and hand them to writeTicketTop for the heading, items and note.
 * makeReceipt then adds the amounts, unless a kitchen copy was asked for. Rows are written in call
 * order, so feed and cut come after the text. printOrder shares none of this: it posts the order
 * id and returns the reply's bytes.
 */
#include "features/find_printer/repository/print_order_repository.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "features/find_printer/models/ticket_line.h"
#include "features/find_printer/service/esc_pos_ticket.h"
#include "features/order/models/total_cart_model.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "services/storage.h"
#include "tables/app_database.h"
#include "tables/order_table.h"
#include "utils/local_photo_path.h"
#include "core/outside_json.h"

namespace {
using json = nlohmann::ordered_json;
using Style = EscPosTicket::Style;
using Align = EscPosTicket::Align;

const QString kBuiltInLogo = QStringLiteral(":/assets/images/login_register/logo.png");
// Name column width in characters. With the gaps and the two figure columns of _itemLine a row
// comes to 30 + 1 + 5 + 1 + 11 = 48, so a change here also changes the row's width.
constexpr int kNameColumns = 30;

QString rule() { return QString(EscPosTicket::kColumns, QLatin1Char('-')); }

void total(EscPosTicket& t, const QString& label, const QString& value, bool bold = false) {
  t.text(label + QStringLiteral(": ") + value, Style{Align::right, bold, false});
}
}  // namespace

PrintOrderRepository::PrintOrderRepository() : db_(&DbHelper::instance().database()) {}

QString PrintOrderRepository::money(double value) {
  if (value < 0) return QStringLiteral("-$") + formatMoney(-value);
  return QStringLiteral("$") + formatMoney(value);
}

// Fills each line with as many whole words as fit; a run of whitespace, line breaks included,
// counts as one separator. Text without words gives one empty line, so a caller can take first()
// without a check.
QStringList PrintOrderRepository::_wrapText(const QString& text) {
  QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.isEmpty()) return {QString()};
  QStringList lines;
  QString current;
  for (QString word : words) {
    // A word wider than the column is cut into pieces of 30, after the line so far is closed to
    // keep the order. A 65-character word gives two full lines and leaves 5 characters, which the
    // next word may join.
    while (word.size() > kNameColumns) {
      if (!current.isEmpty()) {
        lines << current;
        current.clear();
      }
      lines << word.left(kNameColumns);
      word = word.mid(kNameColumns);
    }
    // The 1 is the joining space: 24 characters and a word of 5 make exactly 30 and stay together,
    // while a word of 6 starts a new line.
    if (!current.isEmpty() && current.size() + 1 + word.size() > kNameColumns) {
      lines << current;
      current = word;
    } else {
      current = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
    }
  }
  if (!current.isEmpty()) lines << current;
  return lines;
}

// The name is padded or cut to its column so that the figures line up. rightJustified pads but
// does not cut, so a longer quantity or total widens the row instead of losing digits.
QString PrintOrderRepository::_itemLine(const QString& name, const QString& quantity, const QString& total) {
  return name.left(kNameColumns).leftJustified(kNameColumns) + QLatin1Char(' ') + quantity.rightJustified(5) +
         QLatin1Char(' ') + total.rightJustified(11);
}

// A JSON string comes back without its quotes, anything else as dump() writes it: the number 75001
// gives "75001". An account that is not an object counts as one without the key.
QString PrintOrderRepository::accountText(const std::optional<nlohmann::ordered_json>& account, const char* key) {
  if (!account || !account->is_object()) return {};
  auto it = account->find(key);
  if (it == account->end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return QString::fromStdString(it->dump());
}

// Blank parts are dropped before joining, so no stray comma or space is left: street, city, "TX"
// and "75001" give "street, city, TX 75001", and without the city "street, TX 75001".
QString PrintOrderRepository::_storeAddress(const std::optional<json>& account) {
  const QString street = accountText(account, "useraddress").trimmed();
  const QString city = accountText(account, "usercity").trimmed();
  QStringList stateZip;
  for (const char* key : {"userstate", "userzip"}) {
    const QString v = accountText(account, key).trimmed();
    if (!v.isEmpty()) stateZip << v;
  }
  QStringList parts;
  for (const QString& p : {street, city, stateZip.join(QLatin1Char(' '))}) {
    if (!p.isEmpty()) parts << p;
  }
  return parts.join(QStringLiteral(", "));
}

// The built-in logo stands in only for a path that is blank or leads to no file. A file that
// exists but does not decode gives no logo at all.
std::optional<QImage> PrintOrderRepository::_loadLogo(const QString& path) {
  if (!path.trimmed().isEmpty() && QFileInfo::exists(path)) {
    QImage image(path);
    if (!image.isNull()) return image;
    return std::nullopt;
  }
  QImage builtIn(kBuiltInLogo);
  if (builtIn.isNull()) return std::nullopt;
  return builtIn;
}

void PrintOrderRepository::writeTicketTop(EscPosTicket& t, const QString& code, const QDateTime& date,
                                          const std::vector<TicketLine>& lines, const QString& note) {
  std::optional<json> account;
  // An unreadable login must not stop the ticket: with no account the accountText calls below give
  // empty text, and the items still print.
  try {
    account = Storage().getLoginUserJsonSync();
  } catch (const std::exception&) {
    account.reset();
  }

  QString logoPath = accountText(account, "logo");
  // accountText already turns a JSON null into empty text; this catches the word "null" stored as
  // a string, which would otherwise be resolved as a file name.
  if (logoPath == QStringLiteral("null")) logoPath.clear();
  if (const auto logo = _loadLogo(logoPath.isEmpty() ? QString() : LocalPhotoPath::resolve(logoPath))) t.image(*logo);

  t.text(accountText(account, "username").toUpper(), Style{Align::center, true, true});
  const QString address = _storeAddress(account);
  if (!address.isEmpty()) t.text(address, Style{Align::center});
  const QString phone = accountText(account, "userphone").trimmed();
  if (!phone.isEmpty()) t.text(phone, Style{Align::center});
  t.text(rule());

  if (!code.isEmpty()) t.text(QStringLiteral("Order #: ") + code);
  t.text(QStringLiteral("Date: ") + date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));

  t.text(rule());
  t.text(_itemLine(QStringLiteral("ITEM"), QStringLiteral("QTY"), QStringLiteral("TOTAL")));
  t.text(rule());
  for (const TicketLine& line : lines) {
    // Only the first piece of a wrapped name shares its row with the quantity and total; the
    // others follow as rows of their own.
    const QStringList wrapped = _wrapText(line.ticketName());
    t.text(_itemLine(wrapped.first(), QString::number(line.quantity), money(line.lineTotal())));
    for (qsizetype i = 1; i < wrapped.size(); ++i) t.text(wrapped[i]);
    for (const TicketAddon& addon : line.addons) {
      t.text(QStringLiteral("  + ") + addon.name.value_or(addon.originalName.value_or(QString())).toUpper());
    }
    if (!line.instruction.trimmed().isEmpty()) t.text(QStringLiteral("  * ") + line.instruction.trimmed());
  }
  t.text(rule());
  if (!note.trimmed().isEmpty()) {
    t.text(QStringLiteral("NOTE: ") + note.trimmed());
    t.text(rule());
  }
}

QByteArray PrintOrderRepository::makeKitchenTicket(const QString& cart, const QString& note) {
  std::vector<TicketLine> lines;
  try {
    const json list = json::parse(cart.toStdString());
    if (!list.is_array()) CustomException::generalException();
    for (const json& element : list) lines.push_back(TicketLine::fromJson(element));
  } catch (const CustomException&) {
    // This error already carries its message and goes on unchanged; parser and field errors are
    // logged below and replaced by the general one.
    throw;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Kitchen ticket lines do not read: ") + QString::fromUtf8(e.what()));
    CustomException::generalException();
  }
  // An empty array parses without error, so it is refused here; otherwise a heading with no items
  // would come out.
  if (lines.empty()) CustomException::generalException(QStringLiteral("Nothing to print"));
  EscPosTicket t;
  writeTicketTop(t, QString(), Clock::instance().now(), lines, note);
  t.feed(2);
  t.cut();
  return t.bytes();
}

// The arguments are taken by value because the coroutine suspends at the lookup, and a reference
// could outlive what it points to.
QCoro::Task<QByteArray> PrintOrderRepository::makeReceipt(QString orderId, QString note, ReceiptOptions options) {
  const OrderRecords records(*db_);
  const QString id = orderId.trimmed();
  const std::optional<OrderTableData> found = co_await records.receiptLookup(id);
  if (!found) CustomException::generalException();
  const OrderTableData& row = *found;

  std::vector<TicketLine> lines;
  try {
    const json list = outside_json::parse(row.order.toStdString());
    if (!list.is_array()) CustomException::generalException();
    for (const json& element : list) lines.push_back(TicketLine::fromJson(element));
  } catch (const CustomException&) {
    throw;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Receipt lines do not read: ") + QString::fromUtf8(e.what()));
    CustomException::generalException();
  }

  // The order number wins over the invoice number, and an invoice number of 0 counts as none. With
  // neither, code stays empty and writeTicketTop leaves out the "Order #" row.
  QString code;
  if (row.orderNumber && !row.orderNumber->trimmed().isEmpty()) {
    code = orderShortCode(row.orderNumber);
  } else if (row.invoiceNo != 0) {
    code = QString::number(row.invoiceNo);
  }
  EscPosTicket t;
  writeTicketTop(t, code, row.createdAt, lines, note);

  // A kitchen copy ends before the totals and the drawer pulses, so openDrawer has no effect on
  // it. Its item rows still show their line totals.
  if (options.kitchen) {
    t.feed(2);
    t.cut();
    co_return t.bytes();
  }

  total(t, QStringLiteral("SUBTOTAL"), money(row.subtotal));
  if (row.tax > 0) total(t, TaxLabel::current().toUpper(), money(row.tax));
  if (row.discountPercent > 0) {
    // the amount the sale took, not this row's subtotal × percent: a split check's part took a
    // share of the check's discount, and the total below is taken with it
    total(t, QStringLiteral("DISCOUNT (") + QString::number(qint64(row.discountPercent)) + QStringLiteral("%)"),
          QStringLiteral("-") + money(TotalCartModel::ofRecordedSale(row).discountAmount()));
  }
  if (row.tipAmount > 0) total(t, QStringLiteral("TIP"), money(row.tipAmount));
  total(t, QStringLiteral("TOTAL"), money(row.total), true);

  // The first non-empty of the option, the order's payment type and "CASH" wins. Upper-casing it
  // here lets "cash" match the comparisons below.
  QString method = options.paymentMethod.value_or(QString());
  if (method.isEmpty()) method = row.paymentType.value_or(QString());
  if (method.isEmpty()) method = QStringLiteral("CASH");
  method = method.toUpper();
  total(t, QStringLiteral("TENDER"), method);
  // An absent option falls back to the stored amount, while one given as blank text drops the row.
  // CHANGE works the same way, but RECEIVED also needs the method to be CASH.
  const QString tender = options.tender ? *options.tender : money(row.paid);
  if (method == QStringLiteral("CASH") && !tender.trimmed().isEmpty()) total(t, QStringLiteral("RECEIVED"), tender);
  const QString change = options.change ? *options.change : money(row.change);
  if (!change.trimmed().isEmpty()) total(t, QStringLiteral("CHANGE"), change);

  t.text(rule());
  t.text(QStringLiteral("Thank you for your order!"), Style{Align::center});
  t.feed(2);
  t.cut();
  // The flag alone is not enough: a card sale leaves the drawer shut. The pulses go last, behind
  // the cut.
  if (options.openDrawer && (method == QStringLiteral("CASH") || method == QStringLiteral("REWARD"))) t.drawerPulses();
  co_return t.bytes();
}

// Failures leave as CustomException, other standard exceptions being rewrapped with their own
// text, so a caller has one type to handle.
QCoro::Task<QByteArray> PrintOrderRepository::printOrder(QString format, QString orderId, bool kitchen) {
  try {
    const QString url = Enviroment::printOrderUrl();
    if (url.isEmpty()) CustomException::generalException();
    json body = json::object();
    body["order_id"] = orderId.toStdString();
    body["format"] = format.toStdString();
    if (kitchen) body["kitchen"] = "1";
    ApiOptions options;
    options.responseType = ResponseType::bytes;
    const ApiReply reply = co_await api_.post(url, body, options);
    if (reply.statusCode != 200) CustomException::generalException();
    co_return reply.bytes;
  } catch (const CustomException& e) {
    dd(e.message());
    throw;
  } catch (const std::exception& e) {
    dd(QString::fromUtf8(e.what()));
    throw CustomException(QString::fromUtf8(e.what()));
  }
}
