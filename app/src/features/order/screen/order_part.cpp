/*
 * Paints the order column of the register: a profile band with a corner ribbon, the scrolling cart
 * lines, the totals and the checkout area, stacked by OrderPart. The profile, cart and totals
 * widgets each read a bloc found through AppScope and refresh on its stateChanged signal. The cart
 * and the totals can instead be given fixed data, which cuts them off from their bloc. Cart row
 * heights are measured before painting, so measuring and painting have to use the same fonts,
 * widths and line limits. Sizes are fractions of the screen size or font width reported by
 * Responsive, with lower limits for small screens.
 */
#include "features/order/screen/order_part.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/outside_number.h"
#include "enviroment/enviroment.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/home/screen/register_dialogs.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/screen/check_out_part.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/sale_type/screen/order_type_bar.h"
#include "services/money.h"
#include "services/storage.h"
#include "utils/local_photo_path.h"
#include "utils/responsive.h"

namespace {
// Cart amounts pass through the current cash-discount configuration before display. Tips are left
// out of this conversion, which is why the TOTAL row treats them apart.
double shown(double amount) { return CashDiscountConfigRepository::current.displayPrice(amount); }

// Rounds to a whole pixel size and never goes below 8, so tiny screens still get a readable font
// and setPixelSize never receives zero or less.
QFont sized(const QFont& base, double px, bool bold = false, bool italic = false) {
  QFont f = base;
  f.setPixelSize(std::max(8, int(std::lround(px))));
  f.setBold(bold);
  f.setItalic(italic);
  return f;
}

// The text broken into at most `maxLines` lines of `width`; the last one ends in an ellipsis when
// text is left over.
QStringList wrapped(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList out;
  if (text.isEmpty() || width <= 0) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaks at word ends where possible and inside a word otherwise, so one long unbroken word
  // cannot run past the width.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetricsF fm(font);
  while (out.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const int end = line.textStart() + line.textLength();
    // On the last permitted line, everything from that line's start onward goes to elidedText, not
    // just the part that fits; that is what makes the ellipsis appear. A text that ends exactly
    // here takes the normal path below.
    if (out.size() == maxLines - 1 && end < text.size()) {
      out << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

// The fonts of one cart line. measure() and GetCart::paintEvent() both build this set with the
// same scale, so a measured height matches what is drawn.
struct LineFonts {
  QFont title, addon, instruction, qty;
  explicit LineFonts(const QFont& base, double F)
      : title(sized(base, 0.02 * F)), addon(sized(base, 0.015 * F)), instruction(sized(base, 0.013 * F, false, true)),
        qty(sized(base, 0.015 * F)) {}
};
// Space above and below the text of a row: measure() adds it twice, paintEvent() starts drawing
// one pad below the row's top.
constexpr int kRowPad = 6;
}  // namespace

// ---------------------------------------------------------------------------------------------
// QmTopPrifilePart

QmTopPrifilePart::QmTopPrifilePart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("QmTopPrifilePart"));
  if (AppScope* scope = AppScope::instance()) user_ = scope->read<UserBloc>();
  if (user_) {
    user_->add(RetrieveLoginUserEvent{Clock::instance().now()});
    // A state change only asks for a repaint, as shownLines() reads the user state afresh each
    // time. qOverload picks the update() without arguments.
    connect(user_, &StateHolder::stateChanged, this, qOverload<>(&QWidget::update));
  }
}

// Compares hosts only, without scheme and path. The prefix test lets a port through: if the
// production host is "till", then "till:8443" still counts as production and gets no ribbon.
bool QmTopPrifilePart::isDemoServer(const QString& baseUrl) {
  const auto hostOf = [](QString url) {
    const int scheme = url.indexOf(QStringLiteral("://"));
    if (scheme >= 0) url = url.mid(scheme + 3);
    return url.section(QLatin1Char('/'), 0, 0);
  };
  return !hostOf(baseUrl).startsWith(hostOf(Enviroment::productionBaseUrl()));
}

bool QmTopPrifilePart::showsRibbon() const { return isDemoServer(Enviroment::baseUrl()); }

// Gives the single line "wait" until the user is loaded and four lines after that. paintEvent()
// tells the two cases apart by this count, so the loaded result must never shrink to one line.
QStringList QmTopPrifilePart::shownLines() const {
  const auto* loaded = user_ ? std::get_if<UserLoaded>(&user_->state()) : nullptr;
  if (!loaded) return {QStringLiteral("wait")};
  const UserModel& u = loaded->user;
  return {u.username, u.useraddress,
          u.usercity + QStringLiteral(", ") + u.userstate + QLatin1Char(' ') + u.userzip,
          QStringLiteral("Tel: ") + u.userphone};
}

void QmTopPrifilePart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QSize screen = Responsive::screenSize(this);
  const double W = screen.width(), F = Responsive::fontWidth(screen);
  const double M = height();
  const QStringList lines = shownLines();
  if (lines.size() == 1) {
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, lines.first());
  } else {
    // More than one line means shownLines() found a loaded user, so neither user_ nor the state
    // needs another null check here.
    const auto* loaded = std::get_if<UserLoaded>(&user_->state());
    const double top = 0.01 * W;
    // The logo's diameter is 8% of the screen width, but no more than the height left under the
    // top margin, and zero when nothing is left.
    double d = std::clamp(0.08 * W, 0.0, std::max(0.0, M - 0.01 * W));
    // Logo: a filled circle cropped to cover.
    const QString path = LocalPhotoPath::resolve(loaded->user.logo);
    // The picture is read from disk only when the resolved path changes, not at each repaint.
    if (path != logoPath_) {
      logoPath_ = path;
      logo_ = QPixmap(path);
    }
    const QRectF circle(10, top, d, d);
    QPainterPath clip;
    clip.addEllipse(circle);
    p.save();
    p.setClipPath(clip);
    p.fillRect(circle, QColor(0x45, 0x4A, 0x52));
    if (!logo_.isNull()) {
      // Scales until the shorter side fills the circle, then centres the picture so that the clip
      // trims the excess evenly. A 200x100 logo in an 80 pixel circle becomes 160x80 and loses 40
      // pixels left and right.
      const QPixmap scaled = logo_.scaled(circle.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      p.drawPixmap(QPointF(circle.center().x() - scaled.width() / 2.0, circle.center().y() - scaled.height() / 2.0), scaled);
    }
    p.restore();
    const double L = 0.015 * W * 1.45;
    // Name lines that fit the height, from 1 to 3, so the name shows even in a very low band. With
    // a screen width of 1000 and a height of 60, (60 - 10 - 16) / 21.75 is 1.56, giving one line.
    const int n = std::clamp(int(std::floor((M - 0.01 * W - 16) / L)), 1, 3);
    // Detail lines fit into what remains after one name line. In the same example (34 - 21.75) /
    // 14.5 is 0.84, so none is drawn; a compact header never has them.
    const int details = compact_ ? 0 : std::clamp(int(std::floor((M - 0.01 * W - 16 - L) / (1.45 * 0.01 * W))), 0, 3);
    const double x = circle.right() + 12, w = width() - x - 8;
    double y = top;
    const QFont nameFont = sized(font(), 0.018 * F, true);
    p.setFont(nameFont);
    p.setPen(Qt::white);
    const QFontMetricsF nfm(nameFont);
    const QStringList nameLines = wrapped(lines[0], nameFont, w, n);
    for (const QString& l : nameLines) {
      p.drawText(QPointF(x, y + nfm.ascent()), l);
      y += nfm.lineSpacing();
    }
    const QFont detailFont = sized(font(), 0.015 * F);
    p.setFont(detailFont);
    p.setPen(QColor(255, 255, 255, 190));
    const QFontMetricsF dfm(detailFont);
    for (int i = 1; i <= details && i < lines.size(); ++i) {
      p.drawText(QPointF(x, y + dfm.ascent()), dfm.elidedText(lines[i], Qt::ElideRight, w));
      y += dfm.lineSpacing();
    }
  }
  if (showsRibbon()) {
    const Ribbon r = ribbon();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD3, 0x2F, 0x2F));
    p.drawPolygon(r.band);
    // The word sits on the band's middle line, turned 45 degrees anticlockwise with it.
    const QPointF centre = (r.word[0] + r.word[2]) / 2;
    const double wordW = QLineF(r.word[0], r.word[1]).length(), wordH = QLineF(r.word[1], r.word[2]).length();
    p.save();
    p.translate(centre);
    p.rotate(-45);
    p.setFont(ribbonFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(-wordW / 2, -wordH / 2, wordW, wordH), Qt::AlignCenter, QStringLiteral("DEMO"));
    p.restore();
  }
}

