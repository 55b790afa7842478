/*
 * Follows one cart text through three holders: one announces it and copies it to the register's
 * globals and the secure store, one turns it into lines, and one into totals with discount and
 * tip. A test sends the same text to all three, lets them finish with settle() and compares their
 * states with the stored cart. The other tests cover how long a discount or tip lasts, the removal
 * of lines, and what stays in place when a text cannot be read or a write fails.
 */
#include "cart/cart_test_support.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/dailog_subcategory/bloc/remove_cart_bloc.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "services/atomic_file_store.h"

using namespace cart_test;

namespace {

// The three app-wide holders and the load-a-cart trio, as every caller sends it.
class CartHoldersTest : public CartTest {
 protected:
  void load(const QString& cart) {
    exists.add(CartExistsStarted{cart});
    lines.add(GetCartPress{cart});
    totals.add(TotalCartPress{cart});
    settle();
  }
  // Gives the text of a cart with a taxable tea at 20.00 and a tax-free cake at 30.00, the figures
  // behind most totals below. The store is emptied again before returning, so a cart found there
  // later was put there by the test's own load and not by these adds.
  QString twoLines() {
    AddToCartRepository repo;
    QString cart = waitTask(repo.addToCart({}, QString(), {}, product(12, QStringLiteral("Tea"), 20.0), QStringLiteral("1"), std::nullopt)).cart;
    cart = waitTask(repo.addToCart({}, cart, {}, product(13, QStringLiteral("Cake"), 30.0, false), QStringLiteral("1"), std::nullopt)).cart;
    store(StorageKeys::cart, QStringLiteral("[]"));
    return cart;
  }
  // Needs a fetched total: the expectation only records a failure, and std::get then throws on
  // another state. The reference leads into the current state's model, so tests copy what they
  // want to compare after further events.
  const TotalCartModel& model() {
    EXPECT_TRUE(std::holds_alternative<FetchedTotalCart>(totals.state()));
    return *std::get<FetchedTotalCart>(totals.state()).model;
  }

  // The test framework builds a new fixture for each test, so the holders start without a cart,
  // discount or tip.
  CartExistsBloc exists;
  GetCartBloc lines;
  TotalCartBloc totals;
};

}  // namespace

TEST_F(CartHoldersTest, TrioWithTwoLines) {
  EXPECT_TRUE(std::holds_alternative<FetchingCartExists>(exists.state()));
  const QString cart = twoLines();
  load(cart);
  EXPECT_EQ(exists.state(), CartExistsState(FetchedCartExists{cart, cart}));
  EXPECT_EQ(registerCartJson, cart);
  EXPECT_EQ(holdCartJson, cart);
  EXPECT_EQ(secure.value(QStringLiteral("cart_exists")), cart);
  EXPECT_EQ(stored(StorageKeys::cart), cart);
  ASSERT_EQ(lines.cart().size(), 2);
  EXPECT_EQ(lines.cart()[1].name, "Cake");
  EXPECT_TRUE(std::holds_alternative<FetchedGetCart>(lines.state()));
  EXPECT_EQ(model().subTotal, 50.0);
  EXPECT_EQ(model().tax, 1.77);  // 8.875 % of the taxable 20.00, cut to cents
  // 50.00 plus 1.77. Rounding the tax of 1.775 up would give 51.78 instead.
  EXPECT_EQ(model().toPay(), 51.77);
  EXPECT_EQ(totals.model(), model());
}

