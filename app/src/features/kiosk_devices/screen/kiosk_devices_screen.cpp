/*
 * Draws the kiosks as cards and lets the user pair, re-pair and unpair them. Everything shown
 * comes from the cubit's state: a change of it runs a render, which picks one of four stacked
 * pages and, for a list, builds the cards anew. A card only signals which button was pressed; the
 * screen answers with the pairing dialog or a confirmed unpair call, and the reload that follows
 * comes back through the same render. Hiding or destroying the screen stops the periodic reloads.
 */
#include "features/kiosk_devices/screen/kiosk_devices_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clear_layout.h"
#include "core/clock.h"
#include "core/snack_bar.h"
#include "features/dashboard/screen/dashboard_top_bar.h"
#include "features/kiosk_devices/bloc/kiosk_devices_cubit.h"
#include "features/kiosk_devices/screen/kiosk_pair_dialog.h"
#include "features/kiosk_orders/models/incoming_order.h"
#include "features/staff/screen/staff_widgets.h"
#include "style/component.h"

namespace {
const QColor kKioskOrange(0xF5, 0x7C, 0x00);
const QColor kKioskGreen(0x2E, 0x9E, 0x4F);
const QColor kKioskGrey(0x9A, 0xA5, 0xB1);
const QColor kKioskRed(0xC6, 0x28, 0x28);

// Three outcomes, not two: grey when nothing was reported, green for true, red for false.
QColor healthColor(const std::optional<bool>& ok) {
  if (!ok) return kKioskGrey;
  return *ok ? kKioskGreen : kKioskRed;
}

// A coloured dot and its word.
QWidget* healthDot(const QString& text, const QColor& color, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("health:") + text);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  auto* dot = new QLabel(box);
  dot->setFixedSize(10, 10);
  dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(color.name()));
  row->addWidget(dot);
  auto* label = new QLabel(text, box);
  label->setStyleSheet(QStringLiteral("color: #555555; font-size: 12px;"));
  row->addWidget(label);
  return box;
}

QPushButton* pairStyleButton(const QString& text, const QString& objectName, const QColor& color, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(objectName);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(StaffUi::kTouch - 4);
  // The one argument fills both %1 places, so the text and the border share the colour.
  b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; border-radius: 8px;"
                                  " padding: 0 14px; font-weight: 600; }"
                                  "QPushButton:pressed { background: rgba(0,0,0,0.06); }")
                       .arg(color.name()));
  return b;
}
}  // namespace

// ---- texts

namespace KioskText {

KioskStatusLook statusOf(const KioskDeviceModel& k) {
  // The order matters: a kiosk that is being paired again may still be active and online, and
  // testing `pairing` first makes it read PAIRING rather than ONLINE.
  if (k.pairing) return {QStringLiteral("PAIRING"), kKioskOrange};
  if (k.isActive() && k.online) return {QStringLiteral("ONLINE"), kKioskGreen};
  if (k.isActive()) return {QStringLiteral("OFFLINE"), kKioskGrey};
  if (k.isRevoked()) return {QStringLiteral("UNPAIRED"), kKioskRed};
  // What is left is any status other than active or revoked, including the "unpaired" fallback of
  // a kiosk sent without one.
  return {QStringLiteral("NOT PAIRED"), kKioskGrey};
}

QString lastSeen(const KioskDeviceModel& k, const QDateTime& now) {
  if (k.online) return QStringLiteral("Online");
  // A time that cannot be parsed ends up like a missing one, as "Never seen".
  const std::optional<QDateTime> at = k.lastSeenAt ? IncomingJson::parseDateTime(*k.lastSeenAt) : std::nullopt;
  if (!at) return QStringLiteral("Never seen");
  const qint64 ms = at->msecsTo(now);
  // Each unit is divided out of the full milliseconds and cut, not rounded. 90 minutes are 5400000
  // ms: `minutes` is 90, so the hours are tried, and 5400000 / 3600000 gives "Seen 1h ago"; 47
  // hours give "Seen 1d ago". A time ahead of `now` makes `ms` negative and reads "Seen just now".
  const qint64 minutes = ms / 60000;  // toward zero
  if (minutes < 1) return QStringLiteral("Seen just now");
  if (minutes < 60) return QStringLiteral("Seen %1m ago").arg(minutes);
  const qint64 hours = ms / 3600000;
  if (hours < 24) return QStringLiteral("Seen %1h ago").arg(hours);
  return QStringLiteral("Seen %1d ago").arg(ms / 86400000);
}

QString subtitle(const KioskDeviceModel& k, const QDateTime& now) {
  QStringList parts{QStringLiteral("ID ") + QString::number(k.id)};
  if (!k.platform.isEmpty()) parts << k.platform;
  if (!k.appVersion.isEmpty()) parts << QStringLiteral("v") + k.appVersion;
  parts << lastSeen(k, now);
  return parts.join(QStringLiteral("  \u00B7  "));
}

QString title(const KioskDeviceModel& k) {
  return k.name.isEmpty() ? QStringLiteral("Kiosk ") + QString::number(k.id) : k.name;
}

}  // namespace KioskText