// Used both to measure the word in ribbon() and to draw it, so the band always fits the text.
QFont QmTopPrifilePart::ribbonFont() const { return sized(font(), 0.01 * Responsive::fontWidth(Responsive::screenSize(this)), true); }

QmTopPrifilePart::Ribbon QmTopPrifilePart::ribbon() const {
  // A band between two lines across the corner, wide enough for the word and long enough at its
  // middle line for the word and a margin at each end.
  const QFontMetricsF fm(ribbonFont());
  const double wordW = fm.horizontalAdvance(QStringLiteral("DEMO")), wordH = fm.height() + 2, bandH = wordH + 4;
  const double r2 = std::sqrt(2.0);
  // A 45 degree line that meets both edges at distance d is d * sqrt(2) long, so dividing by
  // sqrt(2) gives it the word's width plus one band height at each end. With a word of 40 and a
  // band of 20, the length is 80 and d is about 56.6.
  const double middle = (wordW + 2 * bandH) / r2;  // where the middle line meets each edge
  // Moving a 45 degree line by half the band height means moving its edge points by bandH /
  // sqrt(2). Continuing the example, inner is about 42.4 and outer about 70.7, which leaves a band
  // 20 thick.
  const double inner = middle - bandH / r2, outer = middle + bandH / r2;
  Ribbon r;
  r.band = QPolygonF({QPointF(0, inner), QPointF(inner, 0), QPointF(outer, 0), QPointF(0, outer)});
  const QPointF centre(middle / 2, middle / 2);
  const QPointF along(1 / r2, -1 / r2), across(1 / r2, 1 / r2);  // the band's direction, and across it
  const QPointF halfW = along * (wordW / 2), halfH = across * (wordH / 2);
  // Corner order matters: paintEvent() takes the word's width from corners 0 and 1, its height
  // from 1 and 2, and its centre from the diagonal 0 to 2.
  r.word = QPolygonF({centre - halfW - halfH, centre + halfW - halfH, centre + halfW + halfH, centre - halfW + halfH});
  return r;
}

