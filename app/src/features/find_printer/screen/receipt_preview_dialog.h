#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/order/models/total_cart_model.h"

class QLabel;
class QVBoxLayout;

// The customer receipt of a sale as it will print, drawn on screen in a monospaced font: from the
// cart and totals the caller gives, not from a stored order.
class ReceiptPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  struct Sale {
    QString cart;  // cart JSON text
    std::optional<TotalCartModel> totals;
    std::optional<QString> orderId;  // none before payment
    QString paymentMethod;           // "CASH", "CARD", "EBT", "REWARD", "OTHER"
    std::optional<QString> received;
    std::optional<QString> change;
    double tip = 0;
    bool ebt = false;  // totals shown without tax
  };

  explicit ReceiptPreviewDialog(Sale sale, QWidget* parent = nullptr);

  // The texts of the body, one per row, in order (a row of columns joins them with " | ").
  QStringList lines() const;

 private:
  void build();
  QLabel* _centerLine(const QString& text, bool bold = false, double points = 0);
  void _dashes();
  void _itemRow(const QString& name, const QString& quantity, const QString& total, bool bold = false);
  void _kvRow(const QString& label, const QString& value);
  void _totalRow(const QString& label, double amount, bool bold = false);

  Sale sale_;
  QVBoxLayout* body_ = nullptr;
  QStringList lines_;
};
