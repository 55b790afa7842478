#pragma once
#include <QDialog>
#include <QFrame>

#include "features/dashboard/screen/dashboard_icons.h"

class QGridLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// A modal sheet over the bottom of the window: rounded top corners, the window's width, at most
// 70 % of its height. The table and phone pickers build on it: a header, a form, and the list of
// open sales to resume (a progress line while it loads, a message when it is empty, else a
// caption over a grid of cards).
class PickerSheet : public QDialog {
  Q_OBJECT
 public:
  explicit PickerSheet(QWidget* parent);

  // "loading", "empty" or "list".
  QString listKind() const;
  QString emptyText() const;

 protected:
  void addHeader(DashboardIcons::Icon icon, const QColor& color, const QString& title);
  // The list area under the form; `empty` is the text shown when there is nothing to resume.
  void addList(const QString& caption, const QString& empty);
  void showList(int count);  // 0 shows the empty text
  QGridLayout* grid() const { return grid_; }
  int cardColumns() const;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void place();

  QVBoxLayout* column_ = nullptr;

 private:
  QStackedWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QGridLayout* grid_ = nullptr;
};

// One open sale in a picker: a bordered card that answers a tap.
class PickCard : public QFrame {
  Q_OBJECT
 public:
  PickCard(const QColor& color, QWidget* parent);
  QVBoxLayout* body() const { return body_; }

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QVBoxLayout* body_;
};
