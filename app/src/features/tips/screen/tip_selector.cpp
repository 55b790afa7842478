/*
 * Draws the row of tip buttons for one set of totals and reports each choice through the callback.
 * The constructor builds all buttons from the totals and the settings, or nothing at all when
 * there is nothing to tip on. resizeEvent() works out how many buttons fit and placeButtons()
 * spreads them over the grid. The custom amount comes from a dialog whose text customChoice()
 * checks before the callback runs. The widget never updates its own selection, so a choice shows
 * only once a new strip is built.
 */
#include "features/tips/screen/tip_selector.h"

#include <algorithm>
#include <cmath>

#include <QDialog>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/money.h"
#include "utils/responsive.h"

namespace {
QString dollars(double x) { return QStringLiteral("$") + toFixed(x, 2); }
}  // namespace

TipSelector::TipSelector(std::optional<TotalCartModel> totals, TipConfig config, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), totals_(std::move(totals)), config_(std::move(config)), onChanged_(std::move(onChanged)) {
  setObjectName(QStringLiteral("TipSelector"));
  // The negated comparison also treats a NaN base as nothing to tip on. An empty strip returns
  // before the grid is made, and so `grid_` can be null later on.
  empty_ = !config_.enabled || !totals_ || !(totals_->tipBase() > 0);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 8, 0, 0);
  if (empty_) return;

  const double tip = totals_->tip;
  const QString& method = totals_->tipMethod;
  auto* header = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("Add a tip"), this);
  title->setStyleSheet(QStringLiteral("font-weight:bold;border:none;"));
  auto* summary = new QLabel(summaryText(), this);
  summary->setObjectName(QStringLiteral("tipSummary"));
  summary->setWordWrap(true);
  summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  summary->setStyleSheet(tip > 0 ? QStringLiteral("color:#1B5E20;font-weight:bold;border:none;") : QStringLiteral("border:none;"));
  header->addWidget(title);
  header->addStretch(1);
  header->addWidget(summary);
  v->addLayout(header);

  // Selected only when the tip is zero and the method is "none"; a zero tip with another method
  // leaves this button unlit.
  auto* none = tipButton(QStringLiteral("tipNone"), QStringLiteral("No tip"), QString(), !(tip > 0) && method == QLatin1String("none"));
  connect(none, &QPushButton::clicked, this, [this] {
    if (onChanged_) onChanged_(0.0, QStringLiteral("none"), 0.0);
  });
  buttons_ << none;
  for (double p : config_.presets) {
    // Worked out once and captured below, so a tap reports exactly the amount printed on the
    // button.
    const double amount = totals_->tipForPercent(p);
    auto* b = tipButton(QStringLiteral("tip_") + percentLabel(p), percentLabel(p), dollars(amount),
                        method == QLatin1String("percent") && totals_->tipPercent == p);
    connect(b, &QPushButton::clicked, this, [this, amount, p] {
      if (onChanged_) onChanged_(amount, QStringLiteral("percent"), p);
    });
    buttons_ << b;
  }
  if (config_.allowCustom) {
    const bool custom = method == QLatin1String("custom");
    auto* b = tipButton(QStringLiteral("tipCustom"), QStringLiteral("Custom"), custom ? dollars(tip) : QString(), custom);
    connect(b, &QPushButton::clicked, this, &TipSelector::openCustomDialog);
    buttons_ << b;
  }
  // the buttons wrap to more rows rather than widen the panel they sit in
  grid_ = new QGridLayout();
  grid_->setSpacing(8);
  for (QPushButton* b : buttons_) {
    // With the width hint ignored and a minimum of 1, the buttons do not hold the strip open. It
    // can then become narrower, and resizeEvent() gets the chance to wrap them.
    b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    b->setMinimumWidth(1);
  }
  v->addLayout(grid_);
  // One row to start with; the first resize brings the real width.
  placeButtons(int(buttons_.size()));
}

void TipSelector::placeButtons(int columns) {
  // The inner max keeps the upper bound at 1 or more, since clamp is undefined when it lies below
  // the lower one. Capping at the button count avoids empty columns that would take up width.
  columns = std::clamp(columns, 1, std::max(1, int(buttons_.size())));
  if (columns == columns_ || !grid_) return;
  columns_ = columns;
  for (QPushButton* b : buttons_) grid_->removeWidget(b);
  // A grid never drops columns it once had, so old stretches must be cleared or the emptied
  // columns would keep their share of the width.
  for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
  // Filled row by row: with 3 columns, button 4 lands in row 1, column 1.
  for (int i = 0; i < buttons_.size(); ++i) grid_->addWidget(buttons_[i], i / columns, i % columns);
  for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
}

void TipSelector::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int spacing = grid_ ? grid_->horizontalSpacing() : 8;
  // n buttons have only n - 1 gaps, so one spacing is added to the width first. With a spacing of
  // 8, a width of 400 gives 408 / 92 = 4 buttons.
  placeButtons((event->size().width() + spacing) / (kButtonMinWidth + spacing));
}

