#pragma once
#include <QColor>
#include <QString>

class QApplication;

// The app's look: a light colour scheme from the seed colour #225720 with white surfaces,
// the font family "kantumruy" (shipped with the module), locale en-US.
namespace AppTheme {
inline const QColor seed{0x22, 0x57, 0x20};
inline const QColor primary{0x2E, 0x6A, 0x2A};
inline const QColor onPrimary{Qt::white};
inline const QColor primaryContainer{0xAF, 0xF3, 0xA2};
inline const QColor onPrimaryContainer{0x00, 0x22, 0x02};
inline const QColor secondaryContainer{0xD6, 0xE8, 0xCD};
inline const QColor surface{Qt::white};
inline const QColor onSurface{0x1A, 0x1C, 0x18};
inline const QColor surfaceVariant{0xDF, 0xE4, 0xD7};
inline const QColor outline{0x73, 0x79, 0x6E};
inline const QColor error{0xBA, 0x1A, 0x1A};

// The family name to ask for; resolves to the shipped font once `apply` ran.
inline const QString fontFamily = QStringLiteral("kantumruy");
inline const QString appTitle = QStringLiteral("Quillmart");

// Loads the shipped fonts (once), sets palette, font, locale and the style sheet on the app.
void apply(QApplication& app);
QString styleSheet();
}  // namespace AppTheme
