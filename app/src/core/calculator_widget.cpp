/*
 * Turns key presses and quick-cash taps into one money amount and reports it through a callback.
 * The constructor builds one of two layouts and then refreshes it. An accepted press updates
 * entryText_ and amount_ together, repaints through refresh() and then calls onChanged_, so the
 * callback finds the widget already up to date. A changed due rebuilds the quick-cash buttons
 * before the repaint that colours them. Text sizes are worked out separately in applySizes(),
 * which runs again on show and resize because it depends on real widget sizes.
 */
#include "core/calculator_widget.h"

#include <QFontMetrics>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "features/dashboard/screen/dashboard_icons.h"
#include "services/money.h"
#include "utils/responsive.h"

namespace {
// The smallest label a quick-cash button shows.
constexpr int kQuickCashFloorPx = 10;

int fontPx(const QWidget* w, double factor) { return std::max(11, int(Responsive::fontWidth(w) * factor)); }

// Compared in whole cents; an amount that cannot be held is never enough nor equal.
bool sameCents(double a, double b) {
  // Sums of doubles can miss by a hair, as 0.1 + 0.2 is not equal to 0.3, so a plain == could
  // leave the matching button unlit.
  const std::optional<qint64> x = wholeCents(a), y = wholeCents(b);
  return x && y && *x == *y;
}
bool atLeastCents(double a, double b) {
  const std::optional<qint64> x = wholeCents(a), y = wholeCents(b);
  return x && y && *x >= *y;
}

void setPixelSize(QWidget* w, int px, bool bold) {
  QFont f = w->font();
  f.setPixelSize(px);
  f.setBold(bold);
  w->setFont(f);
}
}  // namespace

CalculatorWidget::CalculatorWidget(double amountDue, std::function<void(double)> onChanged, bool amountOnly,
                                   bool sideBySide, QWidget* extraContent, QWidget* parent)
    : QWidget(parent),
      amountDue_(amountDue),
      onChanged_(std::move(onChanged)),
      amountOnly_(amountOnly),
      sideBySide_(sideBySide),
      extra_(extraContent) {
  setObjectName(QStringLiteral("CalculatorWidget"));
  if (amountOnly_) buildAmountOnly();
  else buildCashLayout();
  // Has to follow the builder: in the cash layout refresh() uses dueLabel_, entryBox_ and
  // checkMark_ without a null check.
  refresh();
}

// Appends the key to the entry, drops the point and puts it back two digits from the right. From
// "0.00", key 5 gives "0005", trimmed to "005" and returned as "0.05"; kDoubleZero then gives
// "00500", trimmed to "500" and returned as "5.00".
std::optional<QString> CalculatorWidget::typeKey(const QString& entryText, int key) {
  QString digits = entryText + (key == kDoubleZero ? QStringLiteral("00") : QString::number(key));
  digits.remove(QLatin1Char('.'));
  // leading zeros go, so only real digits count toward the limit
  while (digits.size() > 3 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
  while (digits.size() < 3) digits.prepend(QLatin1Char('0'));
  // Two of the digits are decimals, so ten digits mean eight whole ones: a further key on
  // "1234567.89" is refused and the caller keeps its old entry.
  if (digits.size() - 2 > kMaxWholeDigits) return std::nullopt;
  const QString withPoint = digits.left(digits.size() - 2) + QLatin1Char('.') + digits.right(2);
  return toFixed(withPoint.toDouble(), 2);
}

QList<double> CalculatorWidget::cashSuggestions(double due) {
  QList<double> out;
  if (!(due > 0)) return out;
  // Rounds the due up to a multiple of each step. For 12.30 this gives 13, 15, 20, 20 again, 50
  // and 100; the repeat is skipped and the trim below leaves 13, 15, 20 and 50. For 20 only 50 and
  // 100 remain, as the smaller steps give 20 itself.
  for (double step : {1.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
    const double c = std::ceil(due / step) * step;
    if (c > due && !out.contains(c)) out.append(c);
  }
  // Ascending order matters twice: the trim drops the largest amounts, and fitQuickCash() hides
  // buttons from the end.
  std::sort(out.begin(), out.end());
  while (out.size() > 4) out.removeLast();
  return out;
}

void CalculatorWidget::pressKey(int key) {
  if (!isEnabled()) return;  // a locked keypad shows what was taken
  const std::optional<QString> next = typeKey(entryText_, key);
  if (!next) return;
  entryText_ = *next;
  amount_ = entryText_.toDouble();
  refresh();
  if (onChanged_) onChanged_(amount_);
}

void CalculatorWidget::pressClear() {
  if (!isEnabled()) return;
  entryText_ = QStringLiteral("0.00");
  amount_ = 0.0;
  refresh();
  if (onChanged_) onChanged_(0.0);
}

void CalculatorWidget::selectAmount(double amount) {
  if (!isEnabled()) return;
  // The callback gets the amount as given, while the text holds two decimals; later keys extend
  // that text, so 5 after "20.00" makes "200.05".
  amount_ = amount;
  entryText_ = toFixed(amount, 2);
  refresh();
  if (onChanged_) onChanged_(amount);
}

void CalculatorWidget::setAmountDue(double due) {
  if (due == amountDue_) return;
  amountDue_ = due;
  // New buttons come without colours, so they must exist before refresh() styles them.
  if (!amountOnly_) refreshQuickCash();
  refresh();
}

void CalculatorWidget::resetEntryText() {
  // amount_ stays and onChanged_ is not called, so the check mark and the lit button still follow
  // the old amount until the next key.
  entryText_ = QStringLiteral("0.00");
  refresh();
}

QPushButton* CalculatorWidget::keypadButton(const QString& label, std::function<void()> action, bool isSpecial) {
  auto* b = new QPushButton(label, this);
  b->setObjectName(QStringLiteral("key_") + label);
  b->setFocusPolicy(Qt::NoFocus);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  b->setMinimumHeight(32);  // a low window keeps the whole pad in its column
  // Marks the button for applySizes(), which has to tell keys from the other push buttons below
  // this widget.
  b->setProperty("keypadKey", true);
  // no padding: a key's label, not the style's button padding, sets how narrow the pad can go
  b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#212121;border:none;border-radius:8px;padding:0;}"
                                  "QPushButton:pressed{background:#BDBDBD;}QPushButton:disabled{color:#9E9E9E;}")
                       .arg(isSpecial ? QStringLiteral("#BDBDBD") : QStringLiteral("#EEEEEE")));
  connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  return b;
}