// ---------------------------------------------------------------------------------------------
// GetCart

GetCart::GetCart(QWidget* parent, GetCartBloc* bloc) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("GetCart"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(true);
  viewport()->setBackgroundRole(QPalette::Base);
  if (!bloc && AppScope::instance()) bloc = AppScope::instance()->read<GetCartBloc>();
  bloc_ = bloc;
  if (bloc_) connect(bloc_, &StateHolder::stateChanged, this, &GetCart::reload);
  reload();
}

int GetCart::lineCount() const { return int(lines().size()); }

// Fixed lines win over the bloc's cart, and with neither the list is empty. The result is a
// reference into the owner's list, so copy an item before doing anything that may change the cart.
const QList<CartItem>& GetCart::lines() const {
  static const QList<CartItem> none;
  if (fixed_) return *fixed_;
  return bloc_ ? bloc_->cart() : none;
}

void GetCart::showLines(QList<CartItem> lines) {
  // Equal lines return early, which spares a new layout when the same cart is handed in again.
  if (fixed_ && *fixed_ == lines) return;
  fixed_ = std::move(lines);
  // From here on the bloc no longer triggers reload(), and mouseReleaseEvent() ignores taps
  // because fixed_ is set.
  if (bloc_) disconnect(bloc_, nullptr, this, nullptr);
  reload();
}

// Code "12", name "Pho" and size "Large" give "(12) Pho (Large)". A blank code is left out, and so
// is the size when sizeId is 0. The result is also part of the height key in reload().
QString GetCart::titleOf(const CartItem& line) {
  QString title;
  const QString code = line.menuCode.value_or(QString()).trimmed();
  if (!code.isEmpty()) title += QLatin1Char('(') + code + QStringLiteral(") ");
  title += line.name;
  if (line.sizeId != 0) title += QStringLiteral(" (") + line.sizeName + QLatin1Char(')');
  return title;
}

