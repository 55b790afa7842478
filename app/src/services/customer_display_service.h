#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "features/order/models/cart_item.h"
#include "features/order/models/total_cart_model.h"

// Feeds the customer-facing screen with the register's cart. Off until initialize() finds a
// second display through the display channel; where no plugin answers that channel (Windows)
// it stays off and every call does nothing.
class CustomerDisplayService {
 public:
  // The channel that lists displays and shows the customer screen on one.
  static inline const QString kDisplaysChannel = QStringLiteral("quillmart/presentation_displays");

  static CustomerDisplayService& instance();
  bool isEnabled() const { return enabled_; }

  QCoro::Task<void> initialize();
  QCoro::Task<void> showIdle();
  // Sends the cart; totals absent: every amount 0. Not awaited by callers.
  void update(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals);

  // The invoice text the customer screen reads.
  static QString invoiceJson(const QList<CartItem>& lines, const std::optional<TotalCartModel>& totals);
  void setEnabledForTesting(bool enabled) { enabled_ = enabled; }

 private:
  CustomerDisplayService() = default;
  QCoro::Task<void> send(QString json);
  bool enabled_ = false;
};
