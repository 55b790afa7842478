/*
 * Builds a print job in memory as ESC/POS commands: the constructor writes the printer setup,
 * later calls append to bytes_ in call order, and bytes() hands the result to whoever sends it.
 * Text passes through encode(), which also serves callers that compose their own commands. Styled
 * lines and images return the alignment to left, so the next item starts from a known state.
 */
#include "features/find_printer/service/esc_pos_ticket.h"

#include "services/app_log.h"

namespace {
constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;
constexpr char kLatin1CodePage = 16;  // WPC1252: Latin-1 in its printable range
}  // namespace

EscPosTicket::EscPosTicket() {
  // ESC @ has to come first: it clears the printer's settings, including a code page chosen before
  // it.
  bytes_.append(ESC).append('@');
  bytes_.append(ESC).append('t').append(kLatin1CodePage);
}

// The plain stand-in of a typographic character the code page lacks; null when it has none.
const char* EscPosTicket::plainEquivalent(char32_t c) {
  switch (c) {
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
      return "-";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x00B4:
      return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: case 0x00BB:
      return "\"";
    case 0x2026:
      return "...";
    case 0x2022: case 0x2023: case 0x2043:
      return ".";
    case 0x00A0: case 0x2002: case 0x2003: case 0x2007: case 0x2009: case 0x200A: case 0x202F:
      return " ";
    case 0x200B: case 0x2060: case 0xFEFF:
      return "";
    case 0x2122:
      return "TM";
    case 0x20AC:
      return "EUR";
    default:
      return nullptr;
  }
}

QByteArray EscPosTicket::encode(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  bool changed = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    char32_t code = c.unicode();
    // A surrogate pair is one character on paper.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      // Joined so that an emoji such as U+1F600 prints one "?" and not two. A lone surrogate stays
      // as it is and also ends up as "?".
      code = QChar::surrogateToUcs4(c, text.at(i + 1));
      ++i;
    }
    // Tested before the Latin-1 range because some replaced characters, such as 0x00A0 and 0x00B4,
    // lie inside it.
    if (const char* plain = plainEquivalent(code)) {
      out.append(plain);
      continue;
    }
    if (code <= 0xFF) {
      out.append(char(code));  // Latin-1 letters, accented ones included, print as they are
      continue;
    }
    out.append('?');
    changed = true;
  }
  if (changed) dd(QStringLiteral("Receipt text not in Latin-1 printed with \"?\": ") + text);
  return out;
}

void EscPosTicket::text(const QString& line) { text(line, Style{}); }

void EscPosTicket::text(const QString& line, Style style) {
  bytes_.append(ESC).append('a').append(char(style.align));
  bytes_.append(ESC).append('E').append(char(style.bold ? 1 : 0));
  // GS ! holds the extra width in the high half and the extra height in the low half, so 0x11
  // doubles both and a line fits 24 characters instead of 48.
  bytes_.append(GS).append('!').append(char(style.doubleSize ? 0x11 : 0x00));
  bytes_.append(encode(line));
  bytes_.append(LF);
  // The reset follows the line feed because alignment changes only at the start of a line. A plain
  // left line has nothing to undo.
  if (style.bold || style.doubleSize || style.align != Align::left) {
    bytes_.append(ESC).append('a').append(char(0));
    bytes_.append(ESC).append('E').append(char(0));
    bytes_.append(GS).append('!').append(char(0));
  }
}

void EscPosTicket::image(const QImage& source) {
  if (source.isNull()) return;
  QImage scaled = source.scaledToWidth(kLogoWidthDots, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_ARGB32);
  const int width = scaled.width();
  const int height = scaled.height();
  if (width <= 0 || height <= 0) return;
  // Rounded up to whole bytes: 200 dots give (200 + 7) / 8 = 25 bytes per row.
  const int rowBytes = (width + 7) / 8;
  QByteArray raster(qsizetype(rowBytes) * height, '\0');
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb px = line[x];
      // Transparent counts as paper; dark pixels are printed.
      const bool dark = qAlpha(px) >= 128 && qGray(px) < 128;
      // The leftmost dot is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of its row.
      if (dark) raster[y * rowBytes + x / 8] = char(raster[y * rowBytes + x / 8] | (0x80 >> (x % 8)));
    }
  }
  bytes_.append(ESC).append('a').append(char(1));
  // GS v 0 takes the width in bytes but the height in dots, each low byte first: a height of 300
  // goes out as 0x2C 0x01. The raster must hold exactly width times height bytes, or the printer
  // reads following commands as image data.
  bytes_.append(GS).append('v').append('0').append(char(0));
  bytes_.append(char(rowBytes & 0xFF)).append(char((rowBytes >> 8) & 0xFF));
  bytes_.append(char(height & 0xFF)).append(char((height >> 8) & 0xFF));
  bytes_.append(raster);
  bytes_.append(LF);
  bytes_.append(ESC).append('a').append(char(0));
}

// The count is sent as one byte, so it must lie within 0 to 255.
void EscPosTicket::feed(int lines) { bytes_.append(ESC).append('d').append(char(lines)); }

void EscPosTicket::cut() {
  bytes_.append(QByteArray(5, LF));
  bytes_.append(GS).append('V').append('0');
}

QByteArray EscPosTicket::pinTwoPulse() { return QByteArray("\x1b\x70\x30\x33\x30", 5); }

void EscPosTicket::drawerPulses() {
  bytes_.append(pinTwoPulse());
  bytes_.append(QByteArray("\x1b\x70\x31\x33\x30", 5));
}

QByteArray EscPosTicket::queueDrawerPulses() {
  // Explicit length, since the third byte is NUL. Times are in 2 ms units: 0x19 is 25, so 50 ms,
  // and 0xfa is 250, so 500 ms.
  return QByteArray("\x1b\x70\x00\x19\xfa\x1b\x70\x01\x19\xfa", 10);
}
