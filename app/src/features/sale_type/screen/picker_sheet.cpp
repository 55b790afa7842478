/*
 * Provides the frame that the pickers share: a frameless modal dialog laid along the bottom edge
 * of its parent window, and the tappable cards in it. A subclass fills column_ from top to bottom,
 * calling addHeader(), adding its form and then calling addList(), which must come before grid()
 * or showList() is used. The list starts on its loading page; once the cards are in the grid,
 * showList() switches to them or to the empty text. place() sets the geometry when the sheet is
 * shown and again whenever the parent is resized.
 */
#include "features/sale_type/screen/picker_sheet.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "features/sale_type/screen/sale_type_style.h"

PickerSheet::PickerSheet(QWidget* parent) : QDialog(parent ? parent->window() : nullptr) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowModality(Qt::WindowModal);
  // Lets the style sheet's background and border be painted on this subclass.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("PickerSheet{background:white;border-top-left-radius:16px;border-top-right-radius:16px;"
                               "border:1px solid #D0D4DA;}"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(20, 14, 20, 16);
  column_->setSpacing(10);
  // The sheet does not follow its parent's size by itself; eventFilter() watches for that.
  if (parentWidget()) parentWidget()->installEventFilter(this);
}

void PickerSheet::addHeader(DashboardIcons::Icon icon, const QColor& color, const QString& title) {
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  auto* glyph = new QLabel(this);
  glyph->setPixmap(SaleTypeStyle::glyph(icon, color, 26, this));
  auto* text = new QLabel(title, this);
  text->setObjectName(QStringLiteral("pickerTitle"));
  text->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;color:#1F2937;"));
  row->addWidget(glyph);
  row->addWidget(text, 1);
  column_->addLayout(row);
}

void PickerSheet::addList(const QString& caption, const QString& empty) {
  list_ = new QStackedWidget(this);
  auto* loading = new QProgressBar(list_);
  // A range of 0 to 0 makes the bar a busy indicator without a percentage.
  loading->setRange(0, 0);
  loading->setTextVisible(false);
  loading->setFixedHeight(6);
  auto* loadingPage = new QWidget(list_);
  auto* lv = new QVBoxLayout(loadingPage);
  lv->addWidget(loading);
  lv->addStretch(1);
  empty_ = new QLabel(empty, list_);
  empty_->setObjectName(QStringLiteral("pickerEmpty"));
  empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  empty_->setStyleSheet(QStringLiteral("color:#6B7280;padding:18px;"));
  auto* page = new QWidget(list_);
  auto* pv = new QVBoxLayout(page);
  pv->setContentsMargins(0, 0, 0, 0);
  auto* cap = new QLabel(caption, page);
  cap->setObjectName(QStringLiteral("pickerCaption"));
  cap->setStyleSheet(QStringLiteral("color:#6B7280;font-weight:bold;font-size:12px;"));
  pv->addWidget(cap);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* cards = new QWidget(scroll);
  grid_ = new QGridLayout(cards);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(10);
  // Packs the cards into the top left corner; otherwise a few cards would be spread over the whole
  // area.
  grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll->setWidget(cards);
  pv->addWidget(scroll, 1);
  // The order of these three pages is fixed: showList() and listKind() use their indexes, 0
  // loading, 1 empty, 2 cards. The first page added is the one shown at the start.
  list_->addWidget(loadingPage);
  list_->addWidget(empty_);
  list_->addWidget(page);
  // The stretch gives the list the height that the header and form leave over.
  column_->addWidget(list_, 1);
}

void PickerSheet::showList(int count) { list_->setCurrentIndex(count == 0 ? 1 : 2); }

QString PickerSheet::listKind() const {
  // Before addList() there is no stack, and that counts as loading.
  switch (list_ ? list_->currentIndex() : 0) {
    case 1: return QStringLiteral("empty");
    case 2: return QStringLiteral("list");
    default: return QStringLiteral("loading");
  }
}

QString PickerSheet::emptyText() const { return empty_ ? empty_->text() : QString(); }

// The 40 is the sheet's left and right margins. n cards of 220 with gaps of 10 need n * 230 - 10,
// hence the added 10: a window 1024 wide gives (984 + 10) / 230 = 4. A narrow window still gets
// one column.
int PickerSheet::cardColumns() const {
  const int inner = (parentWidget() ? parentWidget()->width() : width()) - 40;
  return qMax(1, (inner + 10) / (220 + 10));
}

void PickerSheet::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  // The content's height, but at least half and at most 70 % of the window. In a window 800 high,
  // a hint of 300 gives 400, 480 stays 480 and 650 gives 560.
  const int height = qMin(qRound(host->height() * 0.7), qMax(sizeHint().height(), qRound(host->height() * 0.5)));
  // A top-level widget is placed in screen coordinates, a child in those of its parent.
  const QPoint origin = isWindow() ? host->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  setGeometry(origin.x(), origin.y() + host->height() - height, host->width(), height);
}

void PickerSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // By now the subclass has built its content, so sizeHint() covers all of it.
  place();
}

bool PickerSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QDialog::eventFilter(watched, event);
}

PickCard::PickCard(const QColor& color, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("pickCard"));
  setCursor(Qt::PointingHandCursor);
  setMaximumWidth(220);
  setMinimumWidth(170);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("PickCard{background:%1;border:1px solid %2;border-radius:10px;}")
                    .arg(SaleTypeStyle::rgba(color, 0.06), SaleTypeStyle::rgba(color, 0.45)));
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(12, 10, 12, 10);
  body_->setSpacing(4);
}

void PickCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // Sliding off the card before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}
