/*
 * Builds the form that creates or edits a menu product, with a main and a side column inside a
 * scroll area. The choices live in members such as the flag strings, priceType_, unit_,
 * categoryId_ and addonGroups_; handlers change those and then call redraw() or a rebuild method,
 * which brings the widgets back in line. relayout() handles the geometry alone and runs on show,
 * on resize and after new inputs. The header validates and collects the form through callbacks,
 * ending in validateForm() and press(). Template and category dialogs run as coroutines that check
 * after each wait whether the page still exists.
 */
#include "features/product/screen/add_new_product_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/app_scope.h"
#include "core/dialogs.h"
#include "core/flow_layout.h"
#include "core/snack_bar.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/category/bloc/category_bloc.h"
#include "features/category/repository/category_repository.h"
#include "features/product/screen/header_add_new_product.h"
#include "features/product/screen/price_range_widget.h"
#include "features/product/screen/product_editor_widgets.h"
#include "features/product/screen/product_image_panel.h"
#include "features/staff/screen/staff_widgets.h"
#include "services/decimal_text_input_formatter.h"
#include "services/money.h"
#include "utils/responsive.h"

namespace {

using ProductEditorUi::Mark;

// Item data of the last category entry. Real entries carry a decimal id as their data, so this
// text cannot be mistaken for one.
const QString kAddNewCategory = QStringLiteral("__add_new__");
const QColor kRed = QColor::fromRgba(0xFFE00025);

// Returns the box and hands its layout back through column. The box owns the layout, and the
// pointer stays valid as long as the box does.
QWidget* boxWithLayout(QWidget* parent, QVBoxLayout** column, int spacing = 8) {
  auto* box = new QWidget(parent);
  *column = new QVBoxLayout(box);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(spacing);
  return box;
}

// Leaves the field empty for 0, so that the placeholder shows; integerOr0 turns the empty field
// back into 0.
QString decimalOrEmpty(qint64 count) { return count == 0 ? QString() : QString::number(count); }

// The trimmed text as an integer, 0 when it is not one ("03" reads as 3).
qint64 integerOr0(const QString& text) {
  // A number too large for 64 bits also fails the conversion and gives 0, so long input does not
  // wrap round to another value.
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok, 10);
  return ok ? value : 0;
}

// What a one-field dialog asks for.
struct NamePrompt {
  // Only the pointers are copied into the coroutine, so the texts must outlive the dialog; the
  // callers pass string literals. They are read as Latin-1.
  const char* dialogName;
  const char* title;
  const char* fieldName;
  const char* placeholder;
  const char* confirm;
  // The same limit a QLineEdit has by default, so leaving it out sets no tighter one.
  int maxLength = 32767;
  bool trimmed = false;
};

// The typed text of a one-field dialog, or none when cancelled.
QCoro::Task<std::optional<QString>> promptName(QWidget* parent, NamePrompt prompt) {
  // Guarded, because the parent may delete the dialog while it is still open.
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(QString::fromLatin1(prompt.dialogName));
  dialog->setWindowTitle(QString::fromLatin1(prompt.title));
  dialog->setMinimumWidth(360);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  auto* heading = new QLabel(QString::fromLatin1(prompt.title), dialog);
  heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
  column->addWidget(heading);
  auto* field = new QLineEdit(dialog);
  field->setObjectName(QString::fromLatin1(prompt.fieldName));
  field->setPlaceholderText(QString::fromLatin1(prompt.placeholder));
  field->setMaxLength(prompt.maxLength);
  field->setMinimumHeight(40);
  column->addWidget(field);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("flat", true);
  auto* confirm = new QPushButton(QString::fromLatin1(prompt.confirm), dialog);
  confirm->setObjectName(QStringLiteral("confirm"));
  row->addWidget(cancel);
  row->addWidget(confirm);
  column->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  field->setFocus();
  QCoro::Task<int> shown = showDialog(dialog);
  const int result = co_await std::move(shown);
  std::optional<QString> typed;
  // The dialog is tested first, since the field is its child and goes with it. Accepting an empty
  // field gives an empty text, not none, so callers have to test for both.
  if (dialog && result == QDialog::Accepted) typed = prompt.trimmed ? field->text().trimmed() : field->text();
  if (dialog) dialog->deleteLater();
  co_return typed;
}

// The typed name of the template dialog, or none when cancelled.
QCoro::Task<std::optional<QString>> _promptAddonTemplateName(QWidget* parent) {
  // Keeps the text as typed; _saveAddonTemplate trims it before it checks for a blank name and
  // saves.
  return promptName(parent, {"TemplateNameDialog", "Save as template", "templateName", "Template name", "Save", 100, false});
}

// The category name of the add dialog, or none when cancelled.
QCoro::Task<std::optional<QString>> promptCategoryName(QWidget* parent) {
  // Trimmed already, so the caller only needs to test for none and for an empty text.
  return promptName(parent, {"AddCategoryDialog", "Add New Category", "categoryName", "Category name", "Add", 32767, true});
}

// For tasks started without anyone waiting for them: a std::exception is logged here instead of
// leaving the launched task.
QCoro::Task<void> runQuietly(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    dd(QString::fromUtf8(e.what()));
  }
}

}  // namespace

// The labels double as the values of priceType_. Index 0 means one price and index 1 means sizes
// throughout the page, so the order must not change.
const QStringList& AddNewProductPage::priceTypes() {
  static const QStringList list{QStringLiteral("Fixed Price"), QStringLiteral("Price Range")};
  return list;
}
// Each label is also the key that flagField() compares with its own literals. A label changed here
// alone would find no field, and its box would stay unchecked.
const QStringList& AddNewProductPage::productTypes() {
  static const QStringList list{QStringLiteral("Popular"),   QStringLiteral("Contain nuts"), QStringLiteral("Medium hot"),
                                QStringLiteral("Fairly hot"), QStringLiteral("Very hot"),     QStringLiteral("Extremely hot")};
  return list;
}
// As with productTypes(), the labels must match those in flagField(). The order is also the order
// of the tiles in the grid.
const QStringList& AddNewProductPage::others() {
  static const QStringList list{QStringLiteral("Product special instruction"), QStringLiteral("Taxable products"),
                                QStringLiteral("Add on"), QStringLiteral("Available online"),
                                QStringLiteral("Available on kiosk")};
  return list;
}
// The first text of a pair is the id kept in unit_ and sent on save; the second is only shown next
// to it.
const std::vector<std::pair<QString, QString>>& AddNewProductPage::units() {
  static const std::vector<std::pair<QString, QString>> list{{QStringLiteral("lbs"), QStringLiteral("Pound")},
                                                             {QStringLiteral("oz"), QStringLiteral("Ounce")},
                                                             {QStringLiteral("kg"), QStringLiteral("Kilogram")},
                                                             {QStringLiteral("g"), QStringLiteral("Gram")}};
  return list;
}

