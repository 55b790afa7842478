/*
 * Checks the totals computed from a list of cart lines and the PHP-serialised, base64-coded form
 * in which the lines go into the payload. The totals depend on more than the lines: the account in
 * the session store gives the user and tax rate, the data store gives the discount, and the clock
 * gives the order stamp, so a test sets these before it builds the model. Amounts are compared
 * exactly, which makes the cutting to cents part of what is tested. The serialised text is checked
 * against literals, a full encoding and PHP itself.
 */
#include <QProcess>
#include <QStandardPaths>
#include <limits>

#include "cart/cart_test_support.h"
#include "features/order/models/total_cart_model.h"
#include "services/php_serialize.h"

using namespace cart_test;

namespace {

// A line of `subtotal` (price x 1), taxable or not.
CartItem line(const QString& key, double subtotal, bool taxable) {
  CartItem item;
  item.cartKey = key;
  item.id = QStringLiteral("7");
  item.resId = QStringLiteral("42");
  item.name = QStringLiteral("Item");
  item.price = subtotal;
  item.taxAble = taxable;
  // The subtotal is not assigned here but follows from price and quantity, so the price has to be
  // set first.
  item.setQuantity(1);
  return item;
}

QString fromBase64(const QString& text) { return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1())); }

class TotalCartTest : public CartTest {
 protected:
  // The model is built by a task, so the helper waits for it; a failure of the task reaches the
  // caller as an exception.
  TotalCartModel total(const QList<CartItem>& lines, TotalCartModel::Options options = {}) {
    return waitTask(TotalCartModel::fromCartItem(lines, std::move(options)));
  }
};

}  // namespace

// String lengths count UTF-8 bytes, not characters: "Café" is 4 characters but 5 bytes. Quotes
// inside a string are not escaped, because the length marks its end. Doubles drop a zero fraction,
// so 12.0 is d:12, yet the d keeps them apart from the integer i:12. Lists get their indices as
// keys, and an empty list looks the same as an empty object.
TEST(PhpSerializeTest, ScalarsListsAndMaps) {
  struct Case {
    Json value;
    const char* php;
  };
  const std::vector<Case> cases = {
      {Json("Café"), "s:5:\"Café\";"},
      {Json("say \"hi\""), "s:8:\"say \"hi\"\";"},
      {Json(12), "i:12;"},
      {Json(-3), "i:-3;"},
      {Json(12.0), "d:12;"},
      {Json(-0.0), "d:0;"},
      {Json(9.75), "d:9.75;"},
      {Json(0.1), "d:0.1;"},
      {Json(1e21), "d:1000000000000000000000;"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "d:NAN;"},
      {Json(nullptr), "N;"},
      {Json(true), "b:1;"},
      {Json(false), "b:0;"},
      {Json::array({"a", 1}), "a:2:{i:0;s:1:\"a\";i:1;i:1;}"},
      {Json::object(), "a:0:{}"},
      {Json{{"k", Json::array()}, {"n", 2.5}}, "a:2:{s:1:\"k\";a:0:{}s:1:\"n\";d:2.5;}"},
  };
  for (const Case& c : cases) EXPECT_EQ(phpSerialize(c.value), c.php) << c.value.dump();
}

TEST_F(TotalCartTest, EmptyCart) {
  const TotalCartModel m = total({});
  // A cart without lines still sends a serialised value, not empty text.
  EXPECT_EQ(m.cart, "YTowOnt9");
  EXPECT_EQ(m.subTotal, 0.0);
  EXPECT_EQ(m.tax, 0.0);
  EXPECT_EQ(m.toPay(), 0.0);
  // The account holds the id as the text "42"; the model has it as a number and uses it for both
  // members.
  EXPECT_EQ(m.userId, 42);
  EXPECT_EQ(m.resId, 42);
}