// ---- card

KioskCard::KioskCard(const KioskDeviceModel& kiosk, QWidget* parent) : QFrame(parent), kiosk_(kiosk) {
  setObjectName(QStringLiteral("KioskCard"));
  setAttribute(Qt::WA_StyledBackground);
  // Selecting by object name keeps the border and background off the labels inside, which are
  // frames too.
  setStyleSheet(QStringLiteral("#KioskCard { background: white; border: 1px solid #E3E3E3; border-radius: 12px; }"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  const KioskStatusLook look = KioskText::statusOf(kiosk);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 12, 16, 12);
  column_->setSpacing(8);
  top_ = new QHBoxLayout;
  top_->setSpacing(14);
  top_->addWidget(new DashboardIconView(DashboardIcons::Icon::kiosk, look.color, 32, this), 0, Qt::AlignTop);

  auto* details = new QVBoxLayout;
  details->setSpacing(4);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  auto* name = new ElidedText(KioskText::title(kiosk), this);
  name->setObjectName(QStringLiteral("name"));
  // As wide as its text where there is room, cut where there is not.
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  StaffUi::setFont(name, 16, QFont::DemiBold);
  head->addWidget(name, 0);
  chip_ = StaffUi::tag(look.text, look.color, this);
  chip_->setObjectName(QStringLiteral("status"));
  head->addWidget(chip_, 0, Qt::AlignVCenter);
  // The stretch takes the spare width, so the chip stays right behind the name instead of drifting
  // to the edge.
  head->addStretch(1);
  details->addLayout(head);
  // The age of the last contact is worked out once, here; it moves on only when a later render
  // builds a new card.
  subtitle_ = new StaffUi::ElidedLabel(KioskText::subtitle(kiosk, Clock::instance().now()), this);
  subtitle_->setObjectName(QStringLiteral("subtitle"));
  subtitle_->setStyleSheet(QStringLiteral("color: #616161;"));
  StaffUi::setFont(subtitle_, 13);
  details->addWidget(subtitle_);
  if (kiosk.isActive()) {
    auto* health = new QHBoxLayout;
    health->setSpacing(16);
    // Kept as data besides being drawn, so that `healthDots()` can report them without searching
    // the widgets.
    dots_ = {{QStringLiteral("Printer"), healthColor(kiosk.printerOk)},
             {QStringLiteral("Terminal"), healthColor(kiosk.terminalOk)}};
    for (const auto& d : dots_) health->addWidget(healthDot(d.first, d.second, this));
    health->addStretch(1);
    details->addLayout(health);
  }
  top_->addLayout(details, 1);
  column_->addLayout(top_);

  actions_ = new QWidget(this);
  auto* row = new QHBoxLayout(actions_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // A kiosk that is not active but has a pairing under way can be unpaired too. For the others
  // `unpair_` stays null, so callers of `unpairButton()` must check it.
  if (kiosk.isActive() || kiosk.pairing) {
    unpair_ = pairStyleButton(QStringLiteral("Unpair"), QStringLiteral("unpair"), kKioskRed, actions_);
    row->addWidget(unpair_);
    connect(unpair_, &QPushButton::clicked, this, &KioskCard::unpairRequested);
  }
  pair_ = pairStyleButton(kiosk.isActive() ? QStringLiteral("Re-pair") : QStringLiteral("Pair"), QStringLiteral("pair"),
                          Component::appColor, actions_);
  row->addWidget(pair_);
  connect(pair_, &QPushButton::clicked, this, &KioskCard::pairRequested);
  // The actions start beside the details, which matches the initial `beside_` of true; the first
  // resize to a narrower card moves them.
  top_->addWidget(actions_, 0, Qt::AlignVCenter);
}

QString KioskCard::statusText() const { return chip_->text(); }
// The label may show a shortened text, so the full one is asked for. The cast holds because the
// constructor makes `subtitle_` an ElidedLabel.
QString KioskCard::subtitleText() const { return static_cast<StaffUi::ElidedLabel*>(subtitle_)->fullText(); }
QList<QPair<QString, QColor>> KioskCard::healthDots() const { return dots_; }

void KioskCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const bool beside = event->size().width() >= kWideCard;
  // The widget is moved only when the width crosses the limit: going from 520 to 519 puts the
  // actions below, while 519 to 400 changes nothing. This spares a new layout pass on every
  // resize.
  if (beside != beside_) placeActions(beside);
}

void KioskCard::placeActions(bool beside) {
  beside_ = beside;
  // Taking the widget out of both layouts saves asking which one holds it, as removeWidget does
  // nothing for a widget it does not have. The widget itself and its connections survive the move.
  top_->removeWidget(actions_);
  column_->removeWidget(actions_);
  if (beside) top_->addWidget(actions_, 0, Qt::AlignVCenter);
  else column_->addWidget(actions_, 0, Qt::AlignRight);
}

// ---- screen

KioskDevicesScreen::KioskDevicesScreen(QWidget* parent) : QWidget(parent), cubit_(new KioskDevicesCubit(this)) {
  // The build comes first because it connects the render to the cubit; the load's first state, the
  // spinner, is then drawn.
  build();
  StateHolder::launch(cubit_->load());
  cubit_->startAutoRefresh();
}

// With `live_` false, showing the screen does not start the timer either, so the given state stays
// until something else changes it.
KioskDevicesScreen::KioskDevicesScreen(KioskDevicesCubit* cubit, QWidget* parent)
    : QWidget(parent), cubit_(cubit), live_(false) {
  cubit_->setParent(this);
  build();
}

// The cubit is a child of the screen and is deleted by the base destructor after this body, so it
// can still be called here.
KioskDevicesScreen::~KioskDevicesScreen() { cubit_->close(); }

void KioskDevicesScreen::build() {
  setObjectName(QStringLiteral("KioskDevicesScreen"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#KioskDevicesScreen { background: #F6F7F4; }") + StaffUi::sheet());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new StaffUi::TitleBar(QStringLiteral("Kiosk Devices"), this);
  refresh_ = bar->addAction(StaffUi::Glyph::refresh, QString(), QStringLiteral("Refresh"));
  refresh_->setObjectName(QStringLiteral("refresh"));
  pairNew_ = bar->addAction(StaffUi::Glyph::plus, QStringLiteral("Pair New Kiosk"));
  pairNew_->setObjectName(QStringLiteral("pairNew"));
  connect(refresh_, &QToolButton::clicked, this, [this] { StateHolder::launch(cubit_->load()); });
  connect(pairNew_, &QToolButton::clicked, this, [this] { openPairing(std::nullopt); });
  column->addWidget(bar);

  // The order in which pages are added fixes their indexes: 0 loading, 1 error, 2 empty, 3 list.
  // `render()` and `body()` use these numbers, so a page added in between means changing both.
  pages_ = new QStackedWidget(this);
  pages_->addWidget(StaffUi::loadingPage(pages_));

  auto* errorPage = new QWidget(pages_);
  auto* errorColumn = new QVBoxLayout(errorPage);
  errorColumn->addStretch(1);
  auto* errorIcon = new QLabel(errorPage);
  errorIcon->setPixmap(StaffUi::pixmap(StaffUi::Glyph::error, Component::red, 48));
  errorColumn->addWidget(errorIcon, 0, Qt::AlignCenter);
  error_ = new QLabel(errorPage);
  error_->setObjectName(QStringLiteral("error"));
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignCenter);
  errorColumn->addWidget(error_);
  auto* retry = new QPushButton(QStringLiteral("Retry"), errorPage);
  retry->setObjectName(QStringLiteral("retry"));
  retry->setMinimumHeight(StaffUi::kTouch);
  connect(retry, &QPushButton::clicked, this, [this] { StateHolder::launch(cubit_->load()); });
  errorColumn->addWidget(retry, 0, Qt::AlignCenter);
  errorColumn->addStretch(1);
  pages_->addWidget(errorPage);

  auto* emptyPage = new QWidget(pages_);
  auto* emptyColumn = new QVBoxLayout(emptyPage);
  emptyColumn->setContentsMargins(24, 24, 24, 24);
  emptyColumn->addStretch(1);
  auto* emptyIcon = new DashboardIconView(DashboardIcons::Icon::kiosk, kKioskGrey, 56, emptyPage);
  emptyColumn->addWidget(emptyIcon, 0, Qt::AlignCenter);
  auto* emptyTitle = new QLabel(QStringLiteral("No kiosk devices yet"), emptyPage);
  emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
  emptyTitle->setAlignment(Qt::AlignCenter);
  StaffUi::setFont(emptyTitle, 18, QFont::DemiBold);
  emptyColumn->addWidget(emptyTitle);
  auto* emptyText = new QLabel(QStringLiteral("Pair a self-order kiosk to let customers place orders themselves."), emptyPage);
  emptyText->setWordWrap(true);
  emptyText->setAlignment(Qt::AlignCenter);
  emptyText->setStyleSheet(QStringLiteral("color: #616161;"));
  emptyColumn->addWidget(emptyText);
  auto* emptyPair = new QPushButton(QStringLiteral("Pair New Kiosk"), emptyPage);
  emptyPair->setObjectName(QStringLiteral("emptyPair"));
  emptyPair->setMinimumHeight(StaffUi::kTouch);
  emptyPair->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                          " padding: 0 20px; font-weight: 600; }")
                               .arg(Component::appColor.name()));
  connect(emptyPair, &QPushButton::clicked, this, [this] { openPairing(std::nullopt); });
  emptyColumn->addWidget(emptyPair, 0, Qt::AlignCenter);
  emptyColumn->addStretch(1);
  pages_->addWidget(emptyPage);

  scroll_ = new QScrollArea(pages_);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content follows the width of the viewport, so the cards are resized with the window and
  // can choose where their actions go; there is no sideways scrolling to fall back on.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll_);
  content->setObjectName(QStringLiteral("kioskList"));
  content->setStyleSheet(QStringLiteral("#kioskList { background: transparent; }"));
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(16, 16, 16, 16);
  list_->setSpacing(12);
  scroll_->setWidget(content);
  scroll_->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
  pages_->addWidget(scroll_);
  column->addWidget(pages_, 1);

  // Connecting sends nothing by itself, so the current state is drawn once by hand. Both steps
  // have to stay at the end, because the render uses the pages, the error label and the list made
  // above.
  connect(cubit_, &StateHolder::stateChanged, this, &KioskDevicesScreen::render);
  render();
}

