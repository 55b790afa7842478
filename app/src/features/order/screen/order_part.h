#pragma once
#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>
#include <optional>

#include "features/order/models/total_cart_model.h"

class GetCartBloc;
class TotalCartBloc;
class UserBloc;
class SaleTypeBanner;
class CheckOutPart;

// The order panel's header: the restaurant's logo, name and address on a dark band, with the
// DEMO ribbon while the till works against a server other than the live one.
class QmTopPrifilePart : public QWidget {
  Q_OBJECT
 public:
  explicit QmTopPrifilePart(QWidget* parent = nullptr);
  // True when the host of `baseUrl` does not begin with the live server's host.
  static bool isDemoServer(const QString& baseUrl);
  bool showsRibbon() const;
  // The DEMO ribbon across the top-left corner: its band and the box its word is drawn in (both
  // in this widget's coordinates; the word's box is turned with the band).
  struct Ribbon {
    QPolygonF band;
    QPolygonF word;
  };
  Ribbon ribbon() const;
  // Logo and name only, without the address lines.
  void setCompact(bool compact) { compact_ = compact; update(); }
  // The lines shown (name first), for tests; "wait" until the account is loaded.
  QStringList shownLines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont ribbonFont() const;
  QPointer<UserBloc> user_;
  QPixmap logo_;
  QString logoPath_;
  bool compact_ = false;
};

// The lines of the register's cart: QTY, ITEMS and PRICE columns, painted, only the rows in view.
// A tap on a line opens it in the add-to-cart dialog.
class GetCart : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit GetCart(QWidget* parent = nullptr, GetCartBloc* bloc = nullptr);
  int lineCount() const;
  // The lines shown.
  const QList<CartItem>& lines() const;
  // Shows these lines from now on instead of the holder's (a paid sale's), and takes no taps.
  void showLines(QList<CartItem> lines);
  // "(code) name (size)" of a line.
  static QString titleOf(const CartItem& line);
  int rowAt(const QPoint& viewportPos) const;
  QRect rowRect(int row) const;  // in content coordinates
  // Text sizes relative to the register's panel (1); a narrower panel shows the lines smaller.
  void setTextScale(double scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void reload();
  int headerHeight() const;
  int measure(const CartItem& line, int itemWidth) const;
  QPointer<GetCartBloc> bloc_;
  std::optional<QList<CartItem>> fixed_;
  std::vector<int> tops_;  // row tops below the header; one extra at the end
  int measuredWidth_ = -1;
  QHash<QString, int> heights_;  // by width and line text
  int pressRow_ = -1;
  double textScale_ = 1.0;
};

// The totals rows: Subtotal, tax, tip, discount and TOTAL, each with a dotted filler.
class SubTotalPart : public QWidget {
  Q_OBJECT
 public:
  explicit SubTotalPart(QWidget* parent = nullptr, TotalCartBloc* bloc = nullptr);
  struct Row {
    QString label;
    QString amount;
    QColor color;
  };
  std::vector<Row> rows() const;
  QSize sizeHint() const override;
  // Shows these totals from now on instead of the holder's (a paid sale's).
  void showTotals(std::optional<TotalCartModel> totals);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<TotalCartBloc> bloc_;
  std::optional<std::optional<TotalCartModel>> fixed_;
};

// The order panel: header, order-type banner, cart lines, totals and the checkout bar.
class OrderPart : public QWidget {
  Q_OBJECT
 public:
  explicit OrderPart(QWidget* parent = nullptr);
  QmTopPrifilePart* header() const { return header_; }
  GetCart* cartList() const { return lines_; }
  SubTotalPart* totals() const { return totals_; }
  CheckOutPart* checkOut() const { return checkOut_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void size();
  QWidget* band_;
  QmTopPrifilePart* header_;
  SaleTypeBanner* banner_;
  GetCart* lines_;
  SubTotalPart* totals_;
  CheckOutPart* checkOut_;
};
