/*
 * Shows a see-through dialog over the whole window, with a panel of three tabs for hand-entered,
 * network and Bluetooth printers. The constructor takes its blocs from the caller or the AppScope,
 * builds the tabs and asks for the printer list; each later state change redraws the network tab.
 * User actions travel the other way, as events added to the blocs. Positions depend on the size,
 * so showing and resizing both run placePanel, which ends in layoutForm. The first showing also
 * starts a Bluetooth permission check that may open a second dialog.
 */
#include "features/find_printer/screen/find_printer.h"
#include "core/clear_layout.h"

#include <QCborArray>
#include <QCborMap>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/method_channel.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/find_printer/bloc/saved_printer_bloc.h"
#include "features/find_printer/screen/printer_bluetooth_widget.h"
#include "features/find_printer/screen/printer_cards.h"
#include "features/find_printer/screen/saved_printers.h"
#include "services/app_log.h"

namespace {
// Compiled once, on first use. Within each part the alternatives cover 250 to 255, 200 to 249 and
// 0 to 199, the last with leading zeros allowed, so "256" fails and "001" passes.
const QRegularExpression& ipv4() {
  static const QRegularExpression re(QStringLiteral(
      "^((25[0-5]|2[0-4][0-9]|[0-1]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[0-1]?[0-9][0-9]?)$"));
  return re;
}

// Letters, digits and inner hyphens per label, at most 63 each and 253 in all; the last label
// is not all digits (that text is a malformed IPv4 address).
bool isHostName(const QString& text) {
  // The first and last characters stand outside the optional group, which keeps hyphens off both
  // ends; 1 + 61 + 1 gives the limit of 63.
  static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  if (text.isEmpty() || text.size() > 253) return false;
  // split keeps empty parts, so "a..b" or a closing dot yields an empty label, which the pattern
  // refuses.
  const QStringList labels = text.split(QLatin1Char('.'));
  for (const QString& l : labels)
    if (!label.match(l).hasMatch()) return false;
  return !digits.match(labels.last()).hasMatch();
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("font-size:22px;font-weight:bold;"));
  return l;
}

// Hidden from the start, since a child is otherwise shown along with its parent; formAddPrinter
// sets the text and visibility at each press.
QLabel* fieldMessage(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setStyleSheet(QStringLiteral("color:#D32F2F;font-size:12px;"));
  l->hide();
  return l;
}

// setWidget makes the scroll area the owner of the content, so callers may create it without a
// parent. The content follows the area's width, which is why the horizontal bar can stay off.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  return scroll;
}

// The shipped font has no arrow glyph: the back arrow is drawn.
QIcon backArrow() {
  // Drawn at 48 pixels for a button that shows it at 24, which leaves enough detail for a screen
  // of double density.
  QPixmap pm(48, 48);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x21, 0x21, 0x21), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(10, 24), QPointF(38, 24));
  p.drawPolyline(QPolygonF{QPointF(22, 12), QPointF(10, 24), QPointF(22, 36)});
  return QIcon(pm);
}

// The runtime-permission service; a desktop grants everything.
const QString kPermissions = QStringLiteral("quillmart/permissions");
}  // namespace

// No value means the text is accepted, either as an IPv4 address or as a host name, although the
// messages speak only of IP addresses.
std::optional<QString> FindPrinter::addressError(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("Please enter an IP address");
  if (ipv4().match(text).hasMatch()) return std::nullopt;
  // Digits and dots that failed the test above are a mistyped address, so they are not tried as a
  // host name: "1.2.3" is refused, "printer-2" passes.
  static const QRegularExpression dotted(QStringLiteral("^[0-9.]+$"));
  if (!dotted.match(text).hasMatch() && isHostName(text)) return std::nullopt;
  return QStringLiteral("Enter a valid IP address");
}

// Surrounding spaces are ignored. Empty text, letters, fractions and overflow clear ok, and the
// wide type lets 70000 be read and then refused by the range check instead of wrapping in a
// smaller one.
std::optional<int> FindPrinter::portOf(const QString& text) {
  bool ok = false;
  const qlonglong port = text.trimmed().toLongLong(&ok);
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return int(port);
}

