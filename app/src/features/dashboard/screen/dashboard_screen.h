#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "features/dashboard/screen/dashboard_icons.h"

class QLabel;
class QScrollArea;
class QVariantAnimation;
class DashboardTopBar;
class QVBoxLayout;
class TodayStrip;
class UserBloc;

// Paints the coloured gem behind a tile's icon.
class DashboardGemPainter {
 public:
  explicit DashboardGemPainter(QColor color) : color_(color) {}
  const QColor& color() const { return color_; }
  // The gem in an area of `size`, its top left corner at the painter's origin.
  void paint(QPainter& canvas, const QSizeF& size) const;
  bool shouldRepaint(const DashboardGemPainter& oldPainter) const { return oldPainter.color_ != color_; }
  // The outline through (0.21w, 0), (0.79w, 0), (w, 0.33h), (0.5w, h), (0, 0.33h).
  static QPainterPath gem(const QSizeF& size);

 private:
  QColor color_;
};

// One app of the quick access.
struct DashboardApp {
  QString label;
  DashboardIcons::Icon icon;
  QRgb color;
  std::function<void()> onTap;        // none: "Coming soon"
  std::optional<QString> permission;  // the module "view" must be granted for; none: always shown
};

// One tile: the gem with its icon, the label, and "Coming soon" at half opacity when it does nothing.
class DashboardTile : public QAbstractButton {
  Q_OBJECT
 public:
  DashboardTile(DashboardApp app, double scale, QWidget* parent = nullptr);
  const DashboardApp& app() const { return app_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DashboardApp app_;
  double scale_;
};

// "Quick Access": the tiles in pages of columns x rows that move sideways, with a dot per page.
class QuickAccess : public QWidget {
  Q_OBJECT
 public:
  QuickAccess(std::vector<DashboardApp> apps, double scale, int screenWidth, int page = 0, QWidget* parent = nullptr);

  // Shows these tiles instead (a change of who works the till); the page index is kept.
  void setApps(std::vector<DashboardApp> apps);
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int perPage() const { return columns_ * rows_; }
  int pageCount() const;
  // The page last settled on, as stored, and as highlighted (limited to the last page).
  int page() const { return page_; }
  int shownPage() const;
  QList<DashboardTile*> tiles() const { return tiles_; }
  QList<DashboardTile*> tilesOnPage(int page) const;
  QWidget* dots() const { return dots_; }
  // Takes the height it needs at `width` before the layout gives it that width.
  void expectWidth(int width);
  // Moves to `page` over 250 ms, as a tap on its dot does.
  void animateToPage(int page);
  // Shows `page` at once.
  void jumpToPage(int page);

 Q_SIGNALS:
  void pageSettled(int page);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildTiles();
  void place();
  void settle(int page);
  int side(int width) const;
  int gridHeight(int width) const;
  int contentHeight(int width) const;

  std::vector<DashboardApp> apps_;
  double scale_;
  int columns_ = 5;
  int rows_ = 2;
  int page_ = 0;
  double offset_ = 0;  // in pages; 1.0 = one page to the left
  QLabel* heading_;
  QWidget* underline_;
  QWidget* viewport_;
  QWidget* dots_;
  QList<DashboardTile*> tiles_;
  QVariantAnimation* slide_;
  int slideTarget_ = 0;
  // Dragging the grid sideways.
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressAt_;
  double pressOffset_ = 0;
};

// The home screen of a signed-in till: top bar, quick access, incoming orders, today's shifts and
// three cards, all sized by the window width.
class DashboardScreen : public QWidget {
  Q_OBJECT
 public:
  explicit DashboardScreen(QWidget* parent = nullptr);

  // The width divided by 1280, held within 0.85 to 1.5.
  static double scaleFor(int width);
  static constexpr int kWideWidth = 1024;
  // How often the today strip checks whether the date has changed.
  static constexpr int kDayCheckMs = 20000;

  // The nineteen apps, in order, each action opening its screen over this one.
  std::vector<DashboardApp> allApps();
  // Those the person at the till may view.
  std::vector<DashboardApp> apps();

  double scale() const { return scale_; }
  bool isWide() const { return wide_; }
  DashboardTopBar* topBar() const { return topBar_; }
  QuickAccess* quickAccess() const { return quickAccess_; }
  QWidget* ordersPanel() const { return panel_; }
  QWidget* todayStrip() const { return strip_; }
  QList<QWidget*> cards() const { return cards_; }
  // Shows that page of the quick access at once.
  void setPage(int page);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void openNamed(const QString& route);
  void openNotBuilt(const QString& title);
  void openSchedule();
  // A today strip of the present date and permissions, in place of the one shown.
  void rebuildStrip();
  TodayStrip* makeStrip(QWidget* parent);
  void openScreen(const QString& name, std::function<QWidget*()> build);

  double scale_ = 1.0;
  bool wide_ = true;
  int builtWidth_ = -1;
  int page_ = 0;
  QPointer<UserBloc> users_;
  DashboardTopBar* topBar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QuickAccess* quickAccess_ = nullptr;
  QWidget* panel_ = nullptr;
  QWidget* strip_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QList<QWidget*> cards_;
};
