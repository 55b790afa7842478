/*
 * Turns an icon name, a colour and a size into a pixmap by building SVG text and rendering it.
 * Most icons are short shape fragments placed in one shared wrapper, while the upload picture is a
 * complete SVG read from the resources. pixmap() fills in the colour, then renders at the
 * resolution of the target screen.
 */
#include "features/product/screen/product_image_icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {
// 24 x 24 line drawings; "#C" stands for the colour.
QByteArray iconSvg(ProductImageIcons::Icon icon) {
  using I = ProductImageIcons::Icon;
  const char* body = "";
  switch (icon) {
    case I::upload: {
      // Returned as it is, without the wrapper below. If the resource cannot be opened the array
      // is empty and the pixmap stays transparent.
      QFile file(QStringLiteral(":/assets/images/add_new_product/upload_image.svg"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    case I::collection:
      body = "<rect x='7' y='3' width='14' height='14' rx='2'/><path d='M3 7v12a2 2 0 0 0 2 2h12'/>"
             "<path d='M7 14l4-4 3 3 2-2 5 5'/>";
      break;
    case I::image:
      body = "<rect x='3' y='4' width='18' height='16' rx='2'/><circle cx='9' cy='10' r='1.8'/><path d='M3 17l5-5 4 4 3-3 6 6'/>";
      break;
    case I::brokenImage:
      body = "<path d='M3 12V6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v5l-3-2-3 3-3-3-3 3-3-3z'/>"
             "<path d='M21 14v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-3l3 2 3-3 3 3 3-3 3 3z'/>";
      break;
    case I::notSupported:
      body = "<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M3 17l5-5 4 4'/><path d='M4 3l17 18'/>";
      break;
    case I::camera:
      body = "<path d='M3 8a2 2 0 0 1 2-2h3l2-2h4l2 2h3a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'/><circle cx='12' cy='13' r='4'/>";
      break;
    case I::photoLibrary:
      body = "<rect x='7' y='3' width='14' height='14' rx='2'/><path d='M3 7v12a2 2 0 0 0 2 2h12'/><circle cx='12' cy='8' r='1.5'/>"
             "<path d='M9 15l3-3 2 2 2-2 3 3'/>";
      break;
    case I::search:
      body = "<circle cx='10.5' cy='10.5' r='6.5'/><path d='M15.5 15.5L21 21'/>";
      break;
    case I::close:
      body = "<path d='M6 6l12 12M18 6L6 18'/>";
      break;
  }
  // The group sets stroke, width and caps once, so the fragments carry only geometry in the 24 x
  // 24 view box.
  return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
                    "<g fill='none' stroke='#C' stroke-width='2' stroke-linecap='round' stroke-linejoin='round'>") +
         body + "</g></svg>";
}
}  // namespace

QPixmap ProductImageIcons::pixmap(Icon icon, int size, const QColor& color, qreal devicePixelRatio) {
  QByteArray svg = iconSvg(icon);
  // name() gives the "#rrggbb" form, so any alpha in the colour is dropped.
  svg.replace("#C", color.name().toLatin1());
  // The pixmap is sized in device pixels: 24 at a ratio of 1.5 gives 36 x 36.
  QPixmap pm(QSize(size, size) * devicePixelRatio);
  pm.fill(Qt::transparent);
  pm.setDevicePixelRatio(devicePixelRatio);
  QSvgRenderer renderer(svg);
  QPainter p(&pm);
  // The target is in logical units, because the ratio set above makes the painter scale them up to
  // the device pixels.
  renderer.render(&p, QRectF(0, 0, size, size));
  return pm;
}
