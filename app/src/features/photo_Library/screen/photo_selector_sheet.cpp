/*
 * Runs a modal sheet in which one photo is picked, with a body that mirrors the state of a cubit.
 * Typed text and chip taps start coroutines on the cubit; its stateChanged signal leads to render,
 * which refreshes the chips when needed and picks one of three pages. A tapped tile goes the other
 * way: the grid's signal becomes photoChosen, the sheet stores the photo and accepts, and the
 * static show hands it to the awaiting caller.
 */
#include "features/photo_Library/screen/photo_selector_sheet.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/clear_layout.h"
#include "core/dialogs.h"
#include "features/photo_Library/screen/photo_grid.h"
#include "features/product/screen/product_image_icons.h"
#include "style/app_theme.h"

namespace {
// A chip is 34 high, 32 plus a 1-pixel border above and below, which leaves 10 of the 44 for the
// 4-pixel scroll bar.
constexpr int kChipRowHeight = 44;

QString folderChipStyle() {
  return QStringLiteral(
             "QPushButton{background:white;color:#374151;border:1px solid #D0D4DA;border-radius:16px;"
             "padding:0 14px;min-height:32px;max-height:32px;font-size:13px;}"
             "QPushButton:checked{background:%1;color:%2;border:1px solid %3;font-weight:bold;}")
      .arg(AppTheme::secondaryContainer.name(), AppTheme::onPrimaryContainer.name(), AppTheme::primary.name());
}
}  // namespace

PhotoSelectorBody::PhotoSelectorBody(PhotoSelectorCubit* cubit, const QString& initialQuery,
                                     std::optional<qint64> selectedId, QWidget* parent)
    : QWidget(parent), cubit_(cubit), selectedId_(selectedId) {
  using Icon = ProductImageIcons::Icon;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  auto* top = new QHBoxLayout();
  top->setSpacing(8);
  // The text is set before textChanged is connected, so the initial query starts no search here;
  // the sheet passes it to the cubit's init instead.
  search_ = new QLineEdit(initialQuery, this);
  search_->setObjectName(QStringLiteral("photoSearch"));
  search_->setPlaceholderText(QStringLiteral("Search the photo library..."));
  search_->addAction(QIcon(ProductImageIcons::pixmap(Icon::search, 20, AppTheme::outline, devicePixelRatioF())),
                     QLineEdit::LeadingPosition);
  search_->setClearButtonEnabled(true);
  search_->setMinimumHeight(44);
  search_->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid #C4C8BF;border-radius:8px;padding:0 8px;font-size:14px;}"
                                        "QLineEdit:focus{border:2px solid %1;}")
                             .arg(AppTheme::primary.name()));
  top->addWidget(search_, 1);
  close_ = new QPushButton(this);
  close_->setObjectName(QStringLiteral("photoSelectorClose"));
  close_->setToolTip(QStringLiteral("Close"));
  close_->setIcon(QIcon(ProductImageIcons::pixmap(Icon::close, 22, AppTheme::onSurface, devicePixelRatioF())));
  close_->setIconSize(QSize(22, 22));
  close_->setFixedSize(44, 44);
  close_->setFlat(true);
  close_->setCursor(Qt::PointingHandCursor);
  close_->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:22px;}QPushButton:hover{background:#F1F5EE;}"));
  top->addWidget(close_);
  column->addLayout(top);

  chipScroll_ = new QScrollArea(this);
  chipScroll_->setObjectName(QStringLiteral("photoFolderChips"));
  chipScroll_->setFixedHeight(kChipRowHeight);
  chipScroll_->setFrameShape(QFrame::NoFrame);
  chipScroll_->setWidgetResizable(true);
  chipScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A thin bar under the chips when they do not fit, so it never covers them.
  chipScroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"
                                            "QScrollBar:horizontal{height:4px;background:transparent;border:none;}"
                                            "QScrollBar::handle:horizontal{background:#C4C8BF;border-radius:2px;min-width:24px;}"
                                            "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0;}"));
  auto* chips = new QWidget(chipScroll_);
  chipRow_ = new QHBoxLayout(chips);
  chipRow_->setContentsMargins(0, 0, 0, 0);
  chipRow_->setSpacing(8);
  chipScroll_->setWidget(chips);
  chipScroll_->hide();
  column->addWidget(chipScroll_);
  chipGap_ = new QWidget(this);
  chipGap_->setFixedHeight(8);
  column->addWidget(chipGap_);

  main_ = new QStackedWidget(this);
  auto* loadingPage = new QWidget(main_);
  auto* lv = new QVBoxLayout(loadingPage);
  auto* progress = new QProgressBar(loadingPage);
  progress->setObjectName(QStringLiteral("photoSelectorProgress"));
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedSize(160, 6);
  lv->addStretch(1);
  lv->addWidget(progress, 0, Qt::AlignCenter);
  lv->addStretch(1);
  emptyLibrary_ = new QLabel(QStringLiteral("The photo library is empty.\nPhotos added by QuillMart will appear here."), main_);
  emptyLibrary_->setObjectName(QStringLiteral("photoLibraryEmpty"));
  emptyLibrary_->setAlignment(Qt::AlignCenter);
  emptyLibrary_->setWordWrap(true);
  emptyLibrary_->setStyleSheet(QStringLiteral("color:#6B7280;font-size:14px;"));
  grid_ = new PhotoGrid(main_);
  // The page order is fixed: render and mainKind use 0 for loading, 1 for the empty library and 2
  // for the grid.
  main_->addWidget(loadingPage);
  main_->addWidget(emptyLibrary_);
  main_->addWidget(grid_);
  column->addWidget(main_, 1);

  connect(close_, &QPushButton::clicked, this, &PhotoSelectorBody::closeRequested);
  connect(grid_, &PhotoGrid::photoTapped, this, &PhotoSelectorBody::photoChosen);
  connect(search_, &QLineEdit::textChanged, this,
          [this](const QString& text) { StateHolder::launch(cubit_->search(text)); });
  connect(cubit_, &StateHolder::stateChanged, this, &PhotoSelectorBody::render);
  // The signal reports later changes only, so the state the cubit already has is drawn once by
  // hand.
  render();
}