QString TipSelector::percentLabel(double p) { return QString::number(p, 'g', 15) + QLatin1Char('%'); }

QString TipSelector::summaryText() const {
  if (!totals_) return QString();
  if (totals_->tip > 0)
    return QStringLiteral("Tip ") + dollars(totals_->tip) + QStringLiteral("  ·  Total ") + dollars(totals_->toPay());
  return QStringLiteral("No tip  ·  Total ") + dollars(totals_->toPay());
}

std::optional<TipSelector::Choice> TipSelector::customChoice(const QString& text, double orderTotal) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  if (value > 0) {
    // Rounded before the check, so the amount tested is the amount handed on.
    const double tip = toPrecision(value, 2);
    if (!TipConfig::acceptsTip(tip, orderTotal)) return std::nullopt;
    return Choice{tip, QStringLiteral("custom"), 0.0};
  }
  // Zero or a negative number is read as "No tip", not as an error.
  return Choice{0.0, QStringLiteral("none"), 0.0};
}

QPushButton* TipSelector::tipButton(const QString& name, const QString& label, const QString& subLabel, bool selected) {
  auto* b = new QPushButton(subLabel.isEmpty() ? label : label + QLatin1Char('\n') + subLabel, this);
  b->setObjectName(name);
  b->setCheckable(true);
  // A click toggles the checked state by itself, but the colours below follow `selected` and stay
  // as built.
  b->setChecked(selected);
  b->setMinimumHeight(52);
  b->setFocusPolicy(Qt::NoFocus);
  // One hundredth of the font width, but at least 11: 1280 gives 12, 1000 gives 11.
  const int font = std::max(11, int(Responsive::fontWidth(this) * 0.010));
  b->setStyleSheet(selected ? QStringLiteral("QPushButton{background:#1B5E20;color:white;border:2px solid #1B5E20;border-radius:8px;font-weight:bold;font-size:%1px;}").arg(font)
                            : QStringLiteral("QPushButton{background:white;color:#212121;border:1px solid #BDBDBD;border-radius:8px;font-weight:bold;font-size:%1px;}").arg(font));
  return b;
}

void TipSelector::openCustomDialog() {
  // the window's child: the strip is built again whenever the totals change
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("customTipDialog"));
  dialog->setWindowTitle(QStringLiteral("Custom tip"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setMinimumWidth(360);
  auto* v = new QVBoxLayout(dialog);
  v->setContentsMargins(20, 20, 20, 16);
  v->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("Custom tip"), dialog);
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
  v->addWidget(title);
  auto* row = new QHBoxLayout();
  auto* prefix = new QLabel(QStringLiteral("$ "), dialog);
  prefix->setStyleSheet(QStringLiteral("font-size:18px;"));
  row->addWidget(prefix);
  auto* field = new QLineEdit(dialog);
  field->setObjectName(QStringLiteral("customTip"));
  field->setPlaceholderText(QStringLiteral("0.00"));
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  field->setMinimumHeight(44);
  field->setStyleSheet(QStringLiteral("font-size:18px;"));
  if (totals_ && totals_->tip > 0) field->setText(toFixed(totals_->tip, 2));
  row->addWidget(field, 1);
  v->addLayout(row);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("customTipCancel"));
  auto* add = new QPushButton(QStringLiteral("Add tip"), dialog);
  add->setObjectName(QStringLiteral("customTipAdd"));
  add->setDefault(true);
  cancel->setMinimumSize(110, 44);
  add->setMinimumSize(110, 44);
  cancel->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#212121;border:1px solid #BDBDBD;border-radius:6px;}"));
  buttons->addWidget(cancel);
  buttons->addWidget(add);
  v->addLayout(buttons);
  // Copies for the lambda, which must not capture `this`: the strip can be gone while the dialog
  // is still open.
  const OnChanged onChanged = onChanged_;
  const double orderTotal = totals_ ? totals_->tipBase() : 0.0;
  auto submit = [dialog, field, onChanged, orderTotal] {
    const std::optional<Choice> choice = customChoice(field->text(), orderTotal);
    if (!choice) {
      // no amount, or none the till takes: stays open to be corrected
      field->setStyleSheet(QStringLiteral("font-size:18px;border:2px solid #D32F2F;"));
      field->setPlaceholderText(QStringLiteral("Up to ") + dollars(10 * std::max(0.0, orderTotal)));
      // An empty field lets the placeholder show: for an order total of 20 it reads "Up to
      // $200.00".
      field->clear();
      return;
    }
    dialog->accept();
    if (onChanged) onChanged(choice->tip, choice->method, choice->percent);
  };
  connect(add, &QPushButton::clicked, dialog, submit);
  connect(field, &QLineEdit::returnPressed, dialog, submit);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // open() returns at once; the answer arrives later through `submit`.
  dialog->open();
  field->setFocus();
}