FindPrinter::FindPrinter(QWidget* parent, std::optional<Holders> holders) : QDialog(parent) {
  setObjectName(QStringLiteral("findPrinter"));
  setWindowTitle(QStringLiteral("Printers"));
  // Without a frame and with a translucent background, the shade of paintEvent lets the window
  // below show through around the panel.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlag(Qt::FramelessWindowHint);
  // Holders given by the caller win over those of the scope. There may be neither, which is why
  // later code tests printers and saved before adding events to them.
  if (holders) {
    holders_ = *holders;
  } else if (AppScope* scope = AppScope::instance()) {
    holders_ = Holders{scope->read<FindPrinterBloc>(), scope->read<SavedPrinterBloc>(), scope->read<PrinterBluetoothBloc>()};
  }

  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("findPrinterPanel"));
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setStyleSheet(QStringLiteral("#findPrinterPanel{background:white;border-radius:12px;}"));
  auto* v = new QVBoxLayout(panel_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  toolbar_ = new QWidget(panel_);
  toolbar_->setObjectName(QStringLiteral("printerToolbar"));
  auto* th = new QHBoxLayout(toolbar_);
  th->setContentsMargins(8, 4, 8, 0);
  auto* back = new QPushButton(toolbar_);
  back->setObjectName(QStringLiteral("backButton"));
  back->setIcon(backArrow());
  back->setIconSize(QSize(24, 24));
  back->setToolTip(QStringLiteral("Back"));
  back->setFixedSize(44, 44);
  back->setStyleSheet(QStringLiteral("QPushButton{border:none;font-size:24px;background:transparent;}"
                                     "QPushButton:hover{background:#EEEEEE;border-radius:22px;}"));
  connect(back, &QPushButton::clicked, this, &QDialog::reject);
  auto* title = new QLabel(QStringLiteral("Printers"), toolbar_);
  title->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;"));
  th->addWidget(back);
  th->addWidget(title, 1);
  v->addWidget(toolbar_);

  tabs_ = new QTabWidget(panel_);
  tabs_->setObjectName(QStringLiteral("printerTabs"));
  tabs_->setDocumentMode(true);
  // The tabs are built after holders_ is filled because two of them hand its pointers to the
  // widgets they create.
  tabs_->addTab(buildIpTab(), QStringLiteral("IP Printers"));
  tabs_->addTab(buildNetworkTab(), QStringLiteral("Network Printers"));
  tabs_->addTab(buildBluetoothTab(), QStringLiteral("Bluetooth Printers"));
  v->addWidget(tabs_, 1);

  if (holders_.printers) {
    // Connected before the event is added, so that no change it causes is missed. The rebuild
    // after this block draws the present state without waiting for a signal.
    connect(holders_.printers, &StateHolder::stateChanged, this, [this] { rebuildNetworkList(); });
    holders_.printers->add(FindPrinterList{});
  }
  rebuildNetworkList();
}

// Returns at once with the dialog open. The dialog deletes itself on closing, so a caller must not
// keep the plain pointer beyond that.
FindPrinter* FindPrinter::openOver(QWidget* from) {
  QWidget* window = from ? from->window() : nullptr;
  auto* dialog = new FindPrinter(window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // A dialog is placed in screen coordinates, so the window's inner corner is mapped to the screen
  // first. Without a window it keeps its default place.
  if (window) dialog->setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
  dialog->open();
  return dialog;
}

// The inputs are only created here as children of form_; layoutForm puts them in the grid once the
// width is known.
QWidget* FindPrinter::buildIpTab() {
  auto* page = new QWidget();
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(16, 16, 16, 12);
  v->setSpacing(0);
  form_ = new QWidget(page);
  formGrid_ = new QGridLayout(form_);
  formGrid_->setContentsMargins(0, 0, 0, 0);
  formGrid_->setHorizontalSpacing(10);
  formGrid_->setVerticalSpacing(2);
  const auto field = [this](const char* name, const QString& label) {
    auto* e = new QLineEdit(form_);
    e->setObjectName(QString::fromLatin1(name));
    e->setPlaceholderText(label);
    e->setMinimumHeight(40);
    return e;
  };
  name_ = field("nameField", QStringLiteral("Name"));
  address_ = field("addressField", QStringLiteral("IP Address"));
  port_ = field("portField", QStringLiteral("Port"));
  port_->setText(QStringLiteral("9100"));
  // The hint only picks an on-screen keyboard and other text can still be typed or pasted, so
  // portOf has to check it.
  port_->setInputMethodHints(Qt::ImhDigitsOnly);
  addressMessage_ = fieldMessage(form_, "addressMessage");
  portMessage_ = fieldMessage(form_, "portMessage");
  add_ = new QPushButton(QStringLiteral("Add/Save"), form_);
  add_->setObjectName(QStringLiteral("addPrinter"));
  add_->setStyleSheet(QStringLiteral("QPushButton{background:#2E7D32;color:white;font-weight:bold;border:none;border-radius:8px;}"));
  connect(add_, &QPushButton::clicked, this, &FindPrinter::formAddPrinter);
  v->addWidget(form_);
  v->addSpacing(16);
  v->addWidget(heading(QStringLiteral("Saved Printers"), page));
  v->addSpacing(8);
  auto* saved = new SavedPrinters(holders_.saved, nullptr);
  v->addWidget(scrolling(saved, page), 1);
  return page;
}

// Leaves networkList_ empty for rebuildNetworkList, which therefore must not run before this tab
// exists.
QWidget* FindPrinter::buildNetworkTab() {
  auto* page = new QWidget();
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(16, 16, 16, 12);
  v->addWidget(heading(QStringLiteral("Available Network Printers"), page));
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("networkPrinters"));
  networkList_ = new QVBoxLayout(content);
  networkList_->setContentsMargins(0, 8, 0, 0);
  networkList_->setSpacing(8);
  v->addWidget(scrolling(content, page), 1);
  return page;
}

