/*
 * Draws a sale as receipt rows in a scrolling column and keeps the text of each row. The
 * constructor makes the title band and the empty body, then build() fills it once from top to
 * bottom. Each row helper adds to body_ and to lines_ together, so both keep the same order. The
 * store's details come from the stored login, the items from the cart text and the sums from the
 * given totals. An account or cart that does not read is logged and the rest is still drawn.
 */
#include "features/find_printer/screen/receipt_preview_dialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/clock.h"
#include "features/find_printer/models/ticket_line.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/home/screen/register_icons.h"
#include "services/app_log.h"
#include "services/money.h"
#include "services/storage.h"

namespace {
using json = nlohmann::ordered_json;
constexpr double kBodyPoints = 12.5;
constexpr int kDashes = 32;

// The style hint asks for another monospaced font where the system's fixed one cannot be matched,
// as the receipt look depends on it.
QFont monospace(double points, bool bold = false) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setStyleHint(QFont::Monospace);
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// A cart that does not read gives no item rows, so the heading and totals still show.
std::vector<TicketLine> previewItems(const QString& cart) {
  try {
    return TicketLine::fromCartText(cart);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Receipt preview: the cart does not read: ") + QString::fromUtf8(e.what()));
    return {};
  }
}

// Case kept, unlike the printed receipt.
QString _itemName(const TicketLine& line) {
  // Code "12", name "Latte" and size "Large" give "(12) Latte (Large)". A missing or blank code or
  // size leaves its part out, brackets included.
  QString name;
  if (line.menuCode && !line.menuCode->trimmed().isEmpty()) name += QLatin1Char('(') + line.menuCode->trimmed() + QStringLiteral(") ");
  name += line.name;
  if (!line.sizeName.trimmed().isEmpty()) name += QStringLiteral(" (") + line.sizeName + QLatin1Char(')');
  return name;
}

// Add-ons whose sum throws count as 0: the row then shows the base price alone, and the other rows
// are not lost.
double addonsOf(const TicketLine& line) {
  try {
    return line.addonsUnitTotal();
  } catch (const std::exception&) {
    return 0;
  }
}
}  // namespace

ReceiptPreviewDialog::ReceiptPreviewDialog(Sale sale, QWidget* parent) : QDialog(parent), sale_(std::move(sale)) {
  setObjectName(QStringLiteral("receiptPreview"));
  setWindowTitle(QStringLiteral("Receipt Preview"));
  setMaximumSize(360, 660);
  resize(360, 660);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#receiptPreview{background:white;border-radius:14px;}"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* band = new QWidget(this);
  band->setObjectName(QStringLiteral("previewTitleBand"));
  band->setAttribute(Qt::WA_StyledBackground);
  band->setStyleSheet(QStringLiteral("#previewTitleBand{background:#0D2B4E;border-top-left-radius:14px;border-top-right-radius:14px;}"));
  auto* bh = new QHBoxLayout(band);
  bh->setContentsMargins(16, 10, 8, 10);
  auto* title = new QLabel(QStringLiteral("Receipt Preview"), band);
  title->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:17px;"));
  auto* close = new QPushButton(band);
  close->setObjectName(QStringLiteral("closePreview"));
  close->setToolTip(QStringLiteral("Close"));
  close->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::close, Qt::white, 20));
  close->setIconSize(QSize(20, 20));
  close->setFixedSize(36, 36);
  close->setFlat(true);
  close->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  bh->addWidget(title, 1);
  bh->addWidget(close);
  outer->addWidget(band);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("previewBody"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // There is no sideways scrolling, so long names must wrap to stay readable.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:white;}"));
  auto* inner = new QWidget(scroll);
  inner->setStyleSheet(QStringLiteral("background:white;color:black;"));
  body_ = new QVBoxLayout(inner);
  body_->setContentsMargins(16, 12, 16, 16);
  // 12.5 * 0.35 is 4.375, cut to 4 pixels between rows.
  body_->setSpacing(int(kBodyPoints * 0.35));
  scroll->setWidget(inner);
  outer->addWidget(scroll, 1);
  // body_ must exist by now, since the row helpers add to it. The stretch comes after the rows so
  // that a short receipt stays at the top.
  build();
  body_->addStretch(1);
}

QStringList ReceiptPreviewDialog::lines() const { return lines_; }

// A size of 0, the default, means the body size. The label gets its parent when body_ takes it in.
QLabel* ReceiptPreviewDialog::_centerLine(const QString& text, bool bold, double points) {
  auto* label = new QLabel(text);
  label->setFont(monospace(points > 0 ? points : kBodyPoints, bold));
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  body_->addWidget(label);
  lines_ << text;
  return label;
}

void ReceiptPreviewDialog::_dashes() {
  // lines_ gets all 32 dashes even where the screen shows fewer.
  auto* label = new QLabel(QString(kDashes, QLatin1Char('-')));
  label->setFont(monospace(kBodyPoints));
  label->setMinimumWidth(1);  // cut at the dialog's edge
  body_->addWidget(label);
  lines_ << label->text();
}

