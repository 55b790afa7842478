#pragma once
#include <QString>
#include <optional>

#include "core/bloc.h"

enum class SaleType { toGo, dineIn, phone };

// The register's order type. Only the cubit's three setters make states, so a state never mixes
// the fields of two types.
struct SaleTypeState {
  SaleType type = SaleType::toGo;
  std::optional<QString> tableNo;       // dine-in only
  std::optional<qint64> diningCheckId;  // dine-in only
  QString customerName;                 // phone only
  QString customerPhone;                // phone only
  std::optional<qint64> phoneOrderId;   // phone only

  // "Dine-In" for dine-in, else "takeaway" (what checkout writes as the order type).
  QString orderTypeString() const;
  // "phone" for a phone order, else "pos".
  QString orderSourceString() const;

  static SaleTypeState toGo() { return {}; }
  bool operator==(const SaleTypeState&) const = default;
};

// Holder of the register's order type. `current` follows every change synchronously, before the
// holder's listeners run, so code without access to the holder reads the same order type.
class SaleTypeCubit : public Cubit<SaleTypeState> {
 public:
  static SaleTypeState current;

  explicit SaleTypeCubit(QObject* parent = nullptr);

  void setToGo();
  void setDineIn(std::optional<qint64> diningCheckId, std::optional<QString> tableNo);
  void setPhone(QString customerName, QString customerPhone, std::optional<qint64> phoneOrderId);

 private:
  void change(SaleTypeState next);
};