void GetCart::setTextScale(double scale) {
  if (scale == textScale_) return;
  textScale_ = scale;
  // The height key does not contain the text scale, so the heights kept for the old scale must go
  // before reload() looks them up.
  heights_.clear();
  reload();
}

int GetCart::headerHeight() const { return std::max(18, int(0.03 * Responsive::screenSize(this).height())); }

// Adds up the wrapped title, add-ons and note, and must follow paintEvent() in fonts, the "* "
// prefix and the limits of 2, 2 and 3 lines; otherwise text spills into the next row or leaves
// gaps. A row is at least 5% of the screen height: at 800, a text of 20 plus padding of 12 still
// gives 40.
int GetCart::measure(const CartItem& line, int itemWidth) const {
  const QSize screen = Responsive::screenSize(this);
  const LineFonts fonts(font(), Responsive::fontWidth(screen) * textScale_);
  int h = 0;
  h += int(wrapped(titleOf(line), fonts.title, itemWidth, 2).size() * QFontMetricsF(fonts.title).lineSpacing());
  for (const QString& a : line.cartAddons)
    h += int(wrapped(a, fonts.addon, itemWidth, 2).size() * QFontMetricsF(fonts.addon).lineSpacing());
  const QString note = line.instruction.trimmed();
  if (!note.isEmpty())
    h += int(wrapped(QStringLiteral("* ") + note, fonts.instruction, itemWidth, 3).size() *
             QFontMetricsF(fonts.instruction).lineSpacing());
  return std::max(int(0.05 * screen.height()), h + 2 * kRowPad);
}

// Rebuilds the row positions and the scroll range. It has to run after any change of lines, width
// or scale, since painting and hit testing rely on tops_ matching lines().
void GetCart::reload() {
  const int w = viewport()->width() - 10;
  // The same column split as in paintEvent(): 11% for the quantity, 19% for the price and 8 pixels
  // of gaps. A viewport of 410 leaves about 272 for the item text. The lower limit of 10 covers a
  // widget that has no real width yet.
  const int itemWidth = std::max(10, int(w - 0.11 * w - 0.19 * w) - 8);
  if (itemWidth != measuredWidth_) {
    heights_.clear();
    measuredWidth_ = itemWidth;
  }
  tops_.clear();
  int y = headerHeight();
  {
    tops_.reserve(lines().size() + 1);
    for (const CartItem& line : lines()) {
      tops_.push_back(y);
      // Rows keep their measured height until their text or the width changes.
      const QString key = titleOf(line) + QChar(0x1F) + line.cartAddons.join(QChar(0x1E)) + QChar(0x1F) + line.instruction;
      auto it = heights_.constFind(key);
      const int h = it != heights_.constEnd() ? *it : *heights_.insert(key, measure(line, itemWidth));
      y += h;
    }
  }
  // One extra entry marks the end of the last row, so rowRect() can subtract neighbours. A header
  // of 24 and rows of 40 and 55 give 24, 64, 119.
  tops_.push_back(y);
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(30);
  // The range is zero when everything fits. When the cart shrinks, the scroll bar pulls its value
  // back into the new range by itself.
  verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
  viewport()->update();
}

// In content coordinates, before scrolling; paintEvent() shifts the painter to match. A row
// without a following entry in tops_ gives an empty rectangle.
QRect GetCart::rowRect(int row) const {
  if (row < 0 || row + 1 >= int(tops_.size())) return {};
  return QRect(0, tops_[row], viewport()->width(), tops_[row + 1] - tops_[row]);
}

int GetCart::rowAt(const QPoint& pos) const {
  const int y = pos.y() + verticalScrollBar()->value();
  if (y < headerHeight() || tops_.size() < 2) return -1;
  // Finds the first top beyond y and steps back one. With tops 24, 64, 119, a y of 64 gives row 1,
  // while 130 gives row 2, which is past the two lines and becomes -1.
  auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  const int row = int(it - tops_.begin()) - 1;
  return row >= 0 && row < lineCount() ? row : -1;
}

void GetCart::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  reload();
}

