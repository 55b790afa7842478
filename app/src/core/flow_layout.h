#pragma once
#include <QLayout>
#include <QList>

// Lays its items out in rows that wrap at the available width, each row pushed to the right edge
// (or kept at the left one).
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 8, int vSpacing = 8);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;
  void setRowsToTheLeft(bool left) { left_ = left; }

 private:
  int doLayout(const QRect& rect, bool testOnly) const;
  QList<QLayoutItem*> items_;
  int hSpacing_;
  int vSpacing_;
  bool left_ = false;
};