TEST_F(TotalCartTest, SerialisedLinesOfOneLine) {
  CartItem item = line(QStringLiteral("0_1733312345"), 9.75, true);
  item.name = QStringLiteral("Café");
  const QString php = fromBase64(total({item}).cart);
  // The key is 12 bytes long, and the 25 is the number of members a line is written with. Adding a
  // member to the line changes this count.
  EXPECT_TRUE(php.startsWith(QStringLiteral("a:1:{s:12:\"0_1733312345\";a:25:{s:2:\"id\";s:1:\"7\";"))) << php.toStdString();
  EXPECT_TRUE(php.contains(QStringLiteral("s:4:\"name\";s:5:\"Café\";")));
  EXPECT_TRUE(php.contains(QStringLiteral("s:5:\"price\";d:9.75;s:8:\"quantity\";i:1;")));
  // The three closing braces end the empty list, the line and the whole map.
  EXPECT_TRUE(php.endsWith(QStringLiteral("s:9:\"editSizes\";a:0:{}}}")));

  // A later line with the same key takes the first one's place.
  const CartItem again = line(QStringLiteral("0_1733312345"), 1.0, true);
  // Three lines give two entries: the repeated key keeps its first position but takes the later
  // line's values, so the price 1 is found and 9.75 is gone.
  const QString two = fromBase64(serializedCartLines({item, again, line(QStringLiteral("1_1"), 2, false)}));
  EXPECT_TRUE(two.startsWith(QStringLiteral("a:2:{s:12:\"0_1733312345\";"))) << two.toStdString();
  EXPECT_TRUE(two.contains(QStringLiteral("d:1;")));
  EXPECT_FALSE(two.contains(QStringLiteral("d:9.75;")));
}

