/*
 * Shows the tips per payee for a chosen period, exports them as CSV and edits the tip settings. A
 * chip tap or refresh goes through reload(), which starts loadRows(); that asks the repository for
 * rows and then switches the body between the loading, message and list pages. The list draws its
 * rows through TipReportModel's roles and TipRowDelegate. Loads are numbered by `generation_`, so
 * only the newest may touch the widgets. TipSettingsDialog::run() is a separate flow that has
 * changed flags confirmed by the server before it writes the local row.
 */
#include "features/tips/screen/tips_report_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/auth/repository/account_repository.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/staff/service/staff_identity.h"
#include "features/tips/repository/tip_config_repository.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "style/app_theme.h"

namespace {
const QColor kTipGreen(0x2E, 0x7D, 0x32);
const QColor kTipBackground(0xF4, 0xF5, 0xF7);
const QString kOwnerNote = QStringLiteral("Rung by the owner \u2014 shared out by the business");

// A coroutine of its own so that `configs` lives in its frame until load() has finished. The
// returned settings are dropped, because load() has already put them into
// TipConfigRepository::current.
QCoro::Task<void> reloadTipConfig(AppDatabase& db) {
  const TipConfigRepository configs(db);
  QCoro::Task<TipConfig> loading = configs.load();
  co_await std::move(loading);
}

QString tipMoney(double x) { return QStringLiteral("$") + toFixed(x, 2); }

// 0: a named staff member, 1: staff id 0, 2: no payee.
int tipKind(const TipReportRow& row) {
  if (!row.staffId) return 2;
  return *row.staffId == 0 ? 1 : 0;
}

// Adds a checkbox and its explanation to `column` and returns the box for the caller to name and
// set. The explanation's left padding of 32 is the 22 px indicator plus the 10 px spacing, which
// lines it up with the title.
QCheckBox* tipSwitch(const QString& title, const QString& subtitle, QWidget* parent, QVBoxLayout* column) {
  auto* box = new QCheckBox(title, parent);
  box->setStyleSheet(QStringLiteral("QCheckBox { font-size: 15px; font-weight: 600; spacing: 10px; }"
                                    "QCheckBox::indicator { width: 22px; height: 22px; }"));
  box->setMinimumHeight(36);
  column->addWidget(box);
  auto* sub = new QLabel(subtitle, parent);
  sub->setWordWrap(true);
  sub->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; padding-left: 32px;").arg(AppTheme::outline.name()));
  column->addWidget(sub);
  return box;
}
}  // namespace

// --- rows ---

void TipReportModel::setRows(std::vector<TipReportRow> rows) {
  // The reset pair tells the view to drop its old indexes; rows swapped without it would leave the
  // view with a stale count.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// A flat list: only the invisible root has rows, so a valid parent has none.
int TipReportModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QString TipReportModel::subtitle(const TipReportRow& row) {
  QString text = QString::number(row.orders) + QStringLiteral(" order") + (row.orders == 1 ? QString() : QStringLiteral("s")) +
                 QStringLiteral("   \u2022   Cash ") + tipMoney(row.cashTips) + QStringLiteral("   \u2022   Card ") +
                 tipMoney(row.cardTips);
  // Comparing an empty optional with 0 is false, so the row without a payee gets no note. The line
  // break makes the note a line of its own, as paint() splits the text there.
  if (row.staffId == 0) text += QLatin1Char('\n') + kOwnerNote;
  return text;
}

QVariant TipReportModel::data(const QModelIndex& index, int role) const {
  // An index beyond the current rows yields an empty value instead of a read past the vector.
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const TipReportRow& row = rows_[size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return row.displayName();
    case KindRole:
      return tipKind(row);
    case SubtitleRole:
      return subtitle(row);
    case TotalRole:
      return tipMoney(row.totalTips());
    default:
      return {};
  }
}

QSize TipRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The staff id 0 row carries the owner note as a third line of text and needs the extra 20 px.
  return {option.rect.width(), index.data(TipReportModel::KindRole).toInt() == 1 ? 92 : 72};
}