void GetCart::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QSize screen = Responsive::screenSize(this);
  const LineFonts fonts(font(), Responsive::fontWidth(screen) * textScale_);
  const int width = viewport()->width();
  const double w = width - 10;
  const double qtyW = 0.11 * w, priceW = 0.19 * w;
  const double itemX = qtyW + 4, itemW = w - qtyW - priceW - 8;
  const int top = verticalScrollBar()->value();
  const int vh = viewport()->height();
  p.translate(0, -top);
  const QList<CartItem>& lines = this->lines();
  const QColor dark(0x21, 0x21, 0x21);
  // Starts at the row under the upper edge and stops at the first one below the viewport, so a
  // long cart costs only its visible rows. At the very top the search gives -1, which is raised to
  // 0.
  auto it = std::upper_bound(tops_.begin(), tops_.end(), top);
  for (int row = std::max(0, int(it - tops_.begin()) - 1); row < lines.size(); ++row) {
    const QRect r = rowRect(row);
    if (r.top() > top + vh) break;
    p.fillRect(r, row % 2 == 0 ? QColor(0xEE, 0xEE, 0xEE) : QColor(Qt::white));
    const CartItem& line = lines[row];
    p.setPen(dark);
    p.setFont(fonts.qty);
    p.drawText(QRectF(0, r.top() + kRowPad, qtyW, QFontMetricsF(fonts.title).lineSpacing()), Qt::AlignCenter,
               QString::number(line.quantity));
    double y = r.top() + kRowPad;
    // Draws one wrapped text and moves y down, so the order of the calls below is the order of the
    // blocks in the row.
    const auto drawBlock = [&](const QFont& f, const QString& text, int maxLines, const QColor& color) {
      p.setFont(f);
      p.setPen(color);
      const QFontMetricsF fm(f);
      for (const QString& l : wrapped(text, f, itemW, maxLines)) {
        p.drawText(QPointF(itemX, y + fm.ascent()), l);
        y += fm.lineSpacing();
      }
    };
    drawBlock(fonts.title, titleOf(line), 2, dark);
    for (const QString& a : line.cartAddons) drawBlock(fonts.addon, a, 2, QColor(0x61, 0x61, 0x61));
    const QString note = line.instruction.trimmed();
    if (!note.isEmpty()) drawBlock(fonts.instruction, QStringLiteral("* ") + note, 3, QColor(0x61, 0x61, 0x61));
    p.setFont(fonts.title);
    p.setPen(dark);
    p.drawText(QRectF(w - priceW, r.top() + kRowPad, priceW, QFontMetricsF(fonts.title).lineSpacing()),
               Qt::AlignRight | Qt::AlignVCenter, toFixed(shown(line.lineTotal()), 2));
  }
  // The header row stays on top.
  p.translate(0, top);
  // Drawn after the rows and with the scroll shift undone, so it covers whatever has scrolled
  // beneath it.
  const int hh = headerHeight();
  p.fillRect(QRect(0, 0, width, hh), Qt::white);
  p.setFont(sized(fonts.qty, fonts.qty.pixelSize(), true));
  p.setPen(QColor(0x42, 0x42, 0x42));
  p.drawText(QRectF(0, 0, qtyW, hh), Qt::AlignCenter, QStringLiteral("QTY"));
  p.drawText(QRectF(itemX, 0, itemW, hh), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ITEMS"));
  p.drawText(QRectF(w - priceW, 0, priceW, hh), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("PRICE"));
}

void GetCart::mousePressEvent(QMouseEvent* event) {
  pressRow_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
}

void GetCart::mouseReleaseEvent(QMouseEvent* event) {
  const int row = pressRow_;
  // Cleared before anything else, so a later release cannot reuse this press.
  pressRow_ = -1;
  // A tap counts only when press and release hit the same row, so sliding off a line cancels it.
  if (row < 0 || row != rowAt(event->position().toPoint()) || !bloc_ || fixed_) return;
  // A copy, so the line stays valid for the editor even if the cart changes meanwhile.
  const CartItem line = bloc_->cart()[row];
  RegisterDialogs::editLine()(this, line);
}

// ---------------------------------------------------------------------------------------------
// SubTotalPart

