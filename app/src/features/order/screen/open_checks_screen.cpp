/*
 * Lists the open checks and settles a tapped one by cash or card. refresh() starts load(), which
 * fills rows_ from the repository; showRows() copies the rows that are not in locked_ to shown_
 * and into the model that the delegate paints. A tap goes through settle(), which locks the check,
 * to settleRoad(), which asks for tender and tip, checks the amount due again, charges or records,
 * then unlocks and reloads. The screen may be destroyed during a wait, so the coroutines hold it
 * by QPointer and keep their own share of the repository.
 */
#include "features/order/screen/open_checks_screen.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/dialogs.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/home/screen/register_icons.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/service/late_card_sales.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/tips/repository/tip_config_repository.h"
#include "tables/order_table.h"
#include "services/app_log.h"
#include "services/money.h"
#include "style/app_theme.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

const QColor kPhoneBlue(0x1E, 0x88, 0xE5);
const QColor kTablePurple(0x7B, 0x1F, 0xA2);

// showRows() stores these on each item. The delegate paints from the first four, and the click
// handler reads IdRole to know which check was tapped.
enum Role { TitleRole = Qt::UserRole + 1, WhenRole, TotalRole, PhoneRole, IdRole };

QString money2(double x) { return toFixed(x, 2); }

// A missing or null key gives an empty string. A value that is not a string is given as its JSON
// text, so the number 42 becomes "42". The contains() test has to come first, because operator[]
// on a const object must not be asked for an absent key.
QString textOf(const Json& map, const char* key) {
  if (!map.contains(key) || map[key].is_null()) return {};
  if (map[key].is_string()) return QString::fromStdString(map[key].get<std::string>());
  return QString::fromStdString(map[key].dump());
}

// One painted entry: badge, title with invoice number, time, total.
class OpenCheckDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // As narrow as it may be: the list gives each row its whole width, and a row wider than the
  // list would put the amounts behind a sideways scroll bar.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {240, 72}; }
  // The total is measured before the title is laid out: the amount is shown whole and the title is
  // cut with an ellipsis in the width that is left.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The view hands the same painter to one row after another, so the pen, brush, font and hint
    // set here are put back by restore() at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver) p->fillRect(r, QColor(0, 0, 0, 10));
    const bool phone = index.data(PhoneRole).toBool();
    const QRect badge(r.left() + 16, r.center().y() - 20, 40, 40);
    p->setPen(Qt::NoPen);
    p->setBrush(phone ? kPhoneBlue : kTablePurple);
    p->drawEllipse(badge);
    // the identity's icon, drawn in white: a handset or a table
    p->setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    const QPointF c = QRectF(badge).center();
    if (phone) {
      QPainterPath handset;
      handset.moveTo(c + QPointF(-7, -9));
      handset.quadTo(c + QPointF(-11, 0), c + QPointF(-2, 8));
      handset.quadTo(c + QPointF(5, 12), c + QPointF(9, 7));
      p->drawPath(handset);
      p->drawLine(c + QPointF(-9, -10), c + QPointF(-4, -6));
      p->drawLine(c + QPointF(6, 4), c + QPointF(10, 8));
    } else {
      p->drawLine(c + QPointF(-10, -3), c + QPointF(10, -3));
      p->drawLine(c + QPointF(-7, -3), c + QPointF(-7, 9));
      p->drawLine(c + QPointF(7, -3), c + QPointF(7, 9));
    }
    const int textLeft = badge.right() + 16;
    const QString total = QStringLiteral("$") + money2(index.data(TotalRole).toDouble());
    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(16);
    const int totalWidth = QFontMetrics(bold).horizontalAdvance(total);
    const QRect totalRect(r.right() - 16 - totalWidth, r.top(), totalWidth, r.height());
    // In a row 400 wide starting at 0 with a total 60 wide, the total starts at 399 - 16 - 60 =
    // 323 and the text at 55 + 16 = 71, which leaves the title 323 - 16 - 71 = 236 pixels.
    const QRect textRect(textLeft, r.top() + 12, totalRect.left() - 16 - textLeft, r.height() - 24);
    QFont title = option.font;
    title.setPixelSize(16);
    p->setPen(AppTheme::onSurface);
    p->setFont(title);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
                QFontMetrics(title).elidedText(index.data(TitleRole).toString(), Qt::ElideRight, textRect.width()));
    QFont small = option.font;
    small.setPixelSize(13);
    p->setFont(small);
    p->setPen(AppTheme::outline);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignBottom, index.data(WhenRole).toString());
    p->setFont(bold);
    p->setPen(AppTheme::onSurface);
    p->drawText(totalRect, Qt::AlignVCenter | Qt::AlignRight, total);
    p->setPen(AppTheme::surfaceVariant);
    p->drawLine(r.left() + 16, r.bottom(), r.right() - 16, r.bottom());  // thin divider
    p->restore();
  }
};

