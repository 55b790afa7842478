/*
 * Paints the dots and keys of a passcode keypad and runs its entry cycle. Each key goes through
 * press(), which collects digits and emits passcodeEntered at the sixth. From then on keys are
 * ignored until the owner calls refuse(), which empties the entry, or accept(), which closes the
 * dialog through done(). State changes are followed by refresh(), which derives the dots and the
 * error line from the digits, the error and any running wait.
 */
#include "core/passcode_keypad_dialog.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>

#include "core/passcode_throttle.h"
#include "style/app_theme.h"
#include "style/component.h"
#include "utils/pin_pad_layout.h"

namespace {
// Serves as both the key's name and the value press() compares with, so the two must stay the
// same.
const QString kBackspace = QStringLiteral("backspace");

// A font has its size in pixels or in points, and the unused one reads as -1, so the unit in use
// is the one scaled. Pixel sizes are cut to whole numbers: 13 * 1.5 gives 19.
void scaleFont(QWidget* w, double factor, bool bold) {
  QFont f = w->font();
  if (f.pixelSize() > 0) f.setPixelSize(int(f.pixelSize() * factor));
  else if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * factor);
  f.setBold(bold);
  w->setFont(f);
}
}  // namespace

PasscodeDots::PasscodeDots(QWidget* parent) : QWidget(parent) {
  setMinimumSize(sizeHint());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PasscodeDots::setState(int filled, bool error) {
  if (filled == filled_ && error == error_) return;
  filled_ = filled;
  error_ = error;
  update();
}

void PasscodeDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int d = 16;
  const int gap = 12;
  // 6 * 16 + 5 * 12 = 156, so at the hinted width of 168 the first dot starts at x = 6 and each
  // next one 28 further on.
  const int total = 6 * d + 5 * gap;
  int x = (width() - total) / 2;
  const int y = (height() - d) / 2;
  QColor outline = Component::appColor;
  if (error_) outline.setAlphaF(0.35);
  for (int i = 0; i < 6; ++i, x += d + gap) {
    p.setPen(QPen(outline, 2));
    p.setBrush(i < filled_ ? QBrush(Component::appColor) : Qt::NoBrush);
    // Inset by one pixel so that the 2-pixel outline stays within the 16-pixel dot.
    p.drawEllipse(QRectF(x + 1, y + 1, d - 2, d - 2));
  }
}

PasscodeKey::PasscodeKey(const QString& key, QWidget* parent) : QAbstractButton(parent), key_(key) {
  setAccessibleName(key == kBackspace ? QStringLiteral("Backspace") : key);
  // Clicking a key does not move the keyboard focus.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setMinimumSize(40, 40);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PasscodeKey::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF cell = QRectF(rect()).adjusted(2, 2, -2, -2);
  p.setPen(Qt::NoPen);
  p.setBrush(isDown() ? Component::darkGray : Component::grey);
  p.drawEllipse(cell);
  if (key_ != kBackspace) {
    QFont f = font();
    // Follows the cell: a 64-pixel key leaves a cell of 60, and 60 * 0.38 gives a 22-pixel font.
    f.setPixelSize(int(cell.height() * 0.38));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Component::black);
    p.drawText(cell, Qt::AlignCenter, key_);
    return;
  }
  // An outlined backspace: a tag pointing left with a cross inside.
  const qreal w = cell.width() * 0.42;
  const qreal h = w * 0.68;
  const QPointF c = cell.center();
  const qreal left = c.x() - w / 2;
  const qreal top = c.y() - h / 2;
  QPainterPath tag;
  tag.moveTo(left, c.y());
  tag.lineTo(left + h / 2, top);
  tag.lineTo(left + w, top);
  tag.lineTo(left + w, top + h);
  tag.lineTo(left + h / 2, top + h);
  tag.closeSubpath();
  p.setPen(QPen(Component::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tag);
  // The cross is centred in the part right of the point, not in the whole tag, so it looks
  // balanced.
  const qreal cx = left + h / 2 + (w - h / 2) / 2;
  const qreal s = h * 0.2;
  p.drawLine(QPointF(cx - s, c.y() - s), QPointF(cx + s, c.y() + s));
  p.drawLine(QPointF(cx - s, c.y() + s), QPointF(cx + s, c.y() - s));
}