QWidget* CalculatorWidget::keypad(int sideInset) {
  auto* pad = new QWidget(this);
  pad->setObjectName(QStringLiteral("keypad"));
  auto* grid = new QGridLayout(pad);
  grid->setContentsMargins(sideInset, 0, sideInset, 0);
  grid->setSpacing(8);
  const int keys[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (int i = 0; i < 9; ++i) {
    const int k = keys[i];
    grid->addWidget(keypadButton(QString::number(k), [this, k] { pressKey(k); }), i / 3, i % 3);
  }
  grid->addWidget(keypadButton(QStringLiteral("00"), [this] { pressKey(kDoubleZero); }), 3, 0);
  grid->addWidget(keypadButton(QStringLiteral("0"), [this] { pressKey(0); }), 3, 1);
  grid->addWidget(keypadButton(QStringLiteral("C"), [this] { pressClear(); }, true), 3, 2);
  return pad;
}

QWidget* CalculatorWidget::stepRow(int icon, QWidget* content) {
  auto* row = new QWidget(this);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  auto* circle = new QLabel(row);
  circle->setFixedSize(36, 36);
  circle->setAlignment(Qt::AlignCenter);
  circle->setStyleSheet(QStringLiteral("background:#2E7D32;border-radius:18px;"));
  const qreal dpr = devicePixelRatioF();
  // Allocated in device pixels so the icon stays sharp: a ratio of 2 gives 40 by 40, while
  // painting still uses 20 by 20 logical units.
  QPixmap glyph(QSize(20, 20) * dpr);
  glyph.setDevicePixelRatio(dpr);
  glyph.fill(Qt::transparent);
  {
    QPainter p(&glyph);
    p.setRenderHint(QPainter::Antialiasing);
    DashboardIcons::paint(p, DashboardIcons::Icon(icon), QRectF(0, 0, 20, 20), Qt::white);
  }
  circle->setPixmap(glyph);
  h->addWidget(circle, 0, Qt::AlignTop);
  h->addWidget(content, 1);
  return row;
}

void CalculatorWidget::buildCashLayout() {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(12, 12, 12, 12);
  v->setSpacing(10);

  auto* dueBox = new QWidget(this);
  auto* dueV = new QVBoxLayout(dueBox);
  dueV->setContentsMargins(0, 0, 0, 0);
  auto* dueCaption = new QLabel(QStringLiteral("1. AMOUNT DUE"), dueBox);
  dueCaption->setStyleSheet(QStringLiteral("color:#616161;font-weight:600;"));
  dueLabel_ = new QLabel(dueBox);
  dueLabel_->setObjectName(QStringLiteral("amountDue"));
  dueLabel_->setStyleSheet(QStringLiteral("color:#212121;"));
  dueV->addWidget(dueCaption);
  dueV->addWidget(dueLabel_);
  v->addWidget(stepRow(int(DashboardIcons::Icon::receiptLong), dueBox));

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color:#E0E0E0;"));
  v->addWidget(line);

  auto* quick = new QWidget(this);
  quick->setObjectName(QStringLiteral("quickCash"));
  quickRow_ = new QHBoxLayout(quick);
  quickRow_->setContentsMargins(0, 0, 0, 0);
  quickRow_->setSpacing(8);
  v->addWidget(quick);
  // Runs before the entry label and the keys exist; the applySizes() it ends in skips a null label
  // and finds no keys yet.
  refreshQuickCash();

  auto* received = new QWidget(this);
  auto* recV = new QVBoxLayout(received);
  recV->setContentsMargins(0, 0, 0, 0);
  auto* recCaption = new QLabel(QStringLiteral("2. CASH RECEIVED"), received);
  recCaption->setStyleSheet(QStringLiteral("color:#616161;font-weight:600;"));
  entryBox_ = new QWidget(received);
  // refresh() selects the box by this name, so its border does not spread to the labels inside.
  entryBox_->setObjectName(QStringLiteral("entryBox"));
  auto* boxRow = new QHBoxLayout(entryBox_);
  boxRow->setContentsMargins(12, 6, 12, 6);
  entryLabel_ = new QLabel(entryBox_);
  entryLabel_->setObjectName(QStringLiteral("entryText"));
  entryLabel_->setAlignment(Qt::AlignCenter);
  entryLabel_->setStyleSheet(QStringLiteral("border:none;color:#212121;"));
  checkMark_ = new QLabel(QStringLiteral("✔"), entryBox_);
  checkMark_->setObjectName(QStringLiteral("checkMark"));
  checkMark_->setStyleSheet(QStringLiteral("color:#2E7D32;font-size:18px;border:none;"));
  boxRow->addWidget(entryLabel_, 1);
  boxRow->addWidget(checkMark_);
  recV->addWidget(recCaption);
  recV->addWidget(entryBox_);
  v->addWidget(stepRow(int(DashboardIcons::Icon::volunteerActivism), received));

  v->addWidget(keypad(0), 1);
}

void CalculatorWidget::buildAmountOnly() {
  if (sideBySide_) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(16);
    auto* left = new QWidget(this);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addWidget(new QLabel(QStringLiteral("Amount"), left));
    entryLabel_ = new QLabel(left);
    entryLabel_->setObjectName(QStringLiteral("entryText"));
    lv->addWidget(entryLabel_);
    if (extra_) {
      lv->addSpacing(12);
      extra_->setParent(left);
      lv->addWidget(extra_);
    }
    lv->addStretch(1);
    h->addWidget(left, 1);
    QWidget* pad = keypad(0);
    // Uses the height the widget has while it is being built, or 280 if that is zero. 280 less 24
    // is 256, so a key counts as 64 high; three keys 1.4 times as wide plus two 8 px gaps give a
    // pad width of 284.
    const int keyH = std::clamp((height() > 0 ? height() : 280) - 24, 160, 256) / 4;
    pad->setFixedWidth(int(3 * 1.4 * keyH + 16));
    h->addWidget(pad);
    return;
  }
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(QStringLiteral("Amount"), this));
  entryLabel_ = new QLabel(this);
  entryLabel_->setObjectName(QStringLiteral("entryText"));
  entryLabel_->setAlignment(Qt::AlignCenter);
  row->addWidget(entryLabel_, 1);
  v->addLayout(row);
  v->addWidget(keypad(0), 1);
}

