/*
 * Shows the log file newest line first, a page at a time, with a dialog for a clicked line and a
 * confirmed way to clear the file. loadLogs reads the whole file into allLines_; loadMore then
 * marks a page as loading and, after a delay, appendPage raises shownCount_. Both rely on render,
 * which picks one of four pages from the current state and adds just the rows between listedCount_
 * and shownCount_. Scrolling near the bottom asks for the next page.
 */
#include <QPainter>
#include <QStyledItemDelegate>
#include "features/system/screen/logs_viewer.h"

#include <QCoroTask>
#include <algorithm>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "services/app_log.h"

namespace {
// The word is held in upper case without brackets; lineColor adds the brackets and also tries the
// lower-case form.
struct LevelColor {
  const char* word;
  QColor color;
};

// First match wins.
const LevelColor kLevelColors[] = {
    {"ERROR", QColor(0xFF, 0xEB, 0xEE)},
    {"WARNING", QColor(0xFF, 0xF3, 0xE0)},
    {"INFO", QColor(0xE3, 0xF2, 0xFD)},
    {"SUCCESS", QColor(0xE8, 0xF5, 0xE9)},
};

QProgressBar* busyIndicator(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // An empty range, 0 to 0, makes QProgressBar show a running busy animation instead of a
  // percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  return bar;
}

QLabel* iconLabel(QStyle::StandardPixmap which, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(parent->style()->standardIcon(which).pixmap(48, 48));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// The flag on list rows that marks the trailing row shown while lines remain.
constexpr int kFooterRole = Qt::UserRole + 1;
}  // namespace

QString LogsViewerWidget::logFilePath() {
  return AppLogFile::directory() + QLatin1Char('/') + AppLogFile::fileName;
}

namespace {
// One log line: its level colour, a hairline under it, and some room around the text.
class PaddedLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The text is measured at the width it will be painted in, then the padding is added back. For
  // an option 400 wide, the text is measured at 376 and the result grows by 24 across and 8 down.
  // Measuring at the full width could count too few wrapped lines and cut the text off.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem narrower(option);
    narrower.rect.setWidth(option.rect.width() - 2 * kPadX);
    return QStyledItemDelegate::sizeHint(narrower, index) + QSize(2 * kPadX, 2 * kPadY);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant background = index.data(Qt::BackgroundRole);
    // Filled over the whole row, before the rectangle is narrowed, so that the colour reaches into
    // the padding as well.
    if (background.canConvert<QBrush>()) painter->fillRect(option.rect, background.value<QBrush>());
    painter->setPen(QColor(0xEE, 0xEE, 0xEE));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    QStyleOptionViewItem inner(option);
    // The same paddings as in sizeHint; the two must change together. The bottom padding also
    // keeps the text clear of the hairline drawn above.
    inner.rect = option.rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    inner.backgroundBrush = Qt::NoBrush;
    QStyledItemDelegate::paint(painter, inner, index);
  }

 private:
  static constexpr int kPadX = 12;
  static constexpr int kPadY = 4;
};
}  // namespace

// Needs the word in brackets and in one case throughout: "[ERROR]" and "[error]" match, "[Error]"
// and "ERROR:" do not. The table's order decides, not the place in the line, so a line with
// "[INFO]" followed by "[ERROR]" gets the error colour.
std::optional<QColor> LogsViewerWidget::lineColor(const QString& line) {
  for (const LevelColor& level : kLevelColors) {
    const QString upper = QLatin1Char('[') + QLatin1String(level.word) + QLatin1Char(']');
    if (line.contains(upper) || line.contains(upper.toLower())) return level.color;
  }
  return std::nullopt;
}

