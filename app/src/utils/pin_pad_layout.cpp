/*
 * Builds a side-by-side keypad dialog whose square keys scale with the height at hand.
 * compactDialog() lays out the widgets, hands the keys and their grid to the frame and sizes them
 * once from the parent; the frame measures again whenever it is shown, when its real window is
 * known.
 */
#include "utils/pin_pad_layout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

bool PinPadLayout::isShort(const QWidget* context) {
  return context && isShort(context->window()->size());
}

int PinPadLayout::keySize(int availableHeight) {
  // The 32 matches the dialog's top and bottom margins of 16, the 24 three row gaps of 8. A height
  // of 336 gives 280 / 4 = 70; 0 gives -14, raised to 40.
  return std::clamp((availableHeight - 32 - 24) / 4, 40, 80);
}

CompactPinPadFrame::CompactPinPadFrame(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("compactPinPad"));
  setStyleSheet(QStringLiteral("#compactPinPad { background: white; border-radius: 16px; }"));
}

void CompactPinPadFrame::setKeys(QList<QWidget*> keys, QGridLayout* grid) {
  keys_ = std::move(keys);
  grid_ = grid;
}

void CompactPinPadFrame::setAvailableHeight(int height) {
  keySize_ = PinPadLayout::keySize(height);
  for (QWidget* k : keys_)
    if (k) k->setFixedSize(keySize_, keySize_);
  if (grid_ && grid_->parentWidget())
    grid_->parentWidget()->setFixedSize(3 * keySize_ + 16, 4 * keySize_ + 24);
}

void CompactPinPadFrame::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Kept 12 from the screen's top and bottom.
  if (QWidget* top = window(); top && top != this) setAvailableHeight(top->height() - 24);
  else if (parentWidget()) setAvailableHeight(parentWidget()->height() - 24);
}

QFrame* PinPadLayout::compactDialog(const QList<QWidget*>& fields, const QList<QWidget*>& keys, const QString& title,
                                    QWidget* footer, QWidget* parent) {
  auto* frame = new CompactPinPadFrame(parent);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(24);

  auto* left = new QWidget(frame);
  left->setFixedWidth(240);
  auto* column = new QVBoxLayout(left);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* heading = new QLabel(title, left);
  heading->setObjectName(QStringLiteral("pinPadTitle"));
  heading->setAlignment(Qt::AlignCenter);
  QFont f = heading->font();
  f.setPointSizeF(f.pointSizeF() * 1.5);
  heading->setFont(f);
  column->addWidget(heading);
  column->addSpacing(12);
  for (QWidget* w : fields) column->addWidget(w);
  if (footer) {
    column->addSpacing(8);
    column->addWidget(footer);
  }
  column->addStretch();
  row->addWidget(left);

  auto* keyArea = new QWidget(frame);
  auto* grid = new QGridLayout(keyArea);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(8);
  for (int i = 0; i < keys.size() && i < 12; ++i) grid->addWidget(keys[i], i / 3, i % 3);
  row->addWidget(keyArea);
  // Must come before the height is set, since sizing reaches only the keys and grid already handed
  // over.
  frame->setKeys(keys, grid);
  frame->setAvailableHeight(parent ? parent->height() - 24 : 0);
  return frame;
}
