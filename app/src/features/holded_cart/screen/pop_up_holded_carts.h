#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>

#include "tables/holded_cart_table.h"

class HoldedCartBloc;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

// Holds the register's cart under a name, and lists the held carts: a tap restores one, a
// sideways swipe deletes one after a question. The register is emptied only once the held cart
// is stored; restoring over a cart with lines asks first and holds that cart.
class PopUpHoldedCarts : public QDialog {
  Q_OBJECT
 public:
  PopUpHoldedCarts(QString cart, QWidget* parent = nullptr);
  static PopUpHoldedCarts* openOn(QWidget* parent, const QString& cart);
  // "Name " and the local date and time with milliseconds (and microseconds when not zero).
  static QString proposedName(const QDateTime& now);

  QLineEdit* nameField() const { return name_; }
  QPushButton* addButton() const { return add_; }
  QListWidget* list() const { return list_; }
  QString nameError() const;
  // What the list area shows: "loading", "error", "empty" or "list".
  QString listKind() const;
  QString messageText() const;

  // What a tap and a swipe on the entry at `index` do.
  void restoreAt(int index);
  void swipeDeleteAt(int index);
  void hold();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void validate();
  void render();
  void onState();
  void restore(const HoldedCartTableData& row);
  QString cart_;
  QPointer<HoldedCartBloc> bloc_;
  bool touched_ = false;
  // A hold waiting for its row to be stored, and the held cart to restore after it (a swap).
  std::optional<HoldedCartTableData> pendingHold_;
  std::optional<HoldedCartTableData> restoreAfterHold_;
  QLineEdit* name_;
  QLabel* nameError_;
  QPushButton* add_;
  QStackedWidget* body_;
  QLabel* message_;
  QListWidget* list_;
  QPoint pressPos_;
  QList<HoldedCartTableData> rows_;
};