TEST_F(CartHoldersTest, QuickAddsReadAsTheirTextAndReachTheDisk) {
  QString cart = twoLines();
  load(cart);
  AddToCartRepository repo;
  // The first pass appends a pie as the third line; the second adds two more to that line, which
  // ends at quantity 3.
  for (const char* quantity : {"1", "2"}) {
    // A quick add stores its text and hands it to the lines and totals, which take it from the memo.
    cart = waitTask(repo.addToCart({}, cart, {}, product(14, QStringLiteral("Pie"), 4.0), QString::fromUtf8(quantity), std::nullopt)).cart;
    lines.add(GetCartPress{cart});
    totals.add(TotalCartPress{cart});
    settle();
    // Parsing the text afresh gives the reference, so lines taken from the memo must be equal to
    // lines read from scratch.
    EXPECT_EQ(lines.cart(), readCartJson(Json::parse(cart.toStdString())));
    EXPECT_EQ(model().cart, serializedCartLines(readCartJson(Json::parse(cart.toStdString()))));
  }
  EXPECT_EQ(lines.cart().size(), 3);
  EXPECT_EQ(lines.cart()[2].quantity, 3);
  // 20.00 + 30.00 + 3 x 4.00 = 62.00.
  EXPECT_EQ(model().subTotal, 62.0);
  EXPECT_EQ(stored(StorageKeys::cart), cart);
  // The cart goes to disk off the register's thread; once written, a restart reads it.
  QmStorage::data()->flush();
  const auto onDisk = AtomicFileStore::readFile(QmStorage::data()->mainFile(), QmStorage::data()->isProtected());
  ASSERT_TRUE(onDisk);
  const auto it = std::find_if(onDisk->begin(), onDisk->end(), [](const auto& e) { return e.first == StorageKeys::cart; });
  // Must stop the test here, since the next check dereferences the iterator.
  ASSERT_NE(it, onDisk->end());
  EXPECT_EQ(it->second, cart);
}

TEST_F(CartHoldersTest, TrioWithTheEmptyText) {
  store(StorageKeys::discountPercent, QStringLiteral("10.0"));
  totals.add(ApplyDiscountEvent{10});
  load(twoLines());
  EXPECT_EQ(model().discountPercent, 10.0);
  // An empty text ends the cart: the store receives "[]" while the register's globals keep the
  // empty text as sent, and the discount falls to 0 in the model, the holder and the store.
  load(QString());
  EXPECT_EQ(stored(StorageKeys::cart), "[]");
  EXPECT_TRUE(lines.cart().isEmpty());
  EXPECT_EQ(model().subTotal, 0.0);
  EXPECT_EQ(model().discountPercent, 0.0);
  EXPECT_EQ(totals.discountPercent(), 0.0);
  EXPECT_EQ(stored(StorageKeys::discountPercent), "0.0");
  EXPECT_EQ(registerCartJson, "");
  EXPECT_EQ(holdCartJson, "");
  EXPECT_EQ(exists.state(), CartExistsState(FetchedCartExists{}));
}

// Each load gives a fetching and a fetched state, so two loads make four changes. Holders do not
// emit a state equal to the current one, and the two fetched states differ even though their
// models are equal.
TEST_F(CartHoldersTest, LoadingTheSameCartTwicePublishesTwice) {
  const QString cart = twoLines();
  int linesChanges = 0;
  std::vector<TotalCartState> totalStates;
  QObject::connect(&lines, &StateHolder::stateChanged, [&] { ++linesChanges; });
  QObject::connect(&totals, &StateHolder::stateChanged, [&] { totalStates.push_back(totals.state()); });
  load(cart);
  const FetchedGetCart first = std::get<FetchedGetCart>(lines.state());
  load(cart);
  EXPECT_EQ(linesChanges, 4);
  EXPECT_NE(std::get<FetchedGetCart>(lines.state()), first);
  ASSERT_EQ(totalStates.size(), 4u);
  // Index 1 and 3 are the fetched states of the first and second load; 0 and 2 are the fetching
  // ones.
  EXPECT_NE(totalStates[1], totalStates[3]);
  EXPECT_EQ(*std::get<FetchedTotalCart>(totalStates[1]).model, *std::get<FetchedTotalCart>(totalStates[3]).model);
}