// Lays the row out from both ends: the avatar on the left, the total on the right at its full
// width, and the name and details shortened to fit between them.
void TipRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The view uses one painter for many rows, so the pen, brush, font and render hint changed here
  // must be put back by the restore() at the end.
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  p->fillRect(r, Qt::white);
  const int kind = index.data(TipReportModel::KindRole).toInt();
  const QColor avatar = kind == 0 ? QColor(0xC8, 0xE6, 0xC9) : kind == 1 ? QColor(0xCF, 0xD8, 0xDC) : QColor(0xE0, 0xE0, 0xE0);
  const QColor ink = kind == 0 ? kTipGreen : kind == 1 ? QColor(0x45, 0x5A, 0x64) : QColor(0x61, 0x61, 0x61);
  const QRect circle(r.left() + 16, r.center().y() - 20, 40, 40);
  p->setPen(Qt::NoPen);
  p->setBrush(avatar);
  p->drawEllipse(circle);
  const auto glyph = kind == 0 ? StaffUi::Glyph::person : kind == 1 ? StaffUi::Glyph::group : StaffUi::Glyph::question;
  // Half of the 22 px glyph is 11, which centres it in the circle.
  p->drawPixmap(circle.center() - QPoint(11, 11), StaffUi::pixmap(glyph, ink, 22));

  QFont totalFont = option.font;
  totalFont.setPixelSize(17);
  totalFont.setBold(true);
  const QString total = index.data(TipReportModel::TotalRole).toString();
  const int totalW = QFontMetrics(totalFont).horizontalAdvance(total);
  // Measured from the text itself, so a long amount takes room from the name and is not cut.
  const QRect totalRect(r.right() - 16 - totalW, r.top(), totalW, r.height());
  p->setFont(totalFont);
  p->setPen(kTipGreen);
  p->drawText(totalRect, Qt::AlignVCenter | Qt::AlignRight, total);

  const int left = circle.right() + 16;
  // In a very narrow row the total and the avatar can meet; the width then stops at 0 instead of
  // turning negative.
  const int w = qMax(0, totalRect.left() - 16 - left);
  QFont name = option.font;
  name.setPixelSize(16);
  name.setBold(true);
  QFont small = option.font;
  small.setPixelSize(13);
  const QStringList lines = index.data(TipReportModel::SubtitleRole).toString().split(QLatin1Char('\n'));
  const int lineH = QFontMetrics(small).height() + 2;
  const int nameH = QFontMetrics(name).height();
  // Centres the name and detail lines as one block: in a row of 72 with a name height of 20 and
  // one line of 18, the text starts (72 - 38) / 2 = 17 px down.
  int y = r.top() + (r.height() - nameH - lineH * int(lines.size())) / 2;
  p->setFont(name);
  p->setPen(AppTheme::onSurface);
  p->drawText(QRect(left, y, w, nameH), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(name).elidedText(index.data(TipReportModel::NameRole).toString(), Qt::ElideRight, w));
  y += nameH;
  p->setFont(small);
  p->setPen(AppTheme::outline);
  for (const QString& line : lines) {
    p->drawText(QRect(left, y, w, lineH), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(small).elidedText(line, Qt::ElideRight, w));
    y += lineH;
  }
  p->setPen(QColor(0xE3, 0xE5, 0xE0));
  p->drawLine(r.left() + 16, r.bottom(), r.right() - 16, r.bottom());
  p->restore();
}

// --- settings dialog ---