// Builds the widgets first and fills them afterwards, because _populateFromProduct,
// rebuildCategoryItems and redraw write to fields from both columns. The check boxes, tiles and
// template bar are created here but are only placed by relayout().
AddNewProductPage::AddNewProductPage(std::optional<double> width, std::optional<double> /*height*/,
                                     std::optional<ProductModel> product, std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent), width_(width), product_(std::move(product)), onSaved_(std::move(onSaved)) {
  setObjectName(QStringLiteral("AddNewProductPage"));
  setAutoFillBackground(true);
  setStyleSheet(StaffUi::sheet() +
                QStringLiteral("QLineEdit, QPlainTextEdit, QComboBox { border: 1px solid #BDBDBD; border-radius: 6px; "
                               "padding: 4px 8px; background: white; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  ProductEditorForm form;
  // These callbacks read fields created further down, such as sizesInput_ and nameInput_, so the
  // header may call them only after this constructor has finished.
  form.validate = [this] { return validateForm(); };
  form.categoryId = [this] { return categoryId_; };
  form.sizeOption = [this] { return sizeOption(); };
  form.sizesText = [this] { return sizesInput_->text(); };
  form.press = [this] { return press(); };
  header_ = new HeaderAddNewProduct(std::move(form), product_, bool(onSaved_), this);
  outer->addWidget(header_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("editorScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll_);
  // A plain QBoxLayout, since relayout() switches its direction between side by side and stacked.
  columns_ = new QBoxLayout(QBoxLayout::LeftToRight, content);
  columns_->setContentsMargins(16, 8, 16, 24);
  columns_->setSpacing(24);
  QVBoxLayout* main = nullptr;
  QVBoxLayout* side = nullptr;
  mainColumn_ = boxWithLayout(content, &main, 10);
  mainColumn_->setObjectName(QStringLiteral("mainColumn"));
  sideColumn_ = boxWithLayout(content, &side, 10);
  sideColumn_->setObjectName(QStringLiteral("sideColumn"));
  columns_->addWidget(mainColumn_, 1, Qt::AlignTop);
  columns_->addWidget(sideColumn_, 1, Qt::AlignTop);
  scroll_->setWidget(content);
  outer->addWidget(scroll_, 1);

  // 1. the business, shown only
  main->addWidget(ProductEditorUi::title(QStringLiteral("Select Business Name"), mainColumn_));
  businessName_ = ProductEditorUi::lineField(QString(), mainColumn_, QStringLiteral("businessName"));
  businessName_->setReadOnly(true);
  if (AppScope* scope = AppScope::instance()) {
    if (AccountBloc* account = scope->read<AccountBloc>()) {
      // The business name appears as the placeholder of a read-only field. The guard covers an
      // account bloc that is destroyed before this page.
      const auto showName = [this, guard = QPointer<AccountBloc>(account)] {
        if (guard && guard->account()) businessName_->setPlaceholderText(guard->account()->username);
      };
      connect(account, &StateHolder::stateChanged, this, showName);
      // Called once by hand for an account that is already loaded, as no state change would
      // announce it. Without an account a fetch is requested, and its result arrives through the
      // connection above.
      showName();
      if (!account->account()) account->add(FetchAccountStarted{});
    }
  }
  main->addWidget(businessName_);

  // 2. name
  main->addWidget(ProductEditorUi::title(QStringLiteral("Product Name"), mainColumn_));
  nameInput_ = ProductEditorUi::lineField(QStringLiteral("Product Name"), mainColumn_, QStringLiteral("productName"));
  nameError_ = new StaffUi::FieldError(mainColumn_);
  main->addWidget(nameInput_);
  main->addWidget(nameError_);

  // 3. price: the type, then the price or the sizes
  main->addWidget(ProductEditorUi::title(QStringLiteral("Product Price"), mainColumn_));
  auto* types = new QHBoxLayout;
  auto* priceGroup = new QButtonGroup(this);
  fixedPrice_ = new QRadioButton(priceTypes()[0], mainColumn_);
  fixedPrice_->setObjectName(QStringLiteral("fixedPrice"));
  priceRangeChoice_ = new QRadioButton(priceTypes()[1], mainColumn_);
  priceRangeChoice_->setObjectName(QStringLiteral("priceRange"));
  priceGroup->addButton(fixedPrice_);
  priceGroup->addButton(priceRangeChoice_);
  types->addWidget(fixedPrice_);
  types->addWidget(priceRangeChoice_);
  types->addStretch(1);
  main->addLayout(types);
  // priceBox_ receives the holder's layout. The single price field sits in it from the start, and
  // redraw() adds or deletes the size editor beside it.
  QWidget* priceHolder = boxWithLayout(mainColumn_, &priceBox_, 4);
  QVBoxLayout* priceFieldColumn = nullptr;
  priceField_ = boxWithLayout(priceHolder, &priceFieldColumn, 2);
  priceInput_ = ProductEditorUi::lineField(QStringLiteral("Price"), priceField_, QStringLiteral("productPrice"));
  priceInput_->addAction(ProductEditorUi::dollarIcon(), QLineEdit::LeadingPosition);
  priceInput_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  applyInputFormatters(priceInput_, moneyInputFormatters());
  priceError_ = new StaffUi::FieldError(priceField_);
  priceFieldColumn->addWidget(priceInput_);
  priceFieldColumn->addWidget(priceError_);
  priceBox_->addWidget(priceField_);
  // A hidden field in no layout that holds the sizes as text. The size editor works on it, and the
  // header and press() read it, so the sizes survive when the editor widget is deleted.
  sizesInput_ = new QLineEdit(this);
  sizesInput_->setObjectName(QStringLiteral("sizesText"));
  sizesInput_->hide();
  main->addWidget(priceHolder);
  // Switching fires toggled on both buttons, one going off and one going on. Only the one going on
  // sets the type, so a switch is handled once.
  connect(fixedPrice_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setPriceType(priceTypes()[0]);
  });
  connect(priceRangeChoice_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) setPriceType(priceTypes()[1]);
  });

  // 4. product types
  main->addWidget(ProductEditorUi::title(QStringLiteral("Product Type"), mainColumn_));
  typesBox_ = new QWidget(mainColumn_);
  typesGrid_ = new QGridLayout(typesBox_);
  typesGrid_->setContentsMargins(0, 0, 0, 0);
  // The boxes get a parent but no grid cell here; relayout() places them once the number of
  // columns is known.
  for (const QString& label : productTypes()) {
    auto* box = new QCheckBox(label, typesBox_);
    box->setObjectName(QStringLiteral("type:") + label);
    typeBoxes_[label] = box;
    // The label is captured by value because the loop variable is gone by the time the box is
    // clicked.
    connect(box, &QCheckBox::toggled, this, [this, label](bool on) { setFlag(label, on ? QStringLiteral("Yes") : QStringLiteral("No")); });
  }
  main->addWidget(typesBox_);

  // 5. the other switches
  main->addWidget(ProductEditorUi::title(QStringLiteral("Others"), mainColumn_));
  othersBox_ = new QWidget(mainColumn_);
  othersGrid_ = new QGridLayout(othersBox_);
  othersGrid_->setContentsMargins(0, 0, 0, 0);
  othersGrid_->setSpacing(8);
  for (const QString& label : others()) {
    auto* tile = new QFrame(othersBox_);
    tile->setObjectName(QStringLiteral("other"));
    tile->setStyleSheet(QStringLiteral("QFrame#other { border: 1px solid #E0E0E0; border-radius: 8px; }"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(8, 6, 8, 6);
    auto* caption = new StaffUi::ElidedLabel(label, tile);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* yes = new QPushButton(QStringLiteral("Yes"), tile);
    yes->setObjectName(QStringLiteral("yes:") + label);
    auto* no = new QPushButton(QStringLiteral("No"), tile);
    no->setObjectName(QStringLiteral("no:") + label);
    // The two buttons are checkable but not grouped. refreshSwitches() sets both from the flag
    // after each click, which keeps exactly one of them down.
    for (QPushButton* b : {yes, no}) {
      b->setCheckable(true);
      b->setMinimumHeight(34);
      row->addWidget(b);
    }
    yes->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #BDBDBD; border-radius: 0; background: white; color: #424242; }"
                                      "QPushButton:checked { background: #2E7D32; color: white; }"));
    no->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #BDBDBD; border-radius: 0; background: white; color: #424242; }"
                                     "QPushButton:checked { background: #E00025; color: white; }"));
    column->addLayout(row);
    // Uses clicked and not toggled, so the setChecked calls in refreshSwitches() do not come back
    // here.
    connect(yes, &QPushButton::clicked, this, [this, label] { setFlag(label, QStringLiteral("Yes")); });
    connect(no, &QPushButton::clicked, this, [this, label] { setFlag(label, QStringLiteral("No")); });
    switches_[label] = {yes, no};
    otherTiles_.push_back(tile);
  }
  main->addWidget(othersBox_);

  // 6. unit
  main->addWidget(ProductEditorUi::title(QStringLiteral("Unit"), mainColumn_));
  unitField_ = new QComboBox(mainColumn_);
  unitField_->setObjectName(QStringLiteral("unit"));
  unitField_->setMinimumHeight(40);
  unitField_->setPlaceholderText(QStringLiteral("Select unit"));
  // Carries an empty id, which the handler below turns into no unit. It stays at index 0, since
  // redraw() starts its search at 1.
  unitField_->addItem(QStringLiteral("— None —"), QString());
  for (const auto& [id, name] : units()) unitField_->addItem(id + QStringLiteral(" - ") + name, id);
  // activated reports the user's choices only; setting the index from code does not trigger it.
  connect(unitField_, &QComboBox::activated, this, [this](int index) {
    const QString id = unitField_->itemData(index).toString();
    unit_ = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
  });
  main->addWidget(unitField_);

  // 7. add-ons with their templates
  QVBoxLayout* addons = nullptr;
  addonSection_ = boxWithLayout(mainColumn_, &addons, 8);
  addonSection_->setObjectName(QStringLiteral("addonSection"));
  addons->addWidget(ProductEditorUi::title(QStringLiteral("Add-ons"), addonSection_, false));
  // Has no layout yet. relayout() sees that and builds either the one-line or the two-line
  // arrangement.
  templateBar_ = new QWidget(addonSection_);
  templateBar_->setObjectName(QStringLiteral("templateBar"));
  templateField_ = new QComboBox(templateBar_);
  templateField_->setObjectName(QStringLiteral("templates"));
  templateField_->setMinimumHeight(40);
  templateField_->setMinimumWidth(120);
  // Sizes the box by a minimum number of characters and not by its longest entry, so a long
  // template name cannot push the column wider.
  templateField_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  templateField_->setMinimumContentsLength(8);
  templateField_->setPlaceholderText(QStringLiteral("Select an add-on template"));
  applyTemplate_ = new QPushButton(QStringLiteral("Apply"), templateBar_);
  applyTemplate_->setObjectName(QStringLiteral("applyTemplate"));
  applyTemplate_->setProperty("flat", true);
  applyTemplate_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #0C2654; border-radius: 6px; padding: 6px 14px; }"));
  deleteTemplate_ = ProductEditorUi::markButton(Mark::trash, kRed, QStringLiteral("Delete template"), templateBar_,
                                                QStringLiteral("deleteTemplate"));
  saveTemplate_ = new QPushButton(QStringLiteral("Save as template"), templateBar_);
  saveTemplate_->setObjectName(QStringLiteral("saveTemplate"));
  saveTemplate_->setIcon(ProductEditorUi::markIcon(Mark::save, Component::appColor));
  saveTemplate_->setProperty("flat", true);
  for (QPushButton* b : {applyTemplate_, saveTemplate_}) b->setMinimumHeight(40);
  addons->addWidget(templateBar_);
  // Rebuilding the field after the choice also enables the Apply and Delete buttons for it.
  connect(templateField_, &QComboBox::activated, this, [this](int index) {
    selectedTemplateId_ = templateField_->itemData(index).toLongLong();
    rebuildTemplateField();
  });
  // The template handlers start coroutines that may outlast the click, so they go through a
  // guarded pointer.
  QPointer<AddNewProductPage> self(this);
  connect(applyTemplate_, &QPushButton::clicked, this, [this] { _applyAddonTemplate(); });
  connect(deleteTemplate_, &QPushButton::clicked, this, [self] {
    if (self) StateHolder::launch(self->_deleteAddonTemplate());
  });
  connect(saveTemplate_, &QPushButton::clicked, this, [self] {
    if (self) StateHolder::launch(self->_saveAddonTemplate());
  });
  auto* groups = new QWidget(addonSection_);
  groupsColumn_ = new QVBoxLayout(groups);
  groupsColumn_->setContentsMargins(0, 0, 0, 0);
  groupsColumn_->setSpacing(10);
  addons->addWidget(groups);
  auto* addGroup = new QPushButton(QStringLiteral("Add add-on"), addonSection_);
  addGroup->setObjectName(QStringLiteral("addAddon"));
  addGroup->setIcon(StaffUi::icon(StaffUi::Glyph::plus, Component::appColor, 18));
  addGroup->setMinimumHeight(40);
  addGroup->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #0C2654; border-radius: 6px; padding: 6px 14px; "
                                         "background: white; color: #0C2654; }"));
  addGroup->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  addons->addWidget(addGroup, 0, Qt::AlignLeft);
  connect(addGroup, &QPushButton::clicked, this, [this] { addAddonGroup(); });
  main->addWidget(addonSection_);
  main->addStretch(1);

  // the side column: category, code, description, image
  side->addWidget(ProductEditorUi::title(QStringLiteral("Select Category"), sideColumn_));
  categoryField_ = new QComboBox(sideColumn_);
  categoryField_->setObjectName(QStringLiteral("category"));
  categoryField_->setMinimumHeight(40);
  categoryField_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  categoryField_->setMinimumContentsLength(8);
  categoryField_->setPlaceholderText(QStringLiteral("Select Category "));
  // The item data is either a category id as text or the marker of the add entry; chooseCategory
  // tells them apart.
  connect(categoryField_, &QComboBox::activated, this, [this](int index) { chooseCategory(categoryField_->itemData(index).toString()); });
  side->addWidget(categoryField_);
  side->addWidget(ProductEditorUi::title(QStringLiteral("Product Code"), sideColumn_, false));
  codeInput_ = ProductEditorUi::lineField(QStringLiteral("Code"), sideColumn_, QStringLiteral("productCode"));
  codeInput_->setMaxLength(3);
  side->addWidget(codeInput_);
  descriptionInput_ = new QPlainTextEdit(sideColumn_);
  descriptionInput_->setObjectName(QStringLiteral("productDescription"));
  descriptionInput_->setPlaceholderText(QStringLiteral("Product Description"));
  // Seven text lines plus 16 pixels: a line spacing of 20 gives a height of 156.
  descriptionInput_->setFixedHeight(descriptionInput_->fontMetrics().lineSpacing() * 7 + 16);
  side->addWidget(descriptionInput_);
  side->addWidget(ProductEditorUi::title(QStringLiteral("Upload product images here"), sideColumn_, false));
  imagePanel_ = new ProductImagePanel(sideColumn_);
  side->addWidget(imagePanel_);
  side->addStretch(1);
  // Connected before the form is filled, so a name set from the product reaches the image panel as
  // well.
  connect(nameInput_, &QLineEdit::textChanged, imagePanel_, [this](const QString& name) { imagePanel_->setProductName(name); });

  // opening: templates, image, values, categories
  StateHolder::launch(runQuietly(_loadAddonTemplates()));
  takeImage(product_);
  // Either way the add-on editor ends up with at least one group, as _populateFromProduct seeds
  // the groups too.
  if (product_) _populateFromProduct(*product_);
  else _seedAddonGroups();
  if (AppScope* scope = AppScope::instance()) categoryBloc_ = scope->read<CategoryBloc>();
  if (categoryBloc_) {
    connect(categoryBloc_, &StateHolder::stateChanged, this, [this] {
      if (categoryBloc_ && std::holds_alternative<FetchedCategory>(categoryBloc_->state())) {
        categories_ = categoryBloc_->categories();
        rebuildCategoryItems();
      }
    });
    // Categories that are already loaded are shown at once. The fetch requested next replaces them
    // when its state change arrives.
    if (std::holds_alternative<FetchedCategory>(categoryBloc_->state())) categories_ = categoryBloc_->categories();
    categoryBloc_->add(FetchCategoryStarted{QString(), QString(), true});
  }
  // Also runs without a category bloc, so the entry for adding a category is there in any case.
  rebuildCategoryItems();
  redraw();
}

