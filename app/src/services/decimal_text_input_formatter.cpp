#include "services/decimal_text_input_formatter.h"

#include <QLineEdit>
#include <QPointer>

namespace {

QString digitsOf(const QString& text) {
  QString out;
  for (QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
  return out;
}

}  // namespace

TextEditingValue FilteringTextInputFormatter::formatEditUpdate(const TextEditingValue&,
                                                               const TextEditingValue& newValue) const {
  TextEditingValue out;
  for (int i = 0; i < newValue.text.size(); ++i) {
    const QString c = newValue.text.mid(i, 1);
    if (allowed_.match(c).hasMatch()) {
      out.text += c;
      if (i < newValue.cursor) ++out.cursor;
    }
  }
  return out;
}

TextEditingValue DecimalTextInputFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                             const TextEditingValue& newValue) const {
  const QString oldDigits = digitsOf(oldValue.text);
  QString digits = digitsOf(newValue.text);
  if (digits.isEmpty()) {
    const QString zero = decimals_ > 0 ? QStringLiteral("0.") + QString(decimals_, QLatin1Char('0')) : QStringLiteral("0");
    return {zero, int(zero.size())};
  }
  // Any growth counts as typing at the end; a shrink stands as the user made it.
  if (digits.size() > oldDigits.size()) digits = oldDigits + digits.mid(oldDigits.size());
  // Leading zeros carry no value; a field that kept one would read 08.00.
  while (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
  if (digits.size() > kMaxDigits) digits.truncate(kMaxDigits);
  while (digits.size() < decimals_ + 1) digits.prepend(QLatin1Char('0'));

  QString whole = digits.left(digits.size() - decimals_);
  const QString cents = digits.right(decimals_);
  if (grouping_)
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
  const QString text = decimals_ > 0 ? whole + QLatin1Char('.') + cents : whole;
  return {text, int(text.size())};
}

InputFormatters moneyInputFormatters() {
  return {std::make_shared<FilteringTextInputFormatter>(QRegularExpression(QStringLiteral("^[0-9,.]$"))),
          std::make_shared<DecimalTextInputFormatter>(2, true)};
}

void applyInputFormatters(QLineEdit* edit, InputFormatters formatters) {
  auto last = std::make_shared<TextEditingValue>(TextEditingValue{edit->text(), edit->cursorPosition()});
  QPointer<QLineEdit> guard(edit);
  // Programmatic changes become the new starting point; user edits go through the formatters. The
  // field reports a typed key's raw text after the formatted text has replaced it, so a report that
  // no longer matches the field is stale: taken as the start, it made 7 then 5 typed into an empty
  // price read 70.75.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [guard, last](const QString& text) {
    if (guard && !guard->isModified() && text == guard->text()) *last = {text, guard->cursorPosition()};
  });
  QObject::connect(edit, &QLineEdit::textEdited, edit, [guard, last, formatters](const QString& text) {
    if (!guard) return;
    TextEditingValue value{text, guard->cursorPosition()};
    for (const auto& f : formatters) value = f->formatEditUpdate(*last, value);
    *last = value;
    guard->setText(value.text);
    guard->setCursorPosition(value.cursor);
  });
}
