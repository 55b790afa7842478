/*
 * Shows the dialog in which a product is configured for the cart or an existing cart line is
 * changed or deleted. The constructor settles size, unit, quantity and ticked add-ons before the
 * widgets are built from them; afterwards the widgets' signals keep those fields and the price
 * label current. Pressing a button sends an event to one of two holders owned by the dialog. Their
 * state changes bring back the new cart text, which is loaded on the register before the dialog
 * closes. Products sold by unit take a weight in place of a quantity.
 */
#include "features/dailog_subcategory/screen/detail_product.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <algorithm>
#include <climits>

#include "core/clock.h"
#include "core/snack_bar.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"
#include "features/dailog_subcategory/bloc/remove_cart_bloc.h"
#include "features/dailog_subcategory/screen/menu_selection_widgets.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/register_icons.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/product/models/unit_conversion.h"
#include "services/app_log.h"
#include "services/decimal_text_input_formatter.h"
#include "utils/picture_reader.h"
#include "services/format_exception.h"
#include "services/money.h"
#include "utils/responsive.h"

namespace {
// For display only: the prices kept in the fields and sent to the cart are the unconverted ones.
double shown(double amount) { return CashDiscountConfigRepository::current.displayPrice(amount); }

// A checked choice counts at least once, as the line it goes into charges it.
double sumChecked(const QList<ProductAddon>& groups) {
  double sum = 0;
  for (const ProductAddon& g : groups)
    if (g.childs)
      for (const Child& c : *g.childs)
        if (c.isChecked) sum += static_cast<double>(AddonGroupLimits::effectiveCount(c)) * c.menuaddonsPrice;
  return sum;
}

// Ticks and counts get written into the groups, so the dialog works on clones instead of the lists
// it was given.
QList<ProductAddon> cloned(const QList<ProductAddon>& groups) {
  QList<ProductAddon> out;
  for (const ProductAddon& g : groups) out << g.clone();
  return out;
}
}  // namespace

// Starts with the product's defaults and lets a given line override them. The sums are taken once
// the ticks are set, and build() comes last because it reads all of these fields.
DetailProduct::DetailProduct(ProductModel product, std::optional<QString> cartKey, std::optional<CartItem> line,
                             int quantity, QWidget* parent)
    : QDialog(parent), product_(std::move(product)), cartKey_(std::move(cartKey)), line_(std::move(line)) {
  setObjectName(QStringLiteral("detailProduct"));
  setWindowTitle(product_.menuName);
  addToCart_ = new AddToCartBloc(this);
  removeCart_ = new RemoveCartBloc(this);
  connect(addToCart_, &StateHolder::stateChanged, this, &DetailProduct::onAdded);
  connect(removeCart_, &StateHolder::stateChanged, this, &DetailProduct::onRemoved);

  // A quantity of zero or below opens as 1, the lowest value the stepper allows.
  quantity_ = std::max(1, quantity);
  if (isUnitProduct()) unit_ = *product_.menuUnit;
  if (!product_.productSizes.isEmpty()) {
    // The first size is the preselected one, and its price replaces the product's own.
    size_ = product_.productSizes.first();
    basePrice_ = size_->menuSlicePrice;
  } else {
    basePrice_ = product_.menuPrice;
  }
  groups_ = cloned(product_.productAddons);
  if (line_) {
    // The groups stored with the line when it was added are used here, not those of the product
    // passed in.
    groups_ = cloned(line_->editAddons);
    if (!line_->editSizes.isEmpty() && !product_.productSizes.isEmpty()) {
      // The first size stays selected when none has the line's size id.
      size_ = product_.productSizes.first();
      const QString id = QString::number(line_->sizeId);
      for (const ProductSize& s : product_.productSizes)
        if (s.menuSliceId == id) {
          size_ = s;
          break;
        }
      basePrice_ = size_->menuSlicePrice;
    }
    // The line counts in qint64, the stepper in int, so the value is limited before it is
    // narrowed.
    quantity_ = static_cast<int>(std::clamp<qint64>(line_->quantity, 1, INT_MAX));
    for (ProductAddon& g : groups_) {
      if (!g.childs) continue;
      for (Child& c : *g.childs) {
        // The line's add-ons are keyed by id text. A key that is not a number, such as "null",
        // matches no choice.
        for (const auto& [key, chosen] : line_->addons) {
          bool ok = false;
          const qint64 id = key.toLongLong(&ok);
          if (!ok || !c.menuaddonsId || *c.menuaddonsId != id) continue;
          c.isChecked = true;
          // A stored count of "3" gives 3; a missing or unreadable count gives 1. With no count,
          // ok still holds the success of the id above.
          const qint64 qty = chosen.addonQty ? chosen.addonQty->toLongLong(&ok) : 1;
          c.menuaddonsAddonscount = chosen.addonQty && ok ? qty : 1;
        }
      }
    }
  }
  addonSum_ = sumChecked(groups_);
  // The weight field does not exist yet, so the weight counts as 0 here; recalcUnitPrice() follows
  // once something is typed.
  if (isUnitProduct()) basePrice_ = computeUnitLinePrice();
  build();
}

