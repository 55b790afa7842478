/*
 * Turns the register's JSON messages into what the customer sees and sends the customer's tip
 * choice back. A message comes in through the channel handler, is decoded as an invoice or a tip
 * prompt, and replaces only that half of the stored state; the display is then refreshed from both
 * halves. A choice on a tile or the keypad travels the other way as a signal, from the panel
 * through the display to the screen, which encodes it and calls the register. The panel does not
 * mark a tapped tile by itself: the highlight changes only when new prompt data arrives.
 */
#include "main/secondary_screen.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "core/method_channel.h"
#include "qm_method_codec.h"
#include "services/app_log.h"
#include "services/money.h"
#include "services/data_util.h"
#include "core/outside_json.h"

namespace customer_display {

namespace {
using Json = nlohmann::ordered_json;

// A member of the wrong type: the message is dropped.
struct WrongType {};

// Keeps "not sent" apart from zero, which the invoice depends on: a tax of 0 gets a row, a missing
// tax gets none. The throw ends in one of the two fromJson functions, so a single bad member drops
// the message.
std::optional<double> optNumber(const Json& object, const char* key) {
  const Json* m = DataUtil::present(object, key);
  if (!m) return std::nullopt;
  if (!m->is_number()) throw WrongType{};
  return m->get<double>();
}

double number(const Json& object, const char* key, double fallback) {
  return optNumber(object, key).value_or(fallback);
}

QString text(const Json& object, const char* key, const QString& fallback) {
  const Json* m = DataUtil::present(object, key);
  if (!m) return fallback;
  if (!m->is_string()) throw WrongType{};
  return QString::fromStdString(m->get<std::string>());
}

// Null means that no list was sent; the callers then leave their own list empty.
const Json* list(const Json& object, const char* key) {
  const Json* m = DataUtil::present(object, key);
  if (m && !m->is_array()) throw WrongType{};
  return m;
}

// An add-on that is not a string is shown as its JSON text instead of failing the message, so the
// number 5 reads "5".
QString textForm(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

qint64 wholeQuantity(const Json& object) {
  const Json* m = DataUtil::present(object, "qty");
  if (!m) return 1;
  if (m->is_number_integer()) return m->get<qint64>();
  if (!m->is_number()) throw WrongType{};
  const double d = std::trunc(m->get<double>());
  // The clamp has to come before the cast, since converting a double outside the range of qint64
  // is undefined. A quantity sent as 1e20 ends up as 1e15.
  return qint64(std::clamp(d, -1e15, 1e15));
}

// Throws on a malformed line, so the invoice is dropped as a whole and the customer does not see a
// partial list.
InvoiceItem itemFromJson(const Json& json) {
  if (!json.is_object()) throw WrongType{};
  InvoiceItem item;
  item.name = text(json, "name", QString());
  item.qty = wholeQuantity(json);
  item.price = number(json, "price", 0);
  if (const Json* addons = list(json, "addons")) {
    for (const Json& addon : *addons) item.addons << textForm(addon);
  }
  return item;
}

// ". " repeated across the space between a caption and its amount.
class DottedLeader : public QWidget {
 public:
  explicit DottedLeader(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QColor(0x9E, 0x9E, 0x9E));
    const QFontMetrics fm(font());
    // At least 1, so a font that reports no width cannot cause a division by zero. The extra
    // repeat below covers the remainder: a width of 100 with a unit of 8 gives 12 + 1 = 13
    // repeats, 104 pixels, and the surplus is cut at the widget's edge.
    const int unit = std::max(1, fm.horizontalAdvance(QStringLiteral(". ")));
    const QString dots = QStringLiteral(". ").repeated(width() / unit + 1);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fm.elidedText(dots, Qt::ElideNone, width()));
  }
};

QWidget* leaderRow(const QString& caption, const QString& amount, const QString& style, QWidget* parent,
                   const QString& name) {
  auto* row = new QWidget(parent);
  row->setObjectName(name);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(24, 2, 24, 2);
  auto* c = new QLabel(caption, row);
  c->setObjectName(QStringLiteral("Caption"));
  c->setStyleSheet(style);
  auto* a = new QLabel(amount, row);
  a->setObjectName(QStringLiteral("Amount"));
  a->setStyleSheet(style);
  auto* leader = new DottedLeader(row);
  leader->setFont(c->font());
  l->addWidget(c);
  // Only the leader stretches, so it takes the spare width and pushes the caption to the left edge
  // and the amount to the right.
  l->addWidget(leader, 1);
  l->addWidget(a);
  return row;
}

// The logo centred at 40 % of the width, proportions kept.
class IdleView : public QWidget {
 public:
  explicit IdleView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CustomerDisplayIdle"));
    setLogo(QString());
  }
  // The path is remembered only when the picture really loaded. An empty path, a directory, a
  // missing file or an unreadable image leaves `source_` empty and falls back to the built-in
  // logo.
  void setLogo(const QString& path) {
    QPixmap picture;
    source_.clear();
    if (!path.isEmpty() && QFileInfo(path).isFile() && picture.load(path)) source_ = path;
    if (picture.isNull()) picture.load(QStringLiteral(":/assets/images/login_register/logo.png"));
    logo_ = picture;
    update();
  }
  const QPixmap& logo() const { return logo_; }
  const QString& source() const { return source_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (logo_.isNull()) return;
    const int w = int(width() * 0.4);
    // The logo is fitted into a box 40 % of the width and the full height, so a tall picture is
    // limited by the height instead. On a 1280 x 720 view a 200 x 100 logo gets a box of 512 x
    // 720, becomes 512 x 256 and is drawn at (384, 232).
    const QSize size = logo_.size().scaled(w, height(), Qt::KeepAspectRatio);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()),
                 logo_);
  }

 private:
  QPixmap logo_;
  QString source_;
};

