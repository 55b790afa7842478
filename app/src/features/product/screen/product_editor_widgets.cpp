/*
 * Makes the small controls and drawn marks that the product screens share. The icons are painted
 * in code as strokes on transparent pixmaps, with coordinates given as fractions of the requested
 * size so that the shapes scale. The factory functions set up a widget with its object name, size
 * and look and return it to the caller, who places it in a layout; the given parent owns it.
 * markButton() builds on markIcon(), while the other functions stand alone.
 */
#include "features/product/screen/product_editor_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "features/staff/screen/staff_widgets.h"
#include "style/component.h"

namespace ProductEditorUi {

QIcon dollarIcon() {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f = p.font();
  f.setPixelSize(15);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0x61, 0x61, 0x61));
  p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("$"));
  return QIcon(pm);
}

QPixmap editPixmap(const QColor& color, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const double s = size;
  // The first point is repeated at the end because drawPolyline() does not close the shape. At
  // size 24 the tip lies at (4.8, 19.2).
  const QPolygonF pencil({{0.20 * s, 0.80 * s}, {0.25 * s, 0.60 * s}, {0.65 * s, 0.20 * s}, {0.80 * s, 0.35 * s},
                          {0.40 * s, 0.75 * s}, {0.20 * s, 0.80 * s}});
  p.drawPolyline(pencil);
  // Joins two corners of the outline to set the tip apart from the shaft.
  p.drawLine(QPointF(0.25 * s, 0.60 * s), QPointF(0.40 * s, 0.75 * s));
  return pm;
}

QLabel* title(const QString& text, QWidget* parent, bool isRequired) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  // The label shows rich text, so the caption is escaped to keep "<" or "&" literal. Both values
  // go in with one arg() call, so a "%2" inside the caption is not replaced.
  label->setText(QStringLiteral("<b>%1</b>%2").arg(text.toHtmlEscaped(),
                                                   isRequired ? QStringLiteral(" <span style='color:#E00025'>*</span>") : QString()));
  label->setStyleSheet(QStringLiteral("font-size: 15px;"));
  // text() would return the markup, so the plain caption is kept here for lookups.
  label->setProperty("plainTitle", text);
  return label;
}

QLineEdit* lineField(const QString& hint, QWidget* parent, const QString& objectName) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(objectName);
  edit->setPlaceholderText(hint);
  edit->setMinimumHeight(40);
  // the keyboard's done action takes the focus away
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] { edit->clearFocus(); });
  return edit;
}

QPushButton* plusButton(const QString& text, QWidget* parent, const QString& objectName) {
  auto* button = new QPushButton(text, parent);
  button->setIcon(StaffUi::icon(StaffUi::Glyph::plus, Component::appColor, 18));
  button->setObjectName(objectName);
  button->setProperty("flat", true);
  button->setMinimumHeight(36);
  // The button may shrink below its preferred width but does not stretch beyond it in a wide
  // layout.
  button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  return button;
}

QIcon markIcon(Mark mark, const QColor& color, int size) {
  // Size 20 gives 40 x 40 pixels. With the ratio of 2 set before painting, the drawing below still
  // uses coordinates from 0 to 20.
  QPixmap pm(size * 2, size * 2);
  pm.setDevicePixelRatio(2);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  p.setPen(QPen(color, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (mark) {
    case Mark::close:
      p.drawLine(QPointF(0.28 * s, 0.28 * s), QPointF(0.72 * s, 0.72 * s));
      p.drawLine(QPointF(0.72 * s, 0.28 * s), QPointF(0.28 * s, 0.72 * s));
      break;
    case Mark::trash:
      p.drawLine(QPointF(0.2 * s, 0.28 * s), QPointF(0.8 * s, 0.28 * s));
      p.drawLine(QPointF(0.4 * s, 0.18 * s), QPointF(0.6 * s, 0.18 * s));
      // The can is left open at the top, just under the lid line at 0.28.
      p.drawPolyline(QPolygonF({{0.28 * s, 0.32 * s}, {0.32 * s, 0.84 * s}, {0.68 * s, 0.84 * s}, {0.72 * s, 0.32 * s}}));
      p.drawLine(QPointF(0.44 * s, 0.42 * s), QPointF(0.44 * s, 0.74 * s));
      p.drawLine(QPointF(0.56 * s, 0.42 * s), QPointF(0.56 * s, 0.74 * s));
      break;
    case Mark::search:
      p.drawEllipse(QPointF(0.42 * s, 0.42 * s), 0.22 * s, 0.22 * s);
      // The handle starts at the rim: 0.16 across and down from the centre is about 0.226 away,
      // against a radius of 0.22.
      p.drawLine(QPointF(0.58 * s, 0.58 * s), QPointF(0.8 * s, 0.8 * s));
      break;
    case Mark::save:
      p.drawRoundedRect(QRectF(0.18 * s, 0.18 * s, 0.64 * s, 0.64 * s), 0.06 * s, 0.06 * s);
      p.drawRect(QRectF(0.32 * s, 0.18 * s, 0.36 * s, 0.2 * s));
      // The lower box ends at 0.55 + 0.27 = 0.82, flush with the bottom edge of the outline.
      p.drawRect(QRectF(0.3 * s, 0.55 * s, 0.4 * s, 0.27 * s));
      break;
  }
  return QIcon(pm);
}

QPushButton* markButton(Mark mark, const QColor& color, const QString& tooltip, QWidget* parent, const QString& objectName) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setToolTip(tooltip);
  button->setFixedSize(36, 36);
  button->setIcon(markIcon(mark, color));
  // Matches the default size of markIcon(), so the drawing is shown unscaled.
  button->setIconSize(QSize(20, 20));
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"
                                       "QPushButton:disabled { background: transparent; }"));
  return button;
}

}  // namespace ProductEditorUi
