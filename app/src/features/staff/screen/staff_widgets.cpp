#include "features/staff/screen/staff_widgets.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "core/navigator.h"
#include "style/component.h"

namespace StaffUi {

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), text_(text), progress_(new QProgressBar(this)) {
  setMinimumHeight(kTouch);
  setMinimumWidth(96);
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  progress_->hide();
}

void BusyButton::setBusy(bool busy) {
  busy_ = busy;
  setText(busy ? QString() : text_);
  progress_->setVisible(busy);
  resizeEvent(nullptr);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
  if (event) QPushButton::resizeEvent(event);
  const int w = qMin(48, width() - 24);
  progress_->setGeometry((width() - w) / 2, (height() - 4) / 2, w, 4);
}

TitleBar::TitleBar(const QString& title, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("StaffTitleBar"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#StaffTitleBar { background: %1; }"
                               "#StaffTitleBar QLabel { color: white; font-size: 20px; font-weight: 600; }"
                               "#StaffTitleBar QToolButton { color: white; background: transparent; border: none;"
                               " font-size: 15px; font-weight: 600; padding: 0 12px; border-radius: 6px; }"
                               "#StaffTitleBar QToolButton:pressed { background: rgba(255,255,255,0.18); }")
                    .arg(Component::appColor.name()));
  setFixedHeight(60);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(4);
  back_ = new QToolButton(this);
  back_->setObjectName(QStringLiteral("back"));
  back_->setText(QStringLiteral("←"));
  back_->setToolTip(QStringLiteral("Back"));
  back_->setMinimumSize(kTouch, kTouch);
  back_->hide();
  connect(back_, &QToolButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pop();
  });
  row->addWidget(back_);
  auto* label = new QLabel(title, this);
  label->setObjectName(QStringLiteral("title"));
  row->addSpacing(8);
  row->addWidget(label, 1);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(4);
  row->addLayout(actions_);
}

QToolButton* TitleBar::addAction(const QString& symbol, const QString& text, const QString& tooltip) {
  auto* button = new QToolButton(this);
  button->setText(text.isEmpty() ? symbol : symbol + QStringLiteral("  ") + text);
  button->setToolTip(tooltip.isEmpty() ? text : tooltip);
  button->setMinimumSize(kTouch, kTouch);
  button->setCursor(Qt::PointingHandCursor);
  actions_->addWidget(button);
  return button;
}

void TitleBar::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  const Navigator* nav = Navigator::of(this);
  back_->setVisible(nav && nav->canPop() && nav->currentScreen() && nav->currentScreen()->isAncestorOf(this));
}

FieldError::FieldError(QWidget* parent) : QLabel(parent) {
  setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(Component::red.name()));
  setWordWrap(true);
  hide();
}

void FieldError::setMessage(const QString& message) {
  setText(message);
  setVisible(!message.isEmpty());
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: #44483F; font-size: 13px; font-weight: 600;"));
  label->setWordWrap(true);
  return label;
}

QLabel* tag(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QColor pale = color;
  pale.setAlphaF(0.12);
  label->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,%5); border-radius: 8px;"
                                      " padding: 2px 8px; font-size: 11px; font-weight: 700;")
                           .arg(color.name())
                           .arg(pale.red())
                           .arg(pale.green())
                           .arg(pale.blue())
                           .arg(pale.alphaF()));
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return label;
}

QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText) {
  QPointer<QDialog> dialog = new QDialog(parent);
  // Not deleted on close: showDialog resumes through a queued call that the deletion would drop.
  dialog->setObjectName(QStringLiteral("ConfirmDialog"));
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(360);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  auto* heading = new QLabel(title, dialog);
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  column->addWidget(heading);
  auto* body = new QLabel(text, dialog);
  body->setObjectName(QStringLiteral("text"));
  body->setWordWrap(true);
  column->addWidget(body);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  cancel->setMinimumHeight(kTouch);
  auto* yes = new QPushButton(confirmText, dialog);
  yes->setObjectName(QStringLiteral("confirm"));
  yes->setMinimumHeight(kTouch);
  yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(Component::red.name()));
  row->addWidget(cancel);
  row->addWidget(yes);
  column->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  if (dialog) dialog->deleteLater();
  co_return result == QDialog::Accepted;
}

namespace {
// Tracks a drag that starts at the top of the list; far enough down runs the reload once.
class PullWatcher : public QObject {
 public:
  PullWatcher(QScrollArea* area, std::function<void()> reload) : QObject(area), area_(area), reload_(std::move(reload)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        startY_ = area_->verticalScrollBar()->value() == 0 ? static_cast<QMouseEvent*>(event)->position().y() : -1;
        break;
      case QEvent::MouseMove:
        if (startY_ >= 0 && static_cast<QMouseEvent*>(event)->position().y() - startY_ > 96) {
          startY_ = -1;
          reload_();
        }
        break;
      case QEvent::MouseButtonRelease:
        startY_ = -1;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QScrollArea* area_;
  std::function<void()> reload_;
  qreal startY_ = -1;
};
}  // namespace

void onPullDown(QScrollArea* area, std::function<void()> reload) {
  area->viewport()->installEventFilter(new PullWatcher(area, std::move(reload)));
}

}  // namespace StaffUi