AddNewProductPage::~AddNewProductPage() = default;

// Only a page still without a price type gets the default, and only once. A product has set its
// type in the constructor, so it skips this.
void AddNewProductPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // a new product gets "Fixed Price" once the screen is first drawn
  if (!fixedChosenOnce_ && priceType_.isEmpty()) {
    fixedChosenOnce_ = true;
    QPointer<AddNewProductPage> self(this);
    QTimer::singleShot(0, this, [self] {
      // Tested again, because the type may have been set between the show event and this delayed
      // call.
      if (self && self->priceType_.isEmpty()) self->setPriceType(priceTypes()[0]);
    });
  }
  relayout();
}

void AddNewProductPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// The break points follow the given width or else the screen, not the current width of this
// widget.
double AddNewProductPage::layoutWidth() const {
  if (width_) return *width_;
  return Responsive::screenSize(this).width();
}

bool AddNewProductPage::isStacked() const { return columns_->direction() == QBoxLayout::TopToBottom; }

// Recomputes columns and heights from the width alone and touches no form values, so it can run on
// every resize. Width 1200 with margins of 16 and spacing 24 gives columns of (1200 - 32 - 24) / 2
// = 572, three type columns, three tiles per row and the one-line template bar. Width 400 is
// stacked with a column of 368, two type columns and two tiles per row.
void AddNewProductPage::relayout() {
  const double width = layoutWidth();
  const bool stacked = width < 500;
  columns_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // Side by side the columns share the width equally. Stacked, the stretch would act on the
  // height, so it is set to 0.
  columns_->setStretch(0, stacked ? 0 : 1);
  columns_->setStretch(1, stacked ? 0 : 1);
  const QMargins m = columns_->contentsMargins();
  const double column = stacked ? width - m.left() - m.right() : (width - m.left() - m.right() - columns_->spacing()) / 2.0;

  // product types: width / 150 columns, 1 to 3
  const int typeColumns = std::clamp(int(std::floor(column / 150.0)), 1, 3);
  // The grid is refilled only when the count changes, which spares most resize steps the work.
  if (typeColumns != typeColumns_) {
    typeColumns_ = typeColumns;
    for (int i = 0; i < productTypes().size(); ++i) {
      QCheckBox* box = typeBoxes_[productTypes()[i]];
      // Each box leaves its old cell before it gets a new one. With three columns, box 4 goes to
      // row 1, column 1.
      typesGrid_->removeWidget(box);
      typesGrid_->addWidget(box, i / typeColumns, i % typeColumns);
    }
  }
  // A third of the cell width, held between 48 and 64: 572 / 3 / 3 gives 63.
  const int typeRow = std::max(48, int(column / typeColumns / 3.0));
  for (auto& [label, box] : typeBoxes_) box->setMinimumHeight(std::min(typeRow, 64));

  // others: 3 columns above 1106, else 2; fewer while a column would be under 170
  int otherColumns = width > 1106 ? 3 : 2;
  // The wide arrangement uses the cell width itself as the height, the narrower one divides it by
  // 2.7; the limits below then apply to both.
  const double divisor = width > 1106 ? 1.0 : 2.7;
  while (otherColumns > 1 && column / otherColumns < 170) --otherColumns;
  if (otherColumns != otherColumns_) {
    otherColumns_ = otherColumns;
    for (size_t i = 0; i < otherTiles_.size(); ++i) {
      othersGrid_->removeWidget(otherTiles_[i]);
      othersGrid_->addWidget(otherTiles_[i], int(i) / otherColumns, int(i) % otherColumns);
    }
  }
  // Held between 76 and 120: 572 / 3 gives 190 and ends at 120, while 368 / 2 / 2.7 gives 68 and
  // ends at 76.
  const int otherRow = std::max(76, int(column / otherColumns / divisor));
  for (QWidget* tile : otherTiles_) tile->setFixedHeight(std::min(otherRow, 120));

  // template bar: one line from 560, else the drop-down over the buttons
  const bool wide = column >= 560;
  // The second condition covers the first run, when the bar has no layout whatever
  // templateBarWide_ says.
  if (wide != templateBarWide_ || !templateBar_->layout()) {
    templateBarWide_ = wide;
    // Deleting a layout leaves its widgets alive. It has to go first, as a widget takes no second
    // layout while it still has one.
    delete templateBar_->layout();
    QWidget* oldButtons = templateBar_->findChild<QWidget*>(QStringLiteral("templateButtons"), Qt::FindDirectChildrenOnly);
    // The buttons return to the bar before their old holder is deleted, because the holder would
    // otherwise destroy them as its children.
    for (QWidget* b : std::initializer_list<QWidget*>{applyTemplate_, deleteTemplate_, saveTemplate_}) b->setParent(templateBar_);
    delete oldButtons;
    if (wide) {
      auto* row = new QHBoxLayout(templateBar_);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(8);
      row->addWidget(templateField_, 1);
      row->addWidget(applyTemplate_);
      row->addWidget(deleteTemplate_);
      row->addWidget(saveTemplate_);
      // setParent hides a widget, so the buttons must be shown again after each move.
      for (QWidget* b : std::initializer_list<QWidget*>{applyTemplate_, deleteTemplate_, saveTemplate_}) b->show();
    } else {
      auto* column2 = new QVBoxLayout(templateBar_);
      column2->setContentsMargins(0, 0, 0, 0);
      column2->setSpacing(8);
      column2->addWidget(templateField_);
      auto* buttons = new QWidget(templateBar_);
      buttons->setObjectName(QStringLiteral("templateButtons"));
      auto* flow = new FlowLayout(buttons, 8, 8);
      flow->setContentsMargins(0, 0, 0, 0);
      for (QWidget* b : std::initializer_list<QWidget*>{applyTemplate_, deleteTemplate_, saveTemplate_}) {
        b->setParent(buttons);
        flow->addWidget(b);
        b->show();
      }
      column2->addWidget(buttons);
    }
  }
}

