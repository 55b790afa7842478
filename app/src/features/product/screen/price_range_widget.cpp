/*
 * Keeps a list of editable size and price rows in step with one text held in a line edit. Text
 * turns into rows through readRows() and rebuild(); typing, adding and removing go the other way
 * through writeRows() into the line edit. The row widgets hold the current values, so adding or
 * removing a row first copies all texts out, changes that copy, rebuilds the widgets from it and
 * then writes the text. refresh() is the way in for changes made to the text from outside.
 */
#include "features/product/screen/price_range_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "features/product/screen/product_editor_widgets.h"
#include "features/staff/screen/staff_widgets.h"
#include "services/decimal_text_input_formatter.h"
#include "services/money.h"

namespace {
// Every character but digits, "." and "-" dropped; 0 when the rest is no number.
QString shownPrice(const QString& text) {
  static const QRegularExpression other(QStringLiteral("[^0-9.\\-]"));
  // For example "$1,250.5" is cut down to "1250.5" before it is read as a number.
  QString digits = text;
  digits.remove(other);
  bool ok = false;
  // The whole rest must be one number: "1.2.3", "5-" and an empty rest fail and count as 0.
  const double value = digits.toDouble(&ok);
  return formatMoney(ok ? value : 0.0);
}

// Adding the edit and the error label to this layout makes them children of the box, so they are
// deleted with the row that holds it.
QWidget* labelled(const QString& label, QLineEdit* edit, StaffUi::FieldError* error, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* caption = new QLabel(label, box);
  caption->setStyleSheet(QStringLiteral("color: #616161; font-size: 12px;"));
  column->addWidget(caption);
  column->addWidget(edit);
  column->addWidget(error);
  return box;
}
}  // namespace