QWidget* FindPrinter::buildBluetoothTab() {
  auto* page = new QWidget();
  auto* v = new QVBoxLayout(page);
  v->setContentsMargins(16, 16, 16, 12);
  v->addWidget(heading(QStringLiteral("Available Bluetooth Printers"), page));
  v->addWidget(scrolling(new PrinterBluetoothWidget(holders_.bluetooth, nullptr), page), 1);
  return page;
}

void FindPrinter::formAddPrinter() {
  const std::optional<QString> error = addressError(address_->text());
  addressMessage_->setText(error.value_or(QString()));
  addressMessage_->setVisible(error.has_value());
  const std::optional<int> port = portOf(port_->text());
  portMessage_->setText(port ? QString() : QStringLiteral("Enter a port from 1 to 65535"));
  portMessage_->setVisible(!port);
  // Both fields are checked before leaving, so two mistakes show their messages together. The name
  // is not checked.
  if (error || !port) return;
  // The port is written from the parsed number, so " 09100" goes out as "9100". The joined text
  // has the "address:port" form that SavedPrinterRepository::addOrUpdatePrinter splits.
  if (holders_.saved) holders_.saved->add(SavedPrinterAdd{name_->text(), address_->text() + QLatin1Char(':') + QString::number(*port)});
}

void FindPrinter::rebuildNetworkList() {
  clearLayout(networkList_);
  // A missing bloc counts as an error and shows the "No printer found." text instead of an endless
  // spinner. state is a copy, so the fetched list read below stays valid whatever the bloc does
  // meanwhile.
  const FindPrinterState state = holders_.printers ? holders_.printers->state() : FindPrinterState{FindPrinterError{}};
  if (std::holds_alternative<FindPrinterError>(state)) {
    auto* none = new QLabel(QStringLiteral("No printer found."), networkList_->parentWidget());
    none->setObjectName(QStringLiteral("noPrinter"));
    none->setAlignment(Qt::AlignCenter);
    none->setMinimumHeight(120);
    networkList_->addWidget(none);
    return;
  }
  // A saved state holds no list to draw, so the list is asked for again; this pass then falls
  // through to the spinner. The bloc is not null here, since without one the method has already
  // returned.
  if (std::holds_alternative<FindPrinterSaved>(state)) holders_.printers->add(FindPrinterList{});
  const auto* fetched = std::get_if<FindPrinterFetched>(&state);
  if (!fetched) {
    networkList_->addWidget(printerSpinner(networkList_->parentWidget()));
    return;
  }
  // The callbacks may run long after this method. The QPointer turns null if the bloc is
  // destroyed, which drops the click, and each callback holds its own copy of the printer because
  // state ends with this call.
  QPointer<FindPrinterBloc> bloc(holders_.printers);
  int n = 0;
  for (const OstrelPrinter& p : fetched->printers) {
    PrinterCardFields fields;
    fields.objectName = QStringLiteral("systemPrinter_%1").arg(n++);
    fields.title = QStringLiteral("Name: ") + p.name();
    // Details may be missing altogether; the card then reads "Unknown model" and "offline".
    const QString model = p.printer && !p.printer->model.isEmpty() ? p.printer->model : QStringLiteral("Unknown model");
    const bool online = p.printer && p.printer->available;
    fields.subtitle = QStringLiteral("Model: ") + model + QStringLiteral(" (") + (online ? QStringLiteral("online") : QStringLiteral("offline")) +
                    QLatin1Char(')');
    fields.selected = p.isSelected;
    fields.kitchen = p.isKitchen;
    fields.onSelected = [bloc, p] {
      if (bloc) bloc->add(FindPrinterToggleSelected{p});
    };
    fields.onKitchen = [bloc, p] {
      if (bloc) bloc->add(FindPrinterToggleKitchen{p});
    };
    networkList_->addWidget(printerCard(fields, networkList_->parentWidget()));
  }
  // Takes up the spare height, so that a few cards stay at the top.
  networkList_->addStretch(1);
}

