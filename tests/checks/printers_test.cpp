/*
 * Checks how printers are saved, marked and listed in one table that holds both network and
 * Bluetooth devices, told apart by their type. A network printer is recognised by its normalised
 * name and a Bluetooth one by its device string, so saving or toggling it again changes the
 * existing row. The selected and kitchen marks are independent, and setting one must leave the
 * other as it was. Refused input must leave the table empty.
 */
#include "checks_test_support.h"
#include "services/format_exception.h"
#include "tables/printer_table.h"

using tables::InvalidDataException;

namespace {

class PrintersTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    printers.emplace(*db);
  }
  std::optional<PrinterQueries> printers;
};

TEST(PrinterNamesTest, NormalisedAndLocations) {
  struct Case {
    const char* entered;
    const char* stored;
  };
  // Capitals become small letters and each space becomes its own underscore, so the two spaces in
  // "BAR  2" give bar__2. The results fit trimming after that replacement: by then outer spaces
  // are underscores, and only tabs and line ends are left to cut.
  const Case names[] = {
      {"Kitchen Printer", "kitchen_printer"},
      {"BAR  2", "bar__2"},
      {" Front Desk ", "_front_desk_"},  // outer spaces become underscores
      {"\tepson\n", "epson"},            // other outer blanks are trimmed
      {"already_ok", "already_ok"},
  };
  for (const auto& c : names) {
    EXPECT_EQ(PrinterQueries::normalisedName(QString::fromUtf8(c.entered)), QString::fromUtf8(c.stored)) << c.entered;
  }
  // The port is read as a number and written back, so 09100 becomes 9100.
  EXPECT_EQ(PrinterQueries::addressLocation(QStringLiteral("192.168.1.50"), QStringLiteral("09100")), QStringLiteral("192.168.1.50:9100"));
  EXPECT_EQ(PrinterQueries::addressLocation(QStringLiteral("10.0.0.9"), QStringLiteral("9100")), QStringLiteral("10.0.0.9:9100"));
  // The whole port text must be a number: one trailing letter is refused, and so is an empty
  // string.
  EXPECT_THROW(PrinterQueries::addressLocation(QStringLiteral("10.0.0.9"), QStringLiteral("91a")), FormatException);
  EXPECT_THROW(PrinterQueries::addressLocation(QStringLiteral("10.0.0.9"), QString()), FormatException);
}

TEST_F(PrintersTest, AddingANameAgainInAnotherCaseUpdatesThatRowAndKeepsItsMarks) {
  const qint64 id = await(printers->addOrUpdateAddressPrinter(QStringLiteral("Front Desk"), QStringLiteral("192.168.1.50"), QStringLiteral("9100")));
  auto rows = await(printers->savedAddressPrinters());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].name, QStringLiteral("front_desk"));
  EXPECT_EQ(rows[0].model, QStringLiteral("Network"));
  EXPECT_EQ(rows[0].location, QStringLiteral("192.168.1.50:9100"));
  EXPECT_EQ(rows[0].type, QStringLiteral("ip"));
  EXPECT_TRUE(rows[0].isSelected);  // selected at once, not a kitchen printer
  EXPECT_FALSE(rows[0].isKitchenPrinter);
  // The identifier joins type, name, model and location with bars. It changes when the printer
  // gets a new address, even though the row id stays the same.
  EXPECT_EQ(PrinterQueries::identifier(rows[0]), QStringLiteral("ip|front_desk|Network|192.168.1.50:9100"));

  // Turns both marks away from what a new row gets, which is selected and not kitchen. If adding
  // the name again reset them, the checks at the end would show it.
  await(printers->markSelected(id, false));
  await(printers->markKitchen(id, true));
  // FRONT DESK normalises to front_desk, so the existing row is updated and its id comes back. The
  // port 0009101 is stored as 9101.
  EXPECT_EQ(await(printers->addOrUpdateAddressPrinter(QStringLiteral("FRONT DESK"), QStringLiteral("192.168.1.51"), QStringLiteral("0009101"))), id);
  rows = await(printers->savedAddressPrinters());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].location, QStringLiteral("192.168.1.51:9101"));
  EXPECT_FALSE(rows[0].isSelected);
  EXPECT_TRUE(rows[0].isKitchenPrinter);
}

TEST_F(PrintersTest, RefusedValuesStoreNothing) {
  EXPECT_THROW(await(printers->addOrUpdateAddressPrinter(QStringLiteral("x"), QStringLiteral("10.0.0.1"), QStringLiteral("port"))),
               FormatException);
  EXPECT_THROW(await(printers->addOrUpdateAddressPrinter(QString(), QStringLiteral("10.0.0.1"), QStringLiteral("9100"))),
               InvalidDataException);
  EXPECT_THROW(await(printers->addOrUpdateAddressPrinter(QString(101, 'p'), QStringLiteral("10.0.0.1"), QStringLiteral("9100"))),
               InvalidDataException);
  // The address has 496 characters, and ":9100" adds 5, so the joined location is 501 long. The
  // limit applies to that joined text.
  EXPECT_THROW(await(printers->addOrUpdateAddressPrinter(QStringLiteral("p"), QString(496, '1'), QStringLiteral("9100"))),
               InvalidDataException);
  EXPECT_THROW(await(printers->toggleBluetoothMark(QString(), PrinterQueries::Mark::Selected, true)), InvalidDataException);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM printer_table")), 0);
}