QPushButton* sheetButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setMinimumHeight(52);
  b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px; font-size: 16px;"));
  return b;
}

}  // namespace

// One unanswered sale is enough for the unanswered text. An empty list gives the plain on-terminal
// text, which settleRoad() relies on when only asideSales holds entries.
QString OpenChecksScreen::onTerminal(const std::vector<CardSale>& sales) {
  const bool unanswered = std::any_of(sales.begin(), sales.end(), [](const CardSale& s) { return s.unanswered; });
  return unanswered ? kCheckUnanswered : kCheckOnTerminal;
}

// The same choice as onTerminal(), with the texts for earlier sales.
QString OpenChecksScreen::earlierOnTerminal(const std::vector<CardSale>& earlier) {
  const bool unanswered = std::any_of(earlier.begin(), earlier.end(), [](const CardSale& s) { return s.unanswered; });
  return unanswered ? kEarlierUnanswered : kEarlierOnTerminal;
}

// One charger shared by all the screens, returned by reference so that it can be assigned from
// outside. While it is empty, askTender() disables the card button and settleRoad() treats a card
// settlement as not charged.
OpenChecksScreen::CardCharger& OpenChecksScreen::cardCharger() {
  static CardCharger charger;
  return charger;
}

OpenChecksScreen::OpenChecksScreen(QWidget* parent) : OpenChecksScreen(std::make_shared<CheckOutRepository>(), parent) {}

