#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "features/sale_type/screen/picker_sheet.h"
#include "tables/app_database.h"

class QLineEdit;
class QPushButton;

// The staff's choice of a table: a typed number for a new check, or an open check to resume.
struct TablePick {
  QString tableNo;
  std::optional<DiningTableTableData> row;  // none: a new table
};

// Asks which table a dine-in sale is for. It changes nothing itself; only "BILL" prints.
class TablePickerSheet : public PickerSheet {
  Q_OBJECT
 public:
  explicit TablePickerSheet(QWidget* parent);
  // Opens the sheet over `context`'s window; none when it is dismissed.
  static QCoro::Task<std::optional<TablePick>> show(QWidget* context);

  QLineEdit* numberField() const { return number_; }
  QPushButton* openButton() const { return open_; }
  const std::optional<TablePick>& pick() const { return pick_; }
  // Reads the open checks (once, when the sheet opens).
  QCoro::Task<void> load();
  // "BILL" of a card: a pre-receipt of the check's cart; the sheet stays open.
  void _printBill(const DiningTableTableData& row);

 private:
  void submitNew();
  void render(const std::vector<DiningTableTableData>& rows);
  QLineEdit* number_;
  QPushButton* open_;
  std::optional<TablePick> pick_;
};