// Loads the picture panel from the product, or clears it when there is none. An empty photo path
// is passed as none, while the photo id goes along as stored.
void AddNewProductPage::takeImage(const std::optional<ProductModel>& product) {
  if (!product) {
    imagePanel_->load(std::nullopt, std::nullopt);
    return;
  }
  const QString photo = product->displayPhoto();
  imagePanel_->load(photo.isEmpty() ? std::nullopt : std::optional<QString>(photo), product->photoId);
}

// Copies a product into the members and fields. It does not draw the switches, the price type or
// the unit; the callers follow it with redraw().
void AddNewProductPage::_populateFromProduct(const ProductModel& p) {
  // The word "size" selects the price range and anything else the fixed price; sizeOption() is the
  // way back.
  priceType_ = p.sizeoption == QLatin1String("size") ? priceTypes()[1] : priceTypes()[0];
  containNuts_ = p.menuNut ? QStringLiteral("Yes") : QStringLiteral("No");
  extremelyHot_ = p.menuHot ? QStringLiteral("Yes") : QStringLiteral("No");
  popular_ = p.menuPopularDish ? QStringLiteral("Yes") : QStringLiteral("No");
  splInstruction_ = p.menuSplInstruction.value_or(QStringLiteral("Yes"));
  taxable_ = p.taxable ? QStringLiteral("Yes") : QStringLiteral("No");
  availableOnline_ = p.isAvailableOnline ? QStringLiteral("Yes") : QStringLiteral("No");
  availableKiosk_ = p.isAvailableKiosk ? QStringLiteral("Yes") : QStringLiteral("No");
  // An empty unit counts as none, so redraw() shows the placeholder for it.
  unit_ = p.menuUnit && !p.menuUnit->isEmpty() ? p.menuUnit : std::nullopt;
  categoryId_ = QString::number(p.maincateid);
  nameInput_->setText(p.menuName);
  descriptionInput_->setPlainText(p.menuDescription.value_or(QString()));
  // Either real add-on groups or the product's own flag opens the add-on section.
  addOn_ = !p.productAddons.isEmpty() || p.menuAddons ? QStringLiteral("Yes") : QStringLiteral("No");
  priceInput_->setText(formatMoney(p.menuPrice));
  if (priceType_ == priceTypes()[1]) {
    // Joins the sizes as name:price pairs with semicolons between them, so two sizes give two
    // pairs and one semicolon. The size editor picks the text up in redraw().
    QStringList entries;
    for (const ProductSize& s : p.productSizes) entries.append(s.menuSliceName + QLatin1Char(':') + formatMoney(s.menuSlicePrice));
    sizesInput_->setText(entries.join(QLatin1Char(';')));
  }
  codeInput_->setText(p.menuCode.value_or(QString()));
  // Reads product_ and not the argument p, so product_ must already hold the same product when
  // this method is called.
  _seedAddonGroups();
  imagePanel_->setProductName(p.menuName);
}

