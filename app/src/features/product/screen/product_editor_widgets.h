#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small pieces shared by the product editor, its sizes and add-on groups, and the product list.
namespace ProductEditorUi {
// A grey "$" in front of amount fields.
QIcon dollarIcon();
// A pencil, the mark of editing.
QPixmap editPixmap(const QColor& color, int size = 24);
// A bold caption at 15 px; a red "*" after it when required (a mark only).
QLabel* title(const QString& text, QWidget* parent, bool isRequired = true);
// A bordered one-line field with a hint.
QLineEdit* lineField(const QString& hint, QWidget* parent, const QString& objectName);
// A flat text button with a leading "+".
QPushButton* plusButton(const QString& text, QWidget* parent, const QString& objectName);
enum class Mark { close, trash, save, search };
// A small line drawing of `mark` (the shipped font has no symbol glyphs).
QIcon markIcon(Mark mark, const QColor& color, int size = 20);
// A small flat button showing `mark` in `color`, with a tooltip.
QPushButton* markButton(Mark mark, const QColor& color, const QString& tooltip, QWidget* parent, const QString& objectName);
}  // namespace ProductEditorUi