DetailProduct* DetailProduct::openForProduct(QWidget* parent, const ProductModel& product, int quantity) {
  auto* d = new DetailProduct(product, std::nullopt, std::nullopt, quantity, parent ? parent->window() : nullptr);
  // The dialog deletes itself when it closes, so a caller must not use the returned pointer after
  // that. open() returns at once, without waiting for the user.
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
  return d;
}

// Rebuilds a product from the line and opens the dialog with the line's key, which is what makes
// it an edit. Returns null when the line cannot be converted, so callers must check.
DetailProduct* DetailProduct::openForLine(QWidget* parent, const CartItem& line) {
  ProductModel product;
  try {
    product = ProductModel::fromCartItem(line);
  } catch (const std::exception& e) {
    // A line whose id is not a number cannot be matched back to a product: say so, change nothing.
    dd(QStringLiteral("detail_sub_category: ") + QString::fromUtf8(e.what()));
    errorSnackBar(parent, QStringLiteral("This line cannot be edited"));
    return nullptr;
  }
  // Limited before the cast, since a count above INT_MAX does not fit an int.
  auto* d = new DetailProduct(product, line.cartKey, line, static_cast<int>(std::clamp<qint64>(line.quantity, 1, INT_MAX)),
                              parent ? parent->window() : nullptr);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
  return d;
}

// Decides between the two ways of selling: by weight, with a field and a unit box, or by piece,
// with the stepper.
bool DetailProduct::isUnitProduct() const { return product_.menuUnit && !product_.menuUnit->isEmpty(); }

