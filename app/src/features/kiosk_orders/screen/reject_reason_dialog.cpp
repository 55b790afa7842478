/*
 * Asks why an order is being rejected and yields the reason, or nothing if the user backs out. The
 * reason is either the label of a chip or, for the last chip, text typed into a field that appears
 * only then. reason() is the single source for this: refresh() uses it to enable the reject
 * button, the button's handler checks it again, and show() reads it once the dialog has been
 * accepted. Chip clicks and typing both lead to refresh(), which keeps the button and the counter
 * in step.
 */
#include "features/kiosk_orders/screen/reject_reason_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "core/flow_layout.h"
#include "features/staff/screen/staff_widgets.h"
#include "style/component.h"

namespace {
// Serves as the chip's label and as the mark by which the code recognises that chip, so no other
// chip may carry the same text.
const QString kRejectOther = QStringLiteral("Other\u2026");
}

RejectReasonDialog::RejectReasonDialog(const QString& orderNumber, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("RejectReasonDialog"));
  setWindowTitle(QStringLiteral("Reject order #") + orderNumber);
  // arg() applies to the second string only, so a percent sign in the shared sheet is left alone.
  // Its one value replaces every %1.
  setStyleSheet(StaffUi::sheet() +
                QStringLiteral("QPushButton[chip=\"true\"] { background: white; color: #333333; border: 1px solid #C9CCD1;"
                               " border-radius: 16px; padding: 6px 14px; font-size: 14px; }"
                               "QPushButton[chip=\"true\"]:checked { background: #FDE7EA; color: %1; border-color: %1;"
                               " font-weight: 600; }")
                    .arg(Component::red.name()));
  setFixedWidth(380);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content_ = content;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 8);
  column->setSpacing(12);
  // Reuses the window title, which therefore has to be set first.
  auto* title = new QLabel(windowTitle(), content);
  title->setObjectName(QStringLiteral("title"));
  title->setWordWrap(true);
  StaffUi::setFont(title, 20, QFont::DemiBold);
  column->addWidget(title);
  auto* why = new QLabel(QStringLiteral("Why? The customer sees this on their tracking page immediately."), content);
  why->setObjectName(QStringLiteral("why"));
  why->setWordWrap(true);
  StaffUi::setFont(why, 14);
  why->setStyleSheet(QStringLiteral("color: #555555;"));
  column->addWidget(why);

  auto* chipBox = new QWidget(content);
  auto* flow = new FlowLayout(chipBox, 8, 8);
  flow->setRowsToTheLeft(true);
  chips_ = new QButtonGroup(this);
  // No chip is checked at first. Once one is, an exclusive group does not let a click uncheck it;
  // only another chip takes over.
  chips_->setExclusive(true);
  for (const QString& text : {QStringLiteral("Out of stock"), QStringLiteral("Too busy"), QStringLiteral("Closing soon"),
                              QStringLiteral("Can't deliver there"), kRejectOther}) {
    auto* chip = new QPushButton(text, chipBox);
    // The style rules above select on this property, so it leaves the other buttons of the dialog
    // untouched.
    chip->setProperty("chip", true);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setMinimumHeight(36);
    chips_->addButton(chip);
    flow->addWidget(chip);
  }
  column->addWidget(chipBox);

  other_ = new QLineEdit(content);
  other_->setObjectName(QStringLiteral("reason"));
  other_->setAccessibleName(QStringLiteral("Reason"));
  other_->setPlaceholderText(QStringLiteral("e.g. Fryer is down until 6pm"));
  other_->setMaxLength(kMaxReason);
  other_->setMinimumHeight(StaffUi::kTouch);
  auto* caption = StaffUi::caption(QStringLiteral("Reason"), content);
  caption->setObjectName(QStringLiteral("reasonCaption"));
  counter_ = new QLabel(content);
  counter_->setObjectName(QStringLiteral("counter"));
  counter_->setAlignment(Qt::AlignRight);
  counter_->setStyleSheet(QStringLiteral("color: #777777; font-size: 12px;"));
  column->addWidget(caption);
  column->addWidget(other_);
  column->addWidget(counter_);
  // The three widgets of the free text stay hidden until its chip is clicked; the chip handler
  // below shows and hides them together.
  caption->hide();
  other_->hide();
  counter_->hide();
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(24, 8, 24, 16);
  actions->addStretch(1);
  keep_ = new QPushButton(QStringLiteral("Keep it"), this);
  keep_->setObjectName(QStringLiteral("keep"));
  keep_->setProperty("flat", true);
  keep_->setMinimumHeight(StaffUi::kTouch);
  reject_ = new QPushButton(QStringLiteral("Reject order"), this);
  reject_->setObjectName(QStringLiteral("reject"));
  reject_->setMinimumHeight(StaffUi::kTouch);
  reject_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                        " padding: 0 18px; font-weight: 600; }"
                                        "QPushButton:disabled { background: #F2A7B1; }")
                             .arg(Component::red.name()));
  actions->addWidget(keep_);
  actions->addWidget(reject_);
  outer->addLayout(actions);

  connect(chips_, &QButtonGroup::buttonClicked, this, [this, caption](QAbstractButton* chip) {
    const bool other = chip->text() == kRejectOther;
    caption->setVisible(other);
    other_->setVisible(other);
    counter_->setVisible(other);
    // The field must be visible by now to take the focus at once.
    if (other) other_->setFocus();
    // Showing or hiding the field changes the height the content needs, and adjustSize() takes the
    // new one from sizeHint(). It is skipped while the dialog is hidden or embedded in another
    // widget.
    if (isVisible() && isWindow()) adjustSize();
    refresh();
  });
  connect(other_, &QLineEdit::textChanged, this, &RejectReasonDialog::refresh);
  connect(keep_, &QPushButton::clicked, this, &QDialog::reject);
  connect(reject_, &QPushButton::clicked, this, [this] {
    if (!reason().isEmpty()) accept();
  });
  // Sets the starting state: a counter at 0 and, with no chip checked, a disabled reject button.
  refresh();
}