// Wide: the four in one row. Narrow: "Name" and "IP Address", then "Port" and the button.
void FindPrinter::layoutForm() {
  const int w = width();
  const int wide = w >= 600 ? 1 : 0;
  // In the wide form the port gets a tenth of the dialog but at least 70: a width of 900 gives 90,
  // 650 gives 70. QWIDGETSIZE_MAX lifts the fixed width again for the narrow form.
  port_->setFixedWidth(wide ? std::max(70, int(w * 0.10)) : QWIDGETSIZE_MAX);
  // never narrower than its own label with the style's padding
  const int whole = add_->sizeHint().width();
  add_->setFixedSize(std::max(whole, wide ? std::max(90, int(w * 0.12)) : 120), std::max(40, int(height() * 0.05)));
  // The sizes above follow each resize, but the grid is rearranged only when the width crosses
  // 600.
  if (wide == formWide_) return;
  formWide_ = wide;
  // removeWidget takes a field out of the grid without deleting it, so typed text survives the
  // switch. Stretches belong to the columns and are cleared too, or those of the old arrangement
  // would stay in force.
  for (QWidget* c : {static_cast<QWidget*>(name_), static_cast<QWidget*>(address_), static_cast<QWidget*>(port_),
                     static_cast<QWidget*>(add_), static_cast<QWidget*>(addressMessage_), static_cast<QWidget*>(portMessage_)})
    formGrid_->removeWidget(c);
  for (int c = 0; c < 4; ++c) formGrid_->setColumnStretch(c, 0);
  if (wide) {
    formGrid_->addWidget(name_, 0, 0);
    formGrid_->addWidget(address_, 0, 1);
    formGrid_->addWidget(port_, 0, 2);
    formGrid_->addWidget(add_, 0, 3);
    formGrid_->addWidget(addressMessage_, 1, 1);
    // Spans the button's column as well, because the message is longer than the narrow port field.
    formGrid_->addWidget(portMessage_, 1, 2, 1, 2);
    formGrid_->setColumnStretch(0, 1);
    formGrid_->setColumnStretch(1, 1);
  } else {
    formGrid_->addWidget(name_, 0, 0);
    formGrid_->addWidget(address_, 0, 1);
    formGrid_->addWidget(addressMessage_, 1, 1);
    formGrid_->addWidget(port_, 2, 0);
    formGrid_->addWidget(add_, 2, 1, Qt::AlignLeft);
    formGrid_->addWidget(portMessage_, 3, 0, 1, 2);
    formGrid_->setColumnStretch(0, 1);
    formGrid_->setColumnStretch(1, 1);
  }
}

// Leaves a tenth free on each side: a dialog of 1000 by 800 gets a panel of 800 by 640. The margin
// is the area where a press closes the dialog.
void FindPrinter::placePanel() {
  const int mx = int(width() * 0.10);
  const int my = int(height() * 0.10);
  panel_->setGeometry(rect().adjusted(mx, my, -mx, -my));
  // Both measures must be large enough for the back button's bar; on a small dialog the tabs get
  // that height, and Escape or a press outside the panel still closes.
  const bool large = width() >= 600 && height() >= 560;
  toolbar_->setVisible(large);
  QTabBar* bar = tabs_->tabBar();
  const int barHeight = large ? 60 : 48;
  // Setting a style sheet restyles the tabs, so it is done only when the height really changes,
  // not at each resize step.
  if (barHeight_ != barHeight) {
    barHeight_ = barHeight;
    tabs_->setStyleSheet(QStringLiteral("QTabBar::tab{height:%1px;padding:0 18px;font-size:15px;}").arg(barHeight - 2));
  }
  // On a narrow dialog the tabs keep their own widths and scroll; otherwise they may stretch
  // across the bar.
  const bool narrow = width() < 600;
  bar->setUsesScrollButtons(narrow);
  bar->setExpanding(!narrow);
  layoutForm();
}

