#pragma once
#include <QWidget>

class QPushButton;

// The order-type selector of the register's header: To Go, Dine-In and Phone, the current one
// marked. Switching types belongs to the order-type service; until it is in this version a tap on
// another type says so.
class OrderTypeBar : public QWidget {
  Q_OBJECT
 public:
  explicit OrderTypeBar(QWidget* parent = nullptr);
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* segments_[3];
};

// The table or phone customer of the current order, between the order panel's header and its
// lines; hidden while the order is to go.
class SaleTypeBanner : public QWidget {
  Q_OBJECT
 public:
  explicit SaleTypeBanner(QWidget* parent = nullptr);
  void refresh();
  QString text() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};
