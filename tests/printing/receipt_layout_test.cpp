/*
 * Checks printing from the identifier of a printer up to whole receipts: how identifiers split and
 * are built, how text is wrapped and encoded, how a logo becomes raster data, and which bytes a
 * stored order turns into. The receipt tests share a fixture that saves the shop's details and
 * prepares a cart of two lines. Each test inserts an order with that cart, has a repository look
 * it up by invoice or order number, and then compares the resulting bytes, whole or in part.
 */
#include <QImage>

#include "features/find_printer/models/ostrel_printer.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/find_printer/service/esc_pos_ticket.h"
#include "services/money.h"
#include "printing_test_support.h"

namespace {
using json = nlohmann::ordered_json;

// Four parts are taken as they stand, and three parts get the type "network" put in front. Other
// counts give four empty parts. A trailing "|" still counts as a part, so "Kitchen|Generic|" has
// three and is accepted, while "Kitchen|Generic" has two and is not.
TEST(PrinterIdentifierTest, SplitTable) {
  struct Case {
    std::optional<QString> id;
    PrinterIdentifier expected;
  };
  const Case cases[] = {
      {QStringLiteral("ip|Bar|Network|192.168.1.50:9100"), {"ip", "Bar", "Network", "192.168.1.50:9100"}},
      {QStringLiteral("bluetooth|AA:BB|AA:BB|AA:BB"), {"bluetooth", "AA:BB", "AA:BB", "AA:BB"}},
      {QStringLiteral("Kitchen|Generic|"), {"network", "Kitchen", "Generic", ""}},
      {QStringLiteral("Kitchen|Generic|Room 2"), {"network", "Kitchen", "Generic", "Room 2"}},
      {QStringLiteral("Kitchen|Generic"), {"", "", "", ""}},
      {QStringLiteral("Kitchen"), {"", "", "", ""}},
      {std::nullopt, {"", "", "", ""}},
      {QStringLiteral("ip|Bar|Net|work|1.2.3.4:9100"), {"", "", "", ""}},  // a "|" inside a part: no printer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrinterIdentifier::split(c.id), c.expected) << c.id.value_or(QStringLiteral("<absent>")).toStdString();
  }
}

TEST(PrinterIdentifierTest, EntriesAndTheirIdentifiers) {
  OstrelPrinter system;
  // An absent location is written as the word null and an empty one as nothing, so the identifier
  // keeps three parts in both cases and can be split again.
  system.printer = PrinterEntry{QStringLiteral("Kitchen"), QStringLiteral("Kitchen"), QStringLiteral("Generic"), std::nullopt};
  EXPECT_EQ(system.identifier(), QStringLiteral("Kitchen|Generic|null"));
  system.printer->location = QString();
  EXPECT_EQ(system.identifier(), QStringLiteral("Kitchen|Generic|"));
  OstrelPrinter device;
  // A device has no model or location, so its address fills both the second and the third part.
  device.device = BluetoothDevice{QStringLiteral("TM-P20"), QStringLiteral("00:11:22:33:44:55")};
  EXPECT_EQ(device.identifier(), QStringLiteral("TM-P20|00:11:22:33:44:55|00:11:22:33:44:55"));
  EXPECT_EQ(device.name(), QStringLiteral("TM-P20"));

  PrinterTableData ip{};
  ip.name = QStringLiteral("bar");
  ip.model = QStringLiteral("Network");
  ip.location = QStringLiteral("10.0.0.5:9100");
  ip.type = QStringLiteral("ip");
  ip.isKitchenPrinter = true;
  const OstrelPrinter fromIp = OstrelPrinter::fromPrinterTableData(ip);
  ASSERT_TRUE(fromIp.printer);
  // The address from the row's location serves as the entry's first field and again as its
  // location.
  EXPECT_EQ(*fromIp.printer, (PrinterEntry{"10.0.0.5:9100", "bar", "Network", QStringLiteral("10.0.0.5:9100"), false, true}));
  EXPECT_FALSE(fromIp.isSelected);
  EXPECT_TRUE(fromIp.isKitchen);
  PrinterTableData bt = ip;
  // A row of this type comes back as a device made from its name and location.
  bt.type = QStringLiteral("bluetooth");
  bt.name = bt.location = QStringLiteral("AA:BB");
  EXPECT_EQ(OstrelPrinter::fromPrinterTableData(bt).device, (BluetoothDevice{"AA:BB", "AA:BB"}));
}

// Lines wrap at 30 characters. Words of 20 and 24 need 45 with their space, so they go on two
// lines; a single word of 70 is cut into 30, 30 and 10. Blank text gives one empty line rather
// than no lines, and a run of spaces or line breaks becomes one space.
TEST(TicketTextTest, WrappingItemLinesAndLatin1) {
  const QString w20 = QString(20, QLatin1Char('a'));
  const QString w24 = QString(24, QLatin1Char('b'));
  EXPECT_EQ(PrintOrderRepository::_wrapText(w20 + QLatin1Char(' ') + w24), (QStringList{w20, w24}));
  const QString w70 = QString(70, QLatin1Char('c'));
  EXPECT_EQ(PrintOrderRepository::_wrapText(w70), (QStringList{w70.left(30), w70.mid(30, 30), w70.mid(60)}));
  EXPECT_EQ(PrintOrderRepository::_wrapText(QStringLiteral("  \t ")), QStringList{QString()});
  EXPECT_EQ(PrintOrderRepository::_wrapText(QStringLiteral("FISH  AND\nCHIPS")), QStringList{QStringLiteral("FISH AND CHIPS")});

  // The quantity ends in column 36 and the price in column 48, the full width of the line.
  const QString line = PrintOrderRepository::_itemLine(QStringLiteral("BURGER"), QStringLiteral("2"), QStringLiteral("$17.00"));
  EXPECT_EQ(line.size(), 48);
  EXPECT_EQ(line, QStringLiteral("BURGER                             2      $17.00"));

  // The expected bytes are split into adjacent literals because a hex escape takes in every hex
  // digit after it: \xAB followed directly by the c of "caf" would be read as one longer escape.
  EXPECT_EQ(EscPosTicket::encode(QStringLiteral("Joe\u2019s \u00ABcaf\u00E9\u00BB\u00A0\u2022 ok")),
            QByteArray("Joe's \xAB" "caf\xE9\" . ok"));
  // typographic characters the code page lacks print as their plain equivalents
  const std::pair<const char*, QByteArray> plain[] = {
      {"Ann \u2014 555", "Ann - 555"},         {"5\u20136 pm", "5-6 pm"},
      {"\u201CHot\u201D \u2018mild\u2019", "\"Hot\" 'mild'"}, {"Wait\u2026", "Wait..."},
      {"Cr\u00E8me br\u00FBl\u00E9e", "Cr\xE8me br\xFBl\xE9" "e"},
  };
  for (const auto& [text, bytes] : plain) EXPECT_EQ(EscPosTicket::encode(QString::fromUtf8(text)), bytes) << text;
  // One dish name outside Latin-1 does not stop the receipt.
  EXPECT_EQ(EscPosTicket::encode(QStringLiteral("Pho \u9eba \U0001F35C")), QByteArray("Pho ? ?"));
  EXPECT_EQ(EscPosTicket::pinTwoPulse(), QByteArray("\x1b\x70\x30\x33\x30", 5));
  // Written as hex because the command holds a zero byte, at which a plain character literal would
  // be cut off.
  EXPECT_EQ(EscPosTicket::queueDrawerPulses(), QByteArray::fromHex("1b7000 19fa 1b7001 19fa"));
}

// The picture is scaled to 200 dots wide with its proportions kept, so 100 x 10 becomes 200 x 20.
// Its black left half, columns 0 to 49, then covers dots 0 to 99 of each row.
TEST(TicketTextTest, LogoIsACentredRasterTwoHundredDotsWide) {
  QImage logo(100, 10, QImage::Format_ARGB32);
  logo.fill(Qt::white);
  for (int x = 0; x < 50; ++x)
    for (int y = 0; y < 10; ++y) logo.setPixel(x, y, qRgb(0, 0, 0));
  EscPosTicket t;
  t.image(logo);
  const QByteArray b = t.bytes();
  // The length is given because the fourth byte is zero. The raster header takes eight bytes: four
  // for the command, two for the bytes per row and two for the rows, low byte first. The picture
  // data therefore starts at offset 8.
  const qsizetype at = b.indexOf(QByteArray("\x1d\x76\x30\x00", 4));
  ASSERT_GT(at, 0);
  // The centring command has to come directly before the raster.
  EXPECT_EQ(b.mid(at - 3, 3), QByteArray("\x1b\x61\x01", 3));
  EXPECT_EQ(quint8(b[at + 4]), 25);  // 200 dots = 25 bytes a row
  EXPECT_EQ(quint8(b[at + 6]), 20);  // 20 rows at twice the width
  EXPECT_EQ(quint8(b[at + 8]), 0xFF);  // the dark left half
  // Offset 24 is the last of the first row's 25 bytes, well inside the white half.
  EXPECT_EQ(quint8(b[at + 8 + 24]), 0x00);
}

// Holds the shop's details and the cart for the receipt tests. The base fixture is set up first
// and torn down last, so the details are saved and removed while it is still in place.
class ReceiptLayoutTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    // Storage has to be ready before the shop's details are saved in it.
    waitTask(QmStorage::init());
    waitTask(Storage().saveIdentifierStorage(QString::fromStdString(
        json{{"userid", "7"},
             {"username", "Harbor Grill"},
             {"logo", "null"},
             {"useraddress", "12 Pier St"},
             {"usercity", "Portland"},
             {"userstate", "ME"},
             {"userzip", "04101"},
             {"userphone", " (207) 555-0100 "},
             {"tax", "5"},
             {"tax_label", "Sales Tax"}}
            .dump())));
    json addons = {{"5", {{"addon_name", "Cheese x 2"}, {"addon_original_name", "Cheese"}, {"addon_price", "0.75"},
                          {"addon_qty", "2"}, {"addon_id", "5"}, {"parent_id", nullptr}}}};
    // The first line carries an add-on, an instruction, a size and a menu code; the second has a
    // name too long for one line and none of those extras.
    cart = cartText(json::array({cartLine("k1", "Burger", 8.5, 2, addons, " no onions ", "Large", "B1"),
                                 cartLine("k2", "Lobster roll with brown butter and chives", 20.0, 1)}));
  }
  void TearDown() override {
    waitTask(Storage().removeIdentifierStorage());
    ChecksFixture::TearDown();
  }
  // Inserts an order for the cart and returns its invoice number. The amounts agree with a 12.5 %
  // discount: 40.00 - 5.00 + 3.49 = 38.49. They stay the same for other discounts, so a test that
  // passes 0 gets a row whose total does not add up.
  qint64 addOrder(double discount, const char* paymentType, double paid, double change, const char* number = nullptr) {
    OrderTableCompanion row = orderRow(cart, 40.0, 38.49);
    row.tax = 3.49;
    row.discountPercent = discount;
    row.paymentType = std::optional<QString>(QString::fromLatin1(paymentType));
    row.paid = paid;
    row.change = change;
    if (number) row.orderNumber = std::optional<QString>(QString::fromLatin1(number));
    return waitTask(OrderRecords(*db).insertOrder(row)).invoiceNo;
  }
  // Makes a new repository for each receipt, so nothing held in one carries over to the next.
  QByteArray receipt(const QString& id, ReceiptOptions options, const QString& note = {}) {
    PrintOrderRepository repo(*db);
    return waitTask(repo.makeReceipt(id, note, options));
  }
  QString cart;
};

