#pragma once
#include <QFrame>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/product/models/product_model.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

// The limits of one add-on group as its choices stand now. A group limited to 0 or less has no limit.
struct AddonGroupLimits {
  static constexpr qint64 kUnlimited = 1048576;
  bool limited = false;
  qint64 used = 0;       // effective counts of the checked choices
  qint64 remaining = 0;  // kUnlimited when not limited
  bool full = false;

  static AddonGroupLimits of(const ProductAddon& group);
  // The count a choice stands for: its count when at least 1, else 1.
  static qint64 effectiveCount(const Child& choice);
  bool enabled(const Child& choice) const { return choice.isChecked || !full; }
  qint64 stepperLimit(const Child& choice) const;
};

// The sizes of a product: segments for up to 8, a menu button for more; nothing for none.
class MenuSlicesSelectionWidget : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxSegments = 8;
  MenuSlicesSelectionWidget(QList<ProductSize> sizes, std::function<void(const ProductSize&)> onChosen,
                            std::optional<ProductSize> chosen, QWidget* parent = nullptr);
  void setChosen(const std::optional<ProductSize>& chosen);
  bool showsMenuButton() const { return menuButton_ != nullptr; }
  int segmentCount() const;
  QToolButton* menuButton() const { return menuButton_; }
  // Chooses the size at `index` as a tap would (tests).
  void choose(int index);

 private:
  int indexOf(const std::optional<ProductSize>& size) const;
  QList<ProductSize> sizes_;
  std::function<void(const ProductSize&)> onChosen_;
  std::optional<ProductSize> chosen_;
  QButtonGroup* segments_ = nullptr;
  QToolButton* menuButton_ = nullptr;
};

// One choice of an add-on group: a checkbox with the price under the name, and a stepper for the
// count while checked and more than one may be taken.
class ChildCard : public QFrame {
  Q_OBJECT
 public:
  ChildCard(Child choice, std::function<void(const Child&)> onChanged, bool enabled, qint64 stepperLimit,
            QWidget* parent = nullptr);
  void setChoice(const Child& choice, bool enabled, qint64 stepperLimit);
  const Child& choice() const { return choice_; }
  QCheckBox* checkBox() const { return check_; }
  QSpinBox* stepper() const { return stepper_; }
  bool stepperShown() const;
  bool isCardEnabled() const { return enabled_; }
  QString title() const;
  QString subtitle() const;

 private:
  void refresh();
  Child choice_;
  std::function<void(const Child&)> onChanged_;
  bool enabled_ = true;
  qint64 limit_ = 1;
  QCheckBox* check_;
  QLabel* price_;
  QSpinBox* stepper_;
};

// One add-on group: its name, "(Max: n)" and a card per choice.
class ProductAddonRow : public QWidget {
  Q_OBJECT
 public:
  ProductAddonRow(ProductAddon group, std::function<void(const ProductAddon&)> onChanged, QWidget* parent = nullptr);
  const ProductAddon& group() const { return group_; }
  QList<ChildCard*> cards() const { return cards_; }
  QString maxText() const;

 private:
  void refresh();
  ProductAddon group_;
  std::function<void(const ProductAddon&)> onChanged_;
  QList<ChildCard*> cards_;
};

// Every add-on group of a product, one row each; reports the whole list after each change.
class MenuAddonsSelectionWidget : public QWidget {
  Q_OBJECT
 public:
  MenuAddonsSelectionWidget(QList<ProductAddon> groups, std::function<void(const QList<ProductAddon>&)> onChanged,
                            QWidget* parent = nullptr);
  QList<ProductAddonRow*> rows() const { return rows_; }
  const QList<ProductAddon>& groups() const { return groups_; }

 private:
  QList<ProductAddon> groups_;
  std::function<void(const QList<ProductAddon>&)> onChanged_;
  QList<ProductAddonRow*> rows_;
};