SubTotalPart::SubTotalPart(QWidget* parent, TotalCartBloc* bloc) : QWidget(parent) {
  setObjectName(QStringLiteral("SubTotalPart"));
  if (!bloc && AppScope::instance()) bloc = AppScope::instance()->read<TotalCartBloc>();
  bloc_ = bloc;
  if (bloc_) connect(bloc_, &StateHolder::stateChanged, this, [this] {
      // The number of rows varies with tip, tax and discount, so the layout must ask for
      // sizeHint() again before the repaint; the fixed vertical policy makes that hint the actual
      // height.
      updateGeometry();
      update();
    });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SubTotalPart::showTotals(std::optional<TotalCartModel> totals) {
  if (fixed_ && *fixed_ == totals) return;
  fixed_ = std::move(totals);
  if (bloc_) disconnect(bloc_, nullptr, this, nullptr);
  updateGeometry();
  update();
}

// Builds the rows for both sizeHint() and paintEvent(), so height and content follow the same
// rules. Without a model every amount is 0, and Subtotal and TOTAL still appear.
std::vector<SubTotalPart::Row> SubTotalPart::rows() const {
  std::optional<TotalCartModel> model;
  if (fixed_) {
    model = *fixed_;
  } else if (bloc_) {
    if (const auto* s = std::get_if<FetchedTotalCart>(&bloc_->state())) model = s->model;
    // Any state other than a fetched total falls back to the model the bloc holds.
    if (!model) model = bloc_->model();
  }
  const double subtotal = model ? model->totalAmount : 0;
  const double tax = model ? model->tax : 0;
  const double tip = model ? model->tip : 0;
  const double toPay = model ? model->toPay() : 0;
  const QColor dark(0x21, 0x21, 0x21), orange(0xE6, 0x51, 0x00), red(0xD3, 0x2F, 0x2F);
  std::vector<Row> out;
  out.push_back({QStringLiteral("Subtotal"), QStringLiteral("$") + toFixed(shown(subtotal), 2), dark});
  // The account's rate decides whether a tax row shows, read at each build.
  double rate = 0;
  // A missing, unreadable or zero rate hides the tax row, and so does a failed read. Catching here
  // keeps the exception out of the layout and paint calls that use rows().
  try {
    if (const auto account = Storage().loginUserRecord()) {
      if (auto it = account->find("tax"); it != account->end()) {
        rate = outside_number::decimal(*it).value_or(0);
      }
    }
  } catch (const std::exception&) {
    rate = 0;
  }
  if (rate != 0) out.push_back({TaxLabel::current(), QStringLiteral("$") + toFixed(shown(tax), 2), dark});
  if (tip > 0) {
    // model can be used without a check here, because a tip above 0 can only have come from it.
    const QString label = model->tipMethod == QLatin1String("percent")
                              ? QStringLiteral("Tip (") + QString::number(model->tipPercent, 'f', 0) + QStringLiteral("%)")
                              : QStringLiteral("Tip");
    out.push_back({label, QStringLiteral("$") + toFixed(tip, 2), dark});
  }
  if (model && model->discountPercent > 0) {
    out.push_back({QStringLiteral("Discount (") + QString::number(qint64(model->discountPercent)) + QStringLiteral("%)"),
                   QStringLiteral("-$") + toFixed(model->discountAmount(), 2), orange});
  }
  // The tip is taken out before the price conversion and added back unchanged. If displayPrice
  // added 4%, 23 to pay including a tip of 3 would show 20.80 + 3 = 23.80, not 23.92.
  out.push_back({QStringLiteral("TOTAL"), QStringLiteral("$") + toFixed(shown(toPay - tip) + tip, 2), red});
  return out;
}

QSize SubTotalPart::sizeHint() const {
  const QFont f = sized(font(), 0.018 * Responsive::fontWidth(this), true);
  // Must agree with paintEvent(), which starts at 3 and advances by the font height plus 4. Three
  // rows with a font height of 20 need 3 * 24 + 6 = 78.
  return QSize(200, int(rows().size() * (QFontMetricsF(f).height() + 4)) + 6);
}

void SubTotalPart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QFont f = sized(font(), 0.018 * Responsive::fontWidth(this), true);
  const QFontMetricsF fm(f);
  const QFont dots = sized(font(), 14);
  const QFontMetricsF dfm(dots);
  double y = 3;
  const double lineH = fm.height() + 4;
  for (const Row& row : rows()) {
    p.setFont(f);
    p.setPen(row.color);
    const double labelW = fm.horizontalAdvance(row.label), amountW = fm.horizontalAdvance(row.amount);
    p.drawText(QRectF(0, y, labelW + 1, lineH), Qt::AlignVCenter | Qt::AlignLeft, row.label);
    p.drawText(QRectF(width() - amountW - 8, y, amountW + 1, lineH), Qt::AlignVCenter | Qt::AlignRight, row.amount);
    // Room for the dots between label and amount, with a gap of 6 on each side. Width 300, label
    // 80 and amount 60 leave 140; with no room left the dots are skipped.
    const double fillerW = width() - 8 - amountW - labelW - 12;
    if (fillerW > 0) {
      p.setFont(dots);
      p.setPen(QColor(0x9E, 0x9E, 0x9E));
      const QString filler = QStringLiteral(". ").repeated(int(fillerW / 8));
      p.drawText(QRectF(labelW + 6, y, fillerW, lineH), Qt::AlignVCenter | Qt::AlignLeft,
                 dfm.elidedText(filler, Qt::ElideNone, fillerW));
    }
    y += lineH;
  }
}