const QString kFilledTile = QStringLiteral(
    "QPushButton { background: #2E6A2A; color: white; border: 2px solid #2E6A2A; border-radius: 10px; }");
const QString kPlainTile = QStringLiteral(
    "QPushButton { background: white; color: #1A1C18; border: 1px solid #73796E; border-radius: 10px; }");

// The two lines are labels laid over the button, because each has its own size and colour. The
// caption is also part of the object name, as in "TipTile:15%", so changing a caption changes the
// name the tile is found by.
QPushButton* tile(const QString& caption, const QString& sub, bool selected, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("TipTile:") + caption);
  button->setMinimumHeight(72);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setStyleSheet(selected ? kFilledTile : kPlainTile);
  auto* l = new QVBoxLayout(button);
  l->setSpacing(2);
  auto* top = new QLabel(caption, button);
  top->setAlignment(Qt::AlignCenter);
  // Mouse events pass through to the button, so a tap on the text counts as a tap on the tile.
  top->setAttribute(Qt::WA_TransparentForMouseEvents);
  top->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; background: transparent; color: %1;")
                         .arg(selected ? QStringLiteral("white") : QStringLiteral("#1A1C18")));
  l->addWidget(top);
  if (!sub.isEmpty()) {
    auto* bottom = new QLabel(sub, button);
    bottom->setObjectName(QStringLiteral("TipTileAmount"));
    bottom->setAlignment(Qt::AlignCenter);
    bottom->setAttribute(Qt::WA_TransparentForMouseEvents);
    bottom->setStyleSheet(QStringLiteral("font-size: 15px; background: transparent; color: %1;")
                              .arg(selected ? QStringLiteral("#E8F5E9") : QStringLiteral("#43483F")));
    l->addWidget(bottom);
  }
  return button;
}

// takeAt gives up ownership of the item, so it is deleted here; the widget is a separate object.
// Widgets go through deleteLater because a rebuild may be triggered from a tile's own click, and
// deleting that tile at once would destroy the sender while its signal is still running. Until the
// event loop gets to them, old tiles remain children of their parent under their old names.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}
}  // namespace