OpenChecksScreen::OpenChecksScreen(std::shared_ptr<CheckOutRepository> repository, QWidget* parent)
    : QWidget(parent), repository_(std::move(repository)) {
  setObjectName(QStringLiteral("OpenChecksScreen"));
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QFrame(this);
  // The style sheet below selects by this object name, so the two must change together. The
  // selector keeps the background on the bar itself and off its children.
  bar->setObjectName(QStringLiteral("OpenChecksBar"));
  bar->setStyleSheet(QStringLiteral("#OpenChecksBar { background: %1; } #OpenChecksBar QLabel { color: white; font-size: 20px; }")
                         .arg(AppTheme::primary.name()));
  bar->setFixedHeight(56);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 8, 0);
  const auto barButton = [bar](const char* name, RegisterIcons::Glyph glyph, const QString& tip) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(RegisterIcons::icon(glyph, Qt::white, 24));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    // The button shows only an icon, so the tip also serves as its name for screen readers.
    b->setAccessibleName(tip);
    b->setMinimumSize(44, 44);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
  };
  back_ = barButton("back", RegisterIcons::Glyph::back, QStringLiteral("Back"));
  barRow->addWidget(back_);
  barRow->addSpacing(8);
  barRow->addWidget(new QLabel(QStringLiteral("Open Checks"), bar));
  barRow->addStretch();
  refresh_ = barButton("refreshOpenChecks", RegisterIcons::Glyph::refresh, QStringLiteral("Refresh"));
  barRow->addWidget(refresh_);
  column->addWidget(bar);

  auto* holder = new QWidget(this);
  body_ = new QStackedLayout(holder);
  auto* loading = new QWidget(holder);
  auto* loadingColumn = new QVBoxLayout(loading);
  auto* progress = new QProgressBar(loading);
  // A range of 0 to 0 makes the bar a busy indicator without a percentage.
  progress->setRange(0, 0);
  progress->setFixedWidth(160);
  progress->setTextVisible(false);
  loadingColumn->addWidget(progress, 0, Qt::AlignCenter);
  empty_ = new QLabel(QStringLiteral("No open checks"), holder);
  empty_->setAlignment(Qt::AlignCenter);
  list_ = new QListView(holder);
  list_->setObjectName(QStringLiteral("openChecksList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Holds because the delegate returns the same size for every row. A delegate with varying
  // heights would need this off.
  list_->setUniformItemSizes(true);
  list_->setItemDelegate(new OpenCheckDelegate(list_));
  model_ = new QStandardItemModel(this);
  list_->setModel(model_);
  // The order of these three calls sets the page numbers that render() uses: 0 loading, 1 empty, 2
  // list.
  body_->addWidget(loading);
  body_->addWidget(empty_);
  body_->addWidget(list_);
  column->addWidget(holder, 1);

  // a card sale recorded in the background (at a sign-in, by another door) changes what a check
  // owes, or settles it: the list follows
  watch_ = repository_->watchOpenChecks();
  connect(watch_.get(), &tables::WatchNotifier::updated, this, [this] {
    // While a read is under way its result will replace rows_ anyway, so an update from the watch
    // is passed over.
    if (loading_ || !watch_->latest()) return;
    // Reduces the rows to what matters here: which checks there are, in which order, and what each
    // owes in cents.
    const auto owing = [](const std::vector<OrderTableData>& rows) {
      std::vector<std::pair<qint64, std::optional<qint64>>> out;
      for (const OrderTableData& row : rows) out.emplace_back(row.id, wholeCents(CheckDue::owed(row)));
      return out;
    };
    // An update that leaves ids, order and dues as they were does not rebuild the model, so the
    // list is not reset under the cashier's finger. A due going from $20.00 to $12.50 does rebuild
    // it.
    if (owing(*watch_->latest()) == owing(rows_)) return;
    rows_ = *watch_->latest();
    showRows();
  });
  connect(back_, &QToolButton::clicked, this, &OpenChecksScreen::goBack);
  connect(refresh_, &QToolButton::clicked, this, &OpenChecksScreen::refresh);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    settle(index.data(IdRole).toLongLong());
  });
  // Comes last, because refresh() calls render() at once and that needs the pages of body_.
  refresh();
}

OpenChecksScreen::~OpenChecksScreen() = default;

void OpenChecksScreen::goBack() {
  // Does nothing when there is no navigator or no page below this one.
  if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
}

void OpenChecksScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    goBack();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OpenChecksScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Keys come here from the start, so Esc leaves without a tap first.
  if (!isAncestorOf(QApplication::focusWidget())) setFocus();
}

// An order whose payload names "phone" as its source is titled by the customer's name and phone,
// whichever of them are present, or "Phone order" when both are missing. Everything else, an
// unreadable payload included, counts as a table order, and an empty table number shows as "Table
// -".
OpenChecksScreen::Identity OpenChecksScreen::identity(const OrderTableData& row) {
  const Json payload = outside_json::tryParse(row.payloadJson.value_or(QString()).toStdString());
  const bool readable = payload.is_object();
  const QString source = readable ? textOf(payload, "order_source") : QString();
  if (source == QLatin1String("phone")) {
    QStringList parts;
    for (const char* key : {"customer_name", "customer_phone"}) {
      const QString part = textOf(payload, key);
      if (!part.isEmpty()) parts << part;
    }
    return {true, parts.isEmpty() ? QStringLiteral("Phone order") : parts.join(QStringLiteral(" \u2014 "))};
  }
  const QString table = row.tableNo.value_or(QString());
  return {false, QStringLiteral("Table ") + (table.isEmpty() ? QStringLiteral("-") : table)};
}

// The pair holds the tip to record and then its method, the order in which settleRoad() unpacks
// it.
std::pair<double, QString> OpenChecksScreen::cardTip(double tillTip, const CardResult& result, bool tillPromptOn,
                                                     bool terminalAsked) {
  return OpenCheckCardSale::cardTip(tillTip, result.tipAmount, tillPromptOn, terminalAsked);
}

// Each call takes a new generation number, by which load() can tell whether its answer is still
// wanted. The returned task is dropped on purpose of nothing waiting for it: a QCoro task starts
// at once and runs on without its handle.
void OpenChecksScreen::refresh() {
  loading_ = true;
  render();
  load(QPointer<OpenChecksScreen>(this), ++generation_);
}