// Fills the editor's groups from product_, or with blanks when there is none. It guarantees at
// least one group and at least one line in each group, so there is something to type into.
void AddNewProductPage::_seedAddonGroups() {
  addonGroups_.clear();
  if (product_) {
    for (const ProductAddon& a : product_->productAddons) {
      AddonGroupInput g;
      g.title = a.menuaddonsAddonsname.value_or(QString());
      g.maxChoose = decimalOrEmpty(a.menuaddonsAddonscount);
      // The ids of the group and its lines are kept beside the texts, so that _buildAddons can
      // hand them back for existing entries.
      g.menuaddonsId = a.menuaddonsId;
      for (const Child& c : a.childs.value_or(QList<Child>{}))
        g.subs.push_back(SubAddonInput{c.menuaddonsAddonsname.value_or(QString()), formatMoney(c.menuaddonsPrice), c.restaurantAddonsId});
      addonGroups_.push_back(std::move(g));
    }
  }
  if (addonGroups_.empty()) addonGroups_.push_back(AddonGroupInput{});
  for (AddonGroupInput& g : addonGroups_)
    if (g.subs.empty()) g.subs.push_back(SubAddonInput{});
  rebuildAddonEditor();
}

// Takes a new width and product from outside. A product that differs refills the form, a product
// that goes away clears the main fields, and an equal one leaves what the user has typed.
void AddNewProductPage::setInputs(std::optional<double> width, std::optional<ProductModel> product) {
  width_ = width;
  // Both comparisons need the old product, so they are made before product_ is replaced.
  const bool changed = product != product_;
  const bool hadProduct = product_.has_value();
  // The image follows the product only when it changes: a redraw keeps a picture not yet saved.
  if (changed) takeImage(product);
  // The argument is moved from here on, so the image is taken from it before this line. The
  // methods called below read product_.
  product_ = std::move(product);
  header_->setProduct(product_);
  if (product_ && changed) {
    _populateFromProduct(*product_);
  } else if (!product_ && hadProduct) {
    // Reached when an edited product gives way to a new one. The price type is set directly,
    // because the default in showEvent applies only while it is empty.
    nameInput_->clear();
    priceInput_->clear();
    descriptionInput_->clear();
    priceType_ = priceTypes()[0];
    _seedAddonGroups();
  }
  redraw();
  relayout();
}

// Reuses the const lookup. Dropping the const is allowed, since this overload can only be called
// on a page that is not const itself.
QString* AddNewProductPage::flagField(const QString& label) {
  return const_cast<QString*>(static_cast<const AddNewProductPage*>(this)->flagField(label));
}

// The one place that ties a label to its member. Both sets of switches read and write through it,
// and an unknown label gives nullptr.
const QString* AddNewProductPage::flagField(const QString& label) const {
  if (label == QLatin1String("Popular")) return &popular_;
  if (label == QLatin1String("Contain nuts")) return &containNuts_;
  if (label == QLatin1String("Medium hot")) return &mediumHot_;
  if (label == QLatin1String("Fairly hot")) return &fairlyHot_;
  if (label == QLatin1String("Very hot")) return &veryHot_;
  if (label == QLatin1String("Extremely hot")) return &extremelyHot_;
  if (label == QLatin1String("Product special instruction")) return &splInstruction_;
  if (label == QLatin1String("Taxable products")) return &taxable_;
  if (label == QLatin1String("Add on")) return &addOn_;
  if (label == QLatin1String("Available online")) return &availableOnline_;
  if (label == QLatin1String("Available on kiosk")) return &availableKiosk_;
  return nullptr;
}

// An unknown label reads as an empty text, which is neither Yes nor No.
QString AddNewProductPage::flag(const QString& label) const {
  const QString* field = flagField(label);
  return field ? *field : QString();
}

// Entry point of every check box and Yes/No button. The member is the truth, and the widgets
// follow it.
void AddNewProductPage::setFlag(const QString& label, const QString& value) {
  QString* field = flagField(label);
  // Even without a change the widgets are refreshed: pressing Yes while it is already down pops
  // the checkable button up, and this puts it back.
  if (!field || *field == value) {
    refreshSwitches();
    return;
  }
  *field = value;
  // A full redraw and not just the switches, because the flag for add-ons also shows or hides
  // their section.
  redraw();
}

void AddNewProductPage::setPriceType(const QString& type) {
  // A price range that is set while its editor is still missing goes on to redraw(), which creates
  // the editor. Any other repeat has nothing to do.
  if (priceType_ == type && (type != priceTypes()[1] || priceRange_)) return;
  priceType_ = type;
  redraw();
}

// Handles both a real category and the marker entry that opens the dialog. categoryId_ keeps its
// value while the dialog is open.
void AddNewProductPage::chooseCategory(const QString& value) {
  if (value == kAddNewCategory) {
    rebuildCategoryItems();  // the field goes back to the chosen category while the dialog asks
    QPointer<AddNewProductPage> self(this);
    // The page is a parameter and not a capture. Parameters are copied into the coroutine frame,
    // whereas captures belong to the lambda object, which is gone after this statement.
    StateHolder::launch([](QPointer<AddNewProductPage> page) -> QCoro::Task<void> {
      if (!page) co_return;
      QCoro::Task<void> ask = page->_showAddCategoryDialog();
      co_await std::move(ask);
    }(self));
    return;
  }
  categoryId_ = value;
  rebuildCategoryItems();
}

// An unset price type counts as fixed, as anything but the price range does.
QString AddNewProductPage::sizeOption() const { return priceType_ == priceTypes()[1] ? QStringLiteral("size") : QStringLiteral("fixed"); }

// Brings the check boxes and button pairs in line with the members. The boxes are blocked because
// their toggled signal would call setFlag() again; the pairs listen to clicked, which setChecked
// does not send.
void AddNewProductPage::refreshSwitches() {
  for (auto& [label, box] : typeBoxes_) {
    const QSignalBlocker block(box);
    box->setChecked(flag(label) == QLatin1String("Yes"));
  }
  for (auto& [label, pair] : switches_) {
    // The pair tests for No and the boxes above test for Yes, so an empty value shows as Yes on a
    // pair and as unchecked on a box.
    const bool no = flag(label) == QLatin1String("No");
    pair.first->setChecked(!no);
    pair.second->setChecked(no);
  }
}