LogsViewerWidget::LogsViewerWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LogsViewerWidget"));
  // Without this a plain child widget does not paint its palette's Window colour, and the white
  // set below would not show.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Title bar
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("LogsTitleBar"));
  // The selector names this one widget, so the border is not passed on to the buttons and the
  // title inside the bar.
  bar->setStyleSheet(QStringLiteral("QWidget#LogsTitleBar { border-bottom: 1px solid #DFE4D7; }"));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 8, 8, 8);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("LogsBackButton"));
  back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back->setIconSize(QSize(24, 24));
  back->setAutoRaise(true);
  connect(back, &QToolButton::clicked, this, [this] {
    // Does nothing when there is no navigator or no page to go back to.
    if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
  });
  auto* title = new QLabel(QStringLiteral("Application Logs"), bar);
  title->setObjectName(QStringLiteral("LogsTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  auto* refresh = new QToolButton(bar);
  refresh->setObjectName(QStringLiteral("RefreshLogsButton"));
  refresh->setToolTip(QStringLiteral("Refresh logs"));
  refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refresh->setIconSize(QSize(24, 24));
  refresh->setAutoRaise(true);
  connect(refresh, &QToolButton::clicked, this, &LogsViewerWidget::loadLogs);
  auto* clear = new QToolButton(bar);
  clear->setObjectName(QStringLiteral("ClearLogsButton"));
  clear->setToolTip(QStringLiteral("Clear logs"));
  clear->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  clear->setIconSize(QSize(24, 24));
  clear->setAutoRaise(true);
  connect(clear, &QToolButton::clicked, this, &LogsViewerWidget::confirmClear);
  barLayout->addWidget(back);
  barLayout->addWidget(title);
  barLayout->addStretch();
  barLayout->addWidget(refresh);
  barLayout->addWidget(clear);
  root->addWidget(bar);

  pages_ = new QStackedWidget(this);
  root->addWidget(pages_, 1);

  loadingPage_ = new QWidget(pages_);
  {
    auto* l = new QVBoxLayout(loadingPage_);
    l->addWidget(busyIndicator(loadingPage_), 0, Qt::AlignCenter);
  }

  errorPage_ = new QWidget(pages_);
  {
    auto* l = new QVBoxLayout(errorPage_);
    l->addStretch();
    l->addWidget(iconLabel(QStyle::SP_MessageBoxCritical, errorPage_));
    errorLabel_ = new QLabel(errorPage_);
    errorLabel_->setObjectName(QStringLiteral("LogsErrorText"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    l->addWidget(errorLabel_);
    auto* retry = new QPushButton(QStringLiteral("Retry"), errorPage_);
    retry->setObjectName(QStringLiteral("RetryLogsButton"));
    connect(retry, &QPushButton::clicked, this, &LogsViewerWidget::loadLogs);
    l->addWidget(retry, 0, Qt::AlignCenter);
    l->addStretch();
  }

  emptyPage_ = new QWidget(pages_);
  {
    auto* l = new QVBoxLayout(emptyPage_);
    l->addStretch();
    l->addWidget(iconLabel(QStyle::SP_FileIcon, emptyPage_));
    auto* text = new QLabel(QStringLiteral("No logs available"), emptyPage_);
    text->setObjectName(QStringLiteral("NoLogsText"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #73796E; font-size: 16px;"));
    l->addWidget(text);
    l->addStretch();
  }

  listPage_ = new QWidget(pages_);
  {
    auto* l = new QVBoxLayout(listPage_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    countBar_ = new QLabel(listPage_);
    countBar_->setObjectName(QStringLiteral("LogsCountBar"));
    countBar_->setStyleSheet(QStringLiteral("background: #F1F5EC; padding: 8px 16px; color: #43483F;"));
    l->addWidget(countBar_);
    list_ = new QListWidget(listPage_);
    list_->setObjectName(QStringLiteral("LogsList"));
    // Makes the scroll bar count in pixels, the unit in which onScrolled then measures its
    // distance to the end. Scrolling per item would make it count rows.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setWordWrap(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Padding through the delegate: an item style sheet would hide the level colours.
    list_->setItemDelegate(new PaddedLineDelegate(list_));
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      // The trailing row is no log line, so a click on it opens nothing.
      if (!item->data(kFooterRole).toBool()) showDetails(item->text());
    });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LogsViewerWidget::onScrolled);
    l->addWidget(list_, 1);
  }

  pages_->addWidget(loadingPage_);
  pages_->addWidget(errorPage_);
  pages_->addWidget(emptyPage_);
  pages_->addWidget(listPage_);

  // Has to come last: it calls render, which uses the pages, the labels and the list built above.
  loadLogs();
}

void LogsViewerWidget::loadLogs() {
  loading_ = true;
  error_.reset();
  render();
  try {
    const QString path = logFilePath();
    QFile file(path);
    if (!file.exists()) {
      loading_ = false;
      error_ = QStringLiteral("Log file not found");
      hasMore_ = false;
      render();
      return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
      // Thrown to reach the handler below, so that a failed open is shown in the same way as other
      // errors.
      throw std::runtime_error(file.errorString().toStdString());
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // Lines end at "\n" or "\r\n"; a final line ending adds no empty line.
    QStringList lines;
    // Splitting an empty text would give one empty string, and an empty file would then count as
    // one line.
    if (!text.isEmpty()) {
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      lines = text.split(QLatin1Char('\n'));
      // "a\r\nb\n" has become "a\nb\n" and splits into "a", "b" and ""; the last is dropped here.
      // Blank lines within the log stay.
      if (text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    }
    // The file is taken to grow at its end, so after the reversal index 0 is the newest line and
    // paging can simply count upwards.
    std::reverse(lines.begin(), lines.end());
    allLines_ = std::move(lines);
    // At 0 the render below empties the list. Otherwise rows from before a refresh would stay,
    // since render adds rows only from listedCount_ onwards.
    shownCount_ = 0;
    hasMore_ = !allLines_.isEmpty();
    loading_ = false;
    loadingMore_ = false;
    render();
    if (!allLines_.isEmpty()) loadMore();
  } catch (const std::exception& e) {
    loading_ = false;
    error_ = QStringLiteral("Error loading logs: ") + QString::fromUtf8(e.what());
    render();
  }
}

void LogsViewerWidget::loadMore() {
  if (loadingMore_ || !hasMore_) return;
  // Set before the delay starts, so that further scrolling in the meantime does not ask for
  // another page.
  loadingMore_ = true;
  render();
  ClockTimer::singleShot(kPageDelayMs, this, [this] { appendPage(); });
}

// Were kPageSize 50, 120 lines would appear as 50, 100 and then 120, where hasMore_ turns false.
// If clearLogs ran during the delay there are no lines left: end is 0 and the empty page stays.
void LogsViewerWidget::appendPage() {
  const int end = std::min(shownCount_ + kPageSize, int(allLines_.size()));
  shownCount_ = std::max(shownCount_, end);
  hasMore_ = shownCount_ < allLines_.size();
  loadingMore_ = false;
  render();
}

void LogsViewerWidget::onScrolled(int value) {
  QScrollBar* bar = list_->verticalScrollBar();
  // What remains below the view: with a maximum of 1000 and a value of 900, that is 100 pixels,
  // compared with kLoadMoreDistance.
  if (bar->maximum() - value <= kLoadMoreDistance && !loadingMore_ && hasMore_) loadMore();
}

// The order of the tests matters: loading hides an earlier error, and an error hides lines already
// listed. The list itself is brought up to date only when neither applies.
void LogsViewerWidget::render() {
  if (loading_) {
    pages_->setCurrentWidget(loadingPage_);
    return;
  }
  if (error_) {
    errorLabel_->setText(*error_);
    pages_->setCurrentWidget(errorPage_);
    return;
  }
  if (shownCount_ == 0) {
    list_->clear();
    // Must fall to 0 together with the rows, because the next rows are added starting from this
    // count.
    listedCount_ = 0;
    pages_->setCurrentWidget(emptyPage_);
    return;
  }
  countBar_->setText(QStringLiteral("Showing %1 of %2 logs (newest first)").arg(shownCount_).arg(allLines_.size()));

  // Changing rows can move the scroll bar, and its signal would lead through onScrolled and
  // loadMore back into render while the list is half built.
  const QSignalBlocker blockScroll(list_->verticalScrollBar());
  // Rows are otherwise only appended, so a smaller count than the one listed means starting over.
  if (listedCount_ > shownCount_) {
    list_->clear();
    listedCount_ = 0;
  }
  // The trailing row goes, then comes back after the new lines while lines remain.
  if (list_->count() > listedCount_) delete list_->takeItem(list_->count() - 1);
  for (int i = listedCount_; i < shownCount_; ++i) {
    auto* item = new QListWidgetItem(allLines_.at(i), list_);
    if (const auto color = lineColor(allLines_.at(i))) item->setBackground(*color);
  }
  listedCount_ = shownCount_;
  // This row is not counted in listedCount_, so the list then holds one row more than the count,
  // which is how the next render finds it and takes it away.
  if (hasMore_) {
    auto* footer = new QListWidgetItem(list_);
    footer->setData(kFooterRole, true);
    footer->setFlags(Qt::ItemIsEnabled);
    footer->setSizeHint(QSize(0, 40));
    auto* holder = new QWidget;
    auto* l = new QHBoxLayout(holder);
    QProgressBar* busy = busyIndicator(holder);
    busy->setObjectName(QStringLiteral("LogsLoadingMore"));
    // Hidden while no page is on its way; the row keeps its height of 40 because the size hint is
    // set on the item.
    busy->setVisible(loadingMore_);
    l->addWidget(busy, 0, Qt::AlignCenter);
    // The list takes ownership of holder, which is why it is created without a parent.
    list_->setItemWidget(footer, holder);
  }
  pages_->setCurrentWidget(listPage_);
}

void LogsViewerWidget::confirmClear() {
  // The widget comes in as a parameter, not a capture: parameters are copied into the coroutine's
  // frame, while captures would live in the lambda, which is gone once confirmClear returns and
  // the dialog is still open.
  auto ask = [](QPointer<LogsViewerWidget> self) -> QCoro::Task<void> {
    auto* dialog = new QDialog(self);
    dialog->setObjectName(QStringLiteral("ClearLogsDialog"));
    dialog->setWindowTitle(QStringLiteral("Clear Logs"));
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Clear Logs"), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Are you sure you want to clear all logs?"), dialog));
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelClearButton"));
    QPushButton* confirm = buttons->addButton(QStringLiteral("Clear"), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("ConfirmClearButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog is a child of the widget and can be destroyed with it during the wait, so both
    // are checked again afterwards.
    QPointer<QDialog> guard(dialog);
    const int result = co_await showDialog(dialog);
    if (guard) guard->deleteLater();
    if (self && result == QDialog::Accepted) self->clearLogs();
  };
  ask(QPointer<LogsViewerWidget>(this));
}

// Removes the file instead of emptying it; a file that does not exist counts as cleared. If the
// removal fails, the lines on screen stay, since the counters are reset only after it.
void LogsViewerWidget::clearLogs() {
  QFile file(logFilePath());
  if (file.exists() && !file.remove()) {
    SnackBar::show(this, QStringLiteral("Error clearing logs: ") + file.errorString());
    return;
  }
  allLines_.clear();
  shownCount_ = 0;
  hasMore_ = false;
  loadingMore_ = false;
  render();
  SnackBar::show(this, QStringLiteral("Logs cleared successfully"), 4000);
}

void LogsViewerWidget::showDetails(const QString& line) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("LogDetailsDialog"));
  dialog->setWindowTitle(QStringLiteral("Log Details"));
  // The dialog is opened without waiting for it, so it has to delete itself when closed; otherwise
  // each clicked line would leave one behind until the widget goes.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->resize(640, 320);
  auto* layout = new QVBoxLayout(dialog);
  auto* title = new QLabel(QStringLiteral("Log Details"), dialog);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  layout->addWidget(title);
  auto* text = new QPlainTextEdit(line, dialog);
  text->setObjectName(QStringLiteral("LogDetailsText"));
  text->setReadOnly(true);
  // Keeps the text selectable with mouse and keyboard, so that a line can be copied although it
  // cannot be edited.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(text, 1);
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("CloseLogDetailsButton"));
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog->open();
}