// Besides the golden comparison, the parts that matter most are checked by themselves, so they
// still hold after the golden files have been rewritten.
TEST_F(ReceiptLayoutTest, GoldenReceiptsAndKitchenTicket) {
  const qint64 invoice = addOrder(12.5, "cash", 20.0, 3.5);
  ReceiptOptions cash;
  cash.paymentMethod = QStringLiteral("CASH");
  cash.tender = QStringLiteral("$20.00");
  cash.change = QStringLiteral("$3.50");
  cash.openDrawer = true;
  const QByteArray cashBytes = receipt(QString::number(invoice), cash, QStringLiteral("Table 4"));
  expectGolden(QStringLiteral("cash_receipt.bin"), cashBytes);
  // The percent is printed without its fraction, but the amount is taken with it: 40.00 x 12.5 %
  // is 5.00, where 12 % would give 4.80.
  EXPECT_TRUE(cashBytes.contains("DISCOUNT (12%): -$5.00\n"));
  EXPECT_TRUE(cashBytes.contains("RECEIVED: $20.00\n"));
  EXPECT_TRUE(cashBytes.contains("CHANGE: $3.50\n"));
  EXPECT_TRUE(cashBytes.contains((TaxLabel::current().toUpper() + QStringLiteral(": $3.49\n")).toLatin1()));
  // Five line feeds, the cut, then one pulse for each of the two drawer pins. The pulses come
  // after the cut, as the very last bytes.
  EXPECT_TRUE(cashBytes.endsWith(QByteArray("\n\n\n\n\n\x1d\x56\x30\x1b\x70\x30\x33\x30\x1b\x70\x31\x33\x30", 18)));

  ReceiptOptions card;
  card.paymentMethod = QStringLiteral("CARD");
  card.tender = QStringLiteral("Card Payment");
  card.change = QString();
  // The drawer is asked for here too, yet the receipt has to end with the cut: a card sale sends
  // no pulse.
  card.openDrawer = true;
  const QByteArray cardBytes = receipt(QString::number(invoice), card);
  expectGolden(QStringLiteral("card_receipt.bin"), cardBytes);
  EXPECT_FALSE(cardBytes.contains("RECEIVED"));
  EXPECT_TRUE(cardBytes.endsWith(QByteArray("\x1d\x56\x30", 3)));

  // Copied from the card options, so the change is still null and the drawer still asked for.
  ReceiptOptions ebt = card;
  ebt.paymentMethod = QStringLiteral("EBT");
  ebt.tender = QStringLiteral("EBT Payment");
  const QByteArray ebtBytes = receipt(QString::number(invoice), ebt);
  expectGolden(QStringLiteral("ebt_receipt.bin"), ebtBytes);
  // The line shows the payment method, not the tender text "EBT Payment".
  EXPECT_TRUE(ebtBytes.contains("TENDER: EBT\n"));
  EXPECT_TRUE(ebtBytes.endsWith(QByteArray("\x1d\x56\x30", 3)));

  ReceiptOptions kitchen;
  kitchen.kitchen = true;
  const QByteArray kitchenBytes = receipt(QString::number(invoice), kitchen, QStringLiteral("Table 4"));
  expectGolden(QStringLiteral("kitchen_ticket.bin"), kitchenBytes);
  EXPECT_FALSE(kitchenBytes.contains("SUBTOTAL"));
  EXPECT_FALSE(kitchenBytes.contains("TENDER"));
  EXPECT_TRUE(kitchenBytes.contains("NOTE: Table 4\n"));
  // The ticket feeds two lines by command and five by line feed before the cut, and no pulse
  // follows.
  EXPECT_TRUE(kitchenBytes.endsWith(QByteArray("\x1b\x64\x02\n\n\n\n\n\x1d\x56\x30", 11)));
}