TEST_F(TotalCartTest, Figures) {
  struct Case {
    const char* what;
    const char* account;  // null: nobody signed in
    QList<CartItem> lines;
    double subtotal;
    double tax;
    double toPay;
  };
  // Tax is cut to whole cents: 8.875 % of 10.00 is 0.8875 and gives 0.88, 7 % of the taxable 5.99
  // is 0.4193 and gives 0.41, and 10 % of 19.99 is 1.999 and gives 1.99. Plain cutting would harm
  // amounts that are already exact: in binary, 0.29 x 100 comes out just below 29 and 1.15 x 100
  // just below 115, so a cent would vanish. Likewise 0.1 + 0.2 + 0.3 is slightly more than 0.6
  // until it is brought back to cents.
  const std::vector<Case> cases = {
      {"8.875 % of 10.00 is cut, not rounded", R"({"userid":"42","tax":8.875})",
       {line("0_1", 10.0, true)}, 10.0, 0.88, 10.88},
      {"only taxable lines are taxed", R"({"userid":"42","tax":7})",
       {line("0_1", 5.99, true), line("1_1", 4.01, false)}, 10.0, 0.41, 10.41},
      {"0.29 stays 0.29", R"({"userid":"42","tax":0})", {line("0_1", 0.29, true)}, 0.29, 0.0, 0.29},
      {"1.15 stays 1.15", R"({"userid":"42","tax":0})", {line("0_1", 1.15, false)}, 1.15, 0.0, 1.15},
      {"sum of three lines", R"({"userid":"42","tax":0})",
       {line("0_1", 0.1, false), line("1_1", 0.2, false), line("2_1", 0.3, false)}, 0.6, 0.0, 0.6},
      {"tax rate as text", R"({"userid":"42","tax":"10"})", {line("0_1", 19.99, true)}, 19.99, 1.99, 21.98},
      {"no account: no tax, user 0", nullptr, {line("0_1", 10.0, true)}, 10.0, 0.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the total, which reads the account while it is being built.
    signIn(c.account);
    const TotalCartModel m = total(c.lines);
    // Exact comparison on purpose: a leftover binary error in the last digit would fail it.
    EXPECT_EQ(m.subTotal, c.subtotal);
    EXPECT_EQ(m.totalAmount, c.subtotal);
    EXPECT_EQ(m.itemTotal, c.subtotal);
    EXPECT_EQ(m.tax, c.tax);
    EXPECT_EQ(m.toPay(), c.toPay);
    EXPECT_EQ(m.grossTotal, c.subtotal + c.tax);
    EXPECT_EQ(m.userId, c.account ? 42 : 0);
  }
}

TEST_F(TotalCartTest, DiscountAndTips) {
  signIn(R"({"userid":"42","tax":0})");
  // The discount is kept as text in the data store and read when a model is built.
  store(StorageKeys::discountPercent, QStringLiteral("10.0"));
  const TotalCartModel m = total({line("0_1", 33.33, true)});
  EXPECT_EQ(m.discountPercent, 10.0);
  // 10 % of 33.33 is 3.333, cut to 3.33. That leaves a tip base of exactly 30.00, from which the
  // tips follow: 15 % is 4.5, 18 % is 5.4 and 20 % is 6.
  EXPECT_EQ(m.discountAmount(), 3.33);
  EXPECT_EQ(m.tipBase(), 30.0);
  EXPECT_EQ(m.tipForPercent(15), 4.5);
  EXPECT_EQ(m.tipForPercent(18), 5.4);
  EXPECT_EQ(m.tipForPercent(20), 6.0);
  EXPECT_EQ(m.toPay(), 30.0);
  // The tip is added whole: the discount comes off the subtotal only.
  const TotalCartModel tipped = m.copyWith({.tip = 5.0, .tipMethod = QStringLiteral("custom")});
  EXPECT_EQ(tipped.toPay(), 35.0);
  // The base stays at 30 once a tip is set, so suggested tips do not grow with the tip already
  // chosen.
  EXPECT_EQ(tipped.tipBase(), 30.0);
  // The amount goes out as staff_tip; the member called tip stays 0.
  EXPECT_EQ(tipped.toMap()["staff_tip"], 5.0);
  EXPECT_EQ(tipped.toMap()["tip"], 0);
  EXPECT_EQ(tipped.toMap()["tip_method"], "custom");

  const TotalCartModel fifty = m.copyWith({.discountPercent = 10.0});
  EXPECT_EQ(total({line("0_1", 50.0, false)}).discountAmount(), 5.0);
  EXPECT_EQ(fifty.discountPercent, 10.0);

  // Text that is not a number counts as no discount, the same as an absent entry, so a bad value
  // here does not stop the totals.
  store(StorageKeys::discountPercent, QStringLiteral("ten"));
  EXPECT_EQ(total({line("0_1", 50.0, false)}).discountPercent, 0.0);
  QmStorage::data()->remove(StorageKeys::discountPercent);
  EXPECT_EQ(total({line("0_1", 50.0, false)}).discountPercent, 0.0);
}

TEST_F(TotalCartTest, WithoutTaxKeepsTheGrossTotal) {
  const TotalCartModel m = total({line("0_1", 10.0, true)});
  // Drops the tax from what is to be paid, 10.88 down to 10.00, while the gross total stays as it
  // was first computed. The same holds when copyWith sets another tax.
  const TotalCartModel ebt = m.withoutTax();
  EXPECT_EQ(ebt.tax, 0.0);
  EXPECT_EQ(ebt.toPay(), 10.0);
  EXPECT_EQ(ebt.toMap()["total"], 10.0);
  EXPECT_EQ(m.toMap()["total"], 10.88);
  EXPECT_EQ(ebt.grossTotal, 10.88);
  EXPECT_EQ(m.copyWith({.tax = 1.0}).grossTotal, 10.88);
}

TEST_F(TotalCartTest, PayloadMembersInOrder) {
  // Set before the model is built, because the order stamp is taken at that moment. The
  // single-digit month, day, hour and minute show that the stamp has no leading zeros: 2026-1-7
  // and 9:5.
  clock.setNowMs(QDateTime(QDate(2026, 1, 7), QTime(9, 5, 0)).toMSecsSinceEpoch());
  const TotalCartModel m = total({line("0_1", 10.0, true)}, {.customerName = QStringLiteral("Ann"),
                                                            .customerPhone = QStringLiteral("555"),
                                                            .orderType = QStringLiteral("dinein"),
                                                            .tableNo = QStringLiteral("T4")});
  const Json map = m.toMap();
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  // Pins names and order together, so a member that is added, renamed or moved fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "cart", "user_id", "res_id", "walletAmount", "rewardAmount", "isCheckoutAsGuest", "password",
                      "customer_name", "customer_lastname", "customer_phone", "customer_email", "customer_buildtype",
                      "customer_crossstreet", "customer_landmark", "customer_zipcode", "customer_state",
                      "customer_city", "instructionsVal", "payment_type", "totalAmount", "sub_total", "item_total",
                      "total", "checkout_asap", "token", "customerCardId", "order_time", "order_date", "tip",
                      "staff_tip", "tip_method", "tip_percent", "tax", "service_fee", "offer", "DeliveryCharge",
                      "orderType", "discountPercent", "order_source", "table_no"}));
  const QString text = m.toJson();
  EXPECT_TRUE(text.contains(QStringLiteral(R"("user_id":42,"res_id":42,"walletAmount":0,"rewardAmount":0,"isCheckoutAsGuest":0,"password":null,"customer_name":"Ann","customer_lastname":"","customer_phone":"555")")));
  // Checks the text and not just the values: amounts keep their ".0" while the fixed zeros are
  // plain integers. The closing brace in the literal shows that table_no ends the object.
  EXPECT_TRUE(text.contains(QStringLiteral(R"("payment_type":"cod","totalAmount":10.0,"sub_total":10.0,"item_total":10.0,"total":10.88,"checkout_asap":true,"token":0,"customerCardId":"","order_time":"9:5","order_date":"2026-1-7","tip":0,"staff_tip":0.0,"tip_method":"none","tip_percent":0.0,"tax":0.88,"service_fee":0.0,"offer":0,"DeliveryCharge":0,"orderType":"dinein","discountPercent":0.0,"order_source":"pos","table_no":"T4"})")))
      << text.toStdString();

  // A copy keeps the stamp of the original.
  clock.setNowMs(QDateTime(QDate(2026, 2, 8), QTime(23, 59, 0)).toMSecsSinceEpoch());
  EXPECT_EQ(m.copyWith({.tip = 1.0}).toMap()["order_time"], "9:5");
  // A model built anew, unlike the copy above, takes the current time. It also shows the defaults:
  // no table and takeaway.
  const Json plain = total({}).toMap();
  EXPECT_EQ(plain["table_no"], "");
  EXPECT_EQ(plain["orderType"], "takeaway");
  EXPECT_EQ(plain["order_date"], "2026-2-8");
  EXPECT_EQ(plain["order_time"], "23:59");
}

