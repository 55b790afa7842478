#pragma once
#include <QCoroTask>
#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/sale_type/screen/picker_sheet.h"

class QFrame;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QToolButton;

// The small dialogs of the table screens.
namespace TableDialogs {
// Opens `dialog` window-modally, waits for its result and deletes it afterwards (a dialog that
// deleted itself on close would take the queued wake-up along).
QCoro::Task<int> run(QDialog* dialog);
// `title`, one focused text field holding `initial` (with `hint`), "Cancel" and `okLabel`; Enter
// in the field acts as `okLabel`. The trimmed text, or none on Cancel.
QCoro::Task<std::optional<QString>> askText(QWidget* parent, QString title, QString initial, QString hint,
                                            QString okLabel);
// `title` over `text` with `keepLabel` and a red `confirmLabel`; true only on `confirmLabel`.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString keepLabel, QString confirmLabel);
// A dialog `width` wide with a bold title and Cancel / `okLabel` under `body`.
class FormDialog : public QDialog {
  Q_OBJECT
 public:
  FormDialog(QWidget* parent, const QString& title, int width, const QString& okLabel);
  QVBoxLayout* body() const { return body_; }
  QPushButton* okButton() const { return ok_; }

 private:
  QVBoxLayout* body_;
  QPushButton* ok_;
};

// The app bar of a table screen: a back button (pops the navigator), the title, then `actions`
// to which the screen adds its buttons.
QFrame* appBar(QWidget* screen, const QString& title, QHBoxLayout*& actions);
// The row of floor chips under an app bar, scrolling sideways with a thin bar; the chips go
// into `holder`.
QScrollArea* chipBar(QWidget* parent, QWidget*& holder);
// A white text button of an app bar; the label is also its tooltip.
QToolButton* barButton(QWidget* bar, const char* name, const QString& label);
}  // namespace TableDialogs

// A bottom sheet of actions under a heading; each entry closes the sheet with its index.
class TableActionSheet : public PickerSheet {
  Q_OBJECT
 public:
  TableActionSheet(QWidget* parent, const QColor& color, const QString& title, const QString& subtitle = {});
  void addEntry(const QString& label, bool danger = false);
  // The index of the entry tapped, or -1 when the sheet was dismissed.
  static QCoro::Task<int> choose(TableActionSheet* sheet);

 private:
  int entries_ = 0;
};