// Measures the scrolled content itself, as the height it needs depends on how the texts and chips
// wrap at the given width. The 24 added to the button height are the action row's margins, 8 above
// and 16 below, and the last 16 are spare. With a body of 300 and buttons of 44, the height is 300
// + 68 + 16 = 384.
QSize RejectReasonDialog::sizeHint() const {
  const int width = 380;
  // (measured a scroll bar narrower, so it never needs one when the window is tall enough)
  const int body = content_->layout()->totalHeightForWidth(width - 12);
  const int actions = keep_->sizeHint().height() + 24;
  return {width, body + actions + 16};
}

QList<QAbstractButton*> RejectReasonDialog::chips() const { return chips_->buttons(); }

// Empty means there is no usable reason yet: no chip is checked, or the typed text is blank. Text
// typed earlier stays in the field when another chip is chosen, but it no longer counts.
QString RejectReasonDialog::reason() const {
  const QAbstractButton* chosen = chips_->checkedButton();
  if (!chosen) return QString();
  if (chosen->text() != kRejectOther) return chosen->text();
  return other_->text().trimmed();
}

void RejectReasonDialog::refresh() {
  // Counts the text as typed, since the length limit applies to that too: "abc " shows 4, though
  // reason() returns 3 characters.
  counter_->setText(QStringLiteral("%1/%2").arg(other_->text().size()).arg(kMaxReason));
  reject_->setEnabled(!reason().isEmpty());
}

// Gives nullopt when the dialog is closed without accepting, and also when it is destroyed during
// the wait, which the QPointer reveals. The reason is read before deleteLater() while the widgets
// still exist. An accepted dialog has a non-empty reason, because the reject button's handler
// calls accept() only then.
QCoro::Task<std::optional<QString>> RejectReasonDialog::show(QWidget* context, QString orderNumber) {
  QPointer<RejectReasonDialog> dialog = new RejectReasonDialog(orderNumber, context);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  std::optional<QString> reason;
  if (dialog) {
    if (result == QDialog::Accepted) reason = dialog->reason();
    dialog->deleteLater();
  }
  co_return reason;
}