// An empty object is a valid invoice: it takes the defaults, has no items and so leads to the idle
// logo. Errors thrown by the JSON library are handled like a wrong type, so no exception of either
// kind reaches the caller.
std::optional<InvoiceData> InvoiceData::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  try {
    InvoiceData d;
    d.storeName = text(json, "storeName", QString());
    d.logo = text(json, "logo", QString());
    if (const Json* items = list(json, "items")) {
      for (const Json& item : *items) d.items << itemFromJson(item);
    }
    d.subtotal = number(json, "subtotal", 0);
    d.discount = optNumber(json, "discount");
    d.discountPercent = optNumber(json, "discountPercent");
    d.tax = optNumber(json, "tax");
    // A label made only of blanks counts as missing, so the tax row keeps a caption.
    const QString label = text(json, "taxLabel", QString()).trimmed();
    d.taxLabel = label.isEmpty() ? QStringLiteral("Tax") : label;
    d.serviceFee = optNumber(json, "serviceFee");
    d.total = number(json, "total", 0);
    return d;
  } catch (const WrongType&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<TipPromptData> TipPromptData::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return std::nullopt;
  try {
    TipPromptData d;
    d.base = number(json, "base", 0);
    if (const Json* presets = list(json, "presets")) {
      for (const Json& p : *presets) {
        if (!p.is_number()) throw WrongType{};
        d.presets << p.get<double>();
      }
    }
    d.tip = number(json, "tip", 0);
    // Any string is accepted; one that is not a known method leaves all the tiles unselected.
    d.method = text(json, "method", QStringLiteral("none"));
    // Read more leniently than the other members: a value that is not a boolean means false and
    // does not drop the prompt.
    const Json* allow = DataUtil::present(json, "allowCustom");
    d.allowCustom = allow && allow->is_boolean() && allow->get<bool>();
    return d;
  } catch (const WrongType&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

QString money(double amount) { return QLatin1Char('$') + toFixed(amount, 2); }

// 18 gives "18" and 12.5 gives "12.5". The text is for display only; the answer to the register
// carries the preset itself, not this rounded form.
QString percentText(double percent) {
  if (percent == std::trunc(percent)) return toFixed(percent, 0);
  return toFixed(percent, 1);
}

// 18 percent of 42.35 is 7.623, which becomes 7.62. The amount on a tile and the check for the
// selected preset both come from here, so they round alike.
double tipFor(double base, double percent) { return toPrecision(base * percent / 100.0, 2); }

// `percent` has a meaning only for the method "percent"; the panel passes 0 with "none" and
// "custom". The ordered JSON type keeps the members in the order they are set here.
QString tipSelectedJson(double tip, const QString& method, double percent) {
  Json answer = Json::object();
  answer["kind"] = "tip_selected";
  answer["tip"] = tip;
  answer["method"] = method.toStdString();
  answer["percent"] = percent;
  return QString::fromStdString(answer.dump());
}

// ---------------------------------------------------------------------------------------

TipPromptPanel::TipPromptPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TipPromptPanel"));
  // A QWidget subclass does not paint a style sheet background without this attribute. The
  // selector names the panel's object, so the border does not spread to its children.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#TipPromptPanel { background: #F1F5EC; border-top: 1px solid #DFE4D7; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 12, 24, 12);
  auto* question = new QLabel(QStringLiteral("Would you like to add a tip?"), this);
  question->setAlignment(Qt::AlignCenter);
  question->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  layout->addWidget(question);
  tiles_ = new QWidget(this);
  auto* tilesLayout = new QHBoxLayout(tiles_);
  tilesLayout->setContentsMargins(0, 0, 0, 0);
  tilesLayout->setSpacing(12);
  layout->addWidget(tiles_);

  keypad_ = new QWidget(this);
  keypad_->setObjectName(QStringLiteral("TipKeypad"));
  // Entry and actions on the left, the keys on the right, so the lines above keep their room.
  auto* kl = new QHBoxLayout(keypad_);
  kl->setContentsMargins(0, 8, 0, 0);
  kl->setSpacing(24);
  auto* side = new QVBoxLayout;
  entryLabel_ = new QLabel(keypad_);
  entryLabel_->setObjectName(QStringLiteral("TipEntry"));
  entryLabel_->setAlignment(Qt::AlignCenter);
  entryLabel_->setMinimumWidth(220);
  entryLabel_->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 600;"));
  side->addStretch();
  side->addWidget(entryLabel_);
  auto* actions = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), keypad_);
  cancel->setObjectName(QStringLiteral("TipCancel"));
  cancel->setMinimumSize(104, 44);
  cancel->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #2E6A2A; border: 1px solid #73796E; "
                                       "border-radius: 8px; font-size: 16px; }"));
  connect(cancel, &QPushButton::clicked, this, &TipPromptPanel::cancelKeypad);
  auto* add = new QPushButton(QStringLiteral("Add tip"), keypad_);
  add->setObjectName(QStringLiteral("TipAdd"));
  add->setMinimumSize(104, 44);
  add->setStyleSheet(QStringLiteral("QPushButton { background: #2E6A2A; color: white; border: none; "
                                    "border-radius: 8px; font-size: 16px; }"));
  connect(add, &QPushButton::clicked, this, &TipPromptPanel::addTip);
  actions->addWidget(cancel);
  actions->addWidget(add);
  side->addLayout(actions);
  side->addStretch();
  auto* keys = new QGridLayout;
  keys->setSpacing(6);
  const QStringList labels = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                              QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                              QStringLiteral("9"), QStringLiteral("."), QStringLiteral("0"), QStringLiteral("⌫")};
  for (int i = 0; i < labels.size(); ++i) {
    auto* key = new QPushButton(labels[i], keypad_);
    key->setObjectName(QStringLiteral("TipKey:") + labels[i]);
    key->setFixedSize(96, 40);
    key->setStyleSheet(QStringLiteral("QPushButton { font-size: 18px; color: #1A1C18; background: white; "
                                      "border: 1px solid #C3C8BB; border-radius: 8px; }"));
    // The label is captured by value because `labels` is gone once the constructor returns.
    connect(key, &QPushButton::clicked, this, [this, k = labels[i]] { pressKey(k); });
    // Three keys to a row: index 10, the "0", lands in row 3, column 1, below the "8".
    keys->addWidget(key, i / 3, i % 3);
  }
  kl->addStretch();
  kl->addLayout(side);
  kl->addLayout(keys);
  kl->addStretch();
  layout->addWidget(keypad_);
  // Brings the widgets in line with the starting state: the keypad hidden, the entry at 0.00 and,
  // as the default data has no presets and no custom choice, a lone "No tip" tile shown as
  // selected.
  refreshKeypad();
  rebuildTiles();
}