// The line edit is only borrowed: it is not reparented here and must outlive this widget.
PriceRangeWidget::PriceRangeWidget(QLineEdit* input, QWidget* parent) : QWidget(parent), input_(input) {
  setObjectName(QStringLiteral("PriceRangeWidget"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  rowsColumn_ = new QVBoxLayout;
  rowsColumn_->setSpacing(6);
  column->addLayout(rowsColumn_);
  QPushButton* add = ProductEditorUi::plusButton(QStringLiteral("Add Size"), this, QStringLiteral("addSize"));
  column->addWidget(add, 0, Qt::AlignLeft);
  connect(add, &QPushButton::clicked, this, [this] { _addPriceRange(); });
  // an empty text opens on one blank row that is written back only once it is edited
  if (input_->text().isEmpty()) rebuild({Row{QString(), QStringLiteral("0.00")}});
  else rebuild(readRows(input_->text()));
}

// "S:5;M:7:1;L:9" gives rows for S and L, because the middle piece splits into three parts. An
// empty text splits into one piece without a colon and so gives no rows. Sizes are taken as they
// stand, without trimming.
std::vector<PriceRangeWidget::Row> PriceRangeWidget::readRows(const QString& text) {
  std::vector<Row> rows;
  for (const QString& piece : text.split(QLatin1Char(';'))) {
    const QStringList parts = piece.split(QLatin1Char(':'));
    if (parts.size() != 2) continue;
    rows.push_back(Row{parts[0], shownPrice(parts[1])});
  }
  return rows;
}

// Rows S with 5.00 and M with 7.50 become "S:5.00;M:7.50"; no rows give an empty text.
QString PriceRangeWidget::writeRows(const std::vector<Row>& rows) {
  QStringList entries;
  for (const Row& r : rows) entries.append(r.size + QLatin1Char(':') + r.price);
  return entries.join(QLatin1Char(';'));
}

// Rows count from 0 at the top, and an index out of range gives null. The pointer is valid only
// until the next rebuild().
QLineEdit* PriceRangeWidget::sizeEdit(int row) const { return row >= 0 && row < rowCount() ? rows_[size_t(row)].size : nullptr; }
QLineEdit* PriceRangeWidget::priceEdit(int row) const { return row >= 0 && row < rowCount() ? rows_[size_t(row)].price : nullptr; }

// Replaces all row widgets, so callers must have copied the texts they want to keep. It leaves the
// sizes text alone; callers that change the rows call _updateController() afterwards.
void PriceRangeWidget::rebuild(const std::vector<Row>& rows) {
  // Deleting the line also deletes its edits, error labels and button and takes it out of the
  // column.
  for (RowWidgets& r : rows_) delete r.line;
  rows_.clear();
  for (const Row& row : rows) {
    RowWidgets w;
    w.line = new QWidget(this);
    auto* line = new QHBoxLayout(w.line);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    w.size = new QLineEdit(row.size, w.line);
    w.size->setObjectName(QStringLiteral("sizeName"));
    w.size->setMinimumHeight(40);
    w.price = new QLineEdit(row.price, w.line);
    w.price->setObjectName(QStringLiteral("sizePrice"));
    w.price->setMinimumHeight(40);
    w.price->addAction(ProductEditorUi::dollarIcon(), QLineEdit::LeadingPosition);
    w.price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    applyInputFormatters(w.price, moneyInputFormatters());
    w.sizeError = new StaffUi::FieldError(w.line);
    w.priceError = new StaffUi::FieldError(w.line);
    line->addWidget(labelled(QStringLiteral("Size"), w.size, w.sizeError, w.line), 1, Qt::AlignTop);
    line->addWidget(labelled(QStringLiteral("Price"), w.price, w.priceError, w.line), 1, Qt::AlignTop);
    QPushButton* remove = ProductEditorUi::markButton(ProductEditorUi::Mark::trash, QColor(0xE0, 0x00, 0x25),
                                                      QStringLiteral("Delete size"), w.line, QStringLiteral("removeSize"));
    line->addWidget(remove, 0, Qt::AlignVCenter);
    rowsColumn_->addWidget(w.line);
    QWidget* key = w.line;
    connect(remove, &QPushButton::clicked, this, [this, key] {
      for (int i = 0; i < rowCount(); ++i)
        if (rows_[size_t(i)].line == key) return _removePriceRange(i);
    });
    // textEdited fires for typing but not for setText(), so filling rows from code does not write
    // the text back.
    connect(w.size, &QLineEdit::textEdited, this, [this] { _updateController(); });
    // after the formatters (connected first), so the row is written with the formatted amount
    connect(w.price, &QLineEdit::textEdited, this, [this] { _updateController(); });
    rows_.push_back(w);
  }
}

void PriceRangeWidget::_updateController() {
  std::vector<Row> rows;
  for (const RowWidgets& r : rows_) rows.push_back(Row{r.size->text(), r.price->text()});
  input_->setText(writeRows(rows));
}

void PriceRangeWidget::_addPriceRange() {
  std::vector<Row> rows;
  for (const RowWidgets& r : rows_) rows.push_back(Row{r.size->text(), r.price->text()});
  // The new row starts with an empty size, so validate() marks it until a name is entered.
  rows.push_back(Row{QString(), QStringLiteral("0.00")});
  rebuild(rows);
  _updateController();
}

// An index out of range is ignored. Removing the last remaining row leaves the sizes text empty.
void PriceRangeWidget::_removePriceRange(int index) {
  if (index < 0 || index >= rowCount()) return;
  std::vector<Row> rows;
  for (const RowWidgets& r : rows_) rows.push_back(Row{r.size->text(), r.price->text()});
  rows.erase(rows.begin() + index);
  rebuild(rows);
  _updateController();
}

void PriceRangeWidget::refresh() {
  const QString text = input_->text();
  // An empty text keeps the rows on screen, among them the blank row that the constructor opens
  // with.
  if (text.isEmpty()) return;
  // rows that already write this text stay, so an input being typed into keeps its focus
  std::vector<Row> shown;
  for (const RowWidgets& r : rows_) shown.push_back(Row{r.size->text(), r.price->text()});
  // Both directions must agree. If the text matches but its prices would be formatted differently
  // when read, the rows are rebuilt with the formatted amounts.
  if (writeRows(shown) == text && readRows(text) == shown) return;
  rebuild(readRows(text));
}

bool PriceRangeWidget::validate() {
  bool ok = true;
  // The loop does not stop at the first gap, so each empty field gets its message and each filled
  // one loses an old message. With no rows the result is true.
  for (RowWidgets& r : rows_) {
    const bool noSize = r.size->text().isEmpty();
    const bool noPrice = r.price->text().isEmpty();
    r.sizeError->setMessage(noSize ? QStringLiteral("Please enter a size") : QString());
    r.priceError->setMessage(noPrice ? QStringLiteral("Please enter a price") : QString());
    ok = ok && !noSize && !noPrice;
  }
  return ok;
}