TEST_F(CartHoldersTest, DiscountAndTip) {
  int changes = 0;
  QObject::connect(&totals, &StateHolder::stateChanged, [&] { ++changes; });
  totals.add(ApplyDiscountEvent{10});
  totals.add(ApplyTipEvent{3.0, QStringLiteral("custom"), 0});
  settle();
  EXPECT_EQ(changes, 0);  // nothing to apply it to yet
  EXPECT_FALSE(stored(StorageKeys::discountPercent));
  // Takes back the 10 sent before there was a cart, so that the load below starts without a
  // discount whatever the holder kept of it.
  totals.add(ApplyDiscountEvent{0});

  load(twoLines());
  EXPECT_EQ(model().discountAmount(), 0.0);
  // Discount and tip take effect within add() itself, which is why the model is read with no
  // settle() in between.
  totals.add(ApplyDiscountEvent{10});
  EXPECT_EQ(model().discountAmount(), 5.0);  // 10 % of 50.00
  EXPECT_EQ(stored(StorageKeys::discountPercent), "10.0");
  const double before = model().toPay();
  // 50.00 - 5.00 + 1.77. The tax is still the one on the full 20.00 of the tea; the discount does
  // not lower it.
  EXPECT_EQ(before, 46.77);

  totals.add(ApplyTipEvent{3.0, QStringLiteral("custom"), 0});
  EXPECT_EQ(model().toPay(), 49.77);
  EXPECT_EQ(model().tipMethod, "custom");
  // The same tip again is still published.
  const int afterTip = changes;
  totals.add(ApplyTipEvent{3.0, QStringLiteral("custom"), 0});
  EXPECT_EQ(changes, afterTip + 1);

  // A new totalling keeps the discount and drops the tip.
  totals.add(TotalCartPress{registerCartJson});
  EXPECT_EQ(model().tip, 0.0);
  EXPECT_EQ(model().discountPercent, 10.0);
  EXPECT_EQ(model().toPay(), 46.77);
}