bool TipPromptPanel::noTipSelected(const TipPromptData& d) { return d.tip <= 0 && d.method == QLatin1String("none"); }

// Compares amounts, because the prompt carries the tip but not the percentage that led to it. With
// a base of 50, a tip of 10 and the method "percent", the 20 preset is marked. The half-cent
// margin absorbs floating-point error between two amounts already rounded to cents.
bool TipPromptPanel::presetSelected(const TipPromptData& d, double preset) {
  return d.method == QLatin1String("percent") && std::abs(d.tip - tipFor(d.base, preset)) < 0.005;
}

bool TipPromptPanel::customSelected(const TipPromptData& d) { return d.method == QLatin1String("custom") && d.tip > 0; }

void TipPromptPanel::setData(const TipPromptData& data) {
  data_ = data;
  rebuildTiles();
}

void TipPromptPanel::reset() {
  keypadOpen_ = false;
  entry_.clear();
  refreshKeypad();
}

// Replaces all the tiles on each call, even for equal data, so no pointer to a tile may be kept
// across calls. The order is "No tip", the presets as sent, then "Custom" if allowed.
void TipPromptPanel::rebuildTiles() {
  clearLayout(tiles_->layout());
  auto* none = tile(QStringLiteral("No tip"), QString(), noTipSelected(data_), tiles_);
  connect(none, &QPushButton::clicked, this, [this] { Q_EMIT tipSelected(0, QStringLiteral("none"), 0); });
  tiles_->layout()->addWidget(none);
  for (double preset : data_.presets) {
    // Computed once and captured by the handler, so a tap reports the very sum the tile shows,
    // even if `data_` has changed by then.
    const double amount = tipFor(data_.base, preset);
    auto* t = tile(percentText(preset) + QLatin1Char('%'), money(amount), presetSelected(data_, preset), tiles_);
    connect(t, &QPushButton::clicked, this,
            [this, amount, preset] { Q_EMIT tipSelected(amount, QStringLiteral("percent"), preset); });
    tiles_->layout()->addWidget(t);
  }
  if (data_.allowCustom) {
    const bool selected = customSelected(data_);
    // The amount appears only while a custom tip is in force. Unlike the other tiles this one
    // sends nothing; it opens or closes the keypad, and the answer comes from addTip.
    auto* custom = tile(QStringLiteral("Custom"), selected ? money(data_.tip) : QString(), selected, tiles_);
    connect(custom, &QPushButton::clicked, this, &TipPromptPanel::toggleCustom);
    tiles_->layout()->addWidget(custom);
  }
}