TipSettingsDialog::TipSettingsDialog(const TipConfig& current, bool ownerOperating, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TipSettingsDialog"));
  setWindowTitle(QStringLiteral("Tip settings"));
  // At most 460, and 24 less than a narrow parent: a parent of 400 gives 376.
  setMinimumWidth(qMin(460, parent ? parent->width() - 24 : 460));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(6);
  auto* heading = new QLabel(QStringLiteral("Tip settings"), this);
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  column->addWidget(heading);
  column->addSpacing(6);
  ask_ = tipSwitch(QStringLiteral("Ask for a tip"),
                   ownerOperating ? QStringLiteral("Show the tip prompt on this POS device")
                                  : QStringLiteral("Owner only \u2014 managed in the merchant portal, Payment Setting, In Person"),
                   this, column);
  ask_->setObjectName(QStringLiteral("askForTip"));
  ask_->setChecked(current.enabled);
  // Without the owner the two switches show their state but cannot be moved, so run() reads back
  // the values they opened with. The presets and the custom choice below stay editable.
  ask_->setEnabled(ownerOperating);
  terminal_ = tipSwitch(QStringLiteral("Terminal"),
                        ownerOperating ? QStringLiteral("Let the Valor terminal ask for a tip on its own screen")
                                       : QStringLiteral("Owner only \u2014 ask for a tip on the Valor terminal"),
                        this, column);
  terminal_->setObjectName(QStringLiteral("askOnTerminal"));
  terminal_->setChecked(current.askOnTerminal);
  terminal_->setEnabled(ownerOperating);
  column->addSpacing(8);
  column->addWidget(StaffUi::caption(QStringLiteral("Presets (% of the pre-tax total)"), this));
  presets_ = new QLineEdit(presetText(current.presets), this);
  presets_->setObjectName(QStringLiteral("presets"));
  presets_->setPlaceholderText(QStringLiteral("15, 18, 20"));
  presets_->setMinimumHeight(StaffUi::kTouch);
  column->addWidget(presets_);
  column->addSpacing(8);
  custom_ = new QCheckBox(QStringLiteral("Allow a custom amount"), this);
  custom_->setObjectName(QStringLiteral("allowCustom"));
  custom_->setStyleSheet(QStringLiteral("QCheckBox { font-size: 15px; font-weight: 600; spacing: 10px; }"
                                        "QCheckBox::indicator { width: 22px; height: 22px; }"));
  custom_->setMinimumHeight(36);
  custom_->setChecked(current.allowCustom);
  column->addWidget(custom_);
  auto* note = new QLabel(QStringLiteral("Tips are calculated on the pre-tax total and go in full to the staff member who "
                                         "rang the sale. Tips rung by the owner go to Default Staff."),
                          this);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; padding-top: 8px;").arg(AppTheme::outline.name()));
  column->addWidget(note);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  auto* save = new QPushButton(QStringLiteral("Save"), this);
  save->setObjectName(QStringLiteral("save"));
  save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(AppTheme::primary.name()));
  for (QPushButton* b : {cancel, save}) b->setMinimumHeight(StaffUi::kTouch);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addSpacing(8);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

// Reads a comma-separated list, with or without percent signs, and skips pieces that are no number
// above 0 and up to 100. "15%, abc, 12.5, 150" gives 15 and 12.5; order and duplicates are kept.
QList<double> TipSettingsDialog::parsePresets(const QString& text) {
  QList<double> out;
  for (QString piece : text.split(QLatin1Char(','))) {
    piece = piece.trimmed().remove(QLatin1Char('%')).trimmed();
    bool ok = false;
    const double value = piece.toDouble(&ok);
    if (ok && value > 0 && value <= 100) out.append(value);
  }
  // With no usable piece left the list falls back to these three, so the result is never empty.
  if (out.isEmpty()) out = {15, 18, 20};
  return out;
}

// Writes the form parsePresets() reads: 15 and 12.5 become "15, 12.5".
QString TipSettingsDialog::presetText(const QList<double>& presets) {
  QStringList parts;
  // as typed: 12.5 must not come back as 13 when the dialog is saved again
  for (double p : presets) parts << QString::number(p, 'g', 6);
  return parts.join(QStringLiteral(", "));
}

