/*
 * Lists the saved printers as cards with two switches and deletes one after a swipe and a
 * question. The constructor asks the holder for the list, and each state change redraws all cards.
 * Switches send their new value as an event; once the holder reports a change, the list is
 * requested again. A swipe past the limit goes from SwipeToDelete through its callback to
 * confirmDelete, which either puts the card back or hides it and sends the delete.
 */
#include "features/find_printer/screen/saved_printers.h"
#include "core/clear_layout.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "core/dialogs.h"
#include "core/snack_bar.h"
#include "core/switch_button.h"
#include "features/find_printer/bloc/saved_printer_bloc.h"
#include "features/find_printer/screen/printer_cards.h"

namespace {
// A card that can be dragged to the left over a red band with a delete mark; let go past 40 %
// of its width it asks `onSwiped`, which puts it back or lets it go.
class SwipeToDelete : public QWidget {
 public:
  SwipeToDelete(QWidget* card, std::function<void(SwipeToDelete*)> onSwiped, QWidget* parent)
      : QWidget(parent), card_(card), onSwiped_(std::move(onSwiped)) {
    // The card becomes this widget's child, so it is deleted with it and painted over the band.
    // The filter then gets the card's mouse events first, including those its text label passes
    // up.
    card_->setParent(this);
    card_->installEventFilter(this);
    // not Fixed: a fixed height is the size hint's, one line of text, however narrow the card
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  QSize sizeHint() const override { return card_->sizeHint(); }
  // the card's text wraps in a narrow window
  bool hasHeightForWidth() const override { return true; }
  // Passes on the height the card needs at this width, so wrapped text is not cut. A card whose
  // height does not depend on width answers with its size hint.
  int heightForWidth(int w) const override {
    return card_->hasHeightForWidth() ? card_->heightForWidth(w) : card_->sizeHint().height();
  }
  QSize minimumSizeHint() const override { return card_->minimumSizeHint(); }
  void putBack() { setOffset(0); }

 protected:
  // Uses the current offset, so a resize during a drag or after a swipe does not bring the card
  // back.
  void resizeEvent(QResizeEvent*) override { card_->setGeometry(offset_, 0, width(), height()); }
  void paintEvent(QPaintEvent*) override {
    // At rest the card covers the whole widget and there is no band to paint.
    if (offset_ >= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.drawRoundedRect(rect(), 10, 10);
    // a bin
    const QPointF c(width() - 36, height() / 2.0);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawLine(c + QPointF(-10, -8), c + QPointF(10, -8));
    p.drawLine(c + QPointF(-3, -11), c + QPointF(3, -11));
    p.drawRoundedRect(QRectF(c + QPointF(-7, -5), QSizeF(14, 17)), 2, 2);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        // Global positions are used because the card moves with the pointer; a position within the
        // card would shift along with it.
        pressX_ = static_cast<QMouseEvent*>(event)->globalPosition().x();
        dragging_ = true;
        return true;
      case QEvent::MouseMove:
        // Only a drag to the left moves the card: from 500 to 380 gives -120, from 500 to 530 is
        // held at 0.
        if (dragging_) setOffset(std::min(0, int(static_cast<QMouseEvent*>(event)->globalPosition().x() - pressX_)));
        return dragging_;
      case QEvent::MouseButtonRelease:
        // A release without a press seen here is left to the card.
        if (!dragging_) return false;
        dragging_ = false;
        // At a width of 400 the limit is 160: let go at -170 it counts as a swipe, while at -120
        // or exactly -160 the card goes back.
        if (-offset_ > width() * 0.4) {
          // The card stays fully out while the question is open, so the receiver of onSwiped_ has
          // to call putBack() or take the widget away.
          setOffset(-width());
          onSwiped_(this);
        } else {
          setOffset(0);
        }
        return true;
      default:
        return false;
    }
  }

 private:
  void setOffset(int dx) {
    offset_ = dx;
    card_->move(dx, 0);
    // The band is painted by this widget and depends on offset_, so moving the card alone is not
    // enough.
    update();
  }
  QWidget* card_;
  // Called without a check, so it must not be empty.
  std::function<void(SwipeToDelete*)> onSwiped_;
  double pressX_ = 0;
  bool dragging_ = false;
  int offset_ = 0;
};

}  // namespace

SavedPrinters::SavedPrinters(SavedPrinterBloc* bloc, QWidget* parent) : QWidget(parent), bloc_(bloc) {
  setObjectName(QStringLiteral("savedPrinters"));
  if (!bloc_) bloc_ = AppScope::instance() ? AppScope::instance()->read<SavedPrinterBloc>() : nullptr;
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  if (bloc_) {
    // Connected before the list is requested, so that no state change is missed. The rebuild()
    // below draws the state as it stands.
    connect(bloc_, &StateHolder::stateChanged, this, [this] { rebuild(); });
    bloc_->add(SavedPrinterList{});
  }
  rebuild();
}

// Goes by the object name that printerSpinner gives its box.
bool SavedPrinters::showsSpinner() const { return findChild<QWidget*>(QStringLiteral("spinner")) != nullptr; }

// Finds the card inside the swipe wrapper, not the wrapper itself; null when no row with this id
// is drawn.
QWidget* SavedPrinters::cardOf(qint64 id) const {
  return findChild<QWidget*>(QStringLiteral("savedPrinter_%1").arg(id));
}

void SavedPrinters::rebuild() {
  clearLayout(list_);
  const SavedPrinterState state = bloc_ ? bloc_->state() : SavedPrinterState{SavedPrinterInitial{}};
  // These states can only come from a holder, so bloc_ is not null inside this branch.
  if (std::holds_alternative<SavedPrinterSelected>(state) || std::holds_alternative<SavedPrinterDeleted>(state) ||
      std::holds_alternative<SavedPrinterAdded>(state)) {
    // every change is followed by a fresh read
    bloc_->add(SavedPrinterList{});
    list_->addWidget(printerSpinner(this));
    return;
  }
  const auto* fetched = std::get_if<SavedPrinterFetched>(&state);
  // Any other state draws the spinner, which also stays when there is no holder.
  if (!fetched) {
    list_->addWidget(printerSpinner(this));
    return;
  }
  for (const PrinterTableData& row : fetched->printers) list_->addWidget(card(row));
  list_->addStretch(1);
}

QWidget* SavedPrinters::card(const PrinterTableData& row) {
  // Made without a parent, because SwipeToDelete takes it over at the end. The row id in the name
  // serves both cardOf and the style sheet, whose rule thus leaves the labels alone.
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("savedPrinter_%1").arg(row.id));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#savedPrinter_%1{background:%2;border:1px solid #E0E0E0;border-radius:10px;}")
                          .arg(row.id)
                          .arg(row.isSelected ? QStringLiteral("#FFEBEE") : QStringLiteral("white")));
  auto* h = new QHBoxLayout(card);
  h->setContentsMargins(14, 8, 14, 8);
  auto* text = new QLabel(QStringLiteral("Name: ") + row.name + QStringLiteral(" (Model: ") + row.model + QStringLiteral(" (") +
                              row.location + QStringLiteral("))"),
                          card);
  text->setObjectName(QStringLiteral("savedPrinterText"));
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("font-size:22px;border:none;background:transparent;"));
  h->addWidget(text, 1);
  auto* switches = new QGridLayout();
  switches->setHorizontalSpacing(8);
  switches->setVerticalSpacing(4);
  // The callbacks take copies of the id and name, since `row` belongs to a state that may be gone
  // when they run.
  const qint64 id = row.id;
  QPointer<SavedPrinterBloc> bloc(bloc_);
  const auto addSwitch = [&](int r, const QString& caption, const QString& name, bool on, std::function<void(bool)> changed) {
    auto* label = new QLabel(caption, card);
    label->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    auto* sw = new SwitchButton(card);
    sw->setObjectName(name);
    sw->setChecked(on);
    // Connected after setChecked, so showing the stored value sends no event.
    connect(sw, &SwitchButton::toggled, card, [changed = std::move(changed)](bool v) { changed(v); });
    switches->addWidget(label, r, 0, Qt::AlignRight);
    switches->addWidget(sw, r, 1);
  };
  addSwitch(0, QStringLiteral("Selected: "), QStringLiteral("selectedSwitch"), row.isSelected, [bloc, id](bool v) {
    if (bloc) bloc->add(SavedPrinterSelect{id, v});
  });
  addSwitch(1, QStringLiteral("Kitchen: "), QStringLiteral("kitchenSwitch"), row.isKitchenPrinter, [bloc, id](bool v) {
    if (bloc) bloc->add(SavedPrinterToggleKitchen{id, v});
  });
  h->addLayout(switches);
  const QString name = row.name;
  // Capturing `this` holds because the wrapper is a child of this widget and does not outlive it.
  return new SwipeToDelete(card, [this, id, name](SwipeToDelete* swiper) { confirmDelete(swiper, id, name); }, this);
}

