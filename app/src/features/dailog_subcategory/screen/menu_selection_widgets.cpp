/*
 * Builds the controls that pick a product's size and its add-ons. Each level keeps its own copy of
 * the data and reports upwards through a callback. When a card is ticked or stepped, the row
 * stores the changed choice in its group, recomputes the group's limits, pushes them to its cards
 * and passes the group on; the outer widget then stores that group and reports the whole list.
 * Size picks go through one function that updates the marking before calling back. Updates pushed
 * downwards stay silent, which keeps the two directions from feeding each other.
 */
#include "features/dailog_subcategory/screen/menu_selection_widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "services/money.h"

// Only checked choices use up the limit. With a limit of 3 and checked choices counting 2 and 0,
// used is 2 + 1 = 3, remaining is 0 and the group is full. Remaining goes below zero when the
// checked counts add up to more than the limit.
AddonGroupLimits AddonGroupLimits::of(const ProductAddon& group) {
  AddonGroupLimits l;
  l.limited = group.menuaddonsAddonscount > 0;
  if (group.childs)
    for (const Child& c : *group.childs)
      if (c.isChecked) l.used += effectiveCount(c);
  l.remaining = l.limited ? group.menuaddonsAddonscount - l.used : kUnlimited;
  l.full = l.limited && l.remaining < 1;
  return l;
}

qint64 AddonGroupLimits::effectiveCount(const Child& choice) {
  return choice.menuaddonsAddonscount >= 1 ? choice.menuaddonsAddonscount : 1;
}

// A checked choice is already part of used, so its own count is added back to what remains. With a
// limit of 5, this choice at 2 and another at 1, remaining is 2 and this stepper may go up to 4.
qint64 AddonGroupLimits::stepperLimit(const Child& choice) const {
  qint64 limit = kUnlimited;
  if (limited) limit = choice.isChecked ? effectiveCount(choice) + remaining : (remaining > 0 ? remaining : 1);
  // The floor of 1 keeps the stepper's range valid even when remaining is negative.
  return std::max<qint64>(limit, 1);
}

// ---- sizes

MenuSlicesSelectionWidget::MenuSlicesSelectionWidget(QList<ProductSize> sizes,
                                                     std::function<void(const ProductSize&)> onChosen,
                                                     std::optional<ProductSize> chosen, QWidget* parent)
    : QWidget(parent), sizes_(std::move(sizes)), onChosen_(std::move(onChosen)), chosen_(std::move(chosen)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // With no sizes neither control is created, so the other methods must cope with both pointers
  // being null.
  if (sizes_.isEmpty()) {
    hide();
    return;
  }
  if (sizes_.size() > kMaxSegments) {
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("sizeMenuButton"));
    menuButton_->setText(QStringLiteral("\u2630"));
    menuButton_->setToolTip(QStringLiteral("Size"));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton_);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px; }"));
    for (int i = 0; i < sizes_.size(); ++i) {
      QAction* a = menu->addAction(sizes_[i].menuSliceName);
      a->setCheckable(true);
      // The triggered signal comes from a user's pick and not from setChecked, so setChosen can
      // tick entries without landing back in choose.
      connect(a, &QAction::triggered, this, [this, i] { choose(i); });
    }
    menuButton_->setMenu(menu);
    layout->addWidget(menuButton_);
    layout->addStretch();
  } else {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (int i = 0; i < sizes_.size(); ++i) {
      auto* b = new QPushButton(sizes_[i].menuSliceName, strip);
      b->setCheckable(true);
      b->setMinimumHeight(40);
      b->setStyleSheet(QStringLiteral(
          "QPushButton { border: 1px solid #79747E; padding: 6px 16px; background: white; color: #1D1B20; }"
          "QPushButton:checked { background: #C8E6C9; font-weight: bold; }"));
      // The button id is the index in sizes_; the click handler and setChosen both rely on that
      // match.
      segments_->addButton(b, i);
      row->addWidget(b);
    }
    row->addStretch();
    // The scroll area takes ownership of the strip here, which is why the strip was created
    // without a parent.
    scroll->setWidget(strip);
    // The height is taken once the buttons are in, because the strip's size hint depends on them.
    // Vertical scrolling is off, so the whole strip has to fit.
    scroll->setFixedHeight(strip->sizeHint().height() + 14);
    layout->addWidget(scroll);
    connect(segments_, &QButtonGroup::idClicked, this, [this](int i) { choose(i); });
  }
  // Marks the initial size without calling onChosen_.
  setChosen(chosen_);
}

