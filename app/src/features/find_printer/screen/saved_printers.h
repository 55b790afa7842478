#pragma once
#include <QWidget>

class QVBoxLayout;
class SavedPrinterBloc;
struct PrinterTableData;

// The saved network printers: one card per printer with its "Selected" and "Kitchen" switches;
// a card swiped to the left asks, then deletes the printer.
class SavedPrinters : public QWidget {
  Q_OBJECT
 public:
  // Without a holder, the app's SavedPrinterBloc.
  explicit SavedPrinters(SavedPrinterBloc* bloc = nullptr, QWidget* parent = nullptr);

  // The card of the printer with that id (tests swipe it).
  QWidget* cardOf(qint64 id) const;
  bool showsSpinner() const;

 private:
  void rebuild();
  QWidget* card(const PrinterTableData& row);
  void confirmDelete(QWidget* swiper, qint64 id, QString name);

  SavedPrinterBloc* bloc_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};
