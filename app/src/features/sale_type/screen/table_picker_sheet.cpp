/*
 * Asks which table a dine-in sale is for and returns either a new number or an open table to
 * resume. show() opens the sheet, load() reads the open tables and render() turns them into cards.
 * submitNew() and a tap on a card both store pick_ and then accept(), after which show() hands the
 * pick to its caller. The BILL button on a card takes a separate path: it sends the table's cart
 * to the printer bloc and leaves the sheet open.
 */
#include "features/sale_type/screen/table_picker_sheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/tables/repository/dining_table_repository.h"
#include "services/app_log.h"

TablePickerSheet::TablePickerSheet(QWidget* parent) : PickerSheet(parent) {
  setObjectName(QStringLiteral("TablePickerSheet"));
  addHeader(DashboardIcons::Icon::tableRestaurant, SaleTypeStyle::dineIn, QStringLiteral("Dine-In — pick a table"));
  auto* form = new QHBoxLayout();
  form->setSpacing(10);
  auto* fieldColumn = new QVBoxLayout();
  fieldColumn->setSpacing(2);
  auto* label = new QLabel(QStringLiteral("New table number"), this);
  label->setStyleSheet(QStringLiteral("color:#4B5563;font-size:12px;"));
  number_ = new QLineEdit(this);
  number_->setObjectName(QStringLiteral("newTableNumber"));
  number_->setPlaceholderText(QStringLiteral("e.g. 12"));
  number_->setMinimumHeight(40);
  fieldColumn->addWidget(label);
  fieldColumn->addWidget(number_);
  open_ = new QPushButton(QStringLiteral("Open Table"), this);
  open_->setObjectName(QStringLiteral("openTable"));
  open_->setMinimumHeight(40);
  open_->setCursor(Qt::PointingHandCursor);
  open_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;border:none;border-radius:8px;"
                                      "padding:0 18px;}")
                           .arg(SaleTypeStyle::dineIn.name()));
  form->addLayout(fieldColumn, 1);
  form->addWidget(open_, 0, Qt::AlignBottom);
  column_->addLayout(form);
  // Comes last, as the widgets stand in column_ in the order they are added.
  addList(QStringLiteral("OPEN TABLES — tap to resume"), QStringLiteral("No open tables — type a number above."));
  connect(open_, &QPushButton::clicked, this, &TablePickerSheet::submitNew);
  connect(number_, &QLineEdit::returnPressed, this, &TablePickerSheet::submitNew);
}

// Gives nullopt without a context, when the sheet is dismissed, and when its window takes it down
// while it is open.
QCoro::Task<std::optional<TablePick>> TablePickerSheet::show(QWidget* context) {
  if (!context) co_return std::nullopt;
  QPointer<TablePickerSheet> sheet = new TablePickerSheet(context);
  // Runs beside the dialog, which shows its loading page until render() is called.
  StateHolder::launch(sheet->load());
  QTimer::singleShot(0, sheet, [sheet] {
    if (sheet) sheet->number_->setFocus();
  });
  QCoro::Task<int> shown = showDialog(sheet);
  co_await std::move(shown);
  // The QPointer turns null if the sheet was deleted during the wait; reading pick_ would then
  // touch freed memory.
  if (!sheet) co_return std::nullopt;
  const std::optional<TablePick> pick = sheet->pick_;
  // The sheet does not delete itself on closing, so it is released here, after the pick has been
  // copied.
  sheet->deleteLater();
  co_return pick;
}

// A read that fails is logged and treated as no open tables, which ends the loading page and
// leaves the number field usable.
QCoro::Task<void> TablePickerSheet::load() {
  QPointer<TablePickerSheet> self(this);
  std::vector<DiningTableTableData> rows;
  try {
    DiningTableRepository checks;
    QCoro::Task<std::vector<DiningTableTableData>> read = checks.getTables();
    rows = co_await std::move(read);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Open tables not read: ") + QString::fromUtf8(e.what()));
  }
  // The rows are local to the coroutine, so nothing of the sheet is touched before this test.
  if (self) self->render(rows);
}

