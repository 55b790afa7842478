/*
 * Builds a plain page from a coloured bar, holding a back arrow and the title, and a centred line
 * of text that fills the rest. The arrow leaves the page through the navigator that holds it.
 */
#include "core/not_built_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/navigator.h"
#include "style/component.h"

NotBuiltPage::NotBuiltPage(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  setObjectName(QStringLiteral("NotBuiltPage"));
  setAttribute(Qt::WA_StyledBackground);
  // The selector names this object, so the white background does not spread to child widgets.
  setStyleSheet(QStringLiteral("#NotBuiltPage { background: white; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("notBuiltBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  // The label and button rules reach just the bar's own children; the text below the bar keeps its
  // grey.
  bar->setStyleSheet(QStringLiteral("#notBuiltBar { background: %1; } QLabel, QToolButton { color: white; "
                                    "font-size: 20px; font-weight: 600; border: none; background: transparent; }")
                         .arg(Component::appColor.name()));
  bar->setFixedHeight(56);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 0, 16, 0);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("back"));
  back->setText(QStringLiteral("\u2190"));
  back->setAccessibleName(QStringLiteral("Back"));
  back->setMinimumSize(44, 44);
  back->setCursor(Qt::PointingHandCursor);
  connect(back, &QToolButton::clicked, this, [this] {
    // Looked up on each click, since the page may have no parent while it is being built. The
    // first route stays, as canPop() needs two.
    if (Navigator* nav = Navigator::of(this); nav && nav->canPop()) nav->pop();
  });
  row->addWidget(back);
  auto* heading = new QLabel(title, bar);
  heading->setObjectName(QStringLiteral("notBuiltTitle"));
  row->addWidget(heading, 1);
  layout->addWidget(bar);

  auto* text = new QLabel(kText, this);
  text->setObjectName(QStringLiteral("notBuiltText"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("font-size: 18px; color: #616161;"));
  layout->addWidget(text, 1);
}