void CalculatorWidget::refreshQuickCash() {
  if (!quickRow_) return;
  for (auto& [button, value] : quickButtons_) delete button;
  quickButtons_.clear();
  auto add = [this](double value, bool exact) {
    const QString text = exact ? QStringLiteral("$%1\nExact Cash").arg(toFixed(value, 2))
                               : QStringLiteral("$%1").arg(toFixed(value, 0));
    auto* b = new QPushButton(text, this);
    b->setObjectName(exact ? QStringLiteral("quickExact") : QStringLiteral("quick_") + toFixed(value, 0));
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumHeight(48);
    // equal shares of the row, however long the exact amount
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setMinimumWidth(30);
    connect(b, &QPushButton::clicked, this, [this, value] { selectAmount(value); });
    // The exact button takes a double share: with four suggestions, two sixths of the row.
    quickRow_->addWidget(b, exact ? 2 : 1);
    quickButtons_.append({b, value});
  };
  add(amountDue_, true);
  for (double c : cashSuggestions(amountDue_)) add(c, false);
  applySizes();
}

void CalculatorWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applySizes();
  // the keys get their new size from the layout afterwards
  QTimer::singleShot(0, this, [this] { applySizes(); });
}

void CalculatorWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applySizes();
}

void CalculatorWidget::applySizes() {
  if (dueLabel_) setPixelSize(dueLabel_, fontPx(this, 0.026), true);
  if (entryLabel_) setPixelSize(entryLabel_, fontPx(this, amountOnly_ && sideBySide_ ? 0.026 : 0.022), true);
  fitQuickCash();
  for (QPushButton* key : findChildren<QPushButton*>()) {
    if (!key->property("keypadKey").toBool()) continue;
    // the label shrinks to fit its key
    const int fit = key->height() > 0 ? std::max(11, int(key->height() * 0.45)) : 24;
    // A key 32 px high allows a 14 px label, whatever the window suggests; a key without a height
    // yet has a limit of 24.
    setPixelSize(key, std::min(fontPx(this, 0.026), fit), true);
  }
}