// Makes the widgets match the members and may be called at any time. It changes none of the form's
// choices, though it does create or delete the size editor.
void AddNewProductPage::redraw() {
  {
    // Without the blockers setChecked would send toggled, which leads to setPriceType() and back
    // into this method.
    const QSignalBlocker a(fixedPrice_);
    const QSignalBlocker b(priceRangeChoice_);
    fixedPrice_->setAutoExclusive(false);
    priceRangeChoice_->setAutoExclusive(false);
    fixedPrice_->setChecked(priceType_ == priceTypes()[0]);
    priceRangeChoice_->setChecked(priceType_ == priceTypes()[1]);
    fixedPrice_->setAutoExclusive(true);
    priceRangeChoice_->setAutoExclusive(true);
  }
  const bool range = priceType_ == priceTypes()[1];
  // The size editor exists only while the price range is chosen. It starts from the sizes text, so
  // switching to the fixed price and back finds the sizes again.
  if (range && !priceRange_) {
    priceRange_ = new PriceRangeWidget(sizesInput_, priceBox_->parentWidget());
    priceBox_->addWidget(priceRange_);
  } else if (!range && priceRange_) {
    delete priceRange_;  // its rows go; the sizes text stays
    priceRange_ = nullptr;
  }
  // Takes in text that was written to the sizes field from outside, for example by
  // _populateFromProduct.
  if (priceRange_) priceRange_->refresh();
  priceField_->setVisible(!range);
  // The single price is not checked in range mode, so an old message about it is cleared.
  if (range) priceError_->setMessage(QString());
  refreshSwitches();
  {
    const QSignalBlocker block(unitField_);
    // Index -1 shows the placeholder. It remains for no unit and also for a stored unit that is
    // not in units().
    int index = -1;
    for (int i = 1; i < unitField_->count(); ++i)
      if (unit_ && unitField_->itemData(i).toString() == *unit_) index = i;
    unitField_->setCurrentIndex(index);
  }
  // Hiding the section keeps the typed groups, so turning the flag back on shows them again;
  // press() leaves them out while it is off.
  addonSection_->setVisible(addOn_ == QLatin1String("Yes"));
  rebuildTemplateField();
}

// Refills the drop-down from categories_ and selects the entry of categoryId_. It also serves to
// undo the visible choice of the add entry.
void AddNewProductPage::rebuildCategoryItems() {
  const QSignalBlocker block(categoryField_);
  categoryField_->clear();
  // one item per id: a later category of the same id takes the earlier one's place
  QList<CategoryModel> distinct;
  for (const CategoryModel& c : categories_) {
    bool replaced = false;
    for (CategoryModel& d : distinct)
      if (d.maincateId == c.maincateId) {
        // Replaced in place, so the position stays: ids 3, 5 and a second 3 give the second 3
        // first and then 5.
        d = c;
        replaced = true;
      }
    if (!replaced) distinct.append(c);
  }
  // A chosen id that is not in the list yet shows as no choice, but categoryId_ keeps it, so the
  // rebuild after the categories load selects it.
  int current = -1;
  for (const CategoryModel& c : distinct) {
    const QString value = QString::number(c.maincateId);
    categoryField_->addItem(c.maincatename, value);
    if (categoryId_ && *categoryId_ == value) current = categoryField_->count() - 1;
  }
  categoryField_->addItem(StaffUi::icon(StaffUi::Glyph::plus, Component::appColor, 16), QStringLiteral("Add New Category"),
                          kAddNewCategory);
  categoryField_->setCurrentIndex(current);
}

// Asks for a name, creates the category and selects it. Every way out that made nothing restores
// the drop-down, as long as the page still exists.
QCoro::Task<void> AddNewProductPage::_showAddCategoryDialog() {
  QPointer<AddNewProductPage> self(this);
  QCoro::Task<std::optional<QString>> ask = promptCategoryName(this);
  const std::optional<QString> name = co_await std::move(ask);
  // The page may have been closed during the wait, so no member may be used before this check. The
  // same holds after the create below.
  if (!self) co_return;
  if (!name || name->isEmpty()) {
    rebuildCategoryItems();
    co_return;
  }
  QString failure;
  std::optional<CategoryModel> made;
  try {
    CategoryRepositoryDatabaseCache store;
    QCoro::Task<std::optional<CategoryModel>> create = store.createOrUpdateCategory(*name);
    made = co_await std::move(create);
  } catch (const std::exception& e) {
    // Only noted here. The message is shown after the page has been checked, as the create may
    // also fail after the page is gone.
    failure = QString::fromUtf8(e.what());
    // An empty text means success below, so an error without a message needs one.
    if (failure.isEmpty()) failure = QStringLiteral("unknown error");
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    rebuildCategoryItems();
    SnackBar::show(this, QStringLiteral("Error: ") + failure);
    co_return;
  }
  if (!made) {
    rebuildCategoryItems();
    SnackBar::show(this, QStringLiteral("Failed to add category."), 4000);
    co_return;
  }
  // The category bloc may have delivered the new category in the meantime, so it is added only
  // when its id is still missing.
  bool known = false;
  for (const CategoryModel& c : categories_) known = known || c.maincateId == made->maincateId;
  if (!known) categories_.append(*made);
  chooseCategory(QString::number(made->maincateId));
}

// ---- add-on groups --------------------------------------------------------------------------

