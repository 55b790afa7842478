/*
 * Builds cart lines from products and changes stored ones, writing the whole cart back each time.
 * An add starts from the caller's cart text, or from the previous add's result when that text is
 * out of date, and either joins an equal line or appends a new one. A change works on the stored
 * cart instead. The last add is shared by all repository instances in the process, while lines
 * named in pending card sales are looked up again for each add that could merge.
 */
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"

#include <QRegularExpression>
#include <QSet>
#include <exception>

#include "core/clock.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/check_due.h"
#include "features/tables/models/cart_lines.h"
#include "services/db_helper.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/data_util.h"
#include "services/format_exception.h"

namespace {

// The add the repository made last: the text it started from and the text it stored.
struct LastAdd {
  QString base;
  QString result;
};
// Shared rather than a member, because each holder has its own repository and quick adds can come
// through different ones.
std::optional<LastAdd> g_lastAdd;

// Accepts an optional sign and surrounding blanks, so " 12 " gives 12. Empty text, "1.5" and a
// number too large for qint64 leave ok false and throw.
qint64 decimalInteger(const QString& text) {
  static const QRegularExpression integer(QStringLiteral(R"(^\s*[+-]?[0-9]+\s*$)"));
  bool ok = false;
  const qint64 v = integer.match(text).hasMatch() ? text.trimmed().toLongLong(&ok) : 0;
  if (!ok) throw FormatException(QStringLiteral("Invalid radix-10 number: ") + text);
  return v;
}

// Turns "a\b.png" into "a/b.png"; a missing path becomes empty text.
QString slashes(const std::optional<QString>& path) {
  QString p = path.value_or(QString());
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p;
}

// The same choice in the three shapes a cart line stores: by id, as a list of texts, and the last
// one alone.
struct AddonValues {
  OrderedMap<CartItemAddon> map;
  QStringList texts;
  OrderedMap<QString> last;
};

AddonValues addonValues(const QList<CartItemAddon>& addons) {
  AddonValues v;
  for (const CartItemAddon& a : addons) {
    // Two add-ons with one id share a single map entry, while texts keeps both. Add-ons without an
    // id all fall under the key "null".
    insertOrAssign(v.map, a.addonId.value_or(QStringLiteral("null")), a);
    v.texts.append(a.toString());
  }
  if (!addons.isEmpty()) {
    const CartItemAddon& last = addons.last();
    v.last.emplace_back(last.addonId.value_or(QStringLiteral("null")), last.toString());
  }
  return v;
}

// Rethrows the exception to find its type, so it works for whatever a catch-all handler has
// caught.
QString errorText(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const CustomException& c) {
    return c.message();
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

// The keys of the register's lines that a card sale which may still charge was asked for: such a
// line stays as it was asked, so the same product rung again is a line of its own. None when the
// book cannot be read (the register's hold of the asked lines still stands).
QCoro::Task<QSet<QString>> askedLines() {
  QSet<QString> keys;
  try {
    const CheckDue checkDue(DbHelper::instance().database());
    QCoro::Task<CheckDue::Answer> asking = checkDue.ask(CheckDue::Subject::onRegister(SaleSource::current()));
    const CheckDue::Answer due = co_await std::move(asking);
    // Keys of all pending sales go into one set; a sale whose context does not read is passed over
    // and the others still count.
    for (const CardSale& sale : due.cardSales) {
      const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
      if (!c) continue;
      for (const CartLineView& line : decodeCartLines(c->cart)) keys.insert(line.key);
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("add_to_cart_repository: the card sales could not be read: ") + QString::fromUtf8(e.what()));
  }
  co_return keys;
}

}  // namespace

void AddToCartRepository::resetLastAdd() { g_lastAdd.reset(); }

QCoro::Task<AddToCartModel> AddToCartRepository::addToCart(QList<CartItemAddon> addons, QString cart, QString note,
                                                           ProductModel product, QString quantity,
                                                           std::optional<ProductSize> size) {
  try {
    const std::optional<nlohmann::ordered_json> account = co_await storage_.getLoginUserJson();
    // The account is dereferenced right after this, so the code relies on this call throwing.
    if (!account) CustomException::generalException(QStringLiteral("No signed-in user"));
    const auto userid = account->find("userid");
    const QString resId = (userid == account->end() || userid->is_null()) ? QStringLiteral("null")
                                                                          : DataUtil::textOf(*userid);
    const qint64 seconds = Clock::instance().nowMs() / 1000;
    // Read before the last add is looked at: no wait may fall between taking it and storing this one.
    QSet<QString> asked;
    // Products with id 0 never merge, so they need no look at the card sales.
    if (product.id != 0) {
      QCoro::Task<QSet<QString>> reading = askedLines();
      asked = co_await std::move(reading);
    }

    // Two adds made from the same register text before it took the first result: the second
    // builds on the first one's cart instead of dropping it.
    QString start = cart;
    // Example: two adds are both made from text A. The first stores B; the second still brings A,
    // finds B stored and starts from B. If something else has changed the stored cart since, the
    // comparison fails and the caller's text is used.
    if (g_lastAdd && cart == g_lastAdd->base) {
      const std::optional<QString> stored = co_await bigStorage_.query(StorageKeys::cart);
      if (stored == g_lastAdd->result) start = g_lastAdd->result;
    }
    QList<CartItem> lines = readCartText(start);

    const AddonValues values = addonValues(addons);
    CartItem line;
    // Example: adds in second 100 made 0_100, 1_100 and 2_100, and 1_100 was removed. Two lines
    // remain, so n starts at 2, finds 2_100 taken and moves on to 3_100.
    qint64 n = lines.size();
    QSet<QString> keys;
    for (const CartItem& l : lines) keys.insert(l.cartKey);
    // Keys stay distinct within a cart even when a line was removed and another added in one second.
    while (keys.contains(QStringLiteral("%1_%2").arg(n).arg(seconds))) ++n;
    line.cartKey = QStringLiteral("%1_%2").arg(n).arg(seconds);
    line.id = QString::number(product.id);
    line.resId = resId;
    line.name = product.menuName;
    line.price = size ? size->menuSlicePrice : product.menuPrice;
    line.quantity = decimalInteger(quantity);
    // A size id that is not a whole number throws here, before anything is stored; 0 stands for no
    // size.
    line.sizeId = size ? decimalInteger(size->menuSliceId) : 0;
    line.sizeName = size ? size->menuSliceName : QString();
    line.addons = values.map;
    line.cartAddons = values.texts;
    line.addonsString = values.last;
    line.instruction = note;
    line.menuSplInstruction = product.menuSplInstruction.value_or(QString());
    line.menuCode = product.menuCode.value_or(QString());
    line.options.addons = QStringList{addonMapDisplay(values.map)};
    line.taxAble = product.taxable;
    line.tax = product.tax;
    line.maincatename = product.maincatename;
    line.menuPhoto = slashes(product.munePhoto);
    line.menuPhotoThumb = slashes(product.menuPhotoThumb);
    line.menuDescription = product.menuDescription.value_or(QString());
    line.editSizes = product.productSizes;
    line.editAddons = product.productAddons;
    // Comes after price, quantity and add-ons have been filled in.
    line.recomputeSubtotal();

    bool merged = false;
    if (product.id != 0) {
      // Compares add-ons without regard to their order, so the same choices ticked in another
      // sequence still match.
      const QString signature = line.addonSignature();
      for (CartItem& existing : lines) {
        // Raising the quantity of such a line would change what the card sale was asked to charge.
        if (asked.contains(existing.cartKey)) continue;
        if (existing.id == line.id && existing.sizeId == line.sizeId && existing.instruction == line.instruction &&
            existing.addonSignature() == signature) {
          // A line of 2 and an add of 3 become one line of 5. The existing line keeps its key, and
          // the key made above goes unused.
          existing.setQuantity(existing.quantity + line.quantity);
          merged = true;
          break;
        }
      }
    }
    if (!merged) lines.append(std::move(line));

    const QString text = writeCartText(lines);
    co_await bigStorage_.saveCartText(text);
    // The base is the caller's text, not the text the add started from. A third add made from the
    // same A therefore matches too and builds on the second result.
    g_lastAdd = LastAdd{cart, text};
    co_return AddToCartModel{text};
  } catch (...) {
    dd(QStringLiteral("add_to_cart_repository: ") + errorText(std::current_exception()));
    throw;
  }
}

QCoro::Task<AddToCartModel> AddToCartRepository::updateCart(QList<CartItemAddon> addons, QString cart, QString cartKey,
                                                            QString note, qint64 quantity,
                                                            std::optional<ProductSize> size) {
  Q_UNUSED(cart);
  try {
    // Reads the stored cart rather than the caller's text, so changes stored in the meantime are
    // kept.
    QList<CartItem> lines = co_await bigStorage_.getCart<CartItem>();
    for (CartItem& line : lines) {
      if (line.cartKey != cartKey) continue;
      const AddonValues values = addonValues(addons);
      line.instruction = note;
      line.addons = values.map;
      line.cartAddons = values.texts;
      line.addonsString = values.last;
      // Without a size the line keeps its present price, size name and size id.
      if (size) {
        line.price = size->menuSlicePrice;
        line.sizeName = size->menuSliceName;
        line.sizeId = MenuJson::integerOr0(size->menuSliceId);
      }
      line.setQuantity(quantity);
      break;
    }
    co_await bigStorage_.saveCart(lines);
    co_return AddToCartModel{writeCartText(lines)};
  } catch (...) {
    dd(QStringLiteral("add_to_cart_repository: ") + errorText(std::current_exception()));
    throw;
  }
}