QCoro::Task<void> OpenChecksScreen::load(QPointer<OpenChecksScreen> self, quint64 generation) {
  // Own share of the repository, so that it outlives the read even when the screen is destroyed
  // meanwhile.
  std::shared_ptr<CheckOutRepository> repository = self->repository_;
  std::vector<OrderTableData> rows;
  try {
    QCoro::Task<std::vector<OrderTableData>> read = repository->openChecks();
    rows = co_await std::move(read);
  } catch (const std::exception& e) {
    // A failed read is only logged. rows stays empty and the code below runs as for an empty
    // answer, so the loading page does not stay up.
    dd(QStringLiteral("Open checks could not be read: ") + QString::fromUtf8(e.what()));
  }
  // With two quick refreshes, the answer to generation 1 finds generation_ at 2 and is dropped;
  // only the second one fills the list and ends the loading state.
  if (!self || generation != self->generation_) co_return;  // a newer read is under way
  self->rows_ = std::move(rows);
  self->loading_ = false;
  self->showRows();
}

// Leaves out the checks being settled. rows_ still holds them, so a check whose settlement did not
// go through can be shown again once it is unlocked. Call this after any change to rows_, and
// after locking when the row should vanish.
void OpenChecksScreen::showRows() {
  shown_.clear();
  for (const OrderTableData& row : rows_)
    if (!locked_.contains(row.id)) shown_.push_back(row);
  model_->clear();
  for (const OrderTableData& row : shown_) {
    auto* item = new QStandardItem;
    item->setData(identity(row).title + QStringLiteral("   \u2022   #") + QString::number(row.invoiceNo), TitleRole);
    item->setData(row.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), WhenRole);
    item->setData(CheckDue::owed(row), TotalRole);  // what is still due
    item->setData(identity(row).phone, PhoneRole);
    item->setData(row.id, IdRole);
    model_->appendRow(item);
  }
  render();
}

void OpenChecksScreen::render() {
  if (loading_) {
    body_->setCurrentIndex(0);
  } else {
    body_->setCurrentIndex(shown_.empty() ? 1 : 2);
  }
}

// Names the page that render() shows; both test loading_ first and must stay in step.
QString OpenChecksScreen::bodyKind() const {
  if (loading_) return QStringLiteral("loading");
  return shown_.empty() ? QStringLiteral("empty") : QStringLiteral("list");
}

// The id is locked before the coroutine starts, so a second tap during any of its waits returns at
// the first line. The row is passed by value, because shown_ may be rebuilt while the settlement
// is still waiting.
void OpenChecksScreen::settle(qint64 id) {
  if (locked_.contains(id)) return;  // already being settled
  const auto it = std::find_if(shown_.begin(), shown_.end(), [id](const OrderTableData& r) { return r.id == id; });
  if (it == shown_.end()) return;
  locked_.insert(id);
  settleRoad(QPointer<OpenChecksScreen>(this), *it);
}