PasscodeKeypadDialog::PasscodeKeypadDialog(Options options, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      errorFadeMs_(options.errorFadeMs) {
  setObjectName(QStringLiteral("passcodeKeypadDialog"));
  setModal(true);
  setAttribute(Qt::WA_StyledBackground);
  // White whatever the screen behind it sets for its own widgets.
  setStyleSheet(QStringLiteral("#passcodeKeypadDialog { background: white; border-radius: 16px; }"
                               "#passcodeKeypadDialog QWidget { background: transparent; }"));
  compact_ = parent && PinPadLayout::isShort(parent);

  dots_ = new PasscodeDots(this);
  errorLabel_ = new QLabel(this);
  errorLabel_->setObjectName(QStringLiteral("passcodeError"));
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::error.name()));
  // A long message wraps inside the keypad instead of widening it; room for two lines is kept
  // so that the keypad does not grow either when one shows.
  errorLabel_->setWordWrap(true);
  // Ignored makes the layout disregard the text's own width, which is what lets a long message
  // wrap.
  errorLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  errorLabel_->setFixedHeight(2 * errorLabel_->fontMetrics().lineSpacing() + 4);
  // The label owns this effect; refuse() fetches it again to fade the message in.
  errorLabel_->setGraphicsEffect(new QGraphicsOpacityEffect(errorLabel_));

  QList<QWidget*> cells;
  // Reading order, three to a row. The empty entry becomes a blank cell that keeps "0" at index
  // 10: row 3, column 1, under the "8".
  const QStringList order = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", kBackspace};
  for (const QString& key : order) {
    if (key.isEmpty()) {
      auto* blank = new QWidget(this);
      blank->setFixedSize(64, 64);
      cells << blank;
      continue;
    }
    auto* button = new PasscodeKey(key, this);
    button->setFixedSize(64, 64);
    // A pressed key acts at once; its release does nothing more.
    if (options.keysOnPress)
      connect(button, &QAbstractButton::pressed, this, [this, key] { press(key); });
    else
      connect(button, &QAbstractButton::clicked, this, [this, key] { press(key); });
    keys_ << button;
    cells << button;
  }

  QList<QWidget*> fields;
  QLabel* message = nullptr;
  if (!options.message.isEmpty()) {
    message = new QLabel(options.message, this);
    message->setObjectName(QStringLiteral("passcodeMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    fields << message;
  }
  fields << dots_ << errorLabel_;

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  if (compact_) {
    // The compact layout places the same fields and cells itself, so just one of the two branches
    // may lay them out.
    QFrame* frame = PinPadLayout::compactDialog(fields, cells, options.title, options.footer, this);
    if (auto* title = frame->findChild<QLabel*>(QStringLiteral("pinPadTitle"))) scaleFont(title, 1.5, true);
    outer->addWidget(frame);
    // The keys size themselves from this height (the screen's, less a margin above and below).
    if (QWidget* top = parent->window()) setFixedHeight(std::max(200, top->height() - 24));
  } else {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(32, 28, 32, 24);
    column->setSpacing(12);
    auto* title = new QLabel(options.title, this);
    title->setObjectName(QStringLiteral("pinPadTitle"));
    title->setAlignment(Qt::AlignCenter);
    scaleFont(title, 1.5, true);
    column->addWidget(title);
    for (QWidget* field : fields) column->addWidget(field);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    for (int i = 0; i < cells.size(); ++i) grid->addWidget(cells[i], i / 3, i % 3, Qt::AlignCenter);
    column->addLayout(grid);
    if (options.footer) {
      options.footer->setParent(this);
      column->addWidget(options.footer, 0, Qt::AlignCenter);
    }
    outer->addLayout(column);
  }
  // Set up after the dots and the error label, because a tick calls refresh(), which uses both.
  // With no throttle name countdown_ stays null and the keypad never waits.
  if (!options.throttle.isEmpty()) {
    countdown_ = new PasscodeCountdown(options.throttle, this);
    connect(countdown_, &PasscodeCountdown::tick, this, [this] {
      // Once the wait is over the old error goes too; otherwise "Incorrect passcode" would come
      // back in place of the countdown.
      if (!isWaiting()) error_.reset();
      refresh();
    });
    countdown_->sync();
  }
  refresh();
}

PasscodeKeypadDialog::~PasscodeKeypadDialog() = default;

bool PasscodeKeypadDialog::isWaiting() const { return countdown_ && countdown_->throttle().waiting(); }

PasscodeKey* PasscodeKeypadDialog::keyButton(const QString& key) const {
  for (PasscodeKey* k : keys_)
    if (k->key() == key) return k;
  return nullptr;
}

void PasscodeKeypadDialog::press(const QString& key) {
  // Covers both the keys and direct calls to press(), so the digits cannot change while the owner
  // tests them or a wait runs.
  if (testing_ || isWaiting()) return;
  if (key == kBackspace) {
    if (digits_.isEmpty()) return;
    digits_.removeLast();
    error_.reset();
    refresh();
    return;
  }
  if (key.size() != 1 || !key.at(0).isDigit() || digits_.size() >= 6) return;
  digits_ << key;
  // The first digit after a refusal takes the error message away.
  error_.reset();
  refresh();
  if (digits_.size() < 6) return;
  // Set before the signal, because a directly connected owner may call refuse() inside the emit;
  // setting it afterwards would lock the keys for good.
  testing_ = true;
  const QString passcode = digits_.join(QString());
  Q_EMIT passcodeEntered(passcode);
}

void PasscodeKeypadDialog::refuse() {
  testing_ = false;
  digits_.clear();
  error_ = kIncorrect;
  // The refusal is counted before the countdown syncs, and both come before refresh(), so a wait
  // that starts with this try shows at once instead of the error.
  if (countdown_) {
    countdown_->throttle().refused();
    countdown_->sync();
  }
  refresh();
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(errorLabel_->graphicsEffect())) {
    auto* fade = new QPropertyAnimation(effect, "opacity", errorLabel_);
    fade->setDuration(errorFadeMs_);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The animation deletes itself when it ends, so each refusal makes a new one.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }
}

void PasscodeKeypadDialog::done(int result) {
  // Results other than Accepted are dropped, so the dialog stays open. testing_ is left set on
  // acceptance, and keys stay dead afterwards.
  if (result != QDialog::Accepted) return;
  digits_.clear();
  // Must come before QDialog::done(), so that closeEvent() lets a close through.
  accepting_ = true;
  QDialog::done(result);
}

void PasscodeKeypadDialog::closeEvent(QCloseEvent* event) {
  // Closing is the owner's answer to a good passcode, nothing else.
  if (!accepting_) event->ignore();
}

void PasscodeKeypadDialog::refresh() {
  const bool waiting = isWaiting();
  // A wait counts as an error for the dots even when error_ is empty, such as when the dialog
  // opens during one.
  dots_->setState(int(digits_.size()), error_.has_value() || waiting);
  // The waiting text takes precedence over error_; with neither, the label is emptied but keeps
  // its fixed height.
  errorLabel_->setText(waiting ? PasscodeThrottle::waitText(countdown_->throttle().secondsLeft())
                               : error_.value_or(QString()));
}
