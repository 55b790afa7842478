/*
 * Builds the popups and app bar parts shared by the table screens, and turns a dialog's closing
 * code into the result of a coroutine. askText, confirm and the sheet's choose each pass their
 * dialog to run, which shows it, waits until it closes and schedules its deletion. They then
 * translate the code into a text, a yes or no, or an entry index. Whatever a caller needs from the
 * dialog's fields has to be saved before run returns, as askText does on accept. appBar, chipBar
 * and barButton return plain widgets owned by the parent they are given.
 */
#include "features/tables/screen/table_dialogs.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>

#include "core/dialogs.h"
#include "core/navigator.h"
#include "features/home/screen/register_icons.h"
#include "style/app_theme.h"
#include "style/contrast.h"
#include "features/sale_type/screen/sale_type_style.h"

namespace TableDialogs {

QCoro::Task<int> run(QDialog* dialogWidget) {
  // The dialog's parent window may be destroyed during the wait and take the dialog with it. The
  // QPointer is then null and the deletion below is skipped. `dialogWidget` itself must not be
  // null.
  QPointer<QDialog> dialog(dialogWidget);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  if (dialog) dialog->deleteLater();
  co_return result;
}

namespace {
const QString kDanger = QStringLiteral("#C62828");
}

// The dialog hangs on the top-level window around `parent`, not on `parent` itself, so it outlives
// the widget that opened it, and window modality blocks that whole window. The two buttons close
// it with QDialog's Rejected and Accepted codes.
FormDialog::FormDialog(QWidget* parent, const QString& title, int width, const QString& okLabel)
    : QDialog(parent ? parent->window() : nullptr) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  setFixedWidth(width);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(12);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  heading->setWordWrap(true);
  heading->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;color:#1F2937;"));
  column->addWidget(heading);
  // Added empty and before the button row, so widgets put into it later still appear between
  // heading and buttons.
  body_ = new QVBoxLayout();
  body_->setSpacing(10);
  column->addLayout(body_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  // Push buttons in a QDialog are auto-default by default. Without this, Cancel would take over
  // Enter from the OK button when it gets the focus.
  cancel->setAutoDefault(false);
  ok_ = new QPushButton(okLabel, this);
  ok_->setDefault(true);
  for (QPushButton* b : {cancel, ok_}) b->setMinimumHeight(36);
  buttons->addWidget(cancel);
  buttons->addWidget(ok_);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<std::optional<QString>> askText(QWidget* parent, QString title, QString initial, QString hint,
                                            QString okLabel) {
  QPointer<FormDialog> dialog = new FormDialog(parent, title, 340, okLabel);
  dialog->setObjectName(QStringLiteral("askTextDialog"));
  auto* field = new QLineEdit(initial, dialog);
  field->setObjectName(QStringLiteral("askTextField"));
  field->setPlaceholderText(hint);
  field->setMinimumHeight(38);
  dialog->body()->addWidget(field);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  // The zero timer moves the focus once control is back in the event loop, after the dialog has
  // been opened. With the field as context, the timer lapses if the field is gone by then.
  QTimer::singleShot(0, field, [field] { field->setFocus(); });
  auto text = std::make_shared<QString>();
  // The text is copied at the moment of accepting, while the field surely exists; the shared
  // string outlives the dialog. Typing " 12 " gives "12", and accepting a blank field gives an
  // empty string, not nullopt, so callers must check for both.
  QObject::connect(dialog, &QDialog::accepted, field, [text, field] { *text = field->text().trimmed(); });
  QCoro::Task<int> shown = run(dialog);
  const int result = co_await std::move(shown);
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return QString(*text);
}

QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString keepLabel, QString confirmLabel) {
  QPointer<FormDialog> dialog = new FormDialog(parent, title, 380, confirmLabel);
  dialog->setObjectName(QStringLiteral("confirmDialog"));
  auto* label = new QLabel(text, dialog);
  label->setWordWrap(true);
  dialog->body()->addWidget(label);
  dialog->okButton()->setStyleSheet(QStringLiteral("QPushButton{color:white;background:%1;border:none;border-radius:6px;padding:0 16px;}").arg(kDanger));
  // The button is found by its label, so this text must stay the same as the one set in
  // FormDialog's constructor.
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == QLatin1String("Cancel")) b->setText(keepLabel);
  QCoro::Task<int> shown = run(dialog);
  const int result = co_await std::move(shown);
  // Escape also rejects a QDialog, so it counts as keeping things as they are.
  co_return result == QDialog::Accepted;
}