QList<QPushButton*> PhotoSelectorBody::folderChips() const {
  QList<QPushButton*> chips;
  for (int i = 0; i < chipRow_->count(); ++i) {
    if (auto* b = qobject_cast<QPushButton*>(chipRow_->itemAt(i)->widget())) chips << b;
  }
  return chips;
}

QString PhotoSelectorBody::mainKind() const {
  switch (main_->currentIndex()) {
    case 1: return QStringLiteral("empty");
    case 2: return QStringLiteral("grid");
    default: return QStringLiteral("loading");
  }
}

QString PhotoSelectorBody::emptyLibraryText() const { return emptyLibrary_->text(); }

void PhotoSelectorBody::render() {
  const PhotoSelectorState& state = cubit_->state();
  // Chips are rebuilt only when folders or the choice differ, so a new photo list leaves the
  // buttons alone. chipsBuilt_ forces the first build, because a state without folders equals the
  // unset fields.
  if (!chipsBuilt_ || state.folders != shownFolders_ || state.folderId != shownFolderId_) rebuildChips();
  if (state.loading) {
    main_->setCurrentIndex(0);
  } else if (state.photos.empty() && state.query.isEmpty()) {
    // An empty list shows this note only when there is no query. A query such as "tea" that finds
    // nothing goes to the grid, which has a text of its own.
    main_->setCurrentIndex(1);
  } else {
    main_->setCurrentIndex(2);
    grid_->setPhotos(state.photos, selectedId_);
  }
}

