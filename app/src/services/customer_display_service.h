#pragma once
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/method_channel.h"
#include "features/order/models/cart_item.h"
#include "features/order/models/total_cart_model.h"

// How the till reaches a second screen: list the displays, show a route on one, send it texts and
// hear its answers.
class CustomerDisplayBridge {
 public:
  struct Display {
    std::optional<qint64> displayId;  // 0 is the till's own screen
    QString name;
  };
  virtual ~CustomerDisplayBridge() = default;
  // The displays of `category`; every display when it is empty. None when the bridge cannot tell.
  virtual QCoro::Task<std::optional<QList<Display>>> listDisplays(QString category) = 0;
  virtual QCoro::Task<void> showRoute(qint64 displayId, QString route) = 0;
  virtual QCoro::Task<void> send(QString text) = 0;
  // Replaces the listener of the display's answers.
  virtual void listen(std::function<void(const QString&)> onText) = 0;
};

// The customer screen as a window of this program on another screen of the machine: the screens are
// the windowing system's, the screen after the till's own gets the window, and the texts travel on
// the display's channel inside the process.
class WindowDisplayBridge : public CustomerDisplayBridge {
 public:
  WindowDisplayBridge();
  ~WindowDisplayBridge() override;
  QCoro::Task<std::optional<QList<Display>>> listDisplays(QString category) override;
  QCoro::Task<void> showRoute(qint64 displayId, QString route) override;
  QCoro::Task<void> send(QString text) override;
  void listen(std::function<void(const QString&)> onText) override;
  // The window showing the route, while it is open.
  QWidget* window() const { return window_; }

 protected:
  // The area of each screen of the machine, the till's own first.
  virtual QList<QRect> screenAreas() const;

 private:
  InProcessMessenger link_;
  QPointer<QWidget> window_;
};

// The answer "tip_selected" of the customer display goes here: (tip, method, percent). The payment
// screen sets it while it is shown.
inline std::function<void(double, const QString&, double)> tipSelectedHook;

// Feeds the customer-facing screen: the idle view, the register's cart and the payment screen's tip
// prompt, and hands the customer's tip back through tipSelectedHook. Off until initialize() finds a
// second display; while off every call does nothing.
class CustomerDisplayService {
 public:
  static inline const QString kPresentationCategory = QStringLiteral("android.hardware.display.category.PRESENTATION");

  struct TipPrompt {
    double base = 0;
    QList<double> presets;
    double tip = 0;
    QString method = QStringLiteral("none");
    double total = 0;
    bool allowCustom = false;
  };

  static CustomerDisplayService& instance();
  bool isEnabled() const { return enabled_; }

  QCoro::Task<void> initialize();
  QCoro::Task<void> showIdle();
  // Not awaited by callers; failures are dropped.
  void update(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals);
  void showTipPrompt(const TipPrompt& prompt);
  void hideTipPrompt();

  // The messages, as sent.
  static QString idleJson();
  static QString invoiceJson(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals);
  static QString tipPromptJson(const TipPrompt& prompt);
  static QString hiddenTipPromptJson();
  // One text from the display; a "tip_selected" goes to tipSelectedHook.
  static void receive(const QString& text);

  // The bridge to use; the window bridge when none is set. Tests put their own in, or null to go back.
  void setBridge(std::shared_ptr<CustomerDisplayBridge> bridge);
  CustomerDisplayBridge& bridge();
  void setEnabledForTesting(bool enabled) { enabled_ = enabled; }

 private:
  CustomerDisplayService() = default;
  void sendLater(QString json);
  std::shared_ptr<CustomerDisplayBridge> bridge_;
  bool enabled_ = false;
  bool toldOff_ = false;  // "no second display" is logged once a run
};
