#pragma once
#include <QString>
#include <QWidget>
#include <vector>

class QLineEdit;
class QVBoxLayout;
namespace StaffUi {
class FieldError;
}

// The sizes of a product as rows of a name and a price, kept in one text "name:price;name:price"
// that the editor holds in `input` and the save sends.
class PriceRangeWidget : public QWidget {
  Q_OBJECT
 public:
  explicit PriceRangeWidget(QLineEdit* input, QWidget* parent = nullptr);

  // One row of the sizes text.
  struct Row {
    QString size;
    QString price;
    bool operator==(const Row&) const = default;
  };
  // Pieces of exactly one ":" make rows; the price is read as an amount and written with formatMoney.
  static std::vector<Row> readRows(const QString& text);
  static QString writeRows(const std::vector<Row>& rows);

  // The editor redrew: rows follow the sizes text unless it is empty.
  void refresh();
  // Marks every empty size and price; true when none is empty.
  bool validate();
  int rowCount() const { return int(rows_.size()); }
  QLineEdit* sizeEdit(int row) const;
  QLineEdit* priceEdit(int row) const;

  void _addPriceRange();
  void _removePriceRange(int index);

 private:
  struct RowWidgets {
    QWidget* line = nullptr;
    QLineEdit* size = nullptr;
    QLineEdit* price = nullptr;
    StaffUi::FieldError* sizeError = nullptr;
    StaffUi::FieldError* priceError = nullptr;
  };
  void rebuild(const std::vector<Row>& rows);
  void _updateController();

  QLineEdit* input_;
  QVBoxLayout* rowsColumn_;
  std::vector<RowWidgets> rows_;
};