// The one place that carries `keypadOpen_` and `entry_` over to the widgets, so it has to run
// after each change to them. An empty entry is only displayed as 0.00; the entry itself stays
// empty, and the next digit starts it.
void TipPromptPanel::refreshKeypad() {
  keypad_->setVisible(keypadOpen_);
  entryLabel_->setText(QStringLiteral("Tip: $") + (entry_.isEmpty() ? QStringLiteral("0.00") : entry_));
}

// The entry is cleared on closing as well as on opening, so each use of the keypad starts from
// nothing.
void TipPromptPanel::toggleCustom() {
  keypadOpen_ = !keypadOpen_;
  entry_.clear();
  refreshKeypad();
}

// Sends no answer, so a tip chosen earlier stays in force at the register.
void TipPromptPanel::cancelKeypad() { reset(); }

// The entry is kept as text, not as a number, so that a trailing point or zero survives while
// typing. The keys 1, 2, ".", 5, 0 build "12.50", and a further digit is then ignored.
void TipPromptPanel::pressKey(const QString& key) {
  if (key == QStringLiteral("⌫")) {
    if (!entry_.isEmpty()) entry_.chop(1);
  } else if (key == QLatin1String(".")) {
    // A point typed first becomes "0.", so ".", 5 reads "0.5". A second point is ignored.
    if (!entry_.contains(QLatin1Char('.'))) entry_ += entry_.isEmpty() ? QStringLiteral("0.") : QStringLiteral(".");
  } else if (key.size() == 1 && key.at(0).isDigit()) {
    const qsizetype point = entry_.indexOf(QLatin1Char('.'));
    // For "12.5" the point is at index 2 and the size is 4, which gives 4 - 2 - 1 = 1 decimal, so
    // one more digit fits.
    const qsizetype decimals = point < 0 ? 0 : entry_.size() - point - 1;
    // The limit of seven characters includes the point: "9999.99" is full, and so is "1234567".
    if (decimals < 2 && entry_.size() < 7) entry_ += key;
  }
  refreshKeypad();
}

// An empty entry does not parse and counts as 0. Adding a zero amount, typed or empty, sends
// "none" and so answers like the "No tip" tile. The keypad closes in either case.
void TipPromptPanel::addTip() {
  bool ok = false;
  double amount = entry_.toDouble(&ok);
  if (!ok) amount = 0;
  if (amount > 0) {
    Q_EMIT tipSelected(toPrecision(amount, 2), QStringLiteral("custom"), 0);
  } else {
    Q_EMIT tipSelected(0, QStringLiteral("none"), 0);
  }
  reset();
}

// ---------------------------------------------------------------------------------------

CustomerInvoiceDisplay::CustomerInvoiceDisplay(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CustomerInvoiceDisplay"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  views_ = new QStackedWidget(this);
  layout->addWidget(views_);
  idle_ = new IdleView(views_);
  invoiceView_ = new QWidget(views_);
  invoiceView_->setObjectName(QStringLiteral("CustomerDisplayInvoice"));
  invoiceView_->setAutoFillBackground(true);
  QPalette pal = invoiceView_->palette();
  pal.setColor(QPalette::Window, Qt::white);
  invoiceView_->setPalette(pal);
  invoiceLayout_ = new QVBoxLayout(invoiceView_);
  invoiceLayout_->setContentsMargins(0, 0, 0, 0);
  invoiceLayout_->setSpacing(0);
  // Created once and kept for the life of the display, while the invoice body above it is
  // replaced. That is how an open keypad survives a change of the invoice.
  tipPanel_ = new TipPromptPanel(invoiceView_);
  tipPanel_->hide();
  invoiceLayout_->addWidget(tipPanel_);
  connect(tipPanel_, &TipPromptPanel::tipSelected, this, &CustomerInvoiceDisplay::tipSelected);
  views_->addWidget(idle_);
  views_->addWidget(invoiceView_);
  views_->setCurrentWidget(idle_);
}

bool CustomerInvoiceDisplay::showsInvoice() const { return views_->currentWidget() == invoiceView_; }

