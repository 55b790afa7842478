#include "features/order/screen/check_out_part.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/register_dialogs.h"
#include "features/sale_type/bloc/sale_type_cubit.h"

CheckOutPart::CheckOutPart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CheckOutPart"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 6, 6);
  row->setSpacing(6);
  hold_ = new QPushButton(QStringLiteral("HOLD"), this);
  hold_->setObjectName(QStringLiteral("HoldButton"));
  pay_ = new QPushButton(QStringLiteral("PAY"), this);
  pay_->setObjectName(QStringLiteral("PayButton"));
  for (QPushButton* b : {hold_, pay_}) {
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
  }
  hold_->setStyleSheet(QStringLiteral("QPushButton{background:#FF9800;color:white;font-weight:bold;border:none;border-radius:8px;}"));
  pay_->setStyleSheet(QStringLiteral("QPushButton{background:#2E6A2A;color:white;font-weight:bold;border:none;border-radius:8px;}"));
  row->addWidget(hold_, 1);
  row->addWidget(pay_, 2);
  connect(hold_, &QPushButton::clicked, this, [this] { RegisterDialogs::heldCarts()(this, holdCartJson); });
  connect(pay_, &QPushButton::clicked, this, [this] { RegisterDialogs::checkout()(this); });
  refresh();
}

void CheckOutPart::refresh() { hold_->setVisible(SaleTypeCubit::current.type == SaleType::toGo); }

void CheckOutPart::showEvent(QShowEvent* event) {
  refresh();
  QWidget::showEvent(event);
}