void AddNewProductPage::rebuildAddonEditor() {
  // takeAt hands the item over to this loop, which must delete it. Deleting the item does not
  // delete its widget, so the widget is dealt with separately.
  while (QLayoutItem* item = groupsColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // out of the form at once; deleted later, as its own button may be the one being handled
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  QWidget* host = groupsColumn_->parentWidget();
  // The handlers below capture the plain indexes gi and si. They stay right because every method
  // that adds or removes an entry rebuilds all rows, while typing changes only the text of an
  // entry.
  for (int gi = 0; gi < int(addonGroups_.size()); ++gi) {
    auto* box = new QFrame(host);
    box->setObjectName(QStringLiteral("addonGroup"));
    box->setStyleSheet(QStringLiteral("QFrame#addonGroup { border: 1px solid #E0E0E0; border-radius: 8px; }"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 8);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    QLineEdit* title = ProductEditorUi::lineField(QStringLiteral("Title (e.g. Toppings)"), box, QStringLiteral("addonTitle"));
    title->setText(addonGroups_[size_t(gi)].title);
    QLineEdit* max = ProductEditorUi::lineField(QStringLiteral("Max choose"), box, QStringLiteral("addonMax"));
    max->setText(addonGroups_[size_t(gi)].maxChoose);
    // Accepts digits or nothing at all; an empty field is read as 0 when the groups are collected.
    max->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), max));
    max->setInputMethodHints(Qt::ImhDigitsOnly);
    QPushButton* remove = ProductEditorUi::markButton(Mark::trash, kRed, QStringLiteral("Remove add-on"), box, QStringLiteral("removeAddon"));
    head->addWidget(title, 3);
    head->addWidget(max, 2);
    head->addWidget(remove);
    column->addLayout(head);
    // textEdited fires for typing only, so the setText calls above do not write back into the
    // groups.
    connect(title, &QLineEdit::textEdited, this, [this, gi](const QString& t) { addonGroups_[size_t(gi)].title = t; });
    connect(max, &QLineEdit::textEdited, this, [this, gi](const QString& t) { addonGroups_[size_t(gi)].maxChoose = t; });
    connect(remove, &QPushButton::clicked, this, [this, gi] { removeAddonGroup(gi); });
    for (int si = 0; si < int(addonGroups_[size_t(gi)].subs.size()); ++si) {
      // This reference is used only while the row is built. The handlers look the line up again by
      // index, since the vector may have moved its entries by then.
      const SubAddonInput& sub = addonGroups_[size_t(gi)].subs[size_t(si)];
      auto* line = new QHBoxLayout;
      line->setContentsMargins(16, 0, 0, 0);
      QLineEdit* name = ProductEditorUi::lineField(QStringLiteral("List Name"), box, QStringLiteral("subName"));
      name->setText(sub.name);
      QLineEdit* price = ProductEditorUi::lineField(QStringLiteral("Price"), box, QStringLiteral("subPrice"));
      price->setText(sub.price);
      price->addAction(ProductEditorUi::dollarIcon(), QLineEdit::LeadingPosition);
      price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      // Must come before the textEdited connection below: Qt calls slots in the order they were
      // connected, and that one stores the text after formatting.
      applyInputFormatters(price, moneyInputFormatters());
      QPushButton* close = ProductEditorUi::markButton(Mark::close, QColor(0x61, 0x61, 0x61), QStringLiteral("Remove sub add-on"),
                                                       box, QStringLiteral("removeSub"));
      line->addWidget(name, 3);
      line->addWidget(price, 2);
      line->addWidget(close);
      column->addLayout(line);
      connect(name, &QLineEdit::textEdited, this, [this, gi, si](const QString& t) { addonGroups_[size_t(gi)].subs[size_t(si)].name = t; });
      // after the formatters, so the stored price is the shown one
      connect(price, &QLineEdit::textEdited, this, [this, gi, si, price] { addonGroups_[size_t(gi)].subs[size_t(si)].price = price->text(); });
      connect(close, &QPushButton::clicked, this, [this, gi, si] { removeSubAddon(gi, si); });
    }
    QPushButton* addSub = ProductEditorUi::plusButton(QStringLiteral("Add sub add-on"), box, QStringLiteral("addSub"));
    column->addWidget(addSub, 0, Qt::AlignLeft);
    connect(addSub, &QPushButton::clicked, this, [this, gi] { addSubAddon(gi); });
    groupsColumn_->addWidget(box);
  }
}

// A new group starts with one blank line, which keeps the rule that a group shown in the editor
// has a line to fill.
void AddNewProductPage::addAddonGroup() {
  AddonGroupInput g;
  g.subs.push_back(SubAddonInput{});
  addonGroups_.push_back(std::move(g));
  rebuildAddonEditor();
}

// An index outside the list is ignored. When the last group goes, a blank one takes its place.
void AddNewProductPage::removeAddonGroup(int group) {
  if (group < 0 || group >= int(addonGroups_.size())) return;
  addonGroups_.erase(addonGroups_.begin() + group);
  // addAddonGroup() rebuilds the editor itself, so only the other branch needs to.
  if (addonGroups_.empty()) addAddonGroup();
  else rebuildAddonEditor();
}

// Adds a blank line at the end of the group; an index outside the list is ignored.
void AddNewProductPage::addSubAddon(int group) {
  if (group < 0 || group >= int(addonGroups_.size())) return;
  addonGroups_[size_t(group)].subs.push_back(SubAddonInput{});
  rebuildAddonEditor();
}

// Both indexes are checked before use. Removing the only line of a group leaves a blank one in its
// place.
void AddNewProductPage::removeSubAddon(int group, int sub) {
  if (group < 0 || group >= int(addonGroups_.size())) return;
  auto& subs = addonGroups_[size_t(group)].subs;
  if (sub < 0 || sub >= int(subs.size())) return;
  subs.erase(subs.begin() + sub);
  if (subs.empty()) subs.push_back(SubAddonInput{});
  rebuildAddonEditor();
}

// Turns the editor's groups into the product's add-ons for press(), in the order shown. Names are
// trimmed, prices are parsed from their text, and entries left blank are passed on too.
QList<ProductAddon> AddNewProductPage::_buildAddons() const {
  QList<ProductAddon> list;
  for (const AddonGroupInput& g : addonGroups_) {
    ProductAddon a;
    a.menuaddonsAddonsname = g.title.trimmed();
    a.menuaddonsAddonscount = integerOr0(g.maxChoose);
    a.menuaddonsId = g.menuaddonsId;
    QList<Child> childs;
    for (const SubAddonInput& s : g.subs) {
      Child c;
      c.menuaddonsAddonsname = s.name.trimmed();
      c.menuaddonsPrice = parseMoney(s.price);
      // The stored id travels with the line, and the group's id does so above, so existing entries
      // keep theirs through an edit.
      c.restaurantAddonsId = s.restaurantAddonsId;
      c.isChecked = false;
      childs.append(c);
    }
    a.childs = childs;
    list.append(a);
  }
  return list;
}

// The same groups in the form a template needs. The ids are left out, since they belong to the
// product and not to the template.
QList<AddonTemplateGroup> AddNewProductPage::_collectAddonGroups() const {
  QList<AddonTemplateGroup> list;
  for (const AddonGroupInput& g : addonGroups_) {
    AddonTemplateGroup t;
    t.name = g.title.trimmed();
    t.count = integerOr0(g.maxChoose);
    for (const SubAddonInput& s : g.subs) t.subs.append(AddonTemplateSub{s.name.trimmed(), parseMoney(s.price)});
    list.append(t);
  }
  return list;
}

// Only the title and the line names count. A group holding just a price or a maximum is still
// blank, and _applyAddonTemplate may then replace it.
bool AddNewProductPage::_isBlankAddonGroup(const AddonGroupInput& group) {
  if (!group.title.trimmed().isEmpty()) return false;
  for (const SubAddonInput& s : group.subs)
    if (!s.name.trimmed().isEmpty()) return false;
  return true;
}

// Returns a copy, so a coroutine can keep using it after a wait even if templates_ was replaced
// meanwhile. An id that is no longer in the list gives none.
std::optional<AddonTemplate> AddNewProductPage::_selectedAddonTemplate() const {
  if (!selectedTemplateId_) return std::nullopt;
  for (const AddonTemplate& t : templates_)
    if (t.id == *selectedTemplateId_) return t;
  return std::nullopt;
}

// An id that is not among the loaded templates is stored but shows as no choice, with Apply and
// Delete disabled.
void AddNewProductPage::selectTemplate(std::optional<qint64> id) {
  selectedTemplateId_ = id;
  rebuildTemplateField();
}

// Refills the drop-down from templates_ and restores the choice by id, not by position, so it
// survives a list that changed order.
void AddNewProductPage::rebuildTemplateField() {
  const QSignalBlocker block(templateField_);
  templateField_->clear();
  int current = -1;
  for (const AddonTemplate& t : templates_) {
    templateField_->addItem(t.name, QVariant::fromValue(t.id));
    if (selectedTemplateId_ && t.id == *selectedTemplateId_) current = templateField_->count() - 1;
  }
  templateField_->setCurrentIndex(current);
  const bool chosen = _selectedAddonTemplate().has_value();
  applyTemplate_->setEnabled(chosen);
  deleteTemplate_->setEnabled(chosen);
}

