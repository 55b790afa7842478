#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// ESC/POS bytes for an 80 mm printer: 48 columns of Latin-1 text, styles, a raster logo,
// feed, cut and drawer pulses.
class EscPosTicket {
 public:
  enum class Align { left = 0, center = 1, right = 2 };
  struct Style {
    Align align = Align::left;
    bool bold = false;
    bool doubleSize = false;  // double width and double height
  };

  static constexpr int kColumns = 48;
  static constexpr int kLogoWidthDots = 200;

  EscPosTicket();  // resets the printer and selects the Latin-1 code page

  // One line of text followed by a line feed; the style applies to this line only.
  void text(const QString& line, Style style);
  void text(const QString& line);
  // The image scaled to 200 dots wide, as a centred raster bit image.
  void image(const QImage& image);
  void feed(int lines);      // ESC d n
  void cut();                // five line feeds, then GS V 48
  void drawerPulses();       // ESC p on pin 2 then pin 5
  const QByteArray& bytes() const { return bytes_; }

  // Ticket text in Latin-1: typographic dashes, quotes, ellipses, spaces and bullets become their
  // plain equivalents ("-", '"', "..."); accented letters stay; anything else prints as "?" (logged).
  static QByteArray encode(const QString& text);
  static const char* plainEquivalent(char32_t c);
  // The five bytes of a pulse on pin 2.
  static QByteArray pinTwoPulse();
  // The ten bytes of the queue drawer: pins 2 and 5, 50 ms on and 500 ms off each.
  static QByteArray queueDrawerPulses();

 private:
  QByteArray bytes_;
};
