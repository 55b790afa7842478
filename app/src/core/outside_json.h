#pragma once
// The one reader of JSON that came from outside the program: server replies, real-time and
// gateway frames, customer-display messages, stored files and texts kept in the database. It
// refuses what the program cannot hold before any tree is copied: nesting deeper than
// kMaxDepth (copying and comparing trees recurse, a deep one overflows the stack) and texts
// longer than kMaxBytes.
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace outside_json {

constexpr int kMaxDepth = 64;
// The largest text read; a 20,000-item menu reply is about 18 MB.
constexpr std::size_t kMaxBytes = 32u * 1024u * 1024u;

// Why a text was refused; what() says it in a form fit for the log.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text's JSON; Refused with the reason when it is too deep or too large, and the parser's
// own nlohmann::json::parse_error when it is not JSON.
nlohmann::ordered_json parse(std::string_view text);
// The same for an over-nesting or over-large text only; a text that is not JSON answers a
// discarded value, as nlohmann's parse without exceptions does.
nlohmann::ordered_json parseOrDiscarded(std::string_view text);
inline nlohmann::ordered_json parseOrDiscarded(const QByteArray& text) {
  return parseOrDiscarded(std::string_view(text.constData(), size_t(text.size())));
}

inline nlohmann::ordered_json parse(const std::string& text) { return parse(std::string_view(text)); }
inline nlohmann::ordered_json parse(const char* text) { return parse(std::string_view(text)); }
inline nlohmann::ordered_json parse(const QByteArray& text) { return parse(std::string_view(text.constData(), size_t(text.size()))); }
inline nlohmann::ordered_json parse(const QString& text) { return parse(text.toUtf8()); }
// Never throws: anything refused answers a discarded value (check is_discarded()).
nlohmann::ordered_json tryParse(std::string_view text);
inline nlohmann::ordered_json tryParse(const std::string& text) { return tryParse(std::string_view(text)); }
inline nlohmann::ordered_json tryParse(const char* text) { return tryParse(std::string_view(text)); }
inline nlohmann::ordered_json tryParse(const QByteArray& text) { return tryParse(std::string_view(text.constData(), size_t(text.size()))); }
inline nlohmann::ordered_json tryParse(const QString& text) { return tryParse(text.toUtf8()); }

// A JSON number as a whole 64-bit integer, cut toward zero; none when it is not finite or does
// not fit (casting such a double is undefined).
inline std::optional<qint64> truncatedInt64(double d) {
  if (!std::isfinite(d) || d >= 0x1p63 || d < -0x1p63) return std::nullopt;
  return qint64(d);
}

}  // namespace outside_json