TEST_F(PrintersTest, BluetoothTogglesCreateTheRowOnceAndChangeOneMark) {
  const QString device = QStringLiteral("66:22:B3:0A:11:FF");
  // The device is unknown, so this call creates its row and uses the one string as name, model and
  // location. The mark that was not named starts off.
  auto row = await(printers->toggleBluetoothMark(device, PrinterQueries::Mark::Kitchen, true));
  EXPECT_EQ(row.name, device);
  EXPECT_EQ(row.model, device);
  EXPECT_EQ(row.location, device);
  EXPECT_EQ(row.type, QStringLiteral("bluetooth"));
  EXPECT_TRUE(row.isKitchenPrinter);
  EXPECT_FALSE(row.isSelected);

  row = await(printers->toggleBluetoothMark(device, PrinterQueries::Mark::Selected, true));
  EXPECT_TRUE(row.isSelected);
  EXPECT_TRUE(row.isKitchenPrinter);
  row = await(printers->toggleBluetoothMark(device, PrinterQueries::Mark::Kitchen, false));
  EXPECT_TRUE(row.isSelected);
  EXPECT_FALSE(row.isKitchenPrinter);

  const QString other = QStringLiteral("00:11:22:33:44:55");
  // Switching a mark off for an unknown device still stores a row, with both marks off. That is
  // why two Bluetooth printers are counted below.
  row = await(printers->toggleBluetoothMark(other, PrinterQueries::Mark::Selected, false));
  EXPECT_FALSE(row.isSelected);
  EXPECT_FALSE(row.isKitchenPrinter);
  EXPECT_EQ(await(printers->savedBluetoothPrinters()).size(), 2u);
  EXPECT_TRUE(await(printers->savedAddressPrinters()).empty());
}

TEST_F(PrintersTest, TogglesStartedTogetherKeepOneRowPerDevice) {
  const QString device = QStringLiteral("AA:BB:CC:DD:EE:FF");
  auto first = printers->toggleBluetoothMark(device, PrinterQueries::Mark::Selected, true);
  // Started before the first toggle is awaited. If the two could interleave, both might find no
  // row and insert one each, or one might overwrite the other's mark.
  auto second = printers->toggleBluetoothMark(device, PrinterQueries::Mark::Kitchen, true);
  await(std::move(first));
  // The second call returns the row with both marks set, which shows that it built on the row left
  // by the first.
  const auto row = await(std::move(second));
  EXPECT_TRUE(row.isSelected);
  EXPECT_TRUE(row.isKitchenPrinter);
  EXPECT_EQ(await(printers->savedBluetoothPrinters()).size(), 1u);
}

TEST_F(PrintersTest, MarkedListsComeInSavedOrder) {
  const qint64 a = await(printers->addOrUpdateAddressPrinter(QStringLiteral("A"), QStringLiteral("10.0.0.1"), QStringLiteral("9100")));
  const qint64 b = await(printers->addOrUpdateAddressPrinter(QStringLiteral("B"), QStringLiteral("10.0.0.2"), QStringLiteral("9100")));
  // Created with the kitchen mark alone, so this device is missing from the selected list, while A
  // and B were selected when they were added.
  const qint64 c = await(printers->toggleBluetoothMark(QStringLiteral("BT"), PrinterQueries::Mark::Kitchen, true)).id;
  await(printers->markKitchen(a, true));

  auto selected = await(printers->selectedPrinters());
  ASSERT_EQ(selected.size(), 2u);  // receipt printing without a stored choice takes the first
  EXPECT_EQ(selected[0].id, a);
  EXPECT_EQ(selected[1].id, b);
  auto kitchen = await(printers->kitchenPrinters());
  ASSERT_EQ(kitchen.size(), 2u);
  // Printer a comes first although it got its kitchen mark after c. The order follows when the
  // rows were saved, not when they were marked.
  EXPECT_EQ(kitchen[0].id, a);
  EXPECT_EQ(kitchen[1].id, c);

  EXPECT_EQ(await(printers->remove(a)), 1);
  // With a gone, the next saved printer moves to the front, which matters to code that takes the
  // first as its default.
  EXPECT_EQ(await(printers->selectedPrinters()).front().id, b);
  EXPECT_EQ(await(printers->remove(a)), 0);
}

TEST_F(PrintersTest, ARowInsertedWithoutATypeIsNetwork) {
  // Writes to the table directly, because the printer queries set the type themselves and would
  // hide the column default.
  await(db->into(db->printerTable)
            .insert(PrinterTableCompanion::insert({.name = QStringLiteral("n"), .model = QStringLiteral("m"), .location = QStringLiteral("l")})));
  const auto row = await(db->managers().printerTable().getSingle());
  EXPECT_EQ(row.type, QStringLiteral("network"));
  EXPECT_FALSE(row.isSelected);
  EXPECT_FALSE(row.isKitchenPrinter);
  // The marks are stored as integers, and the CHECK constraint accepts 0 and 1 only, so even raw
  // SQL cannot store a 2.
  EXPECT_THROW(await(db->customStatement(QStringLiteral("UPDATE printer_table SET is_selected = 2"))), tables::SqliteException);
}

}  // namespace