// Each row is a layout of its own, so the columns line up only because quantity and total have
// fixed widths, 34 and 64 pixels. The name takes the rest and wraps, while the figures are aligned
// to the top, level with its first line.
void ReceiptPreviewDialog::_itemRow(const QString& name, const QString& quantity, const QString& total, bool bold) {
  auto* row = new QHBoxLayout();
  row->setSpacing(4);
  auto* n = new QLabel(name);
  n->setWordWrap(true);
  auto* q = new QLabel(quantity);
  q->setFixedWidth(34);
  q->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* t = new QLabel(total);
  t->setFixedWidth(64);
  t->setAlignment(Qt::AlignRight | Qt::AlignTop);
  for (QLabel* l : {n, q, t}) l->setFont(monospace(kBodyPoints, bold));
  row->addWidget(n, 1);
  row->addWidget(q);
  row->addWidget(t);
  body_->addLayout(row);
  lines_ << QStringList{name, quantity, total}.join(QStringLiteral(" | "));
}

// The label brings its own ": ", unlike in _totalRow, which adds one.
void ReceiptPreviewDialog::_kvRow(const QString& label, const QString& value) {
  auto* l = new QLabel(label + value);
  l->setFont(monospace(kBodyPoints));
  l->setAlignment(Qt::AlignRight);
  body_->addWidget(l);
  lines_ << l->text();
}

// The amount is written with the sign it comes with, so a deduction must be passed as negative. A
// bold row is also larger: 12.5 + 1.5 = 14 points.
void ReceiptPreviewDialog::_totalRow(const QString& label, double amount, bool bold) {
  auto* l = new QLabel(label + QStringLiteral(": ") + PrintOrderRepository::money(amount));
  l->setFont(monospace(bold ? kBodyPoints + 1.5 : kBodyPoints, bold));
  l->setAlignment(Qt::AlignRight);
  body_->addWidget(l);
  lines_ << l->text();
}

void ReceiptPreviewDialog::build() {
  std::optional<json> account;
  // A failed read leaves `account` empty, and the helpers below are then called with no account.
  try {
    account = Storage().getLoginUserJsonSync();
  } catch (const std::exception& e) {
    dd(QStringLiteral("Receipt preview: the account does not read: ") + QString::fromUtf8(e.what()));
  }
  // This row is added whatever its text; address and phone get a row only when they are not empty.
  _centerLine(PrintOrderRepository::accountText(account, "username").toUpper(), true, 16);
  const QString address = PrintOrderRepository::_storeAddress(account);
  if (!address.isEmpty()) _centerLine(address);
  const QString phone = PrintOrderRepository::accountText(account, "userphone").trimmed();
  if (!phone.isEmpty()) _centerLine(phone);
  _dashes();
  // A plain row at the left edge, added to body_ and lines_ together like the other helpers' rows.
  auto left = [this](const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(monospace(kBodyPoints));
    body_->addWidget(l);
    lines_ << text;
  };
  if (sale_.orderId && !sale_.orderId->isEmpty()) left(QStringLiteral("Order #: ") + orderShortCode(sale_.orderId));
  // The time at which the preview is built; a Sale carries no time of its own.
  left(QStringLiteral("Date: ") + Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  _dashes();
  _itemRow(QStringLiteral("ITEM"), QStringLiteral("QTY"), QStringLiteral("TOTAL"), true);
  _dashes();
  for (const TicketLine& line : previewItems(sale_.cart)) {
    // Add-ons are charged per unit, so they are added before multiplying: price 4.00 with 0.50 of
    // add-ons, quantity 2, gives (4.00 + 0.50) * 2 = 9.00.
    _itemRow(_itemName(line), QString::number(line.quantity),
             PrintOrderRepository::money((line.price + addonsOf(line)) * double(line.quantity)));
    // Add-ons are listed by name only, as their cost is already in the item's total above. One
    // without a name still gets its "  + " row.
    for (const TicketAddon& addon : line.addons) left(QStringLiteral("  + ") + addon.name.value_or(QString()));
    if (!line.instruction.trimmed().isEmpty()) left(QStringLiteral("  * ") + line.instruction.trimmed());
  }
  _dashes();
  std::optional<TotalCartModel> totals = sale_.totals;
  // Replaced before the first sum is drawn, so subtotal, tax, discount and total all come from the
  // same figures.
  if (totals && sale_.ebt) totals = totals->withoutTax();
  // Without totals, SUBTOTAL and TOTAL show zero and the tax and discount rows are left out.
  const double subtotal = totals ? totals->subTotal : 0.0;
  _totalRow(QStringLiteral("SUBTOTAL"), subtotal);
  if (totals && totals->tax > 0) _totalRow(TaxLabel::current().toUpper(), totals->tax);
  // the discount the total is taken with (a split check's part: its share of the check's)
  const double discount = totals ? totals->discountAmount() : 0.0;
  // discountAmount() is positive when there is a discount, so it is negated for the row: 3.00 goes
  // in as -3.00.
  if (discount > 0) _totalRow(QStringLiteral("DISCOUNT"), -discount);
  if (sale_.tip > 0) _totalRow(QStringLiteral("TIP"), sale_.tip);
  // TOTAL is toPay() as it comes; the tip row above adds nothing to it here.
  _totalRow(QStringLiteral("TOTAL"), totals ? totals->toPay() : 0.0, true);
  _kvRow(QStringLiteral("TENDER: "), sale_.paymentMethod);
  // RECEIVED needs the exact method "CASH" and a text that is not empty. CHANGE depends only on
  // its own text, whatever the method.
  if (sale_.paymentMethod == QLatin1String("CASH") && sale_.received && !sale_.received->isEmpty())
    _kvRow(QStringLiteral("RECEIVED: "), *sale_.received);
  if (sale_.change && !sale_.change->isEmpty()) _kvRow(QStringLiteral("CHANGE: "), *sale_.change);
  _dashes();
  _centerLine(QStringLiteral("Thank you for your order!"));
}