// Gives -1 both for no size and for a size that is not in the list.
int MenuSlicesSelectionWidget::indexOf(const std::optional<ProductSize>& size) const {
  if (!size) return -1;
  return static_cast<int>(sizes_.indexOf(*size));
}

int MenuSlicesSelectionWidget::segmentCount() const { return segments_ ? segments_->buttons().size() : 0; }

// Changes the marking only and never calls onChosen_. An index of -1 matches no segment id, hence
// the null check on the button.
void MenuSlicesSelectionWidget::setChosen(const std::optional<ProductSize>& chosen) {
  chosen_ = chosen;
  const int index = indexOf(chosen);
  if (segments_) {
    if (QAbstractButton* b = segments_->button(index)) b->setChecked(true);
  } else if (menuButton_) {
    const auto actions = menuButton_->menu()->actions();
    for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == index);
    if (index >= 0) menuButton_->menu()->setActiveAction(actions[index]);
  }
}

void MenuSlicesSelectionWidget::choose(int index) {
  if (index < 0 || index >= sizes_.size()) return;
  const bool same = index == indexOf(chosen_);
  // Menu entries must go on even when the same one is picked: a click on a checkable action has
  // already toggled its tick off, and setChosen puts it back. The callback then runs again for the
  // same size.
  if (same && segments_) return;  // the marked segment again changes nothing
  setChosen(sizes_[index]);
  if (onChosen_) onChosen_(sizes_[index]);
}

// ---- one choice

ChildCard::ChildCard(Child choice, std::function<void(const Child&)> onChanged, bool enabled, qint64 stepperLimit,
                     QWidget* parent)
    : QFrame(parent), choice_(std::move(choice)), onChanged_(std::move(onChanged)), enabled_(enabled),
      limit_(stepperLimit) {
  setObjectName(QStringLiteral("childCard"));
  // The selector names the card because QLabel is a QFrame too; a plain QFrame rule would also
  // draw the border around the price.
  setStyleSheet(QStringLiteral("QFrame#childCard { background: white; border: 1px solid #CAC4D0; border-radius: 8px; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(2);
  check_ = new QCheckBox(this);
  price_ = new QLabel(this);
  price_->setStyleSheet(QStringLiteral("color: #49454F;"));
  price_->setContentsMargins(24, 0, 0, 0);
  stepper_ = new QSpinBox(this);
  stepper_->setMinimumWidth(90);
  layout->addWidget(check_);
  layout->addWidget(price_);
  layout->addWidget(stepper_, 0, Qt::AlignLeft);
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    choice_.isChecked = on;
    // A choice ticked for the first time starts at 1. Unticking leaves the count alone, so a
    // choice that stood at 3 comes back as 3.
    if (on && choice_.menuaddonsAddonscount == 0) choice_.menuaddonsAddonscount = 1;
    if (onChanged_) onChanged_(choice_);
  });
  connect(stepper_, &QSpinBox::valueChanged, this, [this](int value) {
    choice_.menuaddonsAddonscount = value;
    // The stepper starts at 1, so it can change the count but never untick the choice.
    choice_.isChecked = true;
    if (onChanged_) onChanged_(choice_);
  });
  refresh();
}

void ChildCard::setChoice(const Child& choice, bool enabled, qint64 stepperLimit) {
  choice_ = choice;
  enabled_ = enabled;
  limit_ = stepperLimit;
  refresh();
}

// Asks for the explicit hidden flag rather than isVisible, which would be false until the dialog
// itself is on screen.
bool ChildCard::stepperShown() const { return !stepper_->isHidden(); }

QString ChildCard::title() const { return choice_.menuaddonsAddonsname.value_or(QString()); }

QString ChildCard::subtitle() const {
  return QStringLiteral("($") + formatMoney(CashDiscountConfigRepository::current.displayPrice(choice_.menuaddonsPrice)) +
         QStringLiteral(")");
}