void TablePickerSheet::render(const std::vector<DiningTableTableData>& rows) {
  const int columns = cardColumns();
  int i = 0;
  for (const DiningTableTableData& row : rows) {
    auto* card = new PickCard(SaleTypeStyle::dineIn, this);
    card->setProperty("tableNo", row.tableNo);
    auto* title = new QLabel(QStringLiteral("Table ") + row.tableNo, card);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;color:%1;").arg(SaleTypeStyle::dineIn.name()));
    // Worked out once, when the card is built. A cart that cannot be read shows 0 items and $0.00,
    // and its table can still be picked.
    auto* summary = new QLabel(SaleTypeStyle::summarize(row.cart).text(), card);
    summary->setObjectName(QStringLiteral("cardSummary"));
    summary->setStyleSheet(QStringLiteral("color:#374151;"));
    auto* bill = new QPushButton(QStringLiteral("BILL"), card);
    bill->setObjectName(QStringLiteral("billButton"));
    bill->setToolTip(QStringLiteral("Print bill (pre-receipt) for Table ") + row.tableNo);
    bill->setCursor(Qt::PointingHandCursor);
    bill->setStyleSheet(QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %1;border-radius:6px;"
                                       "font-size:11px;font-weight:bold;padding:2px 10px;}")
                            .arg(SaleTypeStyle::dineIn.name()));
    card->body()->addWidget(title);
    card->body()->addWidget(summary);
    card->body()->addWidget(bill, 0, Qt::AlignLeft);
    // The button handles its own mouse events, so a tap on it does not also count as a tap on the
    // card, which would close the sheet.
    connect(bill, &QPushButton::clicked, this, [this, row] { _printBill(row); });
    // The row is copied into the handler, since `rows` no longer exists when the tap comes. It
    // travels with the pick, so the caller gets the stored sale along with the number.
    connect(card, &PickCard::clicked, this, [this, row] {
      pick_ = TablePick{row.tableNo, row};
      accept();
    });
    // Left to right, then down: with 3 columns, the card with i = 4 goes to row 1, column 1.
    grid()->addWidget(card, i / columns, i % columns);
    ++i;
  }
  // Called after the loop, so the page appears with its cards in place; no rows bring up the empty
  // text.
  showList(int(rows.size()));
}

// The number is kept as text, so "12A" is accepted too. Blank input does nothing and the sheet
// stays open. The pick has no row, which marks a newly opened table.
void TablePickerSheet::submitNew() {
  const QString number = number_->text().trimmed();
  if (number.isEmpty()) return;
  pick_ = TablePick{number, std::nullopt};
  accept();
}

void TablePickerSheet::_printBill(const DiningTableTableData& row) {
  // Also stops a cart that cannot be read, because summarize() gives 0 items for it.
  if (SaleTypeStyle::summarize(row.cart).items == 0) {
    SnackBar::show(this, QStringLiteral("Table ") + row.tableNo + QStringLiteral(" has no items yet"));
    return;
  }
  AppScope* scope = AppScope::instance();
  // Without an app scope there is no bloc to ask for, so both are tested before use.
  if (FindPrinterBloc* printer = scope ? scope->read<FindPrinterBloc>() : nullptr) {
    FindPrinterPrint bill;
    // The cart goes over as stored. UNPAID and the note mark the print as a pre-receipt, and
    // neither the table's row nor pick_ changes.
    bill.cart = row.cart;
    bill.paymentMethod = QStringLiteral("UNPAID");
    bill.note = QStringLiteral("Table ") + row.tableNo + QStringLiteral(" — PRE-RECEIPT");
    printer->add(bill);
  }
  SnackBar::show(this, QStringLiteral("Bill printed for Table ") + row.tableNo);
}
