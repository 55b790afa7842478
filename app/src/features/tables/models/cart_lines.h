#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

// The little of a cart line that table service needs: its key, quantity and subtotal. The
// line object is kept whole, so writing a line back changes only "quantity" and "subtotal".
struct CartLineView {
  QString key;
  nlohmann::ordered_json line;  // the line object, members in their stored order
  qint64 quantity = 0;
  double subtotal = 0;  // (price + add-ons' unit total) x quantity, computed afresh

  // Subtotal of one unit; 0 when the quantity is below 1.
  double unitPrice() const { return quantity < 1 ? 0.0 : subtotal / double(quantity); }
  // The line with another quantity and subtotal.
  CartLineView withQuantity(qint64 n, double newSubtotal) const;
  // The cart-text element {key: line object}.
  nlohmann::ordered_json toEncodable() const;
};

// Reads a cart text line by line; the empty text (or blanks) is an empty cart. A cart that is
// not an array, an element without a member, a missing or mistyped "price" or "quantity", or an
// add-on price or count that is not a number fails the whole read.
std::vector<CartLineView> decodeCartLines(const QString& cart);
// The cart text of the lines, "[]" for none.
QString encodeCartLines(const std::vector<CartLineView>& lines);