void KioskDevicesScreen::render() {
  const KioskDevicesState& s = cubit_->state();
  // Known kiosks win over the status: with three kiosks loaded, a refresh that is loading or has
  // failed still shows the three cards. The spinner and the error page appear only when there is
  // nothing to show, and an initial state without kiosks gets the empty page.
  const bool known = !s.kiosks.empty();
  if (s.status == KioskDevicesStatus::loading && !known) {
    pages_->setCurrentIndex(0);
    return;
  }
  if (s.status == KioskDevicesStatus::error && !known) {
    error_->setText(s.error && !s.error->isEmpty() ? *s.error : QStringLiteral("Could not load kiosks."));
    pages_->setCurrentIndex(1);
    return;
  }
  if (!known) {
    pages_->setCurrentIndex(2);
    return;
  }
  // The old cards and the closing stretch go before new ones are added. A card taken from
  // `cards()` therefore should not be kept past the next render.
  clearLayout(list_);
  for (const KioskDeviceModel& kiosk : s.kiosks) {
    auto* card = new KioskCard(kiosk, list_->parentWidget());
    // The kiosk is captured by value, since `s` refers to a state that the next load replaces.
    connect(card, &KioskCard::pairRequested, this, [this, kiosk] { openPairing(kiosk); });
    connect(card, &KioskCard::unpairRequested, this, [this, kiosk] { StateHolder::launch(confirmUnpair(kiosk)); });
    list_->addWidget(card);
  }
  // Takes the leftover height, so that a few cards stay at the top.
  list_->addStretch(1);
  pages_->setCurrentIndex(3);
}