QFrame* appBar(QWidget* screen, const QString& title, QHBoxLayout*& actions) {
  auto* bar = new QFrame(screen);
  bar->setObjectName(QStringLiteral("TablesAppBar"));
  bar->setStyleSheet(QStringLiteral("#TablesAppBar { background: %1; } #TablesAppBar QLabel { color: white; font-size: 20px; }")
                         .arg(AppTheme::primary.name()));
  bar->setFixedHeight(56);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(4);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("back"));
  back->setIcon(RegisterIcons::icon(RegisterIcons::Glyph::back, Qt::white, 24));
  back->setIconSize(QSize(24, 24));
  back->setToolTip(QStringLiteral("Back"));
  back->setMinimumSize(44, 44);
  back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  // The click handler holds the screen weakly and also copes with a screen that has no navigator
  // above it; in both cases a click does nothing.
  QPointer<QWidget> self(screen);
  QObject::connect(back, &QToolButton::clicked, bar, [self] {
    if (!self) return;
    if (Navigator* nav = Navigator::of(self)) nav->pop();
  });
  row->addWidget(back);
  row->addSpacing(8);
  auto* label = new QLabel(title, bar);
  label->setObjectName(QStringLiteral("appBarTitle"));
  // on a narrow window the title gives way to the buttons
  label->setMinimumWidth(0);
  // With the Ignored policy the label's text no longer sets its width. The stretch of 1 gives it
  // the room left over, which also pushes buttons added later to the right edge.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(label, 1);
  actions = row;
  return bar;
}

QScrollArea* chipBar(QWidget* parent, QWidget*& holder) {
  auto* bar = new QScrollArea(parent);
  bar->setObjectName(QStringLiteral("floorBar"));
  bar->setFrameShape(QFrame::NoFrame);
  // Lets the holder grow with the bar, yet not below its minimum size, which is when sideways
  // scrolling starts. The holder comes without a layout; the caller has to set one.
  bar->setWidgetResizable(true);
  bar->setFixedHeight(62);
  bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  bar->setStyleSheet(QStringLiteral("QScrollBar:horizontal{height:6px;background:transparent;border:none;}"
                                    "QScrollBar::handle:horizontal{background:#C8CCD2;border-radius:3px;min-width:24px;}"
                                    "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0;}"));
  holder = new QWidget(bar);
  bar->setWidget(holder);
  return bar;
}

QToolButton* barButton(QWidget* bar, const char* name, const QString& label) {
  auto* b = new QToolButton(bar);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(label);
  b->setToolTip(label);
  b->setAccessibleName(label);
  b->setMinimumHeight(40);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(255,255,255,120); border-radius: 6px; color: white;"
                                  " background: transparent; padding: 0 8px; font-size: 14px; }"
                                  "QToolButton:hover { background: rgba(255,255,255,40); }"));
  return b;
}

}  // namespace TableDialogs

TableActionSheet::TableActionSheet(QWidget* parent, const QColor& color, const QString& title, const QString& subtitle)
    : PickerSheet(parent) {
  setObjectName(QStringLiteral("TableActionSheet"));
  addHeader(DashboardIcons::Icon::tableRestaurant, color, title);
  if (!subtitle.isEmpty()) {
    auto* sub = new QLabel(subtitle, this);
    sub->setObjectName(QStringLiteral("sheetSubtitle"));
    sub->setStyleSheet(QStringLiteral("color:#6B7280;"));
    column_->addWidget(sub);
  }
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color:#E5E7EB;"));
  column_->addWidget(line);
}

void TableActionSheet::addEntry(const QString& label, bool danger) {
  auto* b = new QPushButton(label, this);
  b->setMinimumHeight(46);
  b->setCursor(Qt::PointingHandCursor);
  b->setObjectName(QStringLiteral("sheetEntry"));
  // a fill of its own: the style's button fill under this dark text would hide it
  b->setStyleSheet(QStringLiteral("QPushButton{text-align:left;padding-left:12px;font-size:16px;border:none;"
                                  "background:%2;color:%1;}"
                                  "QPushButton:hover{background:#F3F4F6;}")
                       .arg((danger ? StyleContrast::dangerText : StyleContrast::sheetText).name(), AppTheme::surface.name()));
  // Entries are numbered from 0 in the order they are added, and the number is fixed in the click
  // handler.
  const int index = entries_++;
  // The offset of 100 keeps entry codes apart from QDialog's own Rejected (0) and Accepted (1).
  // The third entry has index 2, closes the sheet with 102, and choose turns that back into 2.
  connect(b, &QPushButton::clicked, this, [this, index] { done(100 + index); });
  column_->addWidget(b);
}

QCoro::Task<int> TableActionSheet::choose(TableActionSheet* sheetWidget) {
  QPointer<TableActionSheet> sheet(sheetWidget);
  // The stretch keeps the entries packed at the top of the sheet. Add the entries before calling
  // choose, as later ones would land below the stretch.
  sheet->column_->addStretch(1);
  QCoro::Task<int> shown = TableDialogs::run(sheet);
  const int result = co_await std::move(shown);
  co_return result >= 100 ? result - 100 : -1;
}
