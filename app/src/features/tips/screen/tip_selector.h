#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/order/models/total_cart_model.h"
#include "features/tips/models/tip_config.h"

class QGridLayout;
class QPushButton;

// The payment screen's tip strip: No tip, the preset percentages and Custom. It keeps no tip of
// its own: each choice goes to onChanged, and the owner builds the strip again from the new totals.
class TipSelector : public QWidget {
  Q_OBJECT
 public:
  using OnChanged = std::function<void(double tip, const QString& method, double percent)>;

  TipSelector(std::optional<TotalCartModel> totals, TipConfig config, OnChanged onChanged, QWidget* parent = nullptr);

  // Nothing is offered (tips off, no totals, nothing to tip on).
  bool isEmptyStrip() const { return empty_; }
  // "15%", "12.5%".
  static QString percentLabel(double p);
  // The custom dialog's text read as a choice: none changes nothing.
  struct Choice {
    double tip;
    QString method;
    double percent;
  };
  // Nothing for a text that is no amount, or an amount the till does not take on an order of
  // `orderTotal` (TipConfig::acceptsTip).
  static std::optional<Choice> customChoice(const QString& text, double orderTotal);
  // The header's right-hand text.
  QString summaryText() const;

  void openCustomDialog();

  // Below this width a tip button moves to the next row instead of widening the strip.
  static constexpr int kButtonMinWidth = 84;
  // Buttons per row at the strip's current width.
  int columns() const { return columns_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeButtons(int columns);
  QPushButton* tipButton(const QString& name, const QString& label, const QString& subLabel, bool selected);
  std::optional<TotalCartModel> totals_;
  TipConfig config_;
  OnChanged onChanged_;
  bool empty_ = true;
  QGridLayout* grid_ = nullptr;
  QList<QPushButton*> buttons_;
  int columns_ = 0;
};