// The header knows the idle view only as a QWidget, because its class is local to this file. The
// cast holds as long as the constructor alone assigns `idle_`, and assigns an IdleView.
QString CustomerInvoiceDisplay::idleLogoFile() const { return static_cast<IdleView*>(idle_)->source(); }

bool CustomerInvoiceDisplay::idleLogoLoaded() const { return !static_cast<IdleView*>(idle_)->logo().isNull(); }

void CustomerInvoiceDisplay::setData(const std::optional<InvoiceData>& invoice,
                                     const std::optional<TipPromptData>& tipPrompt) {
  // An invoice without lines counts as idle, but its logo is still used. A tip prompt is not shown
  // in that state either; the screen keeps it and passes it again with the next message, so it
  // appears once an invoice with lines arrives.
  const bool withLines = invoice && !invoice->items.isEmpty();
  if (!withLines) {
    static_cast<IdleView*>(idle_)->setLogo(invoice ? invoice->logo : QString());
    views_->setCurrentWidget(idle_);
    tipPanel_->hide();
    tipPanel_->reset();
    return;
  }
  // Rebuilding only for a changed invoice keeps the customer's scroll position when just the tip
  // prompt changes. `shownInvoice_` is not cleared on going idle, so the same invoice coming back
  // reuses its body.
  if (!invoiceBody_ || shownInvoice_ != invoice) buildInvoice(*invoice);
  if (tipPrompt) {
    tipPanel_->setData(*tipPrompt);
    tipPanel_->show();
  } else {
    tipPanel_->hide();
    // Hiding alone would leave the keypad open with its old entry for the next prompt.
    tipPanel_->reset();
  }
  views_->setCurrentWidget(invoiceView_);
}

