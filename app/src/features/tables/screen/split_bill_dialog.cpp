/*
 * Splits a table's cart into sub-checks by moving single units between the table and the selected
 * check, and hands back the check chosen for payment. show() opens the dialog on a loading page
 * while load() reads the stored split, fits it to the cart and switches to the content. From then
 * on checks_ and selected_ are the whole state: a tap changes them, render() rebuilds the view
 * from them, and save() stores the checks if they changed. What is left on the table is not stored
 * but computed by unassigned(). No payment is made here; payNow() just records the choice and
 * closes.
 */
#include "features/tables/screen/split_bill_dialog.h"
#include "core/clear_layout.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "core/dialogs.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/tables/repository/split_store.h"
#include "services/app_log.h"

namespace {

const QColor kSplitGreen(0x2E, 0x7D, 0x32);

// Falls back to the line's key when the name is missing or is not a string; reading another JSON
// type as a string would throw.
QString lineName(const CartLineView& line) {
  const auto it = line.line.find("name");
  return it != line.line.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : line.key;
}

// Two fixed decimals with a point in any locale, so 4.5 becomes "$4.50".
QString splitMoney(double value) { return QStringLiteral("$") + QString::number(value, 'f', 2); }

// A tappable row of a split list: the line's name at the left, "× n   $x.xx" at the right.
class SplitLineRow : public QAbstractButton {
 public:
  // The name is stored as the button's own text, the figures separately, since paintEvent() draws
  // them at opposite ends.
  SplitLineRow(const QString& name, const QString& figures, QWidget* parent) : QAbstractButton(parent), figures_(figures) {
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(38);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QString figures() const { return figures_; }
  QSize sizeHint() const override { return {300, 38}; }

 protected:
  // Draws the whole row itself, without the base class. The figures keep their full width and the
  // name is shortened to what is left.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0xE5, 0xE7, 0xEB));
    p.setBrush(isDown() ? QColor(0xEE, 0xF2, 0xEE) : QColor(0xFA, 0xFA, 0xFA));
    // The half pixel inset puts the one pixel border on whole pixels instead of across two.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(QColor(0x11, 0x18, 0x27));
    const QFontMetrics fm(font());
    // In a row 300 wide with figures of 80, right is 94. The name then runs from 12 to 198, which
    // is 186 pixels, the same as the width given to elidedText(): 300 - 94 - 20.
    const int right = fm.horizontalAdvance(figures_) + 14;
    p.drawText(rect().adjusted(12, 0, -right - 8, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(text(), Qt::ElideRight, width() - right - 20));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(rect().adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, figures_);
  }

 private:
  QString figures_;
};

// Returns the scroll area and passes the layout for the rows out through list. The layout is set
// on the inner widget before setWidget(), as QScrollArea requires.
QWidget* scrolled(QWidget* parent, QVBoxLayout*& list) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  list = new QVBoxLayout(inner);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(4);
  // Without the top alignment a few rows would be spread over the full height.
  list->setAlignment(Qt::AlignTop);
  scroll->setWidget(inner);
  return scroll;
}

}  // namespace