// A pulse needs both the drawer option and a method of CASH or REWARD. The stored row says cash
// throughout, so the cases also show that the method in the options wins over the one in the row.
TEST_F(ReceiptLayoutTest, DrawerPulsesOnlyWithTheReceiptThatCompletesACashOrRewardSale) {
  const qint64 invoice = addOrder(0, "cash", 40.0, 0);
  const QByteArray pulses("\x1b\x70\x30\x33\x30\x1b\x70\x31\x33\x30", 10);
  struct Case {
    const char* method;
    bool completesSale;
    bool pulses;
  };
  const Case cases[] = {{"CASH", true, true},    {"REWARD", true, true},  {"CASH", false, false},
                        {"UNPAID", true, false}, {"UNPAID", false, false}, {"OTHER", true, false},
                        {"CARD", true, false},   {"EBT", true, false}};
  for (const Case& c : cases) {
    ReceiptOptions o;
    o.paymentMethod = QString::fromLatin1(c.method);
    o.openDrawer = c.completesSale;
    const QByteArray bytes = receipt(QString::number(invoice), o);
    EXPECT_EQ(bytes.endsWith(pulses), c.pulses) << c.method << " " << c.completesSale;
    EXPECT_TRUE(bytes.contains(QByteArray("TENDER: ") + c.method + '\n')) << c.method;
  }
}