void CustomerInvoiceDisplay::buildInvoice(const InvoiceData& invoice) {
  shownInvoice_ = invoice;
  if (invoiceBody_) {
    // Taken out of the layout at once, since deleteLater acts only after control is back in the
    // event loop and the new body is inserted before that.
    invoiceLayout_->removeWidget(invoiceBody_);
    invoiceBody_->deleteLater();
  }
  invoiceBody_ = new QWidget(invoiceView_);
  auto* body = new QVBoxLayout(invoiceBody_);
  body->setContentsMargins(0, 0, 0, 8);
  body->setSpacing(0);

  auto* header = new QLabel(invoice.storeName.isEmpty() ? QStringLiteral("Order Summary") : invoice.storeName,
                            invoiceBody_);
  header->setObjectName(QStringLiteral("InvoiceHeader"));
  header->setAlignment(Qt::AlignCenter);
  header->setStyleSheet(QStringLiteral("background: #2E6A2A; color: white; font-size: 26px; font-weight: 700; "
                                       "padding: 14px;"));
  body->addWidget(header);

  auto* captions = new QWidget(invoiceBody_);
  captions->setObjectName(QStringLiteral("InvoiceCaptions"));
  captions->setAttribute(Qt::WA_StyledBackground);
  captions->setStyleSheet(QStringLiteral("QWidget#InvoiceCaptions { background: #DFE4D7; } "
                                         "QLabel { font-size: 15px; font-weight: 700; color: #43483F; }"));
  auto* cl = new QHBoxLayout(captions);
  cl->setContentsMargins(24, 8, 24, 8);
  auto* qtyCaption = new QLabel(QStringLiteral("QTY"), captions);
  // The widths 70 and 140 and the side margins of 24 are repeated in each line row below; change
  // them together or the captions no longer stand over their columns.
  qtyCaption->setFixedWidth(70);
  auto* priceCaption = new QLabel(QStringLiteral("PRICE"), captions);
  priceCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  priceCaption->setFixedWidth(140);
  cl->addWidget(qtyCaption);
  cl->addWidget(new QLabel(QStringLiteral("ITEM"), captions), 1);
  cl->addWidget(priceCaption);
  body->addWidget(captions);

  auto* scroll = new QScrollArea(invoiceBody_);
  scroll->setObjectName(QStringLiteral("InvoiceLines"));
  // Makes the list follow the width of the scroll area, which the wrapped names and add-ons need
  // in order to break at its edge.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* lines = new QWidget(scroll);
  auto* ll = new QVBoxLayout(lines);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(0);
  for (int i = 0; i < invoice.items.size(); ++i) {
    const InvoiceItem& item = invoice.items[i];
    auto* row = new QWidget(lines);
    row->setObjectName(QStringLiteral("InvoiceLine"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(QStringLiteral("QWidget#InvoiceLine { background: %1; }")
                           .arg(i % 2 ? QStringLiteral("#F4F6F1") : QStringLiteral("white")));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(24, 8, 24, 8);
    auto* qty = new QLabel(QString::number(item.qty), row);
    qty->setObjectName(QStringLiteral("LineQty"));
    qty->setFixedWidth(70);
    qty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    qty->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    auto* nameBox = new QVBoxLayout;
    nameBox->setSpacing(2);
    auto* name = new QLabel(item.name, row);
    name->setObjectName(QStringLiteral("LineName"));
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-size: 18px;"));
    nameBox->addWidget(name);
    for (const QString& addon : item.addons) {
      auto* a = new QLabel(addon, row);
      a->setObjectName(QStringLiteral("LineAddon"));
      a->setWordWrap(true);
      a->setStyleSheet(QStringLiteral("font-size: 13px; color: #757575;"));
      nameBox->addWidget(a);
    }
    // The add-ons are part of the unit price, so they are listed without amounts of their own. A
    // price of 4.50 and a quantity of 3 show $13.50.
    auto* amount = new QLabel(money(item.price * double(item.qty)), row);
    amount->setObjectName(QStringLiteral("LineAmount"));
    amount->setFixedWidth(140);
    amount->setAlignment(Qt::AlignRight | Qt::AlignTop);
    amount->setStyleSheet(QStringLiteral("font-size: 18px;"));
    rl->addWidget(qty);
    rl->addLayout(nameBox, 1);
    rl->addWidget(amount);
    ll->addWidget(row);
  }
  // Takes up the spare height, so a short list stays at the top instead of spreading out.
  ll->addStretch();
  scroll->setWidget(lines);
  body->addWidget(scroll, 1);

  const QString plain = QStringLiteral("font-size: 17px;");
  body->addSpacing(6);
  // The subtotal, like the amounts below it, is printed as received; nothing here is summed from
  // the lines.
  body->addWidget(leaderRow(QStringLiteral("Subtotal"), money(invoice.subtotal), plain, invoiceBody_,
                            QStringLiteral("SubtotalRow")));
  if (invoice.discount && *invoice.discount > 0) {
    // A percentage of 10 gives "Discount (10%)"; a missing or zero one leaves plain "Discount".
    const QString caption = invoice.discountPercent && *invoice.discountPercent > 0
                                ? QStringLiteral("Discount (") + percentText(*invoice.discountPercent) +
                                      QStringLiteral("%)")
                                : QStringLiteral("Discount");
    // Put together by hand instead of through money(), so that the minus comes before the dollar
    // sign: 3.5 reads "-$3.50".
    body->addWidget(leaderRow(caption, QStringLiteral("-$") + toFixed(*invoice.discount, 2),
                              QStringLiteral("font-size: 17px; color: #2E7D32;"), invoiceBody_,
                              QStringLiteral("DiscountRow")));
  }
  // Unlike the discount and the service fee, a tax of 0 is shown; only a missing one hides the
  // row.
  if (invoice.tax) {
    body->addWidget(leaderRow(invoice.taxLabel, money(*invoice.tax), plain, invoiceBody_, QStringLiteral("TaxRow")));
  }
  if (invoice.serviceFee && *invoice.serviceFee > 0) {
    body->addWidget(leaderRow(QStringLiteral("Service Fee"), money(*invoice.serviceFee), plain, invoiceBody_,
                              QStringLiteral("ServiceFeeRow")));
  }
  auto* divider = new QFrame(invoiceBody_);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #C3C8BB; margin: 4px 24px;"));
  body->addWidget(divider);
  body->addWidget(leaderRow(QStringLiteral("TOTAL"), money(invoice.total),
                            QStringLiteral("font-size: 28px; font-weight: 700; color: #D32F2F;"), invoiceBody_,
                            QStringLiteral("TotalRow")));
  // Index 0 keeps the body above the tip panel. The stretch gives it the spare height, so the list
  // of lines shrinks when the panel or its keypad opens.
  invoiceLayout_->insertWidget(0, invoiceBody_, 1);
}

}  // namespace customer_display

// ---------------------------------------------------------------------------------------

namespace {
BinaryMessenger* g_displayMessenger = nullptr;
}

// The pointer is not owned. Each screen reads it once, while it is constructed, so a later call
// affects only screens created after it.
void SecondaryScreen::setMessenger(BinaryMessenger* messenger) { g_displayMessenger = messenger; }

SecondaryScreen::SecondaryScreen(QWidget* parent) : QWidget(parent) {
  using namespace customer_display;
  setObjectName(QStringLiteral("SecondaryScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  display_ = new CustomerInvoiceDisplay(this);
  layout->addWidget(display_);
  connect(display_, &CustomerInvoiceDisplay::tipSelected, this, &SecondaryScreen::sendTipChoice);

  messenger_ = g_displayMessenger ? g_displayMessenger : BinaryMessenger::instance();
  if (messenger_) {
    // The pointer turns null when the screen is destroyed, so a message handled after that is
    // answered but not delivered.
    QPointer<SecondaryScreen> self(this);
    messenger_->setMessageHandler(kChannel, [self](const QByteArray& bytes, BinaryMessenger::Reply respond) {
      const auto call = qm::codec::decodeMethodCall(bytes);
      if (call && call->method == kToPresentation && self) self->receive(call->args);
      // Success is reported for each message, even an unknown method or a text that receive
      // ignores, and only after the display has been updated.
      if (respond) respond(qm::codec::encodeSuccess());
    });
  }
}

SecondaryScreen::~SecondaryScreen() {
  // The messenger is used here for the last time, so it has to outlive the screen.
  if (messenger_) messenger_->setMessageHandler(customer_display::kChannel, nullptr);
}

void SecondaryScreen::receive(const QCborValue& message) {
  using namespace customer_display;
  QByteArray text;
  if (message.isString()) {
    text = message.toString().toUtf8();
  } else if (message.isByteArray()) {
    text = message.toByteArray();
  } else {
    return;  // no value, or one without a JSON text form
  }
  const nlohmann::ordered_json json = outside_json::tryParse(text);
  if (json.is_discarded() || !json.is_object()) return;

  // Only the kind "tip_prompt" marks a tip message; an object with another kind, or none, is read
  // as an invoice.
  const auto kind = json.find("kind");
  const bool tipMessage = kind != json.end() && kind->is_string() && kind->get<std::string>() == "tip_prompt";
  if (tipMessage) {
    // Only `show` set to true brings a prompt. False, a missing member or another type withdraws
    // the current one. If a prompt to be shown is malformed, the earlier one stays.
    const auto show = json.find("show");
    if (show != json.end() && show->is_boolean() && show->get<bool>()) {
      auto prompt = TipPromptData::fromJson(json);
      if (!prompt) return;
      tipPrompt_ = std::move(prompt);
    } else {
      tipPrompt_.reset();
    }
  } else {
    auto invoice = InvoiceData::fromJson(json);
    // A bad invoice leaves the earlier one on the display.
    if (!invoice) return;
    invoice_ = std::move(invoice);
  }
  // Both halves go along, so a prompt outlasts a new invoice until it is withdrawn.
  display_->setData(invoice_, tipPrompt_);
}

void SecondaryScreen::sendTipChoice(double tip, const QString& method, double percent) {
  const QString answer = customer_display::tipSelectedJson(tip, method, percent);
  // The coroutine takes what it needs as parameters, which are copied into its frame. Captures
  // would belong to the lambda object, which is gone once this function returns, while the call
  // may still be waiting for its reply. Not using `this` also means the screen may be destroyed in
  // the meantime.
  auto send = [](BinaryMessenger* messenger, QString answer) -> QCoro::Task<void> {
    try {
      MethodChannel channel(customer_display::kChannel, messenger);
      co_await channel.invokeMethod(customer_display::kToMain, answer);
    } catch (const std::exception& e) {
      // Not retried: the register asks again with its next prompt.
      dd(QStringLiteral("customer display reply failed: ") + QString::fromUtf8(e.what()));
    }
  };
  // The coroutine starts at once and runs on after the returned task is dropped. Nobody awaits it,
  // so its errors have to be caught inside.
  send(messenger_, answer);
}