TEST_F(TotalCartTest, AccountThatDoesNotReadFailsTheTotals) {
  // An account that is not JSON fails the whole computation, while a readable account whose user
  // id is not a number gives user 0.
  QmStorage::session()->set(StorageKeys::identifier, QStringLiteral("not json"));
  EXPECT_ANY_THROW(total({}));
  signIn(R"({"userid":"abc","tax":5})");
  EXPECT_EQ(total({}).userId, 0);
}

// PHP's own unserialize reads the lines back: sizes, add-ons, quotes and non-ASCII names.
TEST_F(TotalCartTest, PhpUnserializeReadsTheLinesBack) {
  const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
  if (php.isEmpty()) GTEST_SKIP() << "php is not installed (tools/setup.sh installs php-cli)";

  QFile f(QStringLiteral(QM_TEST_SOURCE_DIR "/cart/fixtures/golden_cart.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Takes the first two lines. The third has a tax of 1e21, and the comparison below is between
  // texts, where two JSON printers may spell an exponent differently.
  QList<CartItem> lines = readCartText(QString::fromUtf8(f.readAll())).mid(0, 2);
  CartItem weighed = lines[1];
  // Needs a key of its own, or the line would replace the one it was copied from.
  weighed.cartKey = QStringLiteral("2_1741356310");
  // Mixes characters of one, two and four UTF-8 bytes with quotes and a backslash. A length
  // counted in characters would make unserialize lose its place.
  weighed.name = QStringLiteral("Crème brûlée 'n' \"naïve\" \\ ½ 😀");
  weighed.sizeName = QStringLiteral("1.50 lbs");
  weighed.price = 0.1;
  weighed.setQuantity(3);
  lines.append(weighed);

  // Both sides print the value as nested {"key":value} with texts and numbers in JSON.
  const char* script = R"PHP(
    function c($v) {
      if (is_array($v)) {
        $parts = [];
        foreach ($v as $k => $x) $parts[] = json_encode((string)$k, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES) . ':' . c($x);
        return '{' . implode(',', $parts) . '}';
      }
      return json_encode($v, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_PRESERVE_ZERO_FRACTION);
    }
    $v = unserialize(base64_decode(stream_get_contents(STDIN)), ['allowed_classes' => false]);
    if ($v === false) { fwrite(STDERR, "unserialize failed"); exit(1); }
    echo c($v);
  )PHP";
  // Writes lists as objects with the keys "0", "1" and so on, since PHP has one array type for
  // both and the script cannot tell them apart. For the same reason an empty list and an empty
  // object both become {}. Numbers keep a zero fraction, as the script asks of json_encode.
  std::function<std::string(const Json&)> canonical = [&](const Json& v) -> std::string {
    if (v.is_object() || v.is_array()) {
      std::string out = "{";
      size_t i = 0;
      for (auto it = v.begin(); it != v.end(); ++it, ++i) {
        if (i) out += ',';
        out += Json(v.is_object() ? it.key() : std::to_string(i)).dump() + ':' + canonical(it.value());
      }
      return out + '}';
    }
    return v.dump();
  };
  // Keyed by cart key in line order, which PHP arrays preserve too, so the two texts can be
  // compared directly.
  Json expected = Json::object();
  for (const CartItem& l : lines) expected[l.cartKey.toStdString()] = l.toEncodable(true);

  QProcess proc;
  proc.start(php, {QStringLiteral("-r"), QString::fromUtf8(script)});
  ASSERT_TRUE(proc.waitForStarted());
  proc.write(serializedCartLines(lines).toLatin1());
  // The script reads its input to the end, so without this it would go on waiting and the time
  // limit below would run out.
  proc.closeWriteChannel();
  ASSERT_TRUE(proc.waitForFinished(30000));
  // A non-zero exit is how the script reports that unserialize refused the text.
  EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
  EXPECT_EQ(proc.readAllStandardOutput().toStdString(), canonical(expected));
}

TEST_F(TotalCartTest, SerialisedLinesFollowEveryChangeOfTheCart) {
  // Encodes the whole cart from scratch as the reference. Assigning to a key that already exists
  // replaces the value in its old place, which is the same rule for repeated keys that
  // serializedCartLines has to follow.
  const auto plain = [](const QList<CartItem>& lines) {
    Json map = Json::object();
    for (const CartItem& l : lines) map[l.cartKey.toStdString()] = l.toEncodable(true);
    return QString::fromLatin1(QByteArray::fromStdString(phpSerialize(map)).toBase64());
  };
  QList<CartItem> five;
  // Prices run from 1.5 to 5.5 and the lines are taxable in turn, so no two are alike and a mix-up
  // of lines shows.
  for (int i = 0; i < 5; ++i) five.append(line(QStringLiteral("%1_1").arg(i), 1.5 + i, i % 2 == 0));
  // Each list is a copy of the one before with a single change, so neighbouring steps share their
  // other lines.
  QList<CartItem> added = five;
  added.append(line(QStringLiteral("5_1"), 4.25, true));
  QList<CartItem> more = added;
  more[2].setQuantity(3);
  QList<CartItem> renamed = more;
  renamed[4].instruction = QStringLiteral("no onions");
  QList<CartItem> removed = renamed;
  removed.removeFirst();
  QList<CartItem> repeated = removed;
  // The key is already in the list, so six lines give five entries, and the line whose quantity
  // was changed to 3 is replaced.
  repeated.append(line(QStringLiteral("2_1"), 9.0, true));
  // One after another, as the register changes its cart; the same cart again at the end.
  const std::vector<std::pair<const char*, QList<CartItem>>> steps{
      {"five lines", five},        {"one added", added},     {"a quantity", more}, {"a note", renamed},
      {"first removed", removed},  {"a repeated key", repeated}, {"empty", {}},      {"five again", five},
      {"five once more", five}};
  // The steps have to run in this order in one test: a result that leaned on an earlier call, such
  // as a stale line after a change or leftovers after the empty cart, would differ from the fresh
  // encoding.
  for (const auto& [name, lines] : steps) EXPECT_EQ(serializedCartLines(lines), plain(lines)) << name;
}