// 10 % off a cart, then that cart goes: the next cart, one tax-free line of 30.00, owes 30.00.
TEST_F(CartHoldersTest, TheDiscountEndsWithItsCart) {
  AddToCartRepository repo;
  // A single tax-free line, so any amount other than 30.00 can only come from a discount left
  // behind.
  const QString thirty =
      waitTask(repo.addToCart({}, QString(), {}, product(15, QStringLiteral("Platter"), 30.0, false), QStringLiteral("1"), std::nullopt)).cart;
  const struct {
    const char* name;
    QString emptied;  // the text that empties the register first, if any
    bool replaces;    // the next cart is loaded in place of the discounted one
  } cases[] = {
      {"emptied by the last line's removal", QStringLiteral("[]"), false},
      {"emptied, with blanks", QStringLiteral(" [ ]\n"), false},
      {"emptied (held or paid)", QString(), false},
      {"another cart in its place", QStringLiteral("unused"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(twoLines());
    totals.add(ApplyDiscountEvent{10});
    ASSERT_EQ(model().discountPercent, 10.0);
    if (!c.replaces) {
      // A null text, "[]" and a list with only blanks in it all count as an emptied cart and end
      // the discount before the next cart arrives.
      load(c.emptied);
      EXPECT_EQ(totals.discountPercent(), 0.0);
      EXPECT_EQ(stored(StorageKeys::discountPercent), "0.0");
      load(thirty);
    } else {
      // Spelled out instead of calling load(), because the totals event needs its second field set
      // to true. A plain load, as at the end of this test, keeps the discount.
      exists.add(CartExistsStarted{thirty});
      lines.add(GetCartPress{thirty});
      totals.add(TotalCartPress{thirty, true});
      settle();
    }
    EXPECT_EQ(model().discountPercent, 0.0);
    EXPECT_EQ(model().toPay(), 30.0);
    EXPECT_EQ(stored(StorageKeys::discountPercent), "0.0");
  }
  // A line added to the same cart keeps it.
  totals.add(ApplyDiscountEvent{10});
  load(thirty);
  // 30.00 less 10 % is 27.00.
  EXPECT_EQ(model().toPay(), 27.0);
}

TEST_F(CartHoldersTest, RemovingLines) {
  AddToCartRepository repo;
  const QString one = waitTask(repo.addToCart({}, QString(), {}, product(12, QStringLiteral("Tea"), 2.0), QStringLiteral("1"), std::nullopt)).cart;
  const QString key = readCartText(one)[0].cartKey;
  RemoveCartBloc remover;
  EXPECT_TRUE(std::holds_alternative<InitialRemoveCart>(remover.state()));

  // An unknown key is no error: the holder reports the cart unchanged and the store keeps its
  // text.
  remover.add(RemoveCartPress{QStringLiteral("9_9"), one});
  settle();
  EXPECT_EQ(remover.state(), RemoveCartState(FetchedRemoveCart{RemoveCartModel{one}}));
  EXPECT_EQ(stored(StorageKeys::cart), one);

  remover.add(RemoveCartPress{key, one});
  settle();
  // Removing the last line leaves the text "[]", not an empty text.
  EXPECT_EQ(remover.state(), RemoveCartState(FetchedRemoveCart{RemoveCartModel{QStringLiteral("[]")}}));
  EXPECT_EQ(stored(StorageKeys::cart), "[]");
  EXPECT_TRUE(log().contains(QStringLiteral("[remove_cart_repository, ") + key + QStringLiteral("]")));

  // The event still carries a good cart, yet the removal fails, so it is the stored text that gets
  // read. The broken text stays in the store, and the log check matches the message letter for
  // letter.
  store(StorageKeys::cart, QStringLiteral("[{}]"));
  remover.add(RemoveCartPress{key, one});
  settle();
  EXPECT_TRUE(std::holds_alternative<ErrorRemoveCart>(remover.state()));
  EXPECT_EQ(stored(StorageKeys::cart), "[{}]");
  EXPECT_TRUE(log().contains(QStringLiteral("remove_cart_repository: JSON is emptry")));
}

TEST_F(CartHoldersTest, CorruptCartFailsLinesAndTotalsButTheTextIsStillAnnounced) {
  const QString good = twoLines();
  load(good);
  // A copy, because the totals holder gets another event before the comparison.
  const TotalCartModel kept = model();
  // Well-formed JSON whose line lacks nearly all its fields, so it is reading the line that fails
  // and not the parsing. The announcing holder passes the text on regardless.
  const QString corrupt = QStringLiteral(R"([{"0_1":{"id":"1"}}])");
  load(corrupt);
  EXPECT_TRUE(std::holds_alternative<ErrorGetCart>(lines.state()));
  EXPECT_TRUE(std::holds_alternative<ErrorTotalCart>(totals.state()));
  EXPECT_EQ(lines.cart().size(), 2);  // the previous lines stay
  // Asks the holder directly: its state is now an error, so the model() helper cannot be used, but
  // the last good totals are still kept.
  EXPECT_EQ(totals.model(), kept);
  EXPECT_EQ(stored(StorageKeys::cart), corrupt);
  EXPECT_EQ(exists.state(), CartExistsState(FetchedCartExists{corrupt, corrupt}));
  EXPECT_EQ(registerCartJson, corrupt);
}

TEST_F(CartHoldersTest, AFailedSecureStoreWriteIsLoggedAndTheCartStillPublished) {
  for (const bool missingPlugin : {false, true}) {
    SCOPED_TRACE(missingPlugin ? "no plugin answers" : "the plugin fails");
    // The first pass has the plugin answer with a failure; the second removes its handler so that
    // nobody answers. The handler is not put back, so this order has to stay.
    secureFails = !missingPlugin;
    if (missingPlugin) messenger.setPlatformHandler(QStringLiteral("quillmart/secure_storage"), nullptr);
    // The second pass uses a different text, so its checks cannot be met by what the first pass
    // left in the globals.
    const QString cart = missingPlugin ? QStringLiteral("[]") : twoLines();
    load(cart);
    EXPECT_EQ(exists.state(), CartExistsState(FetchedCartExists{cart, cart}));
    EXPECT_EQ(registerCartJson, cart);
    EXPECT_EQ(holdCartJson, cart);
  }
  const QString text = log();
  EXPECT_TRUE(text.contains(QStringLiteral("cart_exists: secure store write failed: storage_error")));
  EXPECT_TRUE(text.contains(QStringLiteral("cart_exists: secure store write failed: missing_plugin")));
  EXPECT_TRUE(secure.isEmpty());
}

TEST_F(CartHoldersTest, AnnouncementsFinishInTheOrderSent) {
  exists.add(CheckingCartExistsStarted{});
  EXPECT_TRUE(std::holds_alternative<FetchingCartExists>(exists.state()));
  const QString cart = twoLines();
  exists.add(CartExistsStarted{cart});
  // Sent with no settle() in between, so both announcements are under way together. If the first
  // one's secure write could finish last, the two-line cart would remain under cart_exists while
  // the register already shows "[]".
  exists.add(CartExistsStarted{QStringLiteral("[]")});
  settle();
  EXPECT_EQ(registerCartJson, "[]");
  EXPECT_EQ(secure.value(QStringLiteral("cart_exists")), "[]");
}
