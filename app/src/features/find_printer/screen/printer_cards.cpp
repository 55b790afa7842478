/*
 * Builds the widgets the printer lists share: a card filled from plain fields and a busy bar. The
 * card knows no holder; a tap leaves through the callbacks in the fields. Its tint is set once
 * from `selected`, so a changed printer needs a newly built card.
 */
#include "features/find_printer/screen/printer_cards.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/switch_button.h"

QWidget* printerCard(const PrinterCardFields& fields, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(fields.objectName);
  card->setAttribute(Qt::WA_StyledBackground);
  // The rule selects by object name, which keeps the border and tint off the labels inside. The
  // name must therefore be set and be usable as a style sheet id.
  card->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid #E0E0E0;border-radius:10px;}")
                          .arg(fields.objectName, fields.selected ? QStringLiteral("#FFEBEE") : QStringLiteral("white")));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(14, 10, 14, 10);
  auto* texts = new QVBoxLayout();
  auto* title = new QLabel(fields.title, card);
  title->setObjectName(QStringLiteral("printerName"));
  title->setWordWrap(true);
  title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:bold;border:none;background:transparent;"));
  auto* subtitle = new QLabel(fields.subtitle, card);
  subtitle->setObjectName(QStringLiteral("printerModel"));
  subtitle->setWordWrap(true);
  subtitle->setStyleSheet(QStringLiteral("font-size:18px;color:#424242;border:none;background:transparent;"));
  texts->addWidget(title);
  texts->addWidget(subtitle);
  h->addLayout(texts, 1);
  // Capturing by reference is fine here because the helper runs only within this function.
  const auto addSwitch = [&](const QString& caption, const QString& name, bool on, std::function<void()> changed) {
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* label = new QLabel(caption, card);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    auto* sw = new SwitchButton(card);
    sw->setObjectName(name);
    sw->setChecked(on);
    // The callback is moved into the connection, as `fields` may be gone when the tap comes. An
    // empty callback makes the tap do nothing.
    QObject::connect(sw, &SwitchButton::clicked, card, [changed = std::move(changed)] {
      if (changed) changed();
    });
    column->addWidget(label);
    column->addWidget(sw, 0, Qt::AlignHCenter);
    h->addLayout(column);
  };
  addSwitch(QStringLiteral("Selected"), QStringLiteral("selectedSwitch"), fields.selected, fields.onSelected);
  addSwitch(QStringLiteral("Kitchen"), QStringLiteral("kitchenSwitch"), fields.kitchen, fields.onKitchen);
  return card;
}

QWidget* printerSpinner(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("spinner"));
  auto* l = new QHBoxLayout(box);
  auto* bar = new QProgressBar(box);
  // Equal minimum and maximum put the bar into its busy mode, with no percentage to report.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(160);
  l->addStretch(1);
  l->addWidget(bar);
  l->addStretch(1);
  return box;
}
