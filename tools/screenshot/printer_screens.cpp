#include "printer_screens.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/find_printer/bloc/printer_bluetooth_bloc.h"
#include "features/find_printer/bloc/saved_printer_bloc.h"
#include "features/find_printer/screen/find_printer.h"
#include "features/find_printer/screen/saved_printers.h"
#include "features/find_printer/service/blue_printer_service.h"
#include "tables/app_database.h"
#include "tables/printer_table.h"

namespace {
// Two paired printers for the Bluetooth tab.
class ShotBluetooth : public BluetoothPrinterTransport {
 public:
  // The second address is the one printerFixture marks as a kitchen printer, so that device is
  // listed with a mark and the first without one.
  QCoro::Task<QList<BluetoothDevice>> pairedDevices() override {
    co_return QList<BluetoothDevice>{{QStringLiteral("Star SM-L200"), QStringLiteral("00:11:62:0A:3C:71")},
                                     {QStringLiteral("Kitchen BT-58"), QStringLiteral("66:22:B8:4E:90:12")}};
  }
  // Reports no connection; the operations below complete at once without touching any hardware.
  QCoro::Task<std::optional<bool>> isConnected() override { co_return false; }
  QCoro::Task<void> connect(BluetoothDevice) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  QCoro::Task<void> writeBytes(QByteArray) override { co_return; }
};

// The operating system's printers, as the list would bring them.
class ShotPrinters : public FindPrinterBloc {
 public:
  using FindPrinterBloc::FindPrinterBloc;
  // Emits the finished state directly instead of asking the system. The three entries cover a
  // selected printer, a kitchen printer and one that is not available.
  void showList() {
    QList<OstrelPrinter> list;
    const auto add = [&](const char* name, const char* model, bool available, bool selected, bool kitchen) {
      OstrelPrinter p;
      p.printer = PrinterEntry{QString::fromLatin1(name), QString::fromLatin1(name), QString::fromLatin1(model), QString(), false, available};
      p.isSelected = selected;
      p.isKitchen = kitchen;
      list << p;
    };
    add("Front_Counter", "Epson TM-T88VI", true, true, false);
    add("Kitchen_Line", "Star TSP143IIIU", true, false, true);
    add("Office_LaserJet", "HP LaserJet Pro M404", false, false, false);
    emit(FindPrinterFetched{list});
  }
};

// The database file lies in dir, so dir is declared first: it exists before db opens and is
// destroyed after it.
struct PrinterFixture {
  QTemporaryDir dir;
  std::unique_ptr<AppDatabase> db;
  ShotBluetooth bluetooth;
};

// Built on the first call and kept for the rest of the process, because the blocs refer to its
// database and the transport is registered by address. Marks changed in one host would therefore
// show up in the other.
PrinterFixture& printerFixture() {
  static PrinterFixture* f = [] {
    auto* fx = new PrinterFixture;
    fx->db = std::make_unique<AppDatabase>(AppDatabase::openConnection(fx->dir.filePath(QStringLiteral("printers.sqlite"))));
    const PrinterQueries printers(*fx->db);
    QCoro::waitFor(printers.addOrUpdateAddressPrinter(QStringLiteral("Bar Printer"), QStringLiteral("192.168.1.50"), QStringLiteral("9100")));
    // The id of the new row is needed for the marks. Kitchen 1 ends up as a kitchen printer that
    // is not selected, while Bar Printer keeps the marks that adding gave it.
    const qint64 kitchen = QCoro::waitFor(
        printers.addOrUpdateAddressPrinter(QStringLiteral("Kitchen 1"), QStringLiteral("kitchen-printer.local"), QStringLiteral("9100")));
    QCoro::waitFor(printers.markSelected(kitchen, false));
    QCoro::waitFor(printers.markKitchen(kitchen, true));
    QCoro::waitFor(printers.toggleBluetoothMark(QStringLiteral("66:22:B8:4E:90:12"), PrinterQueries::Mark::Kitchen, true));
    BluetoothPrinterTransport::setInstance(&fx->bluetooth);
    return fx;
  }();
  return *f;
}

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A plain window under the dialog, so that it covers something.
class SetupHost : public QWidget {
 public:
  explicit SetupHost(int tab) : tab_(tab) {
    setObjectName(QStringLiteral("setupHost"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#setupHost{background:#F1F4F1;}"));
    // Also sets the Bluetooth transport on first use, so this stays ahead of the blocs.
    AppDatabase& db = *printerFixture().db;
    // The three blocs are children of the host, which deletes them; the dialog receives them as
    // ready-made holders.
    printers_ = new ShotPrinters(db, nullptr, this);
    saved_ = new SavedPrinterBloc(db, this);
    bluetooth_ = new PrinterBluetoothBloc(db, this);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (setup_) return;
    // setup_ is also the guard above: it is set before the waits, so a show event that arrives
    // during them does not build a second dialog.
    setup_ = new FindPrinter(nullptr, FindPrinter::Holders{printers_, saved_, bluetooth_});
    // As a plain child widget the dialog is drawn inside the host, not as a window of its own.
    setup_->setParent(this, Qt::Widget);
    setup_->setGeometry(rect());
    // An index without a tab is ignored by QTabWidget and leaves the current tab as it was.
    setup_->tabs()->setCurrentIndex(tab_);
    setup_->show();
    settle(400);
    // Comes after the first wait, so that results of the dialog's own loading do not replace the
    // fixed list; the second wait lets the new rows be laid out.
    printers_->showList();
    settle(200);
  }
  void resizeEvent(QResizeEvent*) override {
    // Resizes before the first show find no dialog; showEvent then takes the size from rect().
    if (setup_) setup_->setGeometry(rect());
  }

 private:
  int tab_;
  ShotPrinters* printers_;
  SavedPrinterBloc* saved_;
  PrinterBluetoothBloc* bluetooth_;
  FindPrinter* setup_ = nullptr;
};

class SavedHost : public QWidget {
 public:
  SavedHost() {
    setObjectName(QStringLiteral("savedHost"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#savedHost{background:white;}"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 24);
    auto* heading = new QLabel(QStringLiteral("Saved Printers"), this);
    heading->setStyleSheet(QStringLiteral("font-size:22px;font-weight:bold;"));
    v->addWidget(heading);
    // The bloc belongs to the host and reads the same database as the setup, so both printers
    // added by address are in it.
    v->addWidget(new SavedPrinters(new SavedPrinterBloc(*printerFixture().db, this), this));
    v->addStretch(1);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Gives the list time to load its rows. No guard is needed, as a repeated show creates
    // nothing.
    settle(300);
  }
};
}  // namespace

QWidget* printerSetup(int tab) { return new SetupHost(tab); }

QWidget* savedPrinters() { return new SavedHost; }
