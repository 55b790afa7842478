#include "features/sale_type/screen/order_type_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "core/not_built_notice.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "utils/responsive.h"

OrderTypeBar::OrderTypeBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OrderTypeBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const char* labels[] = {"To Go", "Dine-In", "Phone"};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(QString::fromLatin1(labels[i]), this);
    b->setObjectName(QStringLiteral("OrderType:") + QString::fromLatin1(labels[i]));
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(32);
    const QString radius = i == 0 ? QStringLiteral("border-top-left-radius:8px;border-bottom-left-radius:8px;")
                           : i == 2 ? QStringLiteral("border-top-right-radius:8px;border-bottom-right-radius:8px;")
                                    : QString();
    b->setStyleSheet(QStringLiteral("QPushButton{background:white;color:#0C2654;border:1px solid #B0B7C3;font-weight:600;"
                                    "padding:4px 12px;border-radius:0;%1}"
                                    "QPushButton:checked{background:#0C2654;color:white;border-color:#0C2654;}")
                         .arg(radius));
    connect(b, &QPushButton::clicked, this, [this, i] {
      refresh();
      if (int(SaleTypeCubit::current.type) != i) showNotBuiltYet(this, QStringLiteral("Switching the order type"));
    });
    segments_[i] = b;
    row->addWidget(b);
  }
  row->addStretch(1);
  refresh();
}

void OrderTypeBar::refresh() {
  for (int i = 0; i < 3; ++i) segments_[i]->setChecked(int(SaleTypeCubit::current.type) == i);
}

void OrderTypeBar::showEvent(QShowEvent* event) {
  refresh();
  QWidget::showEvent(event);
}

SaleTypeBanner::SaleTypeBanner(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SaleTypeBanner"));
  refresh();
}

QString SaleTypeBanner::text() const {
  const SaleTypeState& s = SaleTypeCubit::current;
  if (s.type == SaleType::dineIn)
    return s.tableNo ? QStringLiteral("Dine-In  ·  Table %1").arg(*s.tableNo) : QStringLiteral("Dine-In");
  if (s.type == SaleType::phone)
    return QStringLiteral("Phone order") + (s.customerName.isEmpty() ? QString() : QStringLiteral("  ·  ") + s.customerName);
  return {};
}

void SaleTypeBanner::refresh() {
  const bool show = SaleTypeCubit::current.type != SaleType::toGo;
  setFixedHeight(show ? 30 : 0);
  setVisible(show);
  update();
}

void SaleTypeBanner::showEvent(QShowEvent* event) {
  refresh();
  QWidget::showEvent(event);
}

void SaleTypeBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xFF, 0xF3, 0xE0));
  QFont f = p.font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0xE6, 0x51, 0x00));
  p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}