void PhotoSelectorBody::rebuildChips() {
  const PhotoSelectorState& state = cubit_->state();
  // Stored before the early return below; otherwise render would see a difference and rebuild on
  // each state change after the folders have gone.
  shownFolders_ = state.folders;
  shownFolderId_ = state.folderId;
  chipsBuilt_ = true;
  clearLayout(chipRow_);
  chipScroll_->setVisible(!state.folders.empty());
  chipGap_->setVisible(state.folders.empty());
  if (state.folders.empty()) return;
  auto addChip = [this](const QString& text, bool selected, std::optional<qint64> target) {
    // A folder name is shown as it is: "&" is no shortcut mark.
    auto* chip = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), chipRow_->parentWidget());
    chip->setObjectName(QStringLiteral("folderChip"));
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(folderChipStyle());
    chipRow_->addWidget(chip);
    connect(chip, &QPushButton::clicked, this, [this, target] { StateHolder::launch(cubit_->selectFolder(target)); });
  };
  // With folderId 7, this chip is unchecked and has no target, the chip of folder 7 is checked,
  // and a tap on the chip of folder 9 selects 9.
  addChip(QStringLiteral("All"), !state.folderId, std::nullopt);
  for (const PhotoFolder& folder : state.folders) {
    const bool selected = state.folderId && *state.folderId == folder.id;
    // A second tap on the chosen folder goes back to all folders.
    addChip(folder.name, selected, selected ? std::nullopt : std::optional<qint64>(folder.id));
  }
  chipRow_->addStretch(1);
}

// The parent becomes the top-level window of the given widget, so the sheet is placed over that
// window and not just the widget.
PhotoSelectorSheet::PhotoSelectorSheet(QWidget* parent, const QString& initialQuery, std::optional<qint64> selectedId,
                                       AppDatabase* db)
    : QDialog(parent ? parent->window() : nullptr), cubit_(new PhotoSelectorCubit(db, this)) {
  setObjectName(QStringLiteral("photoSelectorSheet"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("PhotoSelectorSheet{background:white;border-top-left-radius:16px;border-top-right-radius:16px;"
                               "border:1px solid #D0D4DA;}"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 14, 16, 8);
  body_ = new PhotoSelectorBody(cubit_, initialQuery, selectedId, this);
  column->addWidget(body_);
  connect(body_, &PhotoSelectorBody::closeRequested, this, &QDialog::reject);
  connect(body_, &PhotoSelectorBody::photoChosen, this, [this](const Photo& photo) {
    // Must be set before accept, which ends the dialog and lets show read the result.
    chosen_ = photo;
    accept();
  });
  // finished comes after accept and reject alike. The destructor closes the cubit again for a
  // sheet that is destroyed without finishing, so close can run twice.
  connect(this, &QDialog::finished, cubit_, &PhotoSelectorCubit::close);
  if (parentWidget()) parentWidget()->installEventFilter(this);
  // Launched last, when the body already listens to the cubit, so that state changes during the
  // first load are drawn.
  StateHolder::launch(cubit_->init(initialQuery));
}

PhotoSelectorSheet::~PhotoSelectorSheet() { cubit_->close(); }

QCoro::Task<std::optional<Photo>> PhotoSelectorSheet::show(QWidget* parent, QString initialQuery,
                                                           std::optional<qint64> selectedId) {
  QPointer<PhotoSelectorSheet> sheet = new PhotoSelectorSheet(parent, initialQuery, selectedId);
  const int result = co_await showDialog(sheet);
  // The parent window may delete the sheet during the wait; the QPointer is null then and the
  // outcome counts as nothing chosen.
  if (!sheet) co_return std::nullopt;
  std::optional<Photo> chosen = result == QDialog::Accepted ? sheet->chosen() : std::nullopt;
  sheet->deleteLater();
  co_return chosen;
}

// Puts the sheet at the bottom of its host at full width. For a host of 1000 by 700 at (100, 50)
// on the screen, the height is 630 and the top is 50 + 700 - 630 = 120. A window needs screen
// coordinates, a plain child those of its parent, hence the two origins. Without a host the
// geometry is left alone.
void PhotoSelectorSheet::place() {
  QWidget* host = parentWidget();
  if (!host) return;
  const int height = qRound(host->height() * 0.9);
  const QPoint origin = isWindow() ? host->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  setGeometry(origin.x(), origin.y() + host->height() - height, host->width(), height);
}

void PhotoSelectorSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  place();
  body_->searchField()->setFocus();
}

// Follows the host's size. The filter sees the resize when the host already has its new size,
// which is what place reads.
bool PhotoSelectorSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QDialog::eventFilter(watched, event);
}