// Decodes the cart and builds the widgets, but shows no split yet: chips, rows and captions are
// filled by render() once load() has the checks.
SplitBillDialog::SplitBillDialog(QWidget* parent, QString cart, qint64 checkId, QString tableNo)
    : QDialog(parent ? parent->window() : nullptr), cart_(std::move(cart)), checkId_(checkId), tableNo_(std::move(tableNo)) {
  setObjectName(QStringLiteral("SplitBillDialog"));
  setWindowTitle(QStringLiteral("Split — Table ") + tableNo_);
  setMaximumSize(640, 680);
  resize(640, 600);
  try {
    lines_ = decodeCartLines(cart_);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Split: the table's cart does not read: ") + QString::fromUtf8(e.what()));
  }
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(18, 14, 18, 14);
  outer->setSpacing(8);

  auto* header = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(SaleTypeStyle::glyph(DashboardIcons::Icon::receiptLong, kSplitGreen, 24, this));
  auto* title = new QLabel(QStringLiteral("Split — Table ") + tableNo_, this);
  title->setObjectName(QStringLiteral("splitTitle"));
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
  auto* close = new QPushButton(QStringLiteral("✕"), this);
  close->setObjectName(QStringLiteral("splitClose"));
  close->setFixedSize(32, 32);
  close->setFlat(true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(icon);
  header->addWidget(title, 1);
  header->addWidget(close);
  outer->addLayout(header);

  // The loading page is added first, so the stack shows it until load() switches to content_.
  stack_ = new QStackedWidget(this);
  auto* loading = new QWidget(stack_);
  auto* lv = new QVBoxLayout(loading);
  auto* bar = new QProgressBar(loading);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(6);
  lv->addStretch(1);
  lv->addWidget(bar);
  lv->addStretch(1);
  stack_->addWidget(loading);

  content_ = new QWidget(stack_);
  auto* cv = new QVBoxLayout(content_);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(8);
  notice_ = new QLabel(content_);
  notice_->setObjectName(QStringLiteral("splitNotice"));
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("background:#FFF3E0;color:#E65100;border-radius:6px;padding:6px 10px;"));
  // Hidden until load() has something to report; notice() uses the same hidden state to decide
  // whether there is a text.
  notice_->hide();
  cv->addWidget(notice_);
  auto* chipsHost = new QWidget(content_);
  chips_ = new QHBoxLayout(chipsHost);
  chips_->setContentsMargins(0, 0, 0, 0);
  chips_->setSpacing(6);
  auto* chipsScroll = new QScrollArea(content_);
  chipsScroll->setWidget(chipsHost);
  chipsScroll->setWidgetResizable(true);
  chipsScroll->setFrameShape(QFrame::NoFrame);
  chipsScroll->setFixedHeight(46);
  chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cv->addWidget(chipsScroll);
  auto* tableCaption = new QLabel(QStringLiteral("ON THE TABLE — tap to move onto the selected check"), content_);
  tableCaption->setStyleSheet(QStringLiteral("color:#6B7280;font-weight:bold;font-size:12px;"));
  cv->addWidget(tableCaption);
  // Both lists are added with a stretch of 1, so the table and the selected check share the free
  // height equally.
  cv->addWidget(scrolled(content_, table_), 1);
  auto* divider = new QFrame(content_);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color:#E5E7EB;"));
  cv->addWidget(divider);
  auto* captionRow = new QHBoxLayout();
  checkCaption_ = new QLabel(content_);
  checkCaption_->setObjectName(QStringLiteral("checkCaption"));
  checkCaption_->setStyleSheet(QStringLiteral("color:#6B7280;font-weight:bold;font-size:12px;"));
  remove_ = new QPushButton(QStringLiteral("Remove this check"), content_);
  remove_->setObjectName(QStringLiteral("removeCheck"));
  remove_->setFlat(true);
  remove_->setStyleSheet(QStringLiteral("color:#C62828;"));
  connect(remove_, &QPushButton::clicked, this, &SplitBillDialog::_removeEmptySelected);
  captionRow->addWidget(checkCaption_, 1);
  captionRow->addWidget(remove_);
  cv->addLayout(captionRow);
  cv->addWidget(scrolled(content_, onCheck_), 1);
  auto* actions = new QHBoxLayout();
  pay_ = new QPushButton(content_);
  pay_->setObjectName(QStringLiteral("splitPay"));
  pay_->setMinimumHeight(44);
  pay_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:bold;border:none;border-radius:8px;padding:0 16px;}"
                                     "QPushButton:disabled{background:#C8D6C9;color:#F5F5F5;}")
                          .arg(kSplitGreen.name()));
  connect(pay_, &QPushButton::clicked, this, &SplitBillDialog::payNow);
  auto* later = new QPushButton(QStringLiteral("Done for now"), content_);
  later->setObjectName(QStringLiteral("splitDone"));
  later->setMinimumHeight(44);
  // Closes like the cross in the header. Nothing is lost by it, because changes are saved as they
  // are made, and chosen_ stays empty.
  connect(later, &QPushButton::clicked, this, &QDialog::reject);
  actions->addWidget(pay_, 1);
  actions->addWidget(later);
  cv->addLayout(actions);
  stack_->addWidget(content_);
  outer->addWidget(stack_, 1);
}

