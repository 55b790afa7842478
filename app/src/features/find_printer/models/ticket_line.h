#pragma once
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// What tickets print of one cart line (an element {line key: line} of a cart text).
struct TicketAddon {
  std::optional<QString> name;          // "addon_name"
  std::optional<QString> originalName;  // "addon_original_name"
  std::optional<QString> price;         // "addon_price", number text
  std::optional<QString> quantity;      // "addon_qty", number text
};

struct TicketLine {
  QString name;
  double price = 0;
  qint64 quantity = 0;
  QString sizeName;
  std::optional<QString> menuCode;
  std::vector<TicketAddon> addons;
  QStringList cartAddons;
  QString instruction;
  bool taxable = false;  // "tax_able" is "Yes"

  // Fails (std::exception) on an element without keys or with values of the wrong kind.
  static TicketLine fromJson(const nlohmann::ordered_json& element);
  // The cart text's lines; anything but a JSON list gives no lines.
  static std::vector<TicketLine> fromCartText(const QString& cart);

  // Sum of add-on price x count (no price: 0, no count: 1); FormatException on a text that is no number.
  double addonsUnitTotal() const;
  double lineTotal() const { return (price + addonsUnitTotal()) * double(quantity); }
  // "(CODE) " when there is a menu code, the name, " (size)" when there is a size; upper case.
  QString ticketName() const;
};