QList<KioskCard*> KioskDevicesScreen::cards() const {
  QList<KioskCard*> out;
  for (int i = 0; i < list_->count(); ++i)
    if (auto* card = qobject_cast<KioskCard*>(list_->itemAt(i)->widget())) out << card;
  return out;
}

KioskDevicesScreen::Body KioskDevicesScreen::body() const {
  switch (pages_->currentIndex()) {
    case 0: return Body::loading;
    case 1: return Body::error;
    case 2: return Body::empty;
    default: return Body::list;
  }
}

QString KioskDevicesScreen::errorText() const { return error_->text(); }

void KioskDevicesScreen::openPairing(std::optional<KioskDeviceModel> kiosk) {
  // The dialog gets this screen's own cubit, so a state it brings about is also drawn in the list
  // behind it.
  KioskPairDialog::open(cubit_, std::move(kiosk), this);
}

QCoro::Task<void> KioskDevicesScreen::confirmUnpair(KioskDeviceModel kiosk) {
  // The screen may be destroyed while the question or the request is pending, so it is checked
  // after each await before its members are used. The kiosk is passed by value for the same
  // reason: the copy lives in the coroutine, whatever happens to the card.
  QPointer<KioskDevicesScreen> self(this);
  QCoro::Task<bool> asking = StaffUi::confirm(
      this, QStringLiteral("Unpair kiosk?"),
      QLatin1Char('"') + kiosk.name +
          QStringLiteral("\" will stop taking orders and return to its pairing screen. Its order history is kept."),
      QStringLiteral("Unpair"), kKioskRed);
  const bool yes = co_await std::move(asking);
  if (!self || !yes) co_return;
  QPointer<KioskDevicesCubit> cubit = cubit_;
  QCoro::Task<KioskRevokeResult> unpairing = cubit->unpair(kiosk.id);
  // On success this also waits for the silent reload inside `unpair`, so the message comes after
  // the list has had its chance to update.
  const KioskRevokeResult result = co_await std::move(unpairing);
  if (!self) co_return;
  SnackBar::showFloating(this, result.message, result.ok ? kKioskGreen : kKioskRed);
}

void KioskDevicesScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reloads run while the list is on screen only.
  if (!cubit_->autoRefreshing() && live_) cubit_->startAutoRefresh();
}

void KioskDevicesScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  cubit_->stopAutoRefresh();
}
