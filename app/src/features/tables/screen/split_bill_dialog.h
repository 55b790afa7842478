#pragma once
#include <QCoroTask>
#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "features/sale_type/models/sub_check.h"
#include "features/tables/models/cart_lines.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

// Splits a table's check by item units onto sub-checks and picks one to pay. Every change is
// saved at once (not awaited) for the check, so the split survives closing the dialog.
class SplitBillDialog : public QDialog {
  Q_OBJECT
 public:
  SplitBillDialog(QWidget* parent, QString cart, qint64 checkId, QString tableNo);
  // The sub-check chosen for payment; none when closed.
  static QCoro::Task<std::optional<SubCheck>> show(QWidget* context, QString cart, qint64 checkId, QString tableNo);

  // Loads the stored sub-checks; units the table's cart no longer holds are taken off them.
  QCoro::Task<void> load();
  bool isLoaded() const { return loaded_; }
  const std::vector<SubCheck>& checks() const { return checks_; }
  int selected() const { return selected_; }
  const std::optional<SubCheck>& chosen() const { return chosen_; }
  QString notice() const;

  // Units of a line that no unpaid sub-check holds.
  qint64 unassigned(const CartLineView& line) const;
  double _checkTotal(const SubCheck& check) const;
  void _take(const QString& key);
  void _giveBack(const QString& key);
  void _addCheck();
  void _removeEmptySelected();
  void select(int index);
  void payNow();

  // Over-assigned units (a line lowered or removed after the split) come off the later unpaid
  // sub-checks first. Answers whether anything changed.
  static bool reconcile(const std::vector<CartLineView>& lines, std::vector<SubCheck>& checks);

 private:
  void render();
  void save();
  QString cart_;
  qint64 checkId_;
  QString tableNo_;
  std::vector<CartLineView> lines_;
  std::vector<SubCheck> checks_;
  int selected_ = 0;
  bool loaded_ = false;
  std::optional<SubCheck> chosen_;
  QStackedWidget* stack_;
  QWidget* content_;
  QLabel* notice_;
  QHBoxLayout* chips_;
  QVBoxLayout* table_;
  QLabel* checkCaption_;
  QPushButton* remove_;
  QVBoxLayout* onCheck_;
  QPushButton* pay_;
};