// Returns the check to pay, or none when the dialog was closed in another way. The result is taken
// from chosen_, so the dialog's return code is not needed.
QCoro::Task<std::optional<SubCheck>> SplitBillDialog::show(QWidget* context, QString cart, qint64 checkId, QString tableNo) {
  if (!context) co_return std::nullopt;
  QPointer<SplitBillDialog> dialog = new SplitBillDialog(context, cart, checkId, tableNo);
  // Started before the dialog is shown and not awaited, so the loading page is visible while the
  // split is read.
  StateHolder::launch(dialog->load());
  QCoro::Task<int> shown = showDialog(dialog);
  co_await std::move(shown);
  // The dialog can be destroyed together with its parent window during the wait, which clears the
  // QPointer.
  if (!dialog) co_return std::nullopt;
  const std::optional<SubCheck> chosen = dialog->chosen_;
  dialog->deleteLater();
  co_return chosen;
}

// Leaves the dialog with at least one unpaid check and that one selected, which the other methods
// build on. A split that cannot be read counts as no split, because stored starts as an empty
// array.
QCoro::Task<void> SplitBillDialog::load() {
  QPointer<SplitBillDialog> self(this);
  nlohmann::ordered_json stored = nlohmann::ordered_json::array();
  try {
    QCoro::Task<nlohmann::ordered_json> read = SplitStore::load(checkId_);
    stored = co_await std::move(read);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Split not read: ") + QString::fromUtf8(e.what()));
  }
  // The dialog may have been closed and deleted during the read, so no member is touched before
  // this test.
  if (!self) co_return;
  checks_.clear();
  for (const auto& element : stored) {
    try {
      checks_.push_back(SubCheck::fromJson(element));
    } catch (const std::exception&) {
      // One unreadable check drops those already read as well, so the dialog starts afresh rather
      // than with part of a split.
      checks_.clear();
      break;
    }
  }
  // Has to run before the first drawing: checks claiming more units than the cart holds would make
  // unassigned() negative.
  const bool adjusted = reconcile(lines_, checks_);
  bool anyUnpaid = false;
  for (const SubCheck& c : checks_) anyUnpaid = anyUnpaid || !c.paid;
  // With an empty split this creates check 1; with two checks that are both paid it creates check
  // 3.
  if (!anyUnpaid) checks_.push_back(SubCheck::create(int(checks_.size()) + 1));
  selected_ = 0;
  // Paid checks cannot be selected, so the first unpaid one is taken; the line above made sure
  // that there is one.
  for (size_t i = 0; i < checks_.size(); ++i) {
    if (!checks_[i].paid) {
      selected_ = int(i);
      break;
    }
  }
  if (adjusted) {
    notice_->setText(QStringLiteral("The table's order changed since the split: items no longer on the table were taken "
                                    "off the checks."));
    notice_->show();
    // The trimmed split is stored at once, so the notice does not return at the next opening
    // unless the order changes again.
    save();
  }
  loaded_ = true;
  stack_->setCurrentWidget(content_);
  render();
}

// Trims the unpaid checks to what the cart still holds, serving earlier checks first, and returns
// whether anything was cut. With 3 units in the cart and two checks claiming 2 each, the first
// keeps 2 and the second 1. Paid checks are neither trimmed nor counted, as in unassigned(), so
// the cart's quantities are read as units still unpaid.
bool SplitBillDialog::reconcile(const std::vector<CartLineView>& lines, std::vector<SubCheck>& checks) {
  bool changed = false;
  QMap<QString, qint64> left;
  for (const CartLineView& line : lines) left[line.key] = line.quantity;
  for (SubCheck& check : checks) {
    if (check.paid) continue;
    QMap<QString, qint64> kept;
    for (auto it = check.units.constBegin(); it != check.units.constEnd(); ++it) {
      // A key that is no longer in the cart has room 0, so its units are dropped and the change is
      // reported.
      const qint64 room = left.value(it.key(), 0);
      const qint64 n = qMin(it.value(), room);
      if (n != it.value()) changed = true;
      if (n > 0) {
        kept.insert(it.key(), n);
        left[it.key()] = room - n;
      }
    }
    // The kept units are gathered in a map of their own, because changing check.units inside the
    // loop would disturb its iterators.
    check.units = kept;
  }
  return changed;
}

