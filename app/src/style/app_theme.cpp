/*
 * Gives the whole application one look: apply() registers the bundled fonts, then sets the default
 * locale, palette, font and style sheet in turn. Colours reach the widgets by two routes, the
 * palette and the generated style sheet, both fed from the constants in the header, so a colour
 * changed there follows in both. The application object must exist first, as the font database
 * needs it.
 */
#include "style/app_theme.h"

#include <QApplication>
#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QPalette>

namespace AppTheme {

namespace {
QString loadFonts() {
  static QString family;
  static bool loaded = false;
  if (loaded) return family;
  loaded = true;
  QDirIterator it(QStringLiteral(":/assets/fonts"));
  while (it.hasNext()) {
    // A file that is no usable font yields -1 and is passed over. The first family found becomes
    // the result; later files are still registered.
    const int id = QFontDatabase::addApplicationFont(it.next());
    if (id >= 0 && family.isEmpty()) family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  // Screens ask for "kantumruy"; fall back to a free sans face when the files are missing.
  QFont::insertSubstitutions(fontFamily, {family.isEmpty() ? QStringLiteral("DejaVu Sans") : family,
                                          QStringLiteral("DejaVu Sans")});
  return family;
}
}  // namespace

QString styleSheet() {
  // The multi-argument arg() fills the placeholders by position in one pass: %1 is onSurface, %7
  // is primaryContainer. Add a new colour at the end, or the numbers after it shift.
  return QStringLiteral(R"(
QWidget { color: %1; }
QMainWindow, QDialog, QStackedWidget > QWidget { background: %2; }
QPushButton { background: %3; color: %4; border: none; border-radius: 18px; padding: 8px 20px; font-weight: 600; }
QPushButton:disabled { background: %5; color: %6; }
QPushButton[flat="true"] { background: transparent; color: %3; }
QMenu::item:disabled { color: %6; }
QLineEdit, QTextEdit, QPlainTextEdit, QComboBox { background: %2; border: 1px solid %6; border-radius: 4px; padding: 6px; }
QLineEdit:focus { border: 2px solid %3; }
QProgressBar { border: none; background: %7; height: 4px; }
QProgressBar::chunk { background: %3; }
)")
      .arg(onSurface.name(), surface.name(), primary.name(), onPrimary.name(), surfaceVariant.name(),
           outline.name(), primaryContainer.name());
}

void apply(QApplication& app) {
  const QString shipped = loadFonts();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QPalette pal;
  pal.setColor(QPalette::Window, surface);
  pal.setColor(QPalette::Base, surface);
  pal.setColor(QPalette::AlternateBase, surfaceVariant);
  pal.setColor(QPalette::WindowText, onSurface);
  pal.setColor(QPalette::Text, onSurface);
  pal.setColor(QPalette::Button, primary);
  pal.setColor(QPalette::ButtonText, onPrimary);
  pal.setColor(QPalette::Highlight, primary);
  pal.setColor(QPalette::HighlightedText, onPrimary);
  pal.setColor(QPalette::PlaceholderText, outline);
  app.setPalette(pal);
  QFont font(shipped.isEmpty() ? fontFamily : shipped);
  font.setPixelSize(14);
  app.setFont(font);
  app.setStyleSheet(styleSheet());
}

}  // namespace AppTheme
