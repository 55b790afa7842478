/*
 * Builds the editor's top bar and carries a save from the press of SAVE to its report. onSave runs
 * the form's checks, locks the header through saving_ and hands the form's values to the bloc. The
 * bloc's states come back to onState, which shows progress and reports success, refusal or error.
 * The lock is held for three more seconds after a result; a finished save then pops the route
 * unless hasOnSaved_ is set, while an error leaves the editor open.
 */
#include "features/product/screen/header_add_new_product.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/category/bloc/category_bloc.h"
#include "features/product/bloc/product_list_bloc.h"
#include "features/product/screen/product_editor_widgets.h"
#include "features/staff/screen/staff_widgets.h"

HeaderAddNewProduct::HeaderAddNewProduct(ProductEditorForm form, std::optional<ProductModel> product, bool hasOnSaved,
                                         QWidget* parent, AddNewProductBloc* bloc)
    : QWidget(parent),
      form_(std::move(form)),
      product_(std::move(product)),
      hasOnSaved_(hasOnSaved),
      bloc_(bloc ? bloc : new AddNewProductBloc(this)) {
  setObjectName(QStringLiteral("HeaderAddNewProduct"));
  // A bloc passed in without a parent is adopted and dies with the header; one that already has a
  // parent stays with its owner.
  if (bloc_->parent() == nullptr) bloc_->setParent(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 4);
  column->setSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  titleIcon_ = new QLabel(this);
  row->addWidget(titleIcon_);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("title"));
  title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #0C2654;"));
  row->addWidget(title_, 1);
  save_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("SAVE"), this);
  save_->setObjectName(QStringLiteral("save"));
  save_->setMinimumSize(120, 44);
  save_->setStyleSheet(QStringLiteral("QPushButton { background: #2E7D32; color: white; font-weight: 700; border-radius: 6px; }"
                                      "QPushButton:disabled { background: #A5D6A7; }"));
  home_ = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("HOME"), this);
  home_->setObjectName(QStringLiteral("home"));
  home_->setMinimumSize(120, 44);
  home_->setStyleSheet(QStringLiteral("QPushButton { background: #E00025; color: white; font-weight: 700; border-radius: 6px; }"));
  row->addWidget(save_);
  row->addWidget(home_);
  column->addLayout(row);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("saving"));
  // An empty range makes the bar a busy indicator, as a save reports no percentage.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(4);
  progress_->setVisible(false);
  column->addWidget(progress_);
  refreshTitle();
  connect(save_, &QPushButton::clicked, this, &HeaderAddNewProduct::onSave);
  connect(home_, &QPushButton::clicked, this, &HeaderAddNewProduct::onHome);
  connect(bloc_, &StateHolder::stateChanged, this, &HeaderAddNewProduct::onState);
}

// Changes the title, its icon and the wording of the next saved message; the values sent by a save
// come from form_.press, not from product_.
void HeaderAddNewProduct::setProduct(std::optional<ProductModel> product) {
  product_ = std::move(product);
  refreshTitle();
}

void HeaderAddNewProduct::refreshTitle() {
  title_->setText(product_ ? QStringLiteral("EDIT PRODUCT") : QStringLiteral("ADD NEW PRODUCT"));
  titleIcon_->setPixmap(product_ ? ProductEditorUi::editPixmap(QColor(0x0C, 0x26, 0x54))
                                 : StaffUi::pixmap(StaffUi::Glyph::plus, QColor(0x0C, 0x26, 0x54), 24));
}

void HeaderAddNewProduct::setSaving(bool saving) {
  saving_ = saving;
  save_->setEnabled(!saving);
}

void HeaderAddNewProduct::onSave() {
  if (saving_) return;  // one save at a time: a second tap makes no second product
  // Validation runs first so that failing fields are marked before a snack bar speaks of category
  // or size. An unset validate, sizeOption or sizesText skips its check, but an unset categoryId
  // counts as no category. press is called unchecked, so it must be set.
  if (form_.validate && !form_.validate()) return;
  const std::optional<QString> category = form_.categoryId ? form_.categoryId() : std::nullopt;
  if (!category) {
    errorSnackBar(this, QStringLiteral("category is required"));
    return;
  }
  if (form_.sizeOption && form_.sizeOption() == QLatin1String("size") && form_.sizesText && form_.sizesText().isEmpty()) {
    errorSnackBar(this, QStringLiteral("Size is required"));
    return;
  }
  // The lock has to be on before the bloc gets the event: onState drops results while saving_ is
  // false, so a result delivered at once would be lost.
  setSaving(true);
  saved_ = true;
  bloc_->add(form_.press());
}

void HeaderAddNewProduct::onState() {
  const AddNewProductState& state = bloc_->state();
  progress_->setVisible(std::holds_alternative<FetchingAddNewProduct>(state));
  if (!saving_) return;
  QPointer<HeaderAddNewProduct> self(this);
  if (const auto* done = std::get_if<FetchedAddNewProduct>(&state)) {
    // told before the list hands the saved product back to this header
    const QString message = productSavedMessage(product_.has_value(), done->onServer, done->refused);
    const ProductModel product = done->product;
    if (AppScope* scope = AppScope::instance())
      if (auto* list = scope->read<ProductListBloc>()) list->add(ProductListChanging{product});
    // Listeners of the list may close the editor while the event is handled, so the header is
    // checked before it is used again.
    if (!self) return;
    // a refusal is a failure, not a pending send
    if (done->refused) {
      errorSnackBar(this, message);
    } else {
      successSnackBar(this, message);
    }
    // SAVE stays disabled during this wait but HOME does not, so the header may be gone when the
    // timer fires.
    ClockTimer::singleShot(3000, this, [self] {
      if (!self) return;
      // Unlocked before the hasOnSaved_ test, because an editor that stays open must be able to
      // save again.
      self->setSaving(false);
      if (self->hasOnSaved_) return;
      if (Navigator* nav = Navigator::of(self)) nav->pop(QVariant(self->saved_));
    });
  } else if (const auto* failed = std::get_if<ErrorAddNewProduct>(&state)) {
    errorSnackBar(this, failed->message);
    ClockTimer::singleShot(3000, this, [self] {
      if (self) self->setSaving(false);
    });
  }
}

void HeaderAddNewProduct::onHome() {
  const bool saved = saved_;
  Q_EMIT homeRequested(saved);
  // Looked up before the pop; after it just the local pointer is used, so the fetch does not
  // depend on this header still existing.
  CategoryBloc* categories = AppScope::instance() ? AppScope::instance()->read<CategoryBloc>() : nullptr;
  if (Navigator* nav = Navigator::of(this)) nav->pop(QVariant(saved));
  if (categories) categories->add(FetchCategoryStarted{QStringLiteral("0"), QStringLiteral("0"), false});
}