QString SplitBillDialog::notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

// Units of the line on no unpaid check: a quantity of 5 with 2 and 1 assigned leaves 2. Paid
// checks are left out, in step with reconcile().
qint64 SplitBillDialog::unassigned(const CartLineView& line) const {
  qint64 assigned = 0;
  for (const SubCheck& c : checks_)
    if (!c.paid) assigned += c.units.value(line.key, 0);
  return line.quantity - assigned;
}

// Goes through the cart's lines, since the prices are there and a check holds just keys and
// counts. Two units at 4.50 and one at 3.00 give 12.00.
double SplitBillDialog::_checkTotal(const SubCheck& check) const {
  double total = 0;
  for (const CartLineView& line : lines_) total += line.unitPrice() * double(check.units.value(line.key, 0));
  return total;
}

// Writes the complete list, paid checks included, without waiting, so the click that caused it
// returns at once.
void SplitBillDialog::save() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SubCheck& c : checks_) list.push_back(c.toJson());
  StateHolder::launch(SplitStore::save(checkId_, list));
}

// Moves one unit per tap from the table to the selected check. The test of unassigned() keeps the
// checks together from claiming more than the line has.
void SplitBillDialog::_take(const QString& key) {
  if (selected_ < 0 || selected_ >= int(checks_.size()) || checks_[selected_].paid) return;
  for (const CartLineView& line : lines_) {
    if (line.key != key) continue;
    if (unassigned(line) <= 0) return;
    // operator[] creates a missing key with 0, so the first unit makes it 1.
    checks_[selected_].units[key] += 1;
    render();
    save();
    return;
  }
}

// The reverse of _take(). Nothing is added to the table, since unassigned() finds the unit free
// again by itself.
void SplitBillDialog::_giveBack(const QString& key) {
  if (selected_ < 0 || selected_ >= int(checks_.size()) || checks_[selected_].paid) return;
  SubCheck& c = checks_[selected_];
  const qint64 n = c.units.value(key, 0);
  if (n <= 0) return;
  // The last unit takes its key along, so no entry with a count of 0 remains on the check.
  if (n == 1) c.units.remove(key);
  else c.units[key] = n - 1;
  render();
  save();
}

// The new check is selected at once, so the next taps on the table go to it.
void SplitBillDialog::_addCheck() {
  checks_.push_back(SubCheck::create(int(checks_.size()) + 1));
  selected_ = int(checks_.size()) - 1;
  render();
  save();
}

// Removes the selected check if it is empty and unpaid, then selects the first unpaid one. Checks
// with units are refused, so nothing assigned is lost.
void SplitBillDialog::_removeEmptySelected() {
  if (selected_ < 0 || selected_ >= int(checks_.size())) return;
  const SubCheck& c = checks_[selected_];
  if (!c.isEmpty() || c.paid) return;
  checks_.erase(checks_.begin() + selected_);
  selected_ = -1;
  for (size_t i = 0; i < checks_.size(); ++i) {
    if (!checks_[i].paid) {
      selected_ = int(i);
      break;
    }
  }
  // Reached when just paid checks remain. With one paid check left, a new check 2 is added, which
  // keeps an unpaid check available.
  if (selected_ < 0) {
    checks_.push_back(SubCheck::create(int(checks_.size()) + 1));
    selected_ = int(checks_.size()) - 1;
  }
  render();
  save();
}

// Refuses paid checks and indexes out of range. Nothing is saved, as the selection is not part of
// the stored split.
void SplitBillDialog::select(int index) {
  if (index < 0 || index >= int(checks_.size()) || checks_[index].paid) return;
  selected_ = index;
  render();
}

// chosen_ is set before accept(), because show() reads it as soon as the dialog has closed.
void SplitBillDialog::payNow() {
  if (selected_ < 0 || selected_ >= int(checks_.size())) return;
  const SubCheck& c = checks_[selected_];
  if (c.paid || c.isEmpty()) return;
  chosen_ = c;
  accept();
}