// Replaces the templates with the server's list. It runs when the page opens and again after a
// save.
QCoro::Task<void> AddNewProductPage::_loadAddonTemplates() {
  QPointer<AddNewProductPage> self(this);
  AddonTemplateRepository store;  // the call must not depend on this editor staying open
  QCoro::Task<std::optional<QList<AddonTemplate>>> read = store.list();
  const std::optional<QList<AddonTemplate>> list = co_await std::move(read);
  // A failed load gives none and leaves the templates as they were, whereas an empty list from the
  // server clears them.
  if (!self || !list) co_return;
  templates_ = *list;
  // A choice whose template is missing from the new list is dropped, so it cannot come back with a
  // later one.
  if (!_selectedAddonTemplate()) selectedTemplateId_.reset();
  rebuildTemplateField();
}

// Adds the chosen template's groups to the product being edited. The template itself is not
// changed, and later edits to the groups do not reach it.
void AddNewProductPage::_applyAddonTemplate() {
  const std::optional<AddonTemplate> chosen = _selectedAddonTemplate();
  if (!chosen) return;
  // A lone blank group is only the editor's starting row, so it makes way. A template of two
  // groups then gives two groups, while after one filled group it gives three.
  if (addonGroups_.size() == 1 && _isBlankAddonGroup(addonGroups_.front())) addonGroups_.clear();
  for (const AddonTemplateGroup& tg : chosen->addons) {
    AddonGroupInput g;
    g.title = tg.name;
    g.maxChoose = decimalOrEmpty(tg.count);
    // The 0 is the line's stored id: a line from a template does not belong to the product yet.
    for (const AddonTemplateSub& ts : tg.subs) g.subs.push_back(SubAddonInput{ts.name, formatMoney(ts.price), 0});
    addonGroups_.push_back(std::move(g));
  }
  // Set before redraw(), so the add-on section is visible with the new groups.
  addOn_ = QStringLiteral("Yes");
  rebuildAddonEditor();
  redraw();
  successSnackBar(this, QStringLiteral("Template \"%1\" applied").arg(chosen->name));
}

// Saves the current groups under a name typed in a dialog. It checks that there is something to
// save before it asks for the name.
QCoro::Task<void> AddNewProductPage::_saveAddonTemplate() {
  QPointer<AddNewProductPage> self(this);
  // Collected before the dialog opens, so what is saved is what the editor held at the click.
  QList<AddonTemplateGroup> kept;
  for (const AddonTemplateGroup& g : _collectAddonGroups()) {
    if (g.name.isEmpty()) continue;
    bool named = false;
    // One named line is enough to keep the group, and the group is kept whole, with its unnamed
    // lines.
    for (const AddonTemplateSub& s : g.subs) named = named || !s.name.isEmpty();
    if (named) kept.append(g);
  }
  if (kept.isEmpty()) {
    errorSnackBar(this, QStringLiteral("Add at least one add-on group with a named sub add-on first"));
    co_return;
  }
  QCoro::Task<std::optional<QString>> ask = _promptAddonTemplateName(this);
  const std::optional<QString> typed = co_await std::move(ask);
  // Cancelling the dialog or entering a blank name ends the save without a message.
  if (!self || !typed || typed->trimmed().isEmpty()) co_return;
  AddonTemplateRepository store;
  QCoro::Task<AddonTemplateSaveResult> save = store.save(typed->trimmed(), kept);
  const AddonTemplateSaveResult result = co_await std::move(save);
  if (!self) co_return;
  // The missing template marks the failure. The text is the server's when it sent one, else the
  // general message.
  if (!result.templ) {
    errorSnackBar(this, result.message.value_or(AddonTemplateRepository::kSaveFailed));
    co_return;
  }
  // Chosen before the reload, because _loadAddonTemplates keeps a choice it finds in the new list.
  // The saved template is therefore selected once the list arrives.
  selectedTemplateId_ = result.templ->id;
  rebuildTemplateField();
  QCoro::Task<void> reload = _loadAddonTemplates();
  co_await std::move(reload);
  if (!self) co_return;
  successSnackBar(this, result.updated ? QStringLiteral("Template updated") : QStringLiteral("Template saved"));
}

// Deletes the chosen template after a question. The copy taken at the start fixes which one is
// meant, whatever is chosen in the drop-down during the waits.
QCoro::Task<void> AddNewProductPage::_deleteAddonTemplate() {
  QPointer<AddNewProductPage> self(this);
  const std::optional<AddonTemplate> chosen = _selectedAddonTemplate();
  if (!chosen) co_return;
  QCoro::Task<bool> ask = StaffUi::confirm(this, QStringLiteral("Delete template"),
                                           QStringLiteral("Delete template \"%1\"?").arg(chosen->name), QStringLiteral("Delete"));
  const bool yes = co_await std::move(ask);
  if (!self || !yes) co_return;
  AddonTemplateRepository store;
  QCoro::Task<bool> remove = store.remove(chosen->id);
  const bool deleted = co_await std::move(remove);
  if (!self) co_return;
  if (!deleted) {
    errorSnackBar(this, QStringLiteral("Could not delete the template"));
    co_return;
  }
  // Removed from the local list directly, so no new load is needed after the server has confirmed.
  templates_.removeIf([&](const AddonTemplate& t) { return t.id == chosen->id; });
  selectedTemplateId_.reset();
  rebuildTemplateField();
  successSnackBar(this, QStringLiteral("Template deleted"));
}

// ---- the save --------------------------------------------------------------------------------

bool AddNewProductPage::validateForm() {
  // The checks only gather their result and do not return early, so all messages appear together.
  bool ok = true;
  const bool noName = nameInput_->text().isEmpty();
  nameError_->setMessage(noName ? QStringLiteral("Please Input Product Name") : QString());
  ok = ok && !noName;
  const bool priceRequired = priceType_ == priceTypes()[0];
  // isVisibleTo asks whether the field would be visible if the page were, so the check also works
  // while the page itself is not on screen.
  const bool noPrice = priceRequired && priceField_->isVisibleTo(this) && priceInput_->text().isEmpty();
  priceError_->setMessage(noPrice ? QStringLiteral("Please Input Product Price") : QString());
  ok = ok && !noPrice;
  // validate() stands on the left so that it runs, and shows its messages, even when an earlier
  // check has already failed.
  if (priceRange_) ok = priceRange_->validate() && ok;
  return ok;
}

// Gathers the members and fields into one value for the save. It checks nothing itself; that is
// the part of validateForm().
AddNewProductPress AddNewProductPage::press() const {
  const ProductImageFields& image = imagePanel_->fields();
  AddNewProductPress f;
  f.categoryId = categoryId_.value_or(QString());
  f.name = nameInput_->text().trimmed();
  f.menuType = QStringLiteral("none");
  f.popular = popular_;
  f.containNuts = containNuts_;
  f.extremelyHot = extremelyHot_;
  f.description = descriptionInput_->toPlainText();
  // An untouched picture is sent as none with imageChanged false, which tells it apart from a
  // picture that was changed or removed.
  f.imageBase64 = image.imageChanged ? image.imageBase64 : std::nullopt;
  f.photoId = image.imageChanged ? image.photoId : std::nullopt;
  f.imageChanged = image.imageChanged;
  f.removePhoto = image.removePhoto;
  f.splInstruction = splInstruction_;
  f.addOn = addOn_;
  // In range mode the price field may well be empty, and it then counts as 0.
  f.price = priceInput_->text().isEmpty() ? QStringLiteral("0") : priceInput_->text();
  f.taxable = taxable_;
  f.sizes = sizesInput_->text();
  f.sizeOption = sizeOption();
  // Set only when an existing product is edited, which is what sets an update apart from a new
  // product.
  if (product_) f.id = product_->id;
  f.code = codeInput_->text();
  f.availableOnline = availableOnline_;
  f.availableKiosk = availableKiosk_;
  f.unit = unit_;
  // Groups typed before the flag was turned off stay in the editor but are not sent.
  if (addOn_ == QLatin1String("Yes")) f.addons = _buildAddons();
  return f;
}
