#pragma once
#include <QCborValue>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <optional>

class BinaryMessenger;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// What the customer display shows, decoded from the register's JSON messages. A member that is
// absent or null takes its default; a member of another type makes the whole message invalid.
namespace customer_display {

// The channel that carries the register's messages to the display and its answers back.
inline const QString kChannel = QStringLiteral("quillmart/customer_display");
// Method of a message from the register to the display; its argument is the JSON text.
inline const QString kToPresentation = QStringLiteral("transferDataToPresentation");
// Method of the display's answer; its argument is the JSON text.
inline const QString kToMain = QStringLiteral("transferDataToMain");

struct InvoiceItem {
  QString name;
  qint64 qty = 1;
  double price = 0;  // unit price with its add-ons
  QStringList addons;
  bool operator==(const InvoiceItem&) const = default;
};

struct InvoiceData {
  QString storeName;
  QString logo;
  QList<InvoiceItem> items;
  double subtotal = 0;
  std::optional<double> discount;
  std::optional<double> discountPercent;
  std::optional<double> tax;
  QString taxLabel = QStringLiteral("Tax");
  std::optional<double> serviceFee;
  double total = 0;
  bool operator==(const InvoiceData&) const = default;

  // None when a member has the wrong type.
  static std::optional<InvoiceData> fromJson(const nlohmann::ordered_json& json);
};

struct TipPromptData {
  double base = 0;
  QList<double> presets;
  double tip = 0;
  QString method = QStringLiteral("none");  // "none", "percent" or "custom"
  bool allowCustom = false;
  bool operator==(const TipPromptData&) const = default;

  static std::optional<TipPromptData> fromJson(const nlohmann::ordered_json& json);
};

// "$" and the amount with two decimals, no grouping.
QString money(double amount);
// A percentage without decimals when whole, with one otherwise.
QString percentText(double percent);
// The tip for `percent` of `base`, rounded to cents.
double tipFor(double base, double percent);
// The "tip_selected" answer.
QString tipSelectedJson(double tip, const QString& method, double percent);

// The tip question with its tiles and the keypad for a custom amount.
class TipPromptPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TipPromptPanel(QWidget* parent = nullptr);
  // New prompt data; the keypad and its entry stay as they are.
  void setData(const TipPromptData& data);
  const TipPromptData& data() const { return data_; }
  // Closes the keypad and clears the entry.
  void reset();

  bool keypadOpen() const { return keypadOpen_; }
  const QString& entry() const { return entry_; }
  // One keypad key: "0".."9", "." or "⌫".
  void pressKey(const QString& key);
  void addTip();
  void cancelKeypad();
  void toggleCustom();

  static bool noTipSelected(const TipPromptData& d);
  static bool presetSelected(const TipPromptData& d, double preset);
  static bool customSelected(const TipPromptData& d);

 Q_SIGNALS:
  void tipSelected(double tip, const QString& method, double percent);

 private:
  void rebuildTiles();
  void refreshKeypad();

  TipPromptData data_;
  bool keypadOpen_ = false;
  QString entry_;
  QWidget* tiles_;
  QWidget* keypad_;
  QLabel* entryLabel_;
};

// The invoice with its lines and totals, the tip panel under it, or the idle logo.
class CustomerInvoiceDisplay : public QWidget {
  Q_OBJECT
 public:
  explicit CustomerInvoiceDisplay(QWidget* parent = nullptr);
  void setData(const std::optional<InvoiceData>& invoice, const std::optional<TipPromptData>& tipPrompt);
  bool showsInvoice() const;
  // The logo file the idle view shows; empty for the built-in logo.
  QString idleLogoFile() const;
  bool idleLogoLoaded() const;
  TipPromptPanel* tipPanel() const { return tipPanel_; }

 Q_SIGNALS:
  void tipSelected(double tip, const QString& method, double percent);

 private:
  void buildInvoice(const InvoiceData& invoice);
  QStackedWidget* views_;
  QWidget* idle_;
  QWidget* invoiceView_;
  QWidget* invoiceBody_ = nullptr;
  QVBoxLayout* invoiceLayout_;
  TipPromptPanel* tipPanel_;
  std::optional<InvoiceData> shownInvoice_;
};

}  // namespace customer_display

// The customer-facing screen: it shows what the register's messages say and answers with the
// customer's tip choice.
class SecondaryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SecondaryScreen(QWidget* parent = nullptr);
  ~SecondaryScreen() override;

  // The messenger the display's channel uses (set by its entry point; tests set their own).
  // Null: the process-wide one.
  static void setMessenger(BinaryMessenger* messenger);

  // One message from the register; bad ones are ignored.
  void receive(const QCborValue& message);
  void receiveText(const QString& json) { receive(QCborValue(json)); }

  const std::optional<customer_display::InvoiceData>& invoice() const { return invoice_; }
  const std::optional<customer_display::TipPromptData>& tipPrompt() const { return tipPrompt_; }
  customer_display::CustomerInvoiceDisplay* display() const { return display_; }

 private:
  void sendTipChoice(double tip, const QString& method, double percent);
  BinaryMessenger* messenger_ = nullptr;
  std::optional<customer_display::InvoiceData> invoice_;
  std::optional<customer_display::TipPromptData> tipPrompt_;
  customer_display::CustomerInvoiceDisplay* display_;
};
