#include "main/app_main.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// First frame in the theme's colours until the app root takes the view over.
int appMain(const QmModuleContext& context) {
  auto* root = static_cast<QWidget*>(context.root_widget);
  if (!root) return 1;
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* surface = new QLabel(QStringLiteral("quillmart"), root);
  surface->setObjectName(QStringLiteral("first_frame"));
  surface->setAlignment(Qt::AlignCenter);
  surface->setAutoFillBackground(true);
  surface->setStyleSheet(QStringLiteral("QLabel#first_frame { background: #FFFFFF; color: #225720; font-size: 32px; }"));
  layout->addWidget(surface);
  return 0;
}