void CalculatorWidget::fitQuickCash() {
  const int usual = std::max(12, fontPx(this, 0.0105));
  QWidget* row = quickRow_ ? quickRow_->parentWidget() : nullptr;
  // Button widths mean nothing before the row is shown and laid out, so the usual size stands
  // until a later pass.
  if (!row || !row->isVisible() || row->width() <= 0) {
    for (auto& [button, value] : quickButtons_) setPixelSize(button, usual, true);
    return;
  }
  // The widest line of a label in a bold face of `px` pixels, and whether it fits its button.
  const auto fits = [](QPushButton* button, int px) {
    QFont font = button->font();
    font.setBold(true);
    font.setPixelSize(px);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : button->text().split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    // The 10 px cover the 1 px border and 2 px padding that refresh() sets on each side and leave
    // 4 px free.
    return widest <= button->width() - 10;
  };
  // On a narrow till the largest suggestions give way before any label is cut; the exact
  // amount always stays.
  for (auto& [button, value] : quickButtons_) button->setHidden(false);
  // Lays the row out at once; otherwise the widths read below could date from before the buttons
  // were shown again.
  quickRow_->activate();
  // Index 0 is the exact amount and is not reached; the rest ascend, so going backwards hides the
  // largest first.
  for (qsizetype last = quickButtons_.size() - 1; last > 0; --last) {
    const bool allFit = std::all_of(quickButtons_.begin(), quickButtons_.end(), [&](const auto& entry) {
      return entry.first->isHidden() || fits(entry.first, kQuickCashFloorPx);
    });
    if (allFit) break;
    quickButtons_[last].first->setHidden(true);
    // The hidden button's space must reach the others before they are measured again.
    quickRow_->activate();
  }
  // each label as large as usual, or as large as fits
  for (auto& [button, value] : quickButtons_) {
    // Counts down one pixel at a time and stops at the floor, even for an exact amount that is
    // still too wide.
    int px = usual;
    while (px > kQuickCashFloorPx && !fits(button, px)) --px;
    setPixelSize(button, px, true);
  }
}

void CalculatorWidget::refresh() {
  if (entryLabel_) entryLabel_->setText(QStringLiteral("$") + entryText_);
  // The widgets used below belong to the cash layout and are null here.
  if (amountOnly_) return;
  dueLabel_->setText(QStringLiteral("$") + toFixed(amountDue_, 2));
  // A due of zero or less is not marked as paid, though an amount of zero would reach it.
  const bool enough = amountDue_ > 0 && atLeastCents(amount_, amountDue_);
  entryBox_->setStyleSheet(QStringLiteral("#entryBox{border:2px solid %1;border-radius:10px;background:white;}")
                               .arg(enough ? QStringLiteral("#2E7D32") : QStringLiteral("#E0E0E0")));
  checkMark_->setVisible(enough);
  for (auto& [button, value] : quickButtons_) {
    // Follows the amount, not the tap: typing 20.00 lights the $20 button as well.
    const bool on = sameCents(value, amount_);
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:#212121;border:1px solid #BDBDBD;border-radius:8px;padding:2px;}"
                                         "QPushButton:disabled{color:#BDBDBD;border-color:#E0E0E0;}")
                              .arg(on ? QStringLiteral("#C8E6C9") : QStringLiteral("white")));
  }
}
