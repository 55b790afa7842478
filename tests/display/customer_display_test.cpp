/*
 * Tests the customer's side of the display: decoding messages, drawing the invoice and the tip
 * prompt, and sending the chosen tip back. Text given to SecondaryScreen is decoded into
 * InvoiceData or TipPromptData, kept by the screen and shown by its display widget. Most tests
 * hand the text over directly; those that check answers build a DisplayChannel first, which stands
 * in for the register. The screens are not shown as windows, so visibility is asked relative to
 * the screen.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/method_channel.h"
#include "main/routes.h"
#include "main/secondary_display_main.h"
#include "main/secondary_screen.h"
#include "qm_method_codec.h"

using namespace customer_display;
using Json = nlohmann::ordered_json;

namespace {
// Plays the register's side of the display channel: delivers messages, keeps the answers.
class DisplayChannel {
 public:
  DisplayChannel() {
    // The messenger is static and serves every screen, so a test creates its DisplayChannel before
    // the screen and the destructor takes the messenger away again.
    SecondaryScreen::setMessenger(&messenger);
    messenger.setPlatformHandler(kChannel, [this](const QByteArray& bytes, BinaryMessenger::Reply respond) {
      const auto call = qm::codec::decodeMethodCall(bytes);
      // Calls with another method name are answered but not recorded.
      if (call && call->method == kToMain) answers.push_back(Json::parse(call->args.toString().toStdString()));
      // Every call gets a reply, so that the sender's pending call can finish.
      respond(qm::codec::encodeSuccess());
    });
  }
  ~DisplayChannel() { SecondaryScreen::setMessenger(nullptr); }
  void send(const QCborValue& value) {
    // Takes the same path as the register: an encoded method call whose argument is the message
    // text.
    messenger.sendToModule(kChannel, qm::codec::encodeMethodCall(kToPresentation, value));
    settle();
  }
  static void settle() {
    // Several rounds, because handling one event can post the next.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  InProcessMessenger messenger;
  std::vector<Json> answers;
};

QString rowCaption(QWidget* screen, const char* row) {
  auto* w = screen->findChild<QWidget*>(QString::fromLatin1(row));
  // A hidden row gives an empty caption, so the tests use "" for "not shown". isVisibleTo ignores
  // that the screen itself is not open; isVisible would be false for every row.
  if (!w || !w->isVisibleTo(screen)) return QString();
  return w->findChild<QLabel*>(QStringLiteral("Caption"))->text();
}
// Unlike rowCaption, this does not look at visibility, so a hidden row may still give an amount.
QString rowAmount(QWidget* screen, const char* row) {
  auto* w = screen->findChild<QWidget*>(QString::fromLatin1(row));
  return w ? w->findChild<QLabel*>(QStringLiteral("Amount"))->text() : QString();
}

// Prices are per unit: 2 x 4.5 + 3 = 12 is the subtotal. The add-on 1.5 is a number on purpose, to
// be shown as text.
const char* kTwoLines = R"({"storeName":"","items":[{"name":"Tea","qty":2,"price":4.5,"addons":["Lemon",1.5]},)"
                        R"({"name":"Cake","qty":1,"price":3}],"subtotal":12,"total":12.96})";
const char* kTipPrompt =
    R"({"kind":"tip_prompt","show":true,"base":40,"presets":[15,18,20],"tip":0,"method":"none","total":40,"allowCustom":true})";

// Tiles are found by caption, so a test names them as the customer sees them: "15%", "No tip",
// "Custom".
QPushButton* tile(QWidget* screen, const QString& caption) {
  return screen->findChild<QPushButton*>(QStringLiteral("TipTile:") + caption);
}
}  // namespace

// Missing or null members take defaults and do not spoil the message: an empty name, quantity 1,
// amounts of 0, no discount and no tax. A blank tax label becomes "Tax".
TEST(InvoiceDecodingTest, DefaultsAndConversions) {
  const auto d = InvoiceData::fromJson(Json::parse(
      R"({"items":[{"qty":2.9,"addons":["a",2,true]}, {"name":null}],"taxLabel":"  ","discount":null})"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->storeName, "");
  EXPECT_EQ(d->subtotal, 0);
  EXPECT_EQ(d->total, 0);
  EXPECT_FALSE(d->discount);
  EXPECT_FALSE(d->tax);
  EXPECT_EQ(d->taxLabel, "Tax");
  ASSERT_EQ(d->items.size(), 2);
  // A fractional quantity is cut, not rounded: 2.9 gives 2.
  EXPECT_EQ(d->items[0].qty, 2);
  EXPECT_EQ(d->items[0].addons, (QStringList{"a", "2", "true"}));
  EXPECT_EQ(d->items[1].qty, 1);
  EXPECT_EQ(d->items[1].name, "");
  EXPECT_EQ(InvoiceData::fromJson(Json::parse(R"({"taxLabel":" VAT "})"))->taxLabel, "VAT");
}

// A single member of the wrong type rejects the whole message, even deep inside an item, so a
// half-read invoice is never shown.
TEST(InvoiceDecodingTest, MemberOfWrongTypeMakesTheMessageInvalid) {
  for (const char* text : {R"({"subtotal":"12"})", R"({"items":{}})", R"({"items":[1]})", R"({"items":[{"qty":"2"}]})",
                           R"({"items":[{"addons":"x"}]})", R"({"storeName":5})", R"({"tax":true})", R"([1,2])"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(InvoiceData::fromJson(Json::parse(text)));
  }
  for (const char* text : {R"({"presets":["15"]})", R"({"base":"40"})", R"({"method":1})"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(TipPromptData::fromJson(Json::parse(text)));
  }
  // allowCustom is the exception: the text "true" does not reject the prompt, it just does not
  // count as true.
  const auto tip = TipPromptData::fromJson(Json::parse(R"({"allowCustom":"true","total":99})"));
  ASSERT_TRUE(tip);
  EXPECT_FALSE(tip->allowCustom);
  EXPECT_EQ(tip->method, "none");
}

TEST(InvoiceDecodingTest, AmountAndPercentTexts) {
  EXPECT_EQ(money(9), "$9.00");
  EXPECT_EQ(money(1234.5), "$1234.50");
  EXPECT_EQ(percentText(12.5), "12.5");
  EXPECT_EQ(percentText(10.0), "10");
  // Compared exactly, not within a tolerance, so tipFor must arrive at the same double as the
  // literal 7.2.
  EXPECT_EQ(tipFor(40, 18), 7.2);
}

TEST(CustomerDisplayTest, EmptyItemsShowTheIdleViewEvenWithATipPrompt) {
  SecondaryScreen screen;
  EXPECT_FALSE(screen.display()->showsInvoice());
  // The prompt comes before any invoice; it is kept but not shown until there are lines beside it.
  screen.receiveText(kTipPrompt);
  screen.receiveText(R"({"storeName":"Shop","items":[],"total":0})");
  EXPECT_FALSE(screen.display()->showsInvoice());
  EXPECT_FALSE(screen.display()->tipPanel()->isVisibleTo(&screen));
  screen.receiveText(kTwoLines);
  EXPECT_TRUE(screen.display()->showsInvoice());
  EXPECT_TRUE(screen.display()->tipPanel()->isVisibleTo(&screen));  // the pending prompt shows now
}

// A logo file that is missing or is not a picture falls back to the built-in logo. idleLogoFile()
// is then empty, but a logo is still loaded.
TEST(CustomerDisplayTest, IdleLogoIsTheNamedFileOrTheBuiltInOne) {
  QTemporaryDir dir;
  const QString good = dir.filePath("logo.png");
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(good));
  const QString broken = dir.filePath("broken.png");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();

  SecondaryScreen screen;
  EXPECT_EQ(screen.display()->idleLogoFile(), "");
  EXPECT_TRUE(screen.display()->idleLogoLoaded());  // the built-in logo
  const struct {
    QString logo;
    QString shown;
  } cases[] = {{good, good}, {broken, ""}, {dir.filePath("missing.png"), ""}, {"", ""}};
  // All rows go through one screen, so the broken file, coming right after the good one, also
  // proves that the old logo is not kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logo.toStdString());
    Json message = {{"logo", c.logo.toStdString()}, {"items", Json::array()}};
    screen.receiveText(QString::fromStdString(message.dump()));
    EXPECT_EQ(screen.display()->idleLogoFile(), c.shown);
    EXPECT_TRUE(screen.display()->idleLogoLoaded());
  }
}

TEST(CustomerDisplayTest, LinesShowQuantityNameAddonsAndLineAmount) {
  SecondaryScreen screen;
  screen.receiveText(kTwoLines);
  const auto qty = screen.findChildren<QLabel*>(QStringLiteral("LineQty"));
  const auto amounts = screen.findChildren<QLabel*>(QStringLiteral("LineAmount"));
  const auto addons = screen.findChildren<QLabel*>(QStringLiteral("LineAddon"));
  ASSERT_EQ(qty.size(), 2);
  EXPECT_EQ(qty[0]->text(), "2");
  // The amount is for the whole line: 2 x 4.5.
  EXPECT_EQ(amounts[0]->text(), "$9.00");
  EXPECT_EQ(amounts[1]->text(), "$3.00");
  // The item without add-ons adds no label, so both labels belong to the tea.
  ASSERT_EQ(addons.size(), 2);
  EXPECT_EQ(addons[1]->text(), "1.5");
  EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("InvoiceHeader"))->text(), "Order Summary");
  // The total is shown as sent. The lines add up to 12, so the display does not work it out
  // itself.
  EXPECT_EQ(rowAmount(&screen, "TotalRow"), "$12.96");
}

TEST(CustomerDisplayTest, TotalsRows) {
  struct Case {
    const char* extra;
    QString discountCaption;
    QString discountAmount;
    QString taxCaption;
    bool serviceFee;
  };
  // A discount or service fee of 0 hides its row, even with a percentage given, while a tax of 0
  // keeps its row; only a missing tax hides it. The percentage drops needless decimals, so 10.0
  // reads "10%" and 12.5 stays as it is.
  const Case cases[] = {
      {R"("discount":3,"discountPercent":10)", "Discount (10%)", "-$3.00", "", false},
      {R"("discount":3)", "Discount", "-$3.00", "", false},
      {R"("discount":0,"discountPercent":10)", "", "", "", false},
      {R"("discount":1.25,"discountPercent":12.5)", "Discount (12.5%)", "-$1.25", "", false},
      {R"("discount":2,"discountPercent":10.0)", "Discount (10%)", "-$2.00", "", false},
      {R"("tax":0)", "", "", "Tax", false},
      {R"("tax":1.5,"taxLabel":"   ")", "", "", "Tax", false},
      {R"("tax":1.5,"taxLabel":"GST")", "", "", "GST", false},
      {R"("serviceFee":2)", "", "", "", true},
      {R"("serviceFee":0)", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    // A new screen for each row, so nothing shown for one case can leak into the next.
    SecondaryScreen screen;
    screen.receiveText(QStringLiteral(R"({"items":[{"name":"A","qty":1,"price":10}],"subtotal":10,"total":10,%1})")
                           .arg(QLatin1String(c.extra)));
    ASSERT_TRUE(screen.display()->showsInvoice());
    EXPECT_EQ(rowCaption(&screen, "DiscountRow"), c.discountCaption);
    // Checked only where the row is expected, because rowAmount also reads hidden rows.
    if (!c.discountAmount.isEmpty()) EXPECT_EQ(rowAmount(&screen, "DiscountRow"), c.discountAmount);
    EXPECT_EQ(rowCaption(&screen, "TaxRow"), c.taxCaption);
    EXPECT_EQ(!rowCaption(&screen, "ServiceFeeRow").isEmpty(), c.serviceFee);
    EXPECT_EQ(rowCaption(&screen, "SubtotalRow"), "Subtotal");
    EXPECT_EQ(rowCaption(&screen, "TotalRow"), "TOTAL");
  }
}

TEST(CustomerDisplayTest, MalformedMessagesChangeNothing) {
  SecondaryScreen screen;
  screen.receiveText(kTwoLines);
  screen.receiveText(kTipPrompt);
  // Copies of the state before the bad messages, to compare with after each one.
  const auto invoice = screen.invoice();
  const auto prompt = screen.tipPrompt();
  // Covers text that does not parse, JSON that is not an object, and objects with a wrong member.
  // The invoice with the text subtotal has a valid item, which must not be taken over on its own.
  for (const char* text : {"[1,2,3]", R"({"items":[{"name":"X"}],"subtotal":"12"})", "not json", "", "{\"a\":",
                           R"({"kind":"tip_prompt","show":true,"presets":"15"})", "42", "null"}) {
    SCOPED_TRACE(text);
    screen.receiveText(QString::fromLatin1(text));
    EXPECT_EQ(screen.invoice(), invoice);
    EXPECT_EQ(screen.tipPrompt(), prompt);
  }
  screen.receive(QCborValue());
  screen.receive(QCborValue(12));
  // The payload has to be text: this map would otherwise read as an empty invoice and switch the
  // screen to idle.
  screen.receive(QCborMap{{QStringLiteral("items"), QCborArray{}}});
  EXPECT_EQ(screen.invoice(), invoice);
  EXPECT_TRUE(screen.display()->showsInvoice());
}

TEST(CustomerDisplayTest, TipPromptOffRemovesThePanelAndKeepsTheLines) {
  SecondaryScreen screen;
  screen.receiveText(kTwoLines);
  screen.receiveText(kTipPrompt);
  ASSERT_TRUE(screen.display()->tipPanel()->isVisibleTo(&screen));
  screen.receiveText(R"({"kind":"tip_prompt","show":false})");
  EXPECT_FALSE(screen.tipPrompt());
  EXPECT_FALSE(screen.display()->tipPanel()->isVisibleTo(&screen));
  EXPECT_TRUE(screen.display()->showsInvoice());
  // Closing the prompt touches only the panel; both order lines stay.
  EXPECT_EQ(screen.findChildren<QLabel*>(QStringLiteral("LineQty")).size(), 2);
  // An invoice message leaves the prompt as it is, and the other way round.
  screen.receiveText(kTipPrompt);
  screen.receiveText(kTwoLines);
  EXPECT_TRUE(screen.tipPrompt());
}

TEST(CustomerDisplayTest, PresetTilesShowAmountsAndSendTheChoice) {
  // Created before the screen so the messenger is set, and destroyed after it, as locals go in
  // reverse order.
  DisplayChannel channel;
  SecondaryScreen screen;
  channel.send(QString::fromLatin1(kTwoLines));
  channel.send(QString::fromLatin1(kTipPrompt));
  ASSERT_TRUE(screen.display()->showsInvoice());
  QStringList amounts;
  for (const char* p : {"15%", "18%", "20%"}) {
    QPushButton* t = tile(&screen, QString::fromLatin1(p));
    ASSERT_TRUE(t) << p;
    amounts << t->findChild<QLabel*>(QStringLiteral("TipTileAmount"))->text();
  }
  // Each tile shows its share of the base 40, not of the invoice total 12.96.
  EXPECT_EQ(amounts, (QStringList{"$6.00", "$7.20", "$8.00"}));

  // Each tap sends its answer at once, with no step to confirm, so two taps give two answers.
  QTest::mouseClick(tile(&screen, "18%"), Qt::LeftButton);
  QTest::mouseClick(tile(&screen, "No tip"), Qt::LeftButton);
  DisplayChannel::settle();
  ASSERT_EQ(channel.answers.size(), 2u);
  EXPECT_EQ(channel.answers[0]["kind"], "tip_selected");
  // Compared with a tolerance, as the amount is computed and has been through JSON.
  EXPECT_DOUBLE_EQ(channel.answers[0]["tip"].get<double>(), 7.2);
  EXPECT_EQ(channel.answers[0]["method"], "percent");
  EXPECT_DOUBLE_EQ(channel.answers[0]["percent"].get<double>(), 18);
  EXPECT_EQ(channel.answers[1], Json::parse(R"({"kind":"tip_selected","tip":0.0,"method":"none","percent":0.0})"));
}

TEST(CustomerDisplayTest, SelectedTileFollowsThePrompt) {
  struct Case {
    const char* tipAndMethod;
    bool none, p18, custom;
  };
  // 18 % of 40 is 7.2, so a tip of 7.2 marks that tile and 7.21, a cent off, marks none. A custom
  // tip of 0 marks nothing: neither "Custom" nor "No tip".
  const Case cases[] = {
      {R"("tip":7.2,"method":"percent")", false, true, false},
      {R"("tip":7.21,"method":"percent")", false, false, false},
      {R"("tip":0,"method":"none")", true, false, false},
      {R"("tip":5,"method":"custom")", false, false, true},
      {R"("tip":0,"method":"custom")", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tipAndMethod);
    // The selection is worked out from the prompt data alone, so no widget is needed here.
    const auto d = TipPromptData::fromJson(
        Json::parse(QStringLiteral(R"({"base":40,"presets":[15,18,20],%1})").arg(QLatin1String(c.tipAndMethod)).toStdString()));
    ASSERT_TRUE(d);
    EXPECT_EQ(TipPromptPanel::noTipSelected(*d), c.none);
    EXPECT_EQ(TipPromptPanel::presetSelected(*d, 18), c.p18);
    EXPECT_EQ(TipPromptPanel::customSelected(*d), c.custom);
  }
}

TEST(CustomerDisplayTest, KeypadEntryRules) {
  struct Case {
    QStringList keys;
    QString entry;
  };
  // An entry takes two decimals, seven digits before the point and one point; further keys are
  // ignored. A leading point gets a 0 before it, and ⌫ on an empty entry does nothing.
  const Case cases[] = {
      {{"1", "2", ".", "5", "0", "9"}, "12.50"},
      {{".", "5"}, "0.5"},
      {{"1", "2", "3", "4", "5", "6", "7", "8"}, "1234567"},
      {{"1", ".", ".", "2"}, "1.2"},
      {{"1", "2", "⌫"}, "1"},
      {{"⌫"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.join(' ').toStdString());
    TipPromptPanel panel;
    // Opens the keypad before the keys are pressed.
    panel.toggleCustom();
    for (const QString& k : c.keys) panel.pressKey(k);
    EXPECT_EQ(panel.entry(), c.entry);
  }
}

TEST(CustomerDisplayTest, KeypadSendsCustomTipOrNone) {
  DisplayChannel channel;
  SecondaryScreen screen;
  screen.resize(1280, 720);
  screen.receiveText(kTwoLines);
  screen.receiveText(kTipPrompt);
  TipPromptPanel* panel = screen.display()->tipPanel();

  QTest::mouseClick(tile(&screen, "Custom"), Qt::LeftButton);
  ASSERT_TRUE(panel->keypadOpen());
  for (const char* k : {"1", "2", ".", "5", "0", "9"}) {
    QTest::mouseClick(screen.findChild<QPushButton*>(QStringLiteral("TipKey:") + QString::fromLatin1(k)),
                      Qt::LeftButton);
  }
  // The 9 would be a third decimal and is dropped.
  EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("TipEntry"))->text(), "Tip: $12.50");
  QTest::mouseClick(screen.findChild<QPushButton*>(QStringLiteral("TipAdd")), Qt::LeftButton);
  EXPECT_FALSE(panel->keypadOpen());
  // Adding clears the entry, so the keypad opens at $0.00 the next time.
  EXPECT_EQ(panel->entry(), "");

  panel->toggleCustom();
  EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("TipEntry"))->text(), "Tip: $0.00");
  // Adding nothing counts as no tip: it is sent as method "none" with 0, not as a custom tip.
  panel->addTip();  // empty entry

  panel->toggleCustom();
  panel->pressKey("4");
  // Cancelling drops the typed 4 and sends nothing, which is why only two answers are expected
  // below.
  QTest::mouseClick(screen.findChild<QPushButton*>(QStringLiteral("TipCancel")), Qt::LeftButton);
  EXPECT_FALSE(panel->keypadOpen());

  DisplayChannel::settle();
  ASSERT_EQ(channel.answers.size(), 2u);
  EXPECT_EQ(channel.answers[0]["method"], "custom");
  EXPECT_DOUBLE_EQ(channel.answers[0]["tip"].get<double>(), 12.5);
  // A custom tip carries no percentage, so percent is 0.
  EXPECT_DOUBLE_EQ(channel.answers[0]["percent"].get<double>(), 0);
  EXPECT_EQ(channel.answers[1]["method"], "none");
  EXPECT_DOUBLE_EQ(channel.answers[1]["tip"].get<double>(), 0);
}

// A prompt can arrive while the customer is typing, for example with the tip just tapped. It must
// not close the keypad or wipe the entry.
TEST(CustomerDisplayTest, OpenKeypadStaysOpenWhenAPresetIsTappedAndANewPromptArrives) {
  SecondaryScreen screen;
  screen.receiveText(kTwoLines);
  screen.receiveText(kTipPrompt);
  TipPromptPanel* panel = screen.display()->tipPanel();
  panel->toggleCustom();
  panel->pressKey("3");
  QTest::mouseClick(tile(&screen, "15%"), Qt::LeftButton);
  EXPECT_TRUE(panel->keypadOpen());
  screen.receiveText(
      R"({"kind":"tip_prompt","show":true,"base":40,"presets":[15,18,20],"tip":6,"method":"percent","allowCustom":true})");
  EXPECT_TRUE(panel->keypadOpen());
  EXPECT_EQ(panel->entry(), "3");
}

TEST(CustomerDisplayTest, ReplyWithoutAnyPluginIsCaught) {
  // Both the screen's own messenger and the global one are cleared, so the answer has nowhere to
  // go.
  SecondaryScreen::setMessenger(nullptr);
  BinaryMessenger::setInstance(nullptr);
  SecondaryScreen screen;
  screen.receiveText(kTwoLines);
  screen.receiveText(kTipPrompt);
  QTest::mouseClick(tile(&screen, "20%"), Qt::LeftButton);
  // The failed send may surface only once events run; the test passes if nothing escapes and the
  // invoice is still there.
  DisplayChannel::settle();
  EXPECT_TRUE(screen.display()->showsInvoice());
}

TEST(CustomerDisplayTest, PresentationRouteAndSecondAppShowTheScreen) {
  // The builder hands over a raw pointer, which the unique_ptr then owns.
  std::unique_ptr<QWidget> routed(generateRoute(RouteSettings{"presentation", {}}).builder());
  EXPECT_TRUE(qobject_cast<SecondaryScreen*>(routed.get()));
  // Destroyed before the app is built, so the app's screen is the only one left to take the
  // message.
  routed.reset();
  DisplayChannel channel;
  MySecondApp app;
  auto* screen = app.findChild<SecondaryScreen*>();
  ASSERT_TRUE(screen);
  // The second app starts on the presentation route alone, with no other page beneath it.
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"presentation"});
  channel.send(QString::fromLatin1(kTwoLines));
  EXPECT_TRUE(screen->display()->showsInvoice());
  EXPECT_EQ(app.windowTitle(), "");
}
