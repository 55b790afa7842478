/*
 * Builds a window with a header and a stack of three pages, then fetches a PDF in the background
 * and shows it. The constructor launches load(), which waits for the bytes and passes them to
 * showBytes(). That feeds them through a buffer to the PDF document, whose status decides the
 * outcome. Both results go through setStage(), which turns the page and tells listeners. The
 * dialog may be closed while the fetch runs, so load() checks that it still exists before touching
 * it.
 */
#include "features/kiosk_orders/screen/ticket_preview_dialog.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/kiosk_orders/screen/order_glyphs.h"
#include "features/staff/screen/staff_widgets.h"

namespace {
const QColor kTicketViewerGround(0xEE, 0xEE, 0xEE);
}

// All widgets are built before load() is launched in the last line, because a fetch that ends at
// once goes straight on to setStage(), which needs pages_.
TicketPreviewDialog::TicketPreviewDialog(qint64 orderId, const QString& orderNumber, QWidget* parent, Fetch fetch)
    : QDialog(parent), document_(new QPdfDocument(this)), buffer_(new QBuffer(this)) {
  setObjectName(QStringLiteral("TicketPreviewDialog"));
  setWindowTitle(QStringLiteral("Receipt Preview \u2014 #") + orderNumber);
  setStyleSheet(StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("previewHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 10, 8, 10);
  auto* title = new StaffUi::ElidedLabel(windowTitle(), header);
  title->setObjectName(QStringLiteral("title"));
  StaffUi::setFont(title, 18, QFont::DemiBold);
  row->addWidget(title, 1);
  auto* close = new QToolButton(header);
  close->setObjectName(QStringLiteral("close"));
  close->setToolTip(QStringLiteral("Close"));
  close->setIcon(OrderGlyphs::icon(OrderGlyphs::Glyph::close, QColor(0x44, 0x44, 0x44)));
  close->setIconSize(QSize(22, 22));
  close->setAutoRaise(true);
  close->setFixedSize(StaffUi::kTouch, StaffUi::kTouch);
  row->addWidget(close);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  column->addWidget(header);

  // The order of the addWidget calls matters: setStage() picks pages by index, 0 for loading, 1
  // for failure and 2 for the viewer. The first page added is current from the start, matching the
  // initial Stage::loading.
  pages_ = new QStackedWidget(this);
  pages_->addWidget(StaffUi::loadingPage(pages_));
  auto* failure = new QWidget(pages_);
  auto* failureColumn = new QVBoxLayout(failure);
  failureColumn->addStretch(1);
  auto* failed = new QLabel(QStringLiteral("Could not load the receipt."), failure);
  failed->setObjectName(QStringLiteral("failed"));
  failed->setAlignment(Qt::AlignCenter);
  StaffUi::setFont(failed, 16, QFont::DemiBold);
  auto* hint = new QLabel(QStringLiteral("Check the connection and try again."), failure);
  hint->setObjectName(QStringLiteral("failedHint"));
  hint->setAlignment(Qt::AlignCenter);
  hint->setStyleSheet(QStringLiteral("color: #666666;"));
  failureColumn->addWidget(failed);
  failureColumn->addWidget(hint);
  failureColumn->addStretch(1);
  pages_->addWidget(failure);
  view_ = new QPdfView(pages_);
  view_->setObjectName(QStringLiteral("pdf"));
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setPageSpacing(12);
  view_->setDocumentMargins(QMargins(12, 12, 12, 12));
  view_->setFrameShape(QFrame::NoFrame);
  QPalette ground = view_->palette();
  // QPdfView paints the area around the pages with the Dark role, so setting Window alone would
  // leave that area in the theme's colour.
  ground.setColor(QPalette::Dark, kTicketViewerGround);
  ground.setColor(QPalette::Window, kTicketViewerGround);
  view_->setPalette(ground);
  view_->viewport()->setPalette(ground);
  pages_->addWidget(view_);
  column->addWidget(pages_, 1);

  if (!fetch) {
    fetch = [](QString id) -> QCoro::Task<QByteArray> {
      // The repository lives in the coroutine's frame, so it outlasts the wait for the rendering.
      PrintOrderRepository orders;
      auto rendering = orders.printOrder(QStringLiteral("roll76"), id);
      co_return co_await std::move(rendering);
    };
  }
  StateHolder::launch(load(std::move(fetch), QString::number(orderId)));
}

TicketPreviewDialog::~TicketPreviewDialog() {
  // The document tells its closing; nobody here listens any more.
  disconnect(document_, nullptr, this, nullptr);
  // Document and viewer are both deleted later as children, so the viewer lets go of the document
  // while both still exist.
  view_->setDocument(nullptr);
}

TicketPreviewDialog* TicketPreviewDialog::open(qint64 orderId, const QString& orderNumber, QWidget* context) {
  auto* dialog = new TicketPreviewDialog(orderId, orderNumber, context);
  // The returned pointer dangles once the dialog is closed, so a caller that keeps it needs a
  // QPointer.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The window less 32 pixels limits the size, and 280x320 is the floor. A 1024x600 window gives
  // 420x568; a 300x300 window gives 280x320, larger than the window itself. Without a context the
  // full 420x680 is used.
  QSize size(kMaxWidth, kMaxHeight);
  if (QWidget* window = context ? context->window() : nullptr)
    size = size.boundedTo(window->size() - QSize(32, 32)).expandedTo(QSize(280, 320));
  dialog->resize(size);
  // Window-modal and returns at once, unlike exec().
  dialog->QDialog::open();
  return dialog;
}

// The parameters are taken by value, so they live in the coroutine's frame until the fetch ends.
QCoro::Task<void> TicketPreviewDialog::load(Fetch fetch, QString orderId) {
  QPointer<TicketPreviewDialog> self(this);
  QByteArray bytes;
  bool ok = true;
  try {
    QCoro::Task<QByteArray> fetching = fetch(orderId);
    bytes = co_await std::move(fetching);
  } catch (const std::exception&) {
    ok = false;
  }
  // No member may be touched between the wait and this check. The failure is only noted in `ok` so
  // that both outcomes pass here first.
  if (!self) co_return;
  if (!ok) {
    setStage(Stage::failed);
    co_return;
  }
  showBytes(bytes);
}

void TicketPreviewDialog::showBytes(const QByteArray& bytes) {
  // The buffer is a member because the document reads from it after this method has returned.
  buffer_->setData(bytes);
  buffer_->open(QIODevice::ReadOnly);
  // Does nothing while the document is still loading; a later status change calls it again. A PDF
  // that opens but has no pages counts as failed.
  const auto settle = [this] {
    if (document_->status() == QPdfDocument::Status::Ready) {
      if (document_->pageCount() < 1) {
        setStage(Stage::failed);
        return;
      }
      view_->setDocument(document_);
      setStage(Stage::shown);
    } else if (document_->status() == QPdfDocument::Status::Error) {
      setStage(Stage::failed);
    }
  };
  connect(document_, &QPdfDocument::statusChanged, this, settle);
  document_->load(buffer_);
  // Covers a load that finished inside the call above. If the signal has already settled it, the
  // repeat changes nothing, since setStage() ignores an unchanged stage.
  settle();
}

void TicketPreviewDialog::setStage(Stage stage) {
  if (stage == stage_) return;
  stage_ = stage;
  pages_->setCurrentIndex(stage == Stage::loading ? 0 : stage == Stage::failed ? 1 : 2);
  // Emitted last, so a listener finds both stage() and the visible page already changed.
  Q_EMIT stageChanged();
}