void FindPrinter::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  placePanel();
}

// The panel's geometry and the event position are both in dialog coordinates, so they compare
// directly. A press outside counts as a cancel.
void FindPrinter::mousePressEvent(QMouseEvent* event) {
  if (!panel_->geometry().contains(event->position().toPoint())) {
    reject();
    return;
  }
  QDialog::mousePressEvent(event);
}

// Black at 115 of 255, about 45 percent, over the whole dialog; the panel is a child and paints on
// top of it.
void FindPrinter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 115));
}

void FindPrinter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placePanel();
  // A dialog can be hidden and shown again; the flag keeps the permission question to once for
  // each dialog.
  if (permissionsChecked_) return;
  permissionsChecked_ = true;
  // after the first frame
  QTimer::singleShot(0, this, [this] { _checkAndRequestPermissions(); });
}

void FindPrinter::_checkAndRequestPermissions() {
  // The dialog comes in as an argument, which the coroutine keeps in its own frame; a capture
  // would vanish with this temporary lambda at the first wait. The QPointer is needed because the
  // user may close the dialog before the reply.
  StateHolder::launch([](QPointer<FindPrinter> self) -> QCoro::Task<void> {
    MethodChannel channel(kPermissions);
    QString status;
    try {
      QCoro::Task<QCborValue> read = channel.invokeMethod(QStringLiteral("checkPermissionStatus"), QStringLiteral("bluetooth"));
      status = (co_await std::move(read)).toString();
      // The user is asked only when the permission is not yet granted. The check answers with
      // plain text, the request with a map from permission name to status.
      if (status != QLatin1String("granted")) {
        QCoro::Task<QCborValue> ask =
            channel.invokeMethod(QStringLiteral("requestPermissions"), QCborArray{QStringLiteral("bluetooth")});
        status = (co_await std::move(ask)).toMap().value(QStringLiteral("bluetooth")).toString();
      }
    } catch (const std::exception& e) {
      dd(QStringLiteral("Bluetooth permission not read: ") + QString::fromUtf8(e.what()));
      co_return;
    }
    // self is null when the dialog was closed during the wait, and must be tested before it
    // becomes a parent below. A plain refusal ends quietly; only a permanent one leads to the
    // settings hint.
    if (!self || status != QLatin1String("permanentlyDenied")) co_return;
    auto* dialog = new QDialog(self);
    dialog->setObjectName(QStringLiteral("permissionsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Permissions Required"));
    auto* v = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Permissions Required"), dialog);
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
    auto* text = new QLabel(QStringLiteral("Bluetooth permission(s) are permanently denied. Please enable them in app settings "
                                           "to use Bluetooth printer features."),
                            dialog);
    text->setWordWrap(true);
    v->addWidget(title);
    v->addWidget(text);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* settings = new QPushButton(QStringLiteral("Open Settings"), dialog);
    settings->setObjectName(QStringLiteral("openSettings"));
    row->addWidget(cancel);
    row->addWidget(settings);
    v->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // accept() closes the dialog, which then deletes itself, so the coroutine takes nothing from
    // it and makes its own channel. A failure to open the settings is only logged.
    QObject::connect(settings, &QPushButton::clicked, dialog, [dialog] {
      dialog->accept();
      StateHolder::launch([]() -> QCoro::Task<void> {
        try {
          MethodChannel settingsChannel(kPermissions);
          QCoro::Task<QCborValue> open = settingsChannel.invokeMethod(QStringLiteral("openAppSettings"));
          co_await std::move(open);
        } catch (const std::exception& e) {
          dd(QStringLiteral("App settings not opened: ") + QString::fromUtf8(e.what()));
        }
      }());
    });
    // Does not wait for an answer: the coroutine ends here, and the buttons work through their
    // connections.
    dialog->open();
  }(this));
}