// Gives "cod" for cash, "card" for the terminal, and nothing when the sheet is dismissed or the
// screen is gone.
QCoro::Task<std::optional<QString>> OpenChecksScreen::askTender(QPointer<OpenChecksScreen> self, OrderTableData row) {
  const Identity who = identity(row);
  auto* sheet = new QDialog(self);
  sheet->setObjectName(QStringLiteral("settleSheet"));
  // not deleted on close: showDialog resumes through a queued call that the deletion would drop
  sheet->setWindowTitle(QStringLiteral("Settle"));
  sheet->setMinimumWidth(420);
  auto* column = new QVBoxLayout(sheet);
  // A bold label is rich text, so the title, which may hold a customer's name, is escaped; a "<"
  // in it would otherwise be read as markup.
  auto* head = new QLabel(QStringLiteral("<b>Settle ") + who.title.toHtmlEscaped() + QStringLiteral("  \u2022  $") +
                              money2(CheckDue::owed(row)) + QStringLiteral("</b>"),
                          sheet);
  head->setObjectName(QStringLiteral("settleTitle"));
  column->addWidget(head);
  auto* line = new QFrame(sheet);
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);
  auto* cash = sheetButton(QStringLiteral("Cash"), sheet);
  cash->setObjectName(QStringLiteral("settleCash"));
  auto* card = sheetButton(QStringLiteral("Card (terminal)"), sheet);
  card->setObjectName(QStringLiteral("settleCard"));
  card->setEnabled(bool(cardCharger()));
  column->addWidget(cash);
  column->addWidget(card);
  // Shared between the two click handlers and this coroutine, which reads it after the sheet has
  // closed.
  auto choice = std::make_shared<std::optional<QString>>();
  QObject::connect(cash, &QPushButton::clicked, sheet, [sheet, choice] {
    *choice = QStringLiteral("cod");
    sheet->accept();
  });
  QObject::connect(card, &QPushButton::clicked, sheet, [sheet, choice] {
    *choice = QStringLiteral("card");
    sheet->accept();
  });
  QCoro::Task<int> shown = showDialog(sheet);
  co_await std::move(shown);
  // The sheet is a child of the screen: if the screen is gone, the sheet went with it and must not
  // be touched.
  if (self) sheet->deleteLater();
  if (!self) co_return std::nullopt;
  co_return *choice;
}