void DetailProduct::build() {
  // This is the size of the parent's window, not of the monitor; without a parent 1280 by 720 is
  // assumed.
  const QSize screen = parentWidget() ? parentWidget()->window()->size() : QSize(1280, 720);
  const bool landscape = screen.width() >= screen.height();
  // The cap is applied after the minimum, so it wins in a small window. At height 720 the dialog
  // gets 633, which is 0.88 of it cut to a whole number. At height 400 the minimum raises 352 to
  // 420 and the cap brings it down to 376.
  resize(std::min(screen.width() - 24, std::max(360, static_cast<int>(screen.width() * (landscape ? 0.7 : 0.94)))),
         std::min(screen.height() - 24, std::max(420, static_cast<int>(screen.height() * 0.88))));
  setStyleSheet(QStringLiteral("QDialog#detailProduct { background: white; }"));

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  auto* head = new QHBoxLayout;
  auto* title = new QLabel(product_.menuName, this);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 20px;"));
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setText(QStringLiteral("\u2715"));
  close->setToolTip(QStringLiteral("Close"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  head->addWidget(title, 1);
  head->addWidget(close);
  root->addLayout(head);

  // A wide window puts the photo beside the details, a tall one above them.
  auto* body = landscape ? static_cast<QBoxLayout*>(new QHBoxLayout) : static_cast<QBoxLayout*>(new QVBoxLayout);
  photo_ = new QLabel(this);
  photo_->setObjectName(QStringLiteral("photo"));
  photo_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  // Uses the dialog's own size, so it has to follow resize(); at least 1 keeps the picture size
  // valid.
  const int side = std::max(1, landscape ? width() / 4 : height() / 5);
  const QImage image =
      product_.displayPhoto().isEmpty() ? QImage() : PictureReader::read(product_.displayPhoto(), QSize(side, side));
  if (!image.isNull()) {
    photo_->setPixmap(QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    body->addWidget(photo_, 0, Qt::AlignTop);
  } else {
    // With no photo, or one that does not read, the label is hidden and stays out of the layout,
    // leaving the room to the details.
    photo_->hide();
  }
  auto* details = new QVBoxLayout;
  price_ = new QLabel(this);
  price_->setObjectName(QStringLiteral("price"));
  price_->setStyleSheet(QStringLiteral("color: #D32F2F; font-weight: bold; font-size: 20px;"));
  details->addWidget(price_);
  const QString description = product_.menuDescription.value_or(QString());
  // The text "null" counts as no description.
  if (!description.isEmpty() && description != QLatin1String("null")) {
    auto* text = new QLabel(description, this);
    text->setObjectName(QStringLiteral("description"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #49454F;"));
    // In a low window a long description may take six text lines at most, so the add-ons below
    // keep some room.
    if (screen.height() < 560) text->setMaximumHeight(text->fontMetrics().lineSpacing() * 6);
    details->addWidget(text);
  }
  if (isUnitProduct()) {
    auto* row = new QHBoxLayout;
    unitLabel_ = new QLabel(QStringLiteral("$") + toFixed(shown(product_.menuPrice), 2) + QStringLiteral(" / ") +
                                UnitConversion::name(*product_.menuUnit) + QStringLiteral("   "),
                            this);
    unitLabel_->setObjectName(QStringLiteral("unitLabel"));
    weight_ = new QLineEdit(this);
    weight_->setObjectName(QStringLiteral("weightField"));
    weight_->setAlignment(Qt::AlignRight);
    weight_->setPlaceholderText(QStringLiteral("0.00"));
    weight_->setMaximumWidth(140);
    weight_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    applyInputFormatters(weight_, {std::make_shared<FilteringTextInputFormatter>(QRegularExpression(QStringLiteral("[0-9.]"))),
                                   std::make_shared<DecimalTextInputFormatter>(2, false)});
    connect(weight_, &QLineEdit::textChanged, this, [this] { recalcUnitPrice(); });
    units_ = new QComboBox(this);
    units_->setObjectName(QStringLiteral("unitBox"));
    const QStringList ids = UnitConversion::relatedUnitIds(*product_.menuUnit);
    // The unit id travels as item data; the handler below reads it from there and not from the
    // visible text.
    for (const QString& id : ids) units_->addItem(UnitConversion::name(id) + QStringLiteral(" (") + id + QStringLiteral(")"), id);
    int current = unit_ ? ids.indexOf(*unit_) : -1;
    units_->setCurrentIndex(current >= 0 ? current : 0);
    // Connected after the box is filled and the current unit selected, so setting it up triggers
    // no recalculation.
    connect(units_, &QComboBox::currentIndexChanged, this, [this](int i) {
      if (i < 0) return;
      unit_ = units_->itemData(i).toString();
      recalcUnitPrice();
    });
    row->addWidget(unitLabel_);
    row->addWidget(weight_);
    row->addWidget(units_);
    row->addStretch();
    details->addLayout(row);
  }
  sizes_ = new MenuSlicesSelectionWidget(product_.productSizes, [this](const ProductSize& s) { setSize(s); }, size_, this);
  details->addWidget(sizes_);
  // The widget hands back the complete groups, which replace groups_. Both the price and the
  // add-ons sent to the cart are taken from there.
  addons_ = new MenuAddonsSelectionWidget(groups_, [this](const QList<ProductAddon>& groups) {
    groups_ = groups;
    recalcAddons();
  }, this);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("addonsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(addons_);
  details->addWidget(scroll, 1);
  // The note field appears only for the value "yes", whatever its case or outer blanks, so " Yes "
  // counts too. Otherwise note_ is left unset, which submit() checks.
  if (product_.menuSplInstruction.value_or(QString()).trimmed().toLower() == QLatin1String("yes")) {
    auto* label = new QLabel(QStringLiteral("Special note (instruction for cook)"), this);
    note_ = new QPlainTextEdit(this);
    note_->setObjectName(QStringLiteral("noteField"));
    note_->setPlaceholderText(QStringLiteral("e.g. no onions, extra spicy"));
    const int line = note_->fontMetrics().lineSpacing();
    note_->setMinimumHeight(line + 16);
    note_->setMaximumHeight(line * 2 + 16);
    if (line_) note_->setPlainText(line_->instruction);
    details->addWidget(label);
    details->addWidget(note_);
  }
  body->addLayout(details, 1);
  root->addLayout(body, 1);

  auto* bottom = new QHBoxLayout;
  // Unit products get no stepper; submit() sends them with quantity 1.
  if (!isUnitProduct()) {
    stepper_ = new QSpinBox(this);
    stepper_->setObjectName(QStringLiteral("quantityStepper"));
    stepper_->setRange(1, INT_MAX);
    stepper_->setValue(quantity_);
    stepper_->setMinimumWidth(110);
    stepper_->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    connect(stepper_, &QSpinBox::valueChanged, this, [this](int v) { quantity_ = v; });
    bottom->addWidget(stepper_);
  }
  bottom->addStretch();
  // Only a line already in the cart can be deleted.
  if (isEditing()) {
    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    delete_->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::trash, QColor(0xD3, 0x2F, 0x2F), 24));
    delete_->setIconSize(QSize(24, 24));
    delete_->setMinimumSize(44, 44);
    delete_->setToolTip(QStringLiteral("Delete"));
    delete_->setAccessibleName(QStringLiteral("Delete"));
    connect(delete_, &QToolButton::clicked, this, &DetailProduct::removeLine);
    bottom->addWidget(delete_);
  }
  main_ = new QPushButton(isEditing() ? QStringLiteral("Update cart") : QStringLiteral("Add to cart"), this);
  main_->setObjectName(QStringLiteral("mainButton"));
  main_->setMinimumHeight(44);
  main_->setStyleSheet(QStringLiteral(
      "QPushButton { background: #225720; color: white; font-weight: bold; border-radius: 8px; padding: 0 24px; }"));
  connect(main_, &QPushButton::clicked, this, &DetailProduct::submit);
  bottom->addWidget(main_);
  root->addLayout(bottom);
  // Fills the price label for the first time, from the sums the constructor worked out.
  refreshPrice();
}

void DetailProduct::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Subtracting the dialog's own centre gives its top left corner. A parent window of 1280 by 720
  // at 0,0 has its centre at 639,359 and a dialog of 896 by 633 at 447,316, so it moves to 192,43.
  if (QWidget* w = parentWidget(); w && isWindow()) move(w->window()->geometry().center() - rect().center());
}

QString DetailProduct::priceText() const { return price_ ? price_->text() : QString(); }

void DetailProduct::refreshPrice() {
  // Base price and add-ons are added first and converted together, so rounding to cents happens
  // once. The amount is for one piece; the stepper does not change it.
  if (price_) price_->setText(QStringLiteral("$") + toFixed(shown(basePrice_ + addonSum_), 2));
}

void DetailProduct::setSize(const ProductSize& size) {
  size_ = size;
  // Only the base part changes; the add-on sum stays as it was.
  basePrice_ = size.menuSlicePrice;
  refreshPrice();
}

void DetailProduct::recalcAddons() {
  addonSum_ = sumChecked(groups_);
  refreshPrice();
}

// Gives 0 for an empty field, for text that is no number, such as "." alone, and for a product
// without the field.
double DetailProduct::weight() const {
  if (!weight_) return 0;
  bool ok = false;
  const double w = weight_->text().trimmed().toDouble(&ok);
  return ok ? w : 0;
}

// Converts the weight into the unit the product is priced in, then multiplies. At 4.00 per unit, a
// weight that converts to 1.5 gives 6.00. When there is no conversion, the number counts as
// entered.
double DetailProduct::computeUnitLinePrice() const {
  double w = weight();
  const QString unit = product_.menuUnit.value_or(QString());
  if (!unit.isEmpty()) {
    if (const auto converted = UnitConversion::convert(unit_.value_or(unit), unit, w)) w = *converted;
  }
  return product_.menuPrice * w;
}

void DetailProduct::recalcUnitPrice() {
  basePrice_ = computeUnitLinePrice();
  refreshPrice();
}

// Collects the ticked choices in group order, in the form the cart line stores.
QList<CartItemAddon> DetailProduct::chosenAddons() const {
  QList<CartItemAddon> out;
  for (const ProductAddon& g : groups_) {
    if (!g.childs) continue;
    for (const Child& c : *g.childs) {
      if (!c.isChecked) continue;
      CartItemAddon a;
      const QString name = c.menuaddonsAddonsname.value_or(QStringLiteral("null"));
      const qint64 count = AddonGroupLimits::effectiveCount(c);
      // The count becomes part of the name, so two of "Cheese" read "Cheese x 2". The price below
      // remains that of one piece, with the count kept separately in addonQty.
      a.addonName = name + QStringLiteral(" x ") + QString::number(count);
      a.addonOriginalName = c.menuaddonsAddonsname;
      a.addonPrice = CartItemAddon::numberText(c.menuaddonsPrice);
      a.addonQty = QString::number(count);
      a.addonId = QString::number(c.menuaddonsId.value_or(0));
      out << a;
    }
  }
  return out;
}

// Gathers the user's choices and sends one add or edit event. The dialog stays open; onAdded()
// closes it once the new cart has arrived.
void DetailProduct::submit() {
  const QList<CartItemAddon> addons = chosenAddons();
  dd(cartKey_.value_or(QStringLiteral("null")), QStringLiteral("detail_sub_category"));
  // Without the note field a line being changed keeps the note it has.
  const QString note = note_ ? note_->toPlainText().trimmed() : line_ ? line_->instruction : QString();
  std::optional<ProductSize> size = size_;
  qint64 quantity = quantity_;
  if (isUnitProduct()) {
    const double w = weight();
    // An empty or zero weight ends here with a message, before any event is sent.
    if (!(w > 0)) {
      errorSnackBar(this, QStringLiteral("Please enter a valid weight/quantity"));
      return;
    }
    // A weighed product goes into the cart as a size of its own: 1.5 at 4.00, with no conversion
    // needed, becomes a size named "1.50" plus the unit id, priced 6.00.
    ProductSize weighed;
    // Lines merge only when their size ids are equal, so an id taken from the clock in
    // milliseconds keeps separate weighings on separate lines.
    weighed.menuSliceId = QString::number(Clock::instance().now().toMSecsSinceEpoch());
    weighed.menuSliceName = toFixed(w, 2) + QStringLiteral(" ") + unit_.value_or(*product_.menuUnit);
    weighed.menuSlicePrice = computeUnitLinePrice();
    weighed.menuSliceRestaurantid.clear();
    weighed.menuSliceCategoryid.clear();
    weighed.menuSliceMenuid.clear();
    size = weighed;
    // The size's price already covers the whole weight, so the line counts once.
    quantity = 1;
  }
  if (!isEditing()) {
    // The quantity travels as decimal text and is parsed again by the repository. The register's
    // cart text is the one at this moment, which the repository compares with the base of its last
    // add.
    addToCart_->add(AddToCartPress{size, product_, QString::number(quantity), registerCartJson, addons, note});
  } else {
    addToCart_->add(EditCartPress{size, quantity, registerCartJson, *cartKey_, addons, note});
  }
}

void DetailProduct::removeLine() {
  // Without a key the dialog is adding a new product and there is no line to remove.
  if (!cartKey_) return;
  removeCart_->add(RemoveCartPress{*cartKey_, registerCartJson});
}

void DetailProduct::onAdded() {
  const auto* fetched = std::get_if<FetchedAddToCart>(&addToCart_->state());
  // Called for every state change. While fetching or after an error nothing happens here, so the
  // dialog stays open with the user's entries.
  if (!fetched) return;
  const QString cart = fetched->model.cart;
  // The register takes the new cart before the dialog closes, so it is up to date when accept()
  // announces the result.
  loadCartOnRegister(cart);
  holdCartJson = cart;
  accept();
}

void DetailProduct::onRemoved() {
  const auto* fetched = std::get_if<FetchedRemoveCart>(&removeCart_->state());
  // As with an add, a failed removal leaves the dialog open.
  if (!fetched) return;
  loadCartOnRegister(fetched->model.cartExists);
  accept();
}
