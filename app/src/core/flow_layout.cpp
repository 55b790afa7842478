/*
 * Packs items into wrapping rows in one pass, doLayout, that serves both to measure and to place:
 * heightForWidth runs it with testOnly set, setGeometry without, so the promised height and the
 * placed rows agree. The layout owns its items until takeAt hands one over.
 */
#include "core/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int y = area.y();
  int i = 0;
  const int n = int(items_.size());
  while (i < n) {
    // one row: as many visible items as fit
    QList<QLayoutItem*> row;
    int used = 0;
    int height = 0;
    for (; i < n; ++i) {
      QLayoutItem* item = items_[i];
      if (item->isEmpty()) continue;
      const QSize hint = item->sizeHint();
      // The first item of a row is taken even when wider than the area, or it would never be
      // placed. With width 120, gap 8 and three items of 50, `needed` runs 50, 108, 166, so the
      // third wraps.
      const int needed = row.isEmpty() ? hint.width() : used + hSpacing_ + hint.width();
      if (!row.isEmpty() && needed > area.width()) break;
      used = needed;
      height = std::max(height, hint.height());
      row << item;
    }
    // Only empty items, such as hidden widgets, were left.
    if (row.isEmpty()) break;
    int x = left_ ? area.x() : area.x() + std::max(0, area.width() - used);
    for (QLayoutItem* item : row) {
      const QSize hint = item->sizeHint();
      if (!testOnly) item->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
      x += hint.width() + hSpacing_;
    }
    y += height + vSpacing_;
  }
  return y - vSpacing_ - rect.y() + contentsMargins().bottom();
}