// Returns 0 without asking when tips are off or the check's total is not above zero. The presets
// are percentages of the whole total, not of what is still due after a part payment.
QCoro::Task<double> OpenChecksScreen::askForTip(QPointer<OpenChecksScreen> self, OrderTableData row) {
  const TipConfig config = TipConfigRepository::current;
  if (!config.enabled || !(row.total > 0)) co_return 0.0;
  auto* dialog = new QDialog(self);
  dialog->setObjectName(QStringLiteral("tipDialog"));
  dialog->setWindowTitle(QStringLiteral("Add a tip  \u00B7  $") + money2(row.total));
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(QStringLiteral("Add a tip  \u00B7  $") + money2(row.total), dialog);
  title->setObjectName(QStringLiteral("tipTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
  column->addWidget(title);
  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  column->addLayout(grid);
  auto answer = std::make_shared<std::optional<double>>();
  auto addButton = [&](const QString& text, double value, int index) {
    auto* b = new QPushButton(text, dialog);
    b->setObjectName(QStringLiteral("tipOption"));
    b->setMinimumHeight(44);
    grid->addWidget(b, index / 4, index % 4);
    // The handler runs long after addButton() has returned, so it holds its own copies of the
    // value and the shared answer.
    QObject::connect(b, &QPushButton::clicked, dialog, [dialog, answer, value] {
      *answer = value;
      dialog->accept();
    });
  };
  addButton(QStringLiteral("No tip"), 0.0, 0);
  // Cell 0 is taken by "No tip". With four buttons to a row, index 5 lands in the second row,
  // second column.
  int index = 1;
  for (double p : config.presets) {
    // For a total of $50.00, a preset of 18 gives 50 * 18 / 100 = 9, shown as "18%  $9.00".
    const double amount = row.total * p / 100;
    addButton(QString::number(std::round(p), 'f', 0) + QStringLiteral("%  $") + money2(amount), toPrecision(amount, 2),
              index++);
  }
  if (config.allowCustom) {
    auto* customRow = new QHBoxLayout;
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("customTip"));
    field->setPlaceholderText(QStringLiteral("Custom tip"));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->setMinimumHeight(44);
    customRow->addWidget(new QLabel(QStringLiteral("$ "), dialog));
    customRow->addWidget(field, 1);
    auto* add = new QPushButton(QStringLiteral("Add tip"), dialog);
    add->setObjectName(QStringLiteral("addTip"));
    add->setMinimumHeight(44);
    customRow->addWidget(add);
    column->addLayout(customRow);
    const double total = row.total;
    auto takeField = [dialog, answer, field, total] {
      bool ok = false;
      // Text that is not a number leaves ok false and closes the dialog with no tip; only a
      // positive number that acceptsTip() refuses keeps it open.
      const double value = field->text().trimmed().toDouble(&ok);
      if (ok && value > 0 && !TipConfig::acceptsTip(value, total)) {
        // endless or absurd: corrected, never taken
        field->setStyleSheet(QStringLiteral("border:2px solid #D32F2F;"));
        field->setPlaceholderText(QStringLiteral("Up to $") + money2(10 * total));
        // A placeholder is visible only in an empty field, so the entry has to go for the limit to
        // be seen. With a total of $20.00 it reads "Up to $200.00".
        field->clear();
        return;
      }
      *answer = ok && std::isfinite(value) ? value : 0.0;
      dialog->accept();
    };
    QObject::connect(field, &QLineEdit::returnPressed, dialog, takeField);
    QObject::connect(add, &QPushButton::clicked, dialog, takeField);
  }
  QCoro::Task<int> shown = showDialog(dialog);
  co_await std::move(shown);
  if (self) dialog->deleteLater();
  // Dismissing the dialog counts as no tip and does not call off the settlement.
  const double tip = answer->value_or(0.0);
  // A negative custom entry passes takeField() and is turned into 0 here.
  co_return tip > 0 ? tip : 0.0;
}

// Runs one settlement from tender to closing message. After each wait self is tested before the
// screen is used, while id, who, shown and repository are local copies that stay valid without it.
QCoro::Task<void> OpenChecksScreen::settleRoad(QPointer<OpenChecksScreen> self, OrderTableData row) {
  const qint64 id = row.id;
  const Identity who = identity(row);
  const double shown = CheckDue::owed(row);  // what the sheet shows due
  std::shared_ptr<CheckOutRepository> repository = self->repository_;
  // until the settlement ended: a second tap finds the check locked
  auto unlock = [self, id] {
    // Only frees the id. The list is not redrawn until showRows() runs, which is why unlock()
    // comes before refresh() on the paths below.
    if (self) self->locked_.remove(id);
  };
  try {
    QCoro::Task<std::optional<QString>> asking = askTender(self, row);
    const std::optional<QString> tender = co_await std::move(asking);
    if (!self || !tender) {
      unlock();
      co_return;
    }
    QCoro::Task<double> tipping = askForTip(self, row);
    const double tip = co_await std::move(tipping);
    if (!self) co_return;
    if (*tender == QLatin1String("card")) {
      // the list may be older than the check: it is read again and charged only for what it owes
      // now (a card sale without a final status is the charger's to settle first)
      const CheckDue checkDue(repository->database());
      // Only the id of the subject is filled in: the question is about this check alone.
      QCoro::Task<CheckDue::Answer> asking = checkDue.ask(CheckDue::Subject{{}, {}, id});
      const CheckDue::Answer due = co_await std::move(asking);
      // none when it left this account meanwhile (another account's sign-in)
      QCoro::Task<std::optional<OrderTableData>> reading = repository->openCheck(id);
      const std::optional<OrderTableData> now = co_await std::move(reading);
      if (!self) co_return;
      // Three reasons to stop: the check is closed, a known due is zero or less, or the row can no
      // longer be found. An unknown due does not stop the sale by itself.
      if (due.closed || (due.owed && !(*due.owed > 0)) || !now) {
        unlock();  // paid or gone meanwhile
        self->refresh();
        co_return;
      }
      // the terminal asks the customer for what the check owes now: never another amount than
      // the sheet showed the cashier
      if (wholeCents(CheckDue::owed(*now)) != wholeCents(shown)) throw CheckOutRepository::DueChanged(shown, CheckDue::owed(*now));
      // A copy, so replacing the shared charger during the charge does not affect the call that is
      // running.
      const CardCharger charger = cardCharger();
      // The customer is asked on the terminal only when the setting is on and no tip was taken on
      // the till. A till tip of $3.00 makes this false, so the customer is not asked twice.
      const bool terminalTip = TipConfigRepository::current.askOnTerminal && !(tip > 0);
      std::optional<CardResult> result;
      if (charger) {
        // Charges the row just read, not the one from the list, which may be older.
        QCoro::Task<std::optional<CardResult>> charge = charger(self, repository, *now, tip, terminalTip);
        result = co_await std::move(charge);
      }
      if (!result) {
        unlock();  // not charged: the check stays open, unless an earlier card sale settled it
        if (self) self->refresh();
        co_return;
      }
      // charged: recorded even when the screen was closed meanwhile
      const auto [recorded, method] = cardTip(tip, *result, TipConfigRepository::current.enabled, terminalTip);
      // The id is still locked, so showRows() filters the check out before the recording has
      // finished.
      if (self) self->showRows();  // it leaves the list at once
      // Values the terminal did not report are recorded as 0 or as empty text. result->paid goes
      // along because a card may cover only part of the due.
      QCoro::Task<CheckoutModel> settling = repository->settleOpenCheck(
          id, QStringLiteral("valor"), method, recorded, result->surchargeAmount.value_or(0.0),
          result->tranNo.value_or(QString()), result->transactionId.value_or(QString()), result->cardSale, result->paid);
      const CheckoutModel settled = co_await std::move(settling);
      LateCardSales::letGoOfPaidPhoneOrder(settled, LateCardSales::RegisterHolders::app());
    } else {
      // a card sale of this check (or of its phone order on the register) without a final
      // status may still charge it
      const CheckDue checkDue(repository->database());
      QCoro::Task<CheckDue::Answer> asking = checkDue.ask(CheckDue::Subject{{}, {}, id});
      const CheckDue::Answer due = co_await std::move(asking);
      if (!self) co_return;
      // Either kind of pending sale blocks cash, since taking it could make the customer pay
      // twice. The row was not hidden yet, so unlocking is enough and no reload is needed.
      if (!due.cardSales.empty() || !due.asideSales.empty()) {
        errorSnackBar(self, onTerminal(due.cardSales));
        unlock();
        co_return;
      }
      if (!due.mayTakeTender()) {
        unlock();  // paid meanwhile
        self->refresh();
        co_return;
      }
      // Hides the locked check while the cash payment is being recorded.
      self->showRows();
      // the due the sheet showed, or nothing: a card sale recorded meanwhile changed what is owed
      QCoro::Task<CheckoutModel> settling =
          repository->settleOpenCheck(id, QStringLiteral("cod"), tip > 0 ? QStringLiteral("custom") : QStringLiteral("none"),
                                      tip, 0.0, QString(), QString(), QString(), std::nullopt, shown);
      const CheckoutModel settled = co_await std::move(settling);
      LateCardSales::letGoOfPaidPhoneOrder(settled, LateCardSales::RegisterHolders::app());
    }
  } catch (const CheckOutRepository::DueChanged& e) {
    dd(QStringLiteral("Open check not settled: ") + who.title + QStringLiteral(": ") + e.message());
    // Unlocked first, so that the reload further down lists the check with its new due instead of
    // filtering it out.
    unlock();
    if (!self) co_return;
    errorSnackBar(self, who.title + QStringLiteral(": ") + e.message() + QStringLiteral(" Settle it again."));
    self->refresh();
    co_return;
  } catch (const CheckOutRepository::CheckNotHere& e) {
    dd(QStringLiteral("Open check not settled: ") + who.title + QStringLiteral(": ") + e.message());
    unlock();
    if (!self) co_return;
    errorSnackBar(self, who.title + QStringLiteral(": ") + e.message());
    self->refresh();
    co_return;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Open check could not be settled: ") + QString::fromUtf8(e.what()));
    unlock();
    if (self) self->refresh();
    co_return;
  }
  std::optional<double> stillDue;
  try {
    // Asked in a try block of its own: the payment is recorded by now, and a failure to read the
    // rest must not be handled as a failed settlement.
    const CheckDue checkDue(repository->database());
    QCoro::Task<CheckDue::Answer> asking = checkDue.ask(CheckDue::Subject{{}, {}, id});
    stillDue = (co_await std::move(asking)).owed;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Open check could not be read: ") + QString::fromUtf8(e.what()));
  }
  unlock();
  if (!self) co_return;
  // A payment may cover part of a check: with $30.00 due and $20.00 paid by card, the message says
  // $10.00 is still due and the check stays open for the rest.
  if (stillDue && *stillDue > 0)
    SnackBar::show(self, who.title + QStringLiteral(": $") + money2(*stillDue) + QStringLiteral(" still due"));
  else
    SnackBar::show(self, who.title + QStringLiteral(" settled"));
  // Reads the list again, so a part-paid check comes back with its remaining due.
  self->refresh();
}