// The discount line shows the amount the sale's total was taken with, read from what was sent
// with it; a row without that, or whose sent figures are no longer its own, shows its subtotal ×
// percent.
TEST_F(ReceiptLayoutTest, TheDiscountIsTheAmountTheTotalWasTakenWith) {
  struct Case {
    const char* name;
    double subtotal, tax, tip, total;
    std::optional<json> sent;
    const char* discount;
  };
  // Builds the figures sent with a sale. The discount follows from them as subtotal + tax + tip -
  // total: 1.05 + 0.10 + 0.50 - 1.54 = 0.11 for the part with a tip.
  const auto sent = [](double subtotal, double tax, double tip, double total) {
    return json{{"sub_total", subtotal}, {"tax", tax},         {"staff_tip", tip},
                {"total", total},        {"service_fee", 0}, {"discountPercent", 10.0}};
  };
  // In the check settled by card the row's own figures would give 20 + 1 + 3 - 22.50 = 1.50, so
  // the sent ones are needed to get 2.00. In the held order the sent subtotal of 10 no longer
  // matches the row's 20; its figures would give 1.00, so 20 x 10 % is printed instead.
  const Case cases[] = {
      // a bun's 10 % is 0.10; the part took 0.11 of its check's 0.32
      {"a split check's part", 1.05, 0.11, 0, 1.05, sent(1.05, 0.11, 0, 1.05), "-$0.11"},
      {"a split check's part with a tip", 1.05, 0.10, 0.5, 1.54, sent(1.05, 0.10, 0.5, 1.54), "-$0.11"},
      {"a whole sale", 20, 1, 0, 19, sent(20, 1, 0, 19), "-$2.00"},
      // the row's total took the tip and the card difference when the check was settled
      {"an open check settled by card", 20, 1, 3, 22.5, sent(20, 1, 0, 19), "-$2.00"},
      {"a sale recorded without what was sent", 20, 1, 0, 19, std::nullopt, "-$2.00"},
      {"a held order paid after a change", 20, 1, 0, 19, sent(10, 0.5, 0, 9.5), "-$2.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderTableCompanion row = orderRow(cart, c.subtotal, c.total);
    row.tax = c.tax;
    row.tipAmount = c.tip;
    row.discountPercent = 10;
    row.paymentType = std::optional<QString>(QStringLiteral("cash"));
    // Without sent figures the column stays unset, which leads to the subtotal x percent case.
    if (c.sent) row.payloadJson = std::optional<QString>(QString::fromStdString(c.sent->dump()));
    const qint64 invoice = waitTask(OrderRecords(*db).insertOrder(row)).invoiceNo;
    const QByteArray bytes = receipt(QString::number(invoice), ReceiptOptions{});
    const qsizetype at = bytes.indexOf("DISCOUNT");
    ASSERT_GE(at, 0);
    EXPECT_EQ(bytes.mid(at, bytes.indexOf('\n', at) - at).toStdString(), std::string("DISCOUNT (10%): ") + c.discount);
    // The total is the row's own even where the discount comes from the sent figures: 22.50, not
    // 19.00, for the check settled by card.
    EXPECT_TRUE(bytes.contains(QByteArray("TOTAL: ") + PrintOrderRepository::money(c.total).toLatin1() + '\n'));
  }
}

// The spaces around the order number are ignored in the lookup, and the receipt shows only its
// last four characters.
TEST_F(ReceiptLayoutTest, OrderLookupAndFallbacks) {
  addOrder(0, "cash", 50.0, 11.51, "12K3420250101AB07");
  PrintOrderRepository repo(*db);
  // An id that is not a number is looked up by the order number; tender and change come from the row.
  const QByteArray byNumber = waitTask(repo.makeReceipt(QStringLiteral(" 12K3420250101AB07 "), QString(), ReceiptOptions{}));
  EXPECT_TRUE(byNumber.contains("Order #: AB07\n"));
  EXPECT_TRUE(byNumber.contains("TENDER: CASH\n"));
  EXPECT_TRUE(byNumber.contains("RECEIVED: $50.00\n"));
  EXPECT_TRUE(byNumber.contains("CHANGE: $11.51\n"));
  EXPECT_TRUE(byNumber.contains("Date: 2025-03-07 14:05\n"));
  EXPECT_TRUE(byNumber.contains("  + CHEESE X 2\n"));
  EXPECT_TRUE(byNumber.contains("  * no onions\n"));
  // Add-ons are part of the line price: two cheese at 0.75 add 1.50 to each burger, so (8.50 +
  // 1.50) x 2 = 20.00.
  EXPECT_TRUE(byNumber.contains("(B1) BURGER (LARGE)                2      $20.00\n"));
  // Only the first line of a wrapped name carries the quantity and the price; the rest of the name
  // follows alone.
  EXPECT_TRUE(byNumber.contains("LOBSTER ROLL WITH BROWN BUTTER     1      $20.00\n"));
  EXPECT_TRUE(byNumber.contains("AND CHIVES\n"));
  // A discount of zero prints no line at all.
  EXPECT_FALSE(byNumber.contains("DISCOUNT"));

  // An unknown number, an empty id and a text that matches no order all fail with the same
  // message.
  for (const char* missing : {"999", "", "nope"}) {
    EXPECT_EQ(failure(repo.makeReceipt(QString::fromLatin1(missing), QString(), ReceiptOptions{})),
              QStringLiteral("Unexpected error occured"))
        << missing;
  }
}

}  // namespace
