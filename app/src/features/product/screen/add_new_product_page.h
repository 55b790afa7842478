#pragma once
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "features/category/models/category_model.h"
#include "features/product/models/product_model.h"
#include "features/product/repository/add_new_product_repository.h"
#include "features/product/repository/addon_template_repository.h"

class CategoryBloc;
class HeaderAddNewProduct;
class PriceRangeWidget;
class ProductImagePanel;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;
namespace StaffUi {
class FieldError;
}

// The product editor: the header that saves, the main column (name, price or sizes, product
// types, the other switches, the unit and the add-on groups with their templates) and the side
// column (category, code, description, image). Every flag is held as "Yes" or "No".
class AddNewProductPage : public QWidget {
  Q_OBJECT
 public:
  // `width`: the width it lays itself out for (the screen's when none); `product`: none for a new
  // one; `onSaved`: when given the editor stays open after a save.
  explicit AddNewProductPage(std::optional<double> width = std::nullopt, std::optional<double> height = std::nullopt,
                             std::optional<ProductModel> product = std::nullopt, std::function<void()> onSaved = {},
                             QWidget* parent = nullptr);
  ~AddNewProductPage() override;
  // Narrow windows lay the columns out stacked; the editor never holds the window wider.
  QSize minimumSizeHint() const override { return {0, 0}; }

  // The product management screen hands new inputs while the editor stays open.
  void setInputs(std::optional<double> width, std::optional<ProductModel> product);

  // One editable add-on option and group.
  struct SubAddonInput {
    QString name;
    QString price;
    qint64 restaurantAddonsId = 0;
  };
  struct AddonGroupInput {
    QString title;
    QString maxChoose;
    qint64 menuaddonsId = 0;
    std::vector<SubAddonInput> subs;
  };

  static const QStringList& priceTypes();
  static const QStringList& productTypes();
  static const QStringList& others();
  static const std::vector<std::pair<QString, QString>>& units();

  // The save of this form at this moment.
  AddNewProductPress press() const;
  bool validateForm();
  QString sizeOption() const;

  // Add-on groups (the template rules use _isBlankAddonGroup).
  const std::vector<AddonGroupInput>& addonGroups() const { return addonGroups_; }
  QList<ProductAddon> _buildAddons() const;
  QList<AddonTemplateGroup> _collectAddonGroups() const;
  static bool _isBlankAddonGroup(const AddonGroupInput& group);
  std::optional<AddonTemplate> _selectedAddonTemplate() const;
  void addAddonGroup();
  void removeAddonGroup(int group);
  void addSubAddon(int group);
  void removeSubAddon(int group, int sub);
  void _applyAddonTemplate();
  QCoro::Task<void> _loadAddonTemplates();
  QCoro::Task<void> _saveAddonTemplate();
  QCoro::Task<void> _deleteAddonTemplate();
  QCoro::Task<void> _showAddCategoryDialog();
  void selectTemplate(std::optional<qint64> id);
  const QList<AddonTemplate>& templates() const { return templates_; }

  // For the screen's owner and tests.
  HeaderAddNewProduct* header() const { return header_; }
  ProductImagePanel* imagePanel() const { return imagePanel_; }
  QLineEdit* nameInput() const { return nameInput_; }
  QLineEdit* priceInput() const { return priceInput_; }
  QLineEdit* codeInput() const { return codeInput_; }
  QLineEdit* sizesInput() const { return sizesInput_; }
  QPlainTextEdit* descriptionInput() const { return descriptionInput_; }
  PriceRangeWidget* priceRange() const { return priceRange_; }
  QComboBox* categoryField() const { return categoryField_; }
  QComboBox* unitField() const { return unitField_; }
  QComboBox* templateField() const { return templateField_; }
  std::optional<QString> categoryId() const { return categoryId_; }
  const QString& priceType() const { return priceType_; }
  // A flag's value by its label ("Popular", "Add on", ...).
  QString flag(const QString& label) const;
  void setFlag(const QString& label, const QString& value);
  void setPriceType(const QString& type);
  void chooseCategory(const QString& value);
  bool isStacked() const;
  int productTypeColumns() const { return typeColumns_; }
  int othersColumns() const { return otherColumns_; }
  QWidget* addonSection() const { return addonSection_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void takeImage(const std::optional<ProductModel>& product);
  void _populateFromProduct(const ProductModel& product);
  void _seedAddonGroups();
  void redraw();
  void relayout();
  void rebuildCategoryItems();
  void rebuildAddonEditor();
  void rebuildTemplateField();
  void refreshSwitches();
  double layoutWidth() const;
  QString* flagField(const QString& label);
  const QString* flagField(const QString& label) const;

  std::optional<double> width_;
  std::optional<ProductModel> product_;
  std::function<void()> onSaved_;

  // the form's values
  std::optional<QString> categoryId_;
  QString priceType_;
  QString popular_ = QStringLiteral("No"), containNuts_ = QStringLiteral("No"), mediumHot_ = QStringLiteral("No"),
          fairlyHot_ = QStringLiteral("No"), veryHot_ = QStringLiteral("No"), extremelyHot_ = QStringLiteral("No");
  QString splInstruction_ = QStringLiteral("Yes"), taxable_ = QStringLiteral("Yes"), addOn_ = QStringLiteral("Yes"),
          availableOnline_ = QStringLiteral("Yes"), availableKiosk_ = QStringLiteral("Yes");
  std::optional<QString> unit_;
  QList<CategoryModel> categories_;
  std::vector<AddonGroupInput> addonGroups_;
  QList<AddonTemplate> templates_;
  std::optional<qint64> selectedTemplateId_;
  AddonTemplateRepository templateStore_;

  // the screen
  QPointer<CategoryBloc> categoryBloc_;
  HeaderAddNewProduct* header_;
  QScrollArea* scroll_;
  QBoxLayout* columns_;
  QWidget* mainColumn_;
  QWidget* sideColumn_;
  QLineEdit* businessName_;
  QLineEdit* nameInput_;
  StaffUi::FieldError* nameError_;
  QRadioButton* fixedPrice_;
  QRadioButton* priceRangeChoice_;
  QVBoxLayout* priceBox_;
  QWidget* priceField_;
  QLineEdit* priceInput_;
  StaffUi::FieldError* priceError_;
  QLineEdit* sizesInput_;  // holds the sizes text; never shown
  PriceRangeWidget* priceRange_ = nullptr;
  QWidget* typesBox_;
  QGridLayout* typesGrid_;
  std::map<QString, QCheckBox*> typeBoxes_;
  QWidget* othersBox_;
  QGridLayout* othersGrid_;
  std::map<QString, std::pair<QPushButton*, QPushButton*>> switches_;
  std::vector<QWidget*> otherTiles_;
  QComboBox* unitField_;
  QWidget* addonSection_;
  QWidget* templateBar_;
  QComboBox* templateField_;
  QPushButton* applyTemplate_;
  QPushButton* deleteTemplate_;
  QPushButton* saveTemplate_;
  bool templateBarWide_ = true;
  QVBoxLayout* groupsColumn_;
  QComboBox* categoryField_;
  QLineEdit* codeInput_;
  QPlainTextEdit* descriptionInput_;
  ProductImagePanel* imagePanel_;
  int typeColumns_ = 0;
  int otherColumns_ = 0;
  bool fixedChosenOnce_ = false;
};