// Order matters here: read the dialog, have the server confirm changed flags, then write the row.
// TipConfigRepository::load() lets the account's flags win over the row, so a flag changed only
// locally would not last.
QCoro::Task<void> TipSettingsDialog::run(QWidget* parent, AppDatabase& db, FlagSender sendFlags) {
  // The screen can be closed during any of the awaits below, so it is tested before each message.
  QPointer<QWidget> screen(parent);
  // A snapshot to compare with, because a running load() may replace `current` while the dialog is
  // open.
  const TipConfig opening = TipConfigRepository::current;
  const bool owner = StaffIdentity::isOwnerOperating();
  QPointer<TipSettingsDialog> dialog = new TipSettingsDialog(opening, owner, parent);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  // The dialog is a child of the screen and goes with it; there is then nothing left to read.
  if (!dialog) co_return;
  // Deletion waits for the event loop, so the controls can still be read below. Those reads must
  // stay ahead of the next co_await, after which the dialog may be gone.
  dialog->deleteLater();
  if (result != QDialog::Accepted) co_return;
  bool ask = dialog->ask_->isChecked();
  bool terminal = dialog->terminal_->isChecked();
  const QList<double> presets = parsePresets(dialog->presets_->text());
  const bool allowCustom = dialog->custom_->isChecked();
  if (owner && (ask != opening.enabled || terminal != opening.askOnTerminal)) {
    // An empty optional means unchanged, which differs from false. If only the prompt was switched
    // off, askChange holds false and terminalChange is empty.
    const std::optional<bool> askChange = ask != opening.enabled ? std::optional<bool>(ask) : std::nullopt;
    const std::optional<bool> terminalChange = terminal != opening.askOnTerminal ? std::optional<bool>(terminal) : std::nullopt;
    // Starts as false, so an exception counts as a refusal just like a negative answer.
    bool confirmed = false;
    try {
      // A sender that was passed in takes the place of the account repository; an empty one leads
      // to the real request.
      if (sendFlags) {
        QCoro::Task<bool> sending = sendFlags(askChange, terminalChange);
        confirmed = co_await std::move(sending);
      } else {
        PaymentSettings settings;
        settings.tipAskInPerson = askChange;
        settings.tipAskOnTerminal = terminalChange;
        AccountRepository account;
        QCoro::Task<bool> sending = account.updatePaymentSettings(settings);
        confirmed = co_await std::move(sending);
      }
    } catch (const std::exception& e) {
      dd(QStringLiteral("Tip settings: ") + QString::fromUtf8(e.what()));
    }
    if (!confirmed) {
      // Both flags go back to their opening values, even if only one was changed. The presets and
      // the custom choice are still saved below.
      ask = opening.enabled;
      terminal = opening.askOnTerminal;
      if (screen)
        SnackBar::show(screen, QStringLiteral("Couldn't update the tip settings on the server \u2014 the previous values were kept"));
    }
  }
  TipConfig next;
  next.enabled = ask;
  next.askOnTerminal = terminal;
  next.presets = presets;
  next.allowCustom = allowCustom;
  try {
    const TipConfigRepository configs(db);
    QCoro::Task<void> saving = configs.save(next);
    co_await std::move(saving);
  } catch (const std::exception& e) {
    if (screen) SnackBar::showError(screen, QStringLiteral("Could not save the tip settings: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  if (screen) SnackBar::show(screen, QStringLiteral("Tip settings saved"));
}

// --- screen ---

std::function<QString()>& TipsReportScreen::exportFolder() {
  static std::function<QString()> folder = [] { return AppFolders::documentsDir(); };
  return folder;
}

// Empty until someone assigns it, and TipSettingsDialog::run() then uses AccountRepository. Shared
// by all screens, like exportFolder().
TipSettingsDialog::FlagSender& TipsReportScreen::flagSender() {
  static TipSettingsDialog::FlagSender sender;
  return sender;
}

TipsReportScreen::TipsReportScreen(QWidget* parent)
    : QWidget(parent), repository_(DbHelper::instance().database()), db_(&DbHelper::instance().database()) {
  build();
}

TipsReportScreen::TipsReportScreen(AppDatabase& db, QWidget* parent) : QWidget(parent), repository_(db), db_(&db) {
  build();
}

// Runs once from either constructor, after `repository_` and `db_` have been set to the same
// database, and ends by starting the first load.
void TipsReportScreen::build() {
  setObjectName(QStringLiteral("TipsReportScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#TipsReportScreen { background: %1; }").arg(kTipBackground.name()) + StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(QStringLiteral("Tips"), this);
  refresh_ = bar->addAction(StaffUi::Glyph::refresh, QString(), QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refresh"));
  // The settings button exists for the owner only, which is why it is tested again before it is
  // connected.
  if (StaffIdentity::isOwnerOperating()) {
    settings_ = bar->addAction(StaffUi::Glyph::settings, QString(), QStringLiteral("Tip settings"));
    settings_->setObjectName(QStringLiteral("tipSettings"));
  }
  column->addWidget(bar);

  auto* chipBar = new QWidget(this);
  chipBar->setObjectName(QStringLiteral("tipRanges"));
  chipBar->setAttribute(Qt::WA_StyledBackground);
  chipBar->setStyleSheet(QStringLiteral("#tipRanges { background: white; border-bottom: 1px solid #E3E5E0; }"
                                        "QPushButton { border: 1px solid #C8CCC4; border-radius: 16px; padding: 0 14px;"
                                        " background: white; color: #1A1C18; font-size: 14px; min-height: 32px; }"
                                        "QPushButton:checked { background: %1; border-color: %1; font-weight: 600; }")
                             .arg(AppTheme::secondaryContainer.name()));
  auto* chipRow = new QHBoxLayout(chipBar);
  chipRow->setContentsMargins(12, 8, 12, 8);
  chipRow->setSpacing(8);
  // Must stay in the order of the Range enum: setRange() finds the chip to check by comparing its
  // position with int(range), so Range::last7 is chip 2.
  const std::pair<Range, const char*> ranges[] = {
      {Range::today, "Today"}, {Range::yesterday, "Yesterday"}, {Range::last7, "Last 7 days"}, {Range::thisMonth, "This month"}};
  for (const auto& [range, caption] : ranges) {
    auto* chip = new QPushButton(QString::fromLatin1(caption), chipBar);
    chip->setCheckable(true);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setChecked(range == range_);
    // Each handler needs its own copy of the range, as the loop variable is gone by the time a
    // chip is tapped.
    connect(chip, &QPushButton::clicked, this, [this, range = range] { setRange(range); });
    chips_.append(chip);
    chipRow->addWidget(chip);
  }
  chipRow->addStretch(1);
  column->addWidget(chipBar);

  auto* bodyHost = new QWidget(this);
  body_ = new QStackedLayout(bodyHost);
  loading_ = StaffUi::loadingPage(bodyHost);
  message_ = new QLabel(bodyHost);
  message_->setObjectName(QStringLiteral("tipsMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("font-size: 15px; color: %1; padding: 24px;").arg(AppTheme::outline.name()));
  listPage_ = new QWidget(bodyHost);
  auto* listColumn = new QVBoxLayout(listPage_);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(0);
  model_ = new TipReportModel(this);
  list_ = new QListView(listPage_);
  list_->setObjectName(QStringLiteral("tipRows"));
  list_->setModel(model_);
  // A view does not own its delegate, so the list is made its parent to have it deleted along with
  // it.
  list_->setItemDelegate(new TipRowDelegate(list_));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setStyleSheet(QStringLiteral("QListView { background: white; }"));
  listColumn->addWidget(list_, 1);
  auto* footer = new QFrame(listPage_);
  footer->setObjectName(QStringLiteral("tipsFooter"));
  footer->setAttribute(Qt::WA_StyledBackground);
  footer->setStyleSheet(QStringLiteral("#tipsFooter { background: white; border-top: 1px solid #DADDD5; }"));
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(16, 10, 16, 10);
  auto* sums = new QVBoxLayout;
  sums->setSpacing(2);
  total_ = new QLabel(footer);
  total_->setObjectName(QStringLiteral("tipsTotal"));
  total_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
  split_ = new QLabel(footer);
  split_->setObjectName(QStringLiteral("tipsSplit"));
  split_->setWordWrap(true);
  split_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::outline.name()));
  sums->addWidget(total_);
  sums->addWidget(split_);
  footerRow->addLayout(sums, 1);
  export_ = new QPushButton(StaffUi::icon(StaffUi::Glyph::download, Qt::white, 20), QStringLiteral("Export CSV"), footer);
  export_->setObjectName(QStringLiteral("exportCsv"));
  export_->setMinimumHeight(StaffUi::kTouch);
  export_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; padding: 0 16px; }").arg(AppTheme::primary.name()));
  footerRow->addWidget(export_, 0, Qt::AlignVCenter);
  listColumn->addWidget(footer);

  body_->addWidget(loading_);
  body_->addWidget(message_);
  body_->addWidget(listPage_);
  column->addWidget(bodyHost, 1);

  connect(refresh_, &QToolButton::clicked, this, [this] { reload(); });
  connect(export_, &QPushButton::clicked, this, [this] { exportCsv(); });
  if (settings_) {
    connect(settings_, &QToolButton::clicked, this, [this] { StateHolder::launch(TipSettingsDialog::run(this, *db_, flagSender())); });
  }
  // the till's tip settings afresh, for the dialog; nobody waits for it
  StateHolder::launch(reloadTipConfig(*db_));
  // Comes last because loading uses the page stack, the model and the labels made above.
  reload();
}

void TipsReportScreen::setRange(Range range) {
  range_ = range;
  // A tap on a checkable button flips it, so tapping the active chip would switch it off. Setting
  // all chips here keeps exactly the chosen one checked.
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setChecked(i == int(range));
  reload();
}

void TipsReportScreen::reload() {
  body_->setCurrentWidget(loading_);
  // Each start takes a new number: if loads 4 and 5 overlap, the rows of 4 are dropped even when
  // they arrive last.
  StateHolder::launch(loadRows(QPointer<TipsReportScreen>(this), ++generation_));
}

// Errors and the empty notice share one label and are told apart by their first words, so the
// failure text in loadRows() must keep beginning with "Could not".
QString TipsReportScreen::bodyKind() const {
  if (body_->currentWidget() == loading_) return QStringLiteral("loading");
  if (body_->currentWidget() == listPage_) return QStringLiteral("list");
  return message_->text().startsWith(QLatin1String("Could not")) ? QStringLiteral("error") : QStringLiteral("empty");
}

// Static with a guarded pointer, because the screen may be destroyed while the rows are being
// read. Up to the first await the caller guarantees that `self` is alive.
QCoro::Task<void> TipsReportScreen::loadRows(QPointer<TipsReportScreen> self, quint64 generation) {
  // The bounds are taken anew for each load, so a refresh after midnight moves "Today" to the new
  // day.
  const TipReportRepository::Period period = TipReportRepository::periodOf(self->range_, Clock::instance().now());
  std::vector<TipReportRow> rows;
  QString failure;
  try {
    QCoro::Task<std::vector<TipReportRow>> reading = self->repository_.byStaff(period.start, period.end);
    rows = co_await std::move(reading);
  } catch (const std::exception& e) {
    // Only noted here, so that the check below can drop the failure of an outdated load as well as
    // its rows.
    failure = messageOf(e);
  }
  // a later chip tap or refresh replaced this load
  if (!self || generation != self->generation_) co_return;
  // A failed load leaves the old rows in the model; only the visible page changes.
  if (!failure.isEmpty()) {
    self->message_->setText(QStringLiteral("Could not load tips: ") + failure);
    self->body_->setCurrentWidget(self->message_);
    co_return;
  }
  if (rows.empty()) {
    self->model_->setRows({});
    self->message_->setText(QStringLiteral("No tips in this period"));
    self->body_->setCurrentWidget(self->message_);
    co_return;
  }
  double cash = 0, card = 0;
  // Must run before the rows are moved into the model below, which leaves the local vector without
  // them.
  for (const TipReportRow& row : rows) {
    cash += row.cashTips;
    card += row.cardTips;
  }
  self->model_->setRows(std::move(rows));
  self->total_->setText(QStringLiteral("Total ") + tipMoney(cash + card));
  self->split_->setText(QStringLiteral("Cash ") + tipMoney(cash) + QStringLiteral("  (owed from the drawer)   \u2022   Card ") +
                        tipMoney(card) + QStringLiteral("  (owed via payroll)"));
  // Switched last, so the list appears with its rows and footer sums already in place.
  self->body_->setCurrentWidget(self->listPage_);
}

void TipsReportScreen::exportCsv() {
  // Both tests are needed: after a failure or during a reload the model still holds earlier rows,
  // and only the visible page tells that they are not current.
  if (model_->rows().empty() || body_->currentWidget() != listPage_) {
    SnackBar::show(this, QStringLiteral("Nothing to export for this period"), 4000);
    return;
  }
  const TipReportRepository::Period period = TipReportRepository::periodOf(range_, Clock::instance().now());
  // Exports the rows already on screen, in their order, without reading the sales again.
  const QString csv = TipReportRepository::toCsv(model_->rows(), period.start, period.end);
  try {
    // The first pair of parentheses fetches the shared function, the second runs it to get the
    // folder.
    const QString path = TipReportRepository::writeCsv(exportFolder()(), period.start, csv);
    SnackBar::show(this, QStringLiteral("Saved ") + path);
  } catch (const std::exception& e) {
    SnackBar::showError(this, QStringLiteral("Could not save the CSV: ") + messageOf(e));
  }
}