// Rebuilds chips, both lists and the footer from checks_ and selected_. Call it after each change
// of them, because the chips carry indexes into checks_.
void SplitBillDialog::render() {
  clearLayout(chips_);
  for (size_t i = 0; i < checks_.size(); ++i) {
    const SubCheck& c = checks_[i];
    // A paid check shows its state instead of an amount, and is disabled below.
    auto* chip = new QPushButton(c.paid ? c.label + QStringLiteral(" ✓ paid") : c.label + QStringLiteral(" · ") + splitMoney(_checkTotal(c)));
    chip->setObjectName(QStringLiteral("chip:") + c.label);
    chip->setCheckable(true);
    chip->setChecked(int(i) == selected_);
    chip->setEnabled(!c.paid);
    chip->setMinimumHeight(34);
    chip->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#1F2937;border:1px solid #C9CED6;border-radius:17px;padding:0 14px;}"
                                       "QPushButton:checked{background:#E8F5E9;border:2px solid %1;color:%1;font-weight:bold;}"
                                       "QPushButton:disabled{background:#F3F4F6;color:#9CA3AF;}")
                            .arg(kSplitGreen.name()));
    // Copied into the handler, as the loop variable is gone when the click comes.
    const int index = int(i);
    connect(chip, &QPushButton::clicked, this, [this, index] { select(index); });
    chips_->addWidget(chip);
  }
  auto* add = new QPushButton(QStringLiteral("+  Add check"));
  add->setObjectName(QStringLiteral("addCheck"));
  add->setMinimumHeight(34);
  add->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#1F2937;border:1px dashed #9CA3AF;border-radius:17px;padding:0 14px;}"));
  connect(add, &QPushButton::clicked, this, &SplitBillDialog::_addCheck);
  chips_->addWidget(add);
  chips_->addStretch(1);

  clearLayout(table_);
  for (const CartLineView& line : lines_) {
    const qint64 n = unassigned(line);
    // A line whose units are all assigned disappears from the table. One with 3 units at 4.50, of
    // which 1 is assigned, shows "× 2   $9.00".
    if (n <= 0) continue;
    auto* row = new SplitLineRow(lineName(line), QStringLiteral("× ") + QString::number(n) + QStringLiteral("   ") +
                                                     splitMoney(line.unitPrice() * double(n)), nullptr);
    row->setObjectName(QStringLiteral("table:") + line.key);
    const QString key = line.key;
    connect(row, &QAbstractButton::clicked, this, [this, key] { _take(key); });
    table_->addWidget(row);
  }

  clearLayout(onCheck_);
  const bool valid = selected_ >= 0 && selected_ < int(checks_.size());
  // Stands in when there is no valid selection, so the code below can read c without further
  // tests.
  const SubCheck empty;
  const SubCheck& c = valid ? checks_[selected_] : empty;
  checkCaption_->setText((c.label + QStringLiteral(" — tap to send back")).toUpper());
  // Offered just for an empty check that has others beside it.
  remove_->setVisible(valid && c.isEmpty() && checks_.size() > 1);
  if (c.isEmpty()) {
    auto* none = new QLabel(QStringLiteral("Nothing on this check yet."));
    none->setObjectName(QStringLiteral("checkEmpty"));
    none->setStyleSheet(QStringLiteral("color:#6B7280;padding:8px;"));
    onCheck_->addWidget(none);
  } else {
    // Follows the cart's lines rather than the check's own units, which gives both lists the same
    // order and supplies names and prices.
    for (const CartLineView& line : lines_) {
      const qint64 n = c.units.value(line.key, 0);
      if (n <= 0) continue;
      auto* row = new SplitLineRow(lineName(line), QStringLiteral("× ") + QString::number(n) + QStringLiteral("   ") +
                                                       splitMoney(line.unitPrice() * double(n)), nullptr);
      row->setObjectName(QStringLiteral("check:") + line.key);
      const QString key = line.key;
      connect(row, &QAbstractButton::clicked, this, [this, key] { _giveBack(key); });
      onCheck_->addWidget(row);
    }
  }
  // The same conditions as in payNow(), which tests them again before it closes the dialog.
  const bool payable = valid && !c.paid && !c.isEmpty();
  pay_->setEnabled(payable);
  pay_->setText(payable ? QStringLiteral("Pay ") + c.label + QStringLiteral(" — ") + splitMoney(_checkTotal(c))
                        : QStringLiteral("Pay ") + c.label);
}