// Takes a plain QWidget, as SwipeToDelete is known only within this file; card() passes one, which
// is what makes the cast below valid.
void SavedPrinters::confirmDelete(QWidget* swiper, qint64 id, QString name) {
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("deletePrinterDialog"));
  dialog->setWindowTitle(QStringLiteral("Delete Printer"));
  auto* v = new QVBoxLayout(dialog);
  v->setContentsMargins(20, 18, 20, 14);
  v->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("Delete Printer"), dialog);
  title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:bold;"));
  auto* text = new QLabel(QStringLiteral("Are you sure you want to delete \"%1\"?").arg(name), dialog);
  text->setObjectName(QStringLiteral("deletePrinterText"));
  text->setWordWrap(true);
  v->addWidget(title);
  v->addWidget(text);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("cancelDelete"));
  auto* remove = new QPushButton(QStringLiteral("Delete"), dialog);
  remove->setObjectName(QStringLiteral("confirmDelete"));
  remove->setStyleSheet(QStringLiteral("QPushButton{background:#E53935;color:white;font-weight:bold;border:none;border-radius:6px;padding:8px 18px;}"));
  cancel->setMinimumHeight(40);
  remove->setMinimumHeight(40);
  row->addWidget(cancel);
  row->addWidget(remove);
  v->addLayout(row);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
  // The lambda captures nothing and gets its values as parameters. Parameters are kept in the
  // coroutine's frame across the wait, while captures would go with the lambda object.
  StateHolder::launch([](QPointer<SavedPrinters> self, QPointer<QWidget> swiper, QDialog* dialog, qint64 id,
                         QString name) -> QCoro::Task<void> {
    QCoro::Task<int> shown = showDialog(dialog);
    const int result = co_await std::move(shown);
    // Left to the event loop, since the dialog may still be in the middle of its own call when the
    // wait ends.
    dialog->deleteLater();
    // The page and the card are checked apart: a redraw while the question is open can remove the
    // card and leave the page.
    if (!self) co_return;
    // Cancel and closing the dialog both end here, as only the Delete button accepts.
    if (result != QDialog::Accepted) {
      if (swiper) static_cast<SwipeToDelete*>(swiper.data())->putBack();
      co_return;
    }
    // A hidden widget takes no room in the layout, so the row closes up at once, before the new
    // list is read.
    if (swiper) swiper->hide();
    if (self->bloc_) self->bloc_->add(SavedPrinterDelete{id});
    SnackBar::show(self, name + QStringLiteral(" deleted"), 2000);
  }(this, swiper, dialog, id, name));
}
