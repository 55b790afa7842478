#pragma once
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <memory>

class QLineEdit;

// A field's content with its cursor.
struct TextEditingValue {
  QString text;
  int cursor = 0;
  bool operator==(const TextEditingValue&) const = default;
};

// Turns each edit of a text field (old content -> new content) into the content it keeps.
class TextInputFormatter {
 public:
  virtual ~TextInputFormatter() = default;
  virtual TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) const = 0;
};

// Lets only the characters of `allowed` into the field.
class FilteringTextInputFormatter : public TextInputFormatter {
 public:
  explicit FilteringTextInputFormatter(QRegularExpression allowed) : allowed_(std::move(allowed)) {}
  TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;

 private:
  QRegularExpression allowed_;
};

// Cash-register amount entry: the field always shows an amount with `decimals` decimals and
// digits typed at the end shift in from the right (typing 1, 2, 3 into 0.00 gives 1.23).
// At most 10 digits; with grouping, commas between thousands.
class DecimalTextInputFormatter : public TextInputFormatter {
 public:
  static constexpr int kMaxDigits = 10;
  explicit DecimalTextInputFormatter(int decimals = 2, bool grouping = true) : decimals_(decimals), grouping_(grouping) {}
  TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) const override;

 private:
  int decimals_;
  bool grouping_;
};

using InputFormatters = QList<std::shared_ptr<const TextInputFormatter>>;

// What amount fields apply, in order: digits, commas and points only, then the amount entry.
InputFormatters moneyInputFormatters();

// Runs `formatters` on every edit the user makes in `edit` (owned by `edit`).
void applyInputFormatters(QLineEdit* edit, InputFormatters formatters);