// ---------------------------------------------------------------------------------------------
// OrderPart

OrderPart::OrderPart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OrderPart"));
  // A plain QWidget subclass paints its style sheet background only with this attribute. The
  // selector by object name keeps the white from spreading to the children.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#OrderPart{background:white;}"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  band_ = new QWidget(this);
  band_->setObjectName(QStringLiteral("OrderHeaderBand"));
  band_->setAttribute(Qt::WA_StyledBackground);
  band_->setStyleSheet(QStringLiteral("QWidget#OrderHeaderBand{background:#2F312D;border-bottom:2px solid #D0D0D0;}"));
  auto* bandLayout = new QVBoxLayout(band_);
  // The 2 pixels at the bottom keep the header from covering the band's border.
  bandLayout->setContentsMargins(0, 0, 0, 2);
  header_ = new QmTopPrifilePart(band_);
  bandLayout->addWidget(header_);
  // The band must stay the first item of the column, because size() reaches it through itemAt(0).
  column->addWidget(band_);
  banner_ = new SaleTypeBanner(this);
  column->addWidget(banner_);
  lines_ = new GetCart(this);
  // Only the cart lines stretch, so they take all the height the other parts leave.
  column->addWidget(lines_, 1);
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("BottomNavigationBarr"));
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 4, 0, 0);
  bottomLayout->setSpacing(2);
  totals_ = new SubTotalPart(bottom);
  bottomLayout->addWidget(totals_);
  checkOut_ = new CheckOutPart(bottom);
  bottomLayout->addWidget(checkOut_);
  column->addWidget(bottom);
  // Comes last because it uses the band, the lines, the totals and both layouts.
  size();
}

// Hides QWidget::size(): inside this class the name sets heights and margins and returns nothing.
// It can be repeated at will, since it sets absolute values computed from the screen.
void OrderPart::size() {
  const QSize screen = Responsive::screenSize(this);
  const int W = screen.width(), H = screen.height();
  double bandH = H / 5.5;
  // Narrow upright screens get a band of at most 100: at 400 by 800 the 145 from the line above is
  // cut to 100, leaving more room for the cart.
  if (W < H && W < 600) bandH = std::clamp(bandH, 0.0, 100.0);
  const int m = int(0.005 * W);
  band_->setFixedHeight(int(bandH));
  layout()->setContentsMargins(0, 0, 0, 0);
  static_cast<QVBoxLayout*>(layout())->itemAt(0)->widget()->setContentsMargins(m, m, 0, m);
  lines_->setContentsMargins(m, 0, 0, 0);
  totals_->setContentsMargins(m, 0, 0, 0);
  // Reaches the bottom area through the parent of totals_, so moving totals_ into another
  // container would send these margins there.
  totals_->parentWidget()->layout()->setContentsMargins(m, 4, 0, 0);
}

void OrderPart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  size();
}

void OrderPart::showEvent(QShowEvent* event) {
  // Sizes are set before the base handler runs, so the column is shown with the current screen's
  // measures even if they changed since construction.
  size();
  QWidget::showEvent(event);
}
