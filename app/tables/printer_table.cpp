/*
 * Stores the printers of the till, both network printers (type "ip") and Bluetooth ones, with two
 * independent marks: selected and kitchen. Network printers are saved under a normalised name, and
 * saving that name again updates its row. Bluetooth printers are keyed by device address in
 * location, and their row is created the first time a mark is set. The list reads filter by type
 * or by mark and return rows in id order.
 */
#include "tables/printer_table.h"

#include "services/db_helper.h"
#include "services/format_exception.h"
#include "tables/app_database.h"

using PrinterRow = PrinterTableData;
using tables::Session;

PrinterQueries::PrinterQueries() : db_(DbHelper::instance().database()) {}

// "Front Desk" becomes "front_desk". addOrUpdateAddressPrinter looks rows up by this form, so
// changing the rule would make it miss printers already saved and insert them again.
QString PrinterQueries::normalisedName(const QString& enteredName) {
  QString name = enteredName.toLower();
  name.replace(QLatin1Char(' '), QLatin1Char('_'));
  return name.trimmed();
}

QString PrinterQueries::addressLocation(const QString& address, const QString& port) {
  bool ok = false;
  // Going through a number gives one spelling per port: " 09100 " is stored as 9100. Empty or
  // non-numeric text clears ok and throws.
  const qint64 number = port.trimmed().toLongLong(&ok);
  if (!ok) throw FormatException(QStringLiteral("Invalid port: ") + port);
  return address + QLatin1Char(':') + QString::number(number);
}

QString PrinterQueries::identifier(const PrinterRow& row) {
  // Type comes first, so a network and a Bluetooth printer differ even if the rest is equal, as in
  // "ip|front_desk|Network|host:9100".
  return QStringList{row.type, row.name, row.model, row.location}.join(QLatin1Char('|'));
}

QCoro::Task<std::vector<PrinterRow>> PrinterQueries::savedAddressPrinters() const {
  auto m = db_.managers().printerTable();
  return m.filter([](const auto& t) { return t.type.equals("ip"); }).orderBy([](const auto& t) { return std::vector{t.id.asc()}; }).get();
}

// The look-up by name and the write run as one unit, so two saves of one name keep one row.
QCoro::Task<qint64> PrinterQueries::addOrUpdateAddressPrinter(QString enteredName, QString address, QString port) const {
  AppDatabase* db = &db_;
  const QString name = normalisedName(enteredName);
  QString location;
  // This function is not a coroutine, so an exception from addressLocation would leave at the call
  // itself. It is caught and passed on through the returned task, where the caller awaits the
  // other failures too.
  try {
    location = addressLocation(address, port);
  } catch (...) {
    return tables::detail::rethrowing<qint64>(std::current_exception());
  }
  return db_.transaction<qint64>([db, name, location](Session& s) -> qint64 {
    const auto& t = db->printerTable;
    const QString model = QStringLiteral("Network");
    const QString type = QStringLiteral("ip");
    if (const auto row = db->select(t).where(t.name.equals(name)).getSingleOrNull(s)) {
      // The marks are not in this companion, so saving a known printer with a new address keeps
      // its selected and kitchen settings.
      db->update(t).where(t.id.equals(row->id)).write(
          s, PrinterTableCompanion{.name = name, .model = model, .location = location, .type = type});
      return row->id;
    }
    // A new network printer starts selected, so selectedPrinters returns it without a further
    // call; the kitchen mark is left to its column default.
    return db->into(t).insert(
        s, PrinterTableCompanion::insert({.name = name, .model = model, .location = location, .isSelected = true, .type = type}));
  });
}

QCoro::Task<int> PrinterQueries::markSelected(qint64 id, bool value) const {
  // Only this flag is written. The kitchen mark stays as it is, so one printer can carry both.
  return db_.managers().printerTable().filter([id](const auto& t) { return t.id.equals(id); }).update(PrinterTableCompanion{.isSelected = value});
}

QCoro::Task<int> PrinterQueries::markKitchen(qint64 id, bool value) const {
  return db_.managers().printerTable().filter([id](const auto& t) { return t.id.equals(id); }).update(
      PrinterTableCompanion{.isKitchenPrinter = value});
}

QCoro::Task<int> PrinterQueries::remove(qint64 id) const {
  return db_.managers().printerTable().filter([id](const auto& t) { return t.id.equals(id); }).remove();
}

QCoro::Task<std::vector<PrinterRow>> PrinterQueries::selectedPrinters() const {
  // There is no filter on type, so network and Bluetooth printers come back together.
  return db_.managers().printerTable()
      .filter([](const auto& t) { return t.isSelected.equals(true); })
      .orderBy([](const auto& t) { return std::vector{t.id.asc()}; })
      .get();
}

QCoro::Task<std::vector<PrinterRow>> PrinterQueries::kitchenPrinters() const {
  return db_.managers().printerTable()
      .filter([](const auto& t) { return t.isKitchenPrinter.equals(true); })
      .orderBy([](const auto& t) { return std::vector{t.id.asc()}; })
      .get();
}

QCoro::Task<std::vector<PrinterRow>> PrinterQueries::savedBluetoothPrinters() const {
  return db_.managers().printerTable()
      .filter([](const auto& t) { return t.type.equals("bluetooth"); })
      .orderBy([](const auto& t) { return std::vector{t.id.asc()}; })
      .get();
}

// Look-up, write and the read back run as one unit on the worker.
QCoro::Task<PrinterRow> PrinterQueries::toggleBluetoothMark(QString deviceAddress, Mark mark, bool value) const {
  AppDatabase* db = &db_;
  return db_.transaction<PrinterRow>([db, deviceAddress, mark, value](Session& s) -> PrinterRow {
    const auto& t = db->printerTable;
    const bool selected = mark == Mark::Selected;
    // The device address identifies the printer, so repeated toggles for one device reach the same
    // row.
    if (const auto row = db->select(t).where(t.location.equals(deviceAddress)).getSingleOrNull(s)) {
      // Just the field for the requested mark is set; filling in the other as well would wipe a
      // mark made earlier.
      PrinterTableCompanion change;
      if (selected) {
        change.isSelected = value;
      } else {
        change.isKitchenPrinter = value;
      }
      db->update(t).where(t.id.equals(row->id)).write(s, change);
    } else {
      // Nothing but the address is known here, so it also serves as name and model. The row is
      // inserted even when value is false, with both marks off, because the read below needs a row
      // to return.
      db->into(t).insert(s, PrinterTableCompanion::insert({.name = deviceAddress,
                                                           .model = deviceAddress,
                                                           .location = deviceAddress,
                                                           .isSelected = selected ? value : false,
                                                           .isKitchenPrinter = selected ? false : value,
                                                           .type = QStringLiteral("bluetooth")}));
    }
    // Reading the row again serves both branches and returns it as stored, including its id and
    // the mark that was not touched.
    return db->select(t).where(t.location.equals(deviceAddress)).getSingle(s);
  });
}