void ChildCard::refresh() {
  // Without these blockers setChecked and setValue would run the handlers above, reporting a
  // change nobody made, and the stepper's handler would tick an unchecked choice.
  const QSignalBlocker b1(check_), b2(stepper_);
  check_->setText(title());
  check_->setChecked(choice_.isChecked);
  check_->setEnabled(enabled_);
  check_->setStyleSheet(enabled_ ? QString() : QStringLiteral("color: #9E9E9E;"));
  price_->setText(subtitle());
  const bool showStepper = choice_.isChecked && limit_ > 1;
  // The range has to come before the value, since a spin box clamps to its current range: a count
  // of 4 set while the maximum is still 2 would show as 2.
  stepper_->setRange(1, static_cast<int>(std::min<qint64>(limit_, AddonGroupLimits::kUnlimited)));
  stepper_->setValue(static_cast<int>(AddonGroupLimits::effectiveCount(choice_)));
  stepper_->setVisible(showStepper);
}

// ---- one group

ProductAddonRow::ProductAddonRow(ProductAddon group, std::function<void(const ProductAddon&)> onChanged, QWidget* parent)
    : QWidget(parent), group_(std::move(group)), onChanged_(std::move(onChanged)) {
  // A narrow dialog puts the group's name above its choices, two to a row.
  const bool narrow = parent && parent->window()->width() < 600;
  // The width is read once at construction, so the row keeps its column count when the window is
  // resized later.
  const int columns = narrow ? 2 : 3;
  auto* layout = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout(this)) : static_cast<QBoxLayout*>(new QHBoxLayout(this));
  layout->setContentsMargins(0, 4, 0, 4);
  auto* head = new QVBoxLayout;
  auto* name = new QLabel(group_.menuaddonsAddonsname.value_or(QString()), this);
  name->setStyleSheet(QStringLiteral("font-weight: bold;"));
  name->setWordWrap(true);
  auto* max = new QLabel(maxText(), this);
  max->setObjectName(QStringLiteral("maxLabel"));
  max->setStyleSheet(QStringLiteral("color: #C62828; font-size: 11px;"));
  head->addWidget(name);
  head->addWidget(max);
  head->addStretch();
  auto* headBox = new QWidget(this);
  headBox->setLayout(head);
  if (!narrow) headBox->setFixedWidth(130);
  layout->addWidget(headBox, 0, Qt::AlignTop);
  auto* cards = new QGridLayout;
  cards->setSpacing(6);
  layout->addLayout(cards, 1);
  const AddonGroupLimits limits = AddonGroupLimits::of(group_);
  if (group_.childs) {
    for (int i = 0; i < group_.childs->size(); ++i) {
      const Child& c = (*group_.childs)[i];
      auto* card = new ChildCard(
          c,
          [this, i](const Child& changed) {
            (*group_.childs)[i] = changed;
            // Runs before the callback so that the sibling cards already show the new limits when
            // the owner hears of the change.
            refresh();
            if (onChanged_) onChanged_(group_);
          },
          limits.enabled(c), limits.stepperLimit(c), this);
      card->setMinimumWidth(narrow ? 120 : 150);
      // Fills row by row: with 3 columns, the choice at index 4 lands in row 1, column 1.
      cards->addWidget(card, i / columns, i % columns, Qt::AlignTop);
      cards_ << card;
    }
  }
}

QString ProductAddonRow::maxText() const {
  return QStringLiteral("(Max: ") + QString::number(group_.menuaddonsAddonscount) + QStringLiteral(")");
}

// Needs no check on childs, because cards exist only when the list does, one per choice in the
// same order. Once a limit of 2 is reached by two ticked cards, the unticked ones are disabled
// while the ticked ones stay usable and can be released.
void ProductAddonRow::refresh() {
  const AddonGroupLimits limits = AddonGroupLimits::of(group_);
  for (int i = 0; i < cards_.size(); ++i) {
    const Child& c = (*group_.childs)[i];
    cards_[i]->setChoice(c, limits.enabled(c), limits.stepperLimit(c));
  }
}

// ---- all groups

MenuAddonsSelectionWidget::MenuAddonsSelectionWidget(QList<ProductAddon> groups,
                                                     std::function<void(const QList<ProductAddon>&)> onChanged,
                                                     QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)), onChanged_(std::move(onChanged)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (groups_.isEmpty()) {
    hide();
    return;
  }
  for (int i = 0; i < groups_.size(); ++i) {
    auto* row = new ProductAddonRow(
        groups_[i],
        [this, i](const ProductAddon& changed) {
          // The row edits its own copy of the group, so the result has to be written back here for
          // the reported list to be current.
          groups_[i] = changed;
          if (onChanged_) onChanged_(groups_);
        },
        this);
    layout->addWidget(row);
    rows_ << row;
  }
  layout->addStretch();
}
