/*
 * Builds the dialog for the alert sound and stores each choice the moment it is made, so closing
 * it needs no saving step. The constructor fills the controls from settings_, and their handlers
 * write back to that same object. Choosing a sound also hands it to player_, while the play button
 * beside it hands it over without storing anything. show() covers the dialog's life from creation
 * to deletion, and the destructor starts the player's disposal.
 */
#include "features/kiosk_orders/screen/notification_sound_dialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/bloc.h"
#include "core/dialogs.h"
#include "core/switch_button.h"
#include "features/dashboard/screen/dashboard_icons.h"
#include "features/staff/screen/staff_widgets.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "style/app_theme.h"
#include "style/component.h"

// The player gets a settings object of its own, not settings_; the handlers below name the option
// to play in each call.
NotificationSoundDialog::NotificationSoundDialog(QWidget* parent, BinaryMessenger* messenger)
    : QDialog(parent), player_(std::make_unique<NotificationSoundPlayer>(NotificationSoundSettings{}, messenger)) {
  setObjectName(QStringLiteral("NotificationSoundDialog"));
  setWindowTitle(QStringLiteral("Notification sound"));
  setStyleSheet(StaffUi::sheet());
  setFixedWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(8);

  auto* title = new QHBoxLayout;
  auto* bell = new QLabel(this);
  {
    // 48 pixels at a ratio of 2 make 24 logical units, so the 24 x 24 rectangle below fills the
    // pixmap exactly.
    QPixmap pm(48, 48);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DashboardIcons::paint(p, DashboardIcons::Icon::bellOutline, QRectF(0, 0, 24, 24), Component::appColor);
    // The painter must be finished before the pixmap is handed to the label.
    p.end();
    bell->setPixmap(pm);
  }
  title->addWidget(bell);
  auto* heading = new QLabel(QStringLiteral("Notification sound"), this);
  StaffUi::setFont(heading, 20, QFont::Bold);
  title->addWidget(heading, 1);
  column->addLayout(title);

  auto* row = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* on = new QLabel(QStringLiteral("Play a sound for new orders"), this);
  StaffUi::setFont(on, 15, QFont::DemiBold);
  texts->addWidget(on);
  auto* repeat = new QLabel(QStringLiteral("Repeats every 20 seconds until the order is acknowledged."), this);
  repeat->setWordWrap(true);
  repeat->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(AppTheme::outline.name()));
  texts->addWidget(repeat);
  row->addLayout(texts, 1);
  enabled_ = new SwitchButton(this);
  enabled_->setObjectName(QStringLiteral("enabled"));
  // Set before toggled is connected, so that showing the stored value does not write it back.
  enabled_->setChecked(settings_.enabled());
  row->addWidget(enabled_, 0, Qt::AlignVCenter);
  column->addLayout(row);
  connect(enabled_, &QAbstractButton::toggled, this, [this](bool checked) { settings_.setEnabled(checked); });

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
  column->addWidget(line);
  auto* sound = new QLabel(QStringLiteral("Sound"), this);
  StaffUi::setFont(sound, 15, QFont::Bold);
  column->addWidget(sound);

  group_ = new QButtonGroup(this);
  const QString chosen = settings_.sound().id;
  const QList<NotificationSoundOption>& options = NotificationSoundSettings::options();
  for (int i = 0; i < options.size(); ++i) {
    const NotificationSoundOption option = options[i];
    auto* line = new QHBoxLayout;
    auto* radio = new QRadioButton(option.label, this);
    radio->setObjectName(option.id);
    radio->setMinimumHeight(36);
    // A stored id that matches none of the options leaves every radio unchecked.
    radio->setChecked(option.id == chosen);
    group_->addButton(radio, i);
    line->addWidget(radio, 1);
    auto* play = new QToolButton(this);
    play->setObjectName(QStringLiteral("play_") + option.id);
    play->setToolTip(QStringLiteral("Play"));
    play->setIcon(TimeClockUi::icon(TimeClockUi::Symbol::play, Component::appColor, 20));
    play->setIconSize(QSize(20, 20));
    play->setAutoRaise(true);
    play->setMinimumSize(36, 36);
    line->addWidget(play);
    column->addLayout(line);
    // A preview on its own: the stored choice and the radios stay as they are.
    connect(play, &QToolButton::clicked, this, [this, option] { StateHolder::launch(player_->_play(option)); });
    // Listens to clicked, which setChecked() does not emit, so opening the dialog neither stores
    // nor plays the chosen sound. Clicking the radio that is already chosen does emit it, and its
    // sound plays again.
    connect(radio, &QAbstractButton::clicked, this, [this, option] {
      settings_.setSound(option);
      StateHolder::launch(player_->_play(option));
    });
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* done = new QPushButton(QStringLiteral("Done"), this);
  done->setObjectName(QStringLiteral("done"));
  done->setMinimumHeight(StaffUi::kTouch);
  done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                     " padding: 0 24px; font-weight: 600; }")
                          .arg(Component::appColor.name()));
  buttons->addWidget(done);
  column->addLayout(buttons);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

// A destructor cannot co_await, so dispose() is launched as a task of its own.
NotificationSoundDialog::~NotificationSoundDialog() {
  if (player_) StateHolder::launch(player_->dispose());
}

// The QPointer turns null if the dialog is destroyed during the wait, for example together with
// its parent `context`, and the deletion is then skipped. deleteLater() leaves the deletion to the
// event loop, as the coroutine may resume from within one of the dialog's own signals. The result
// code is dropped because every way of closing means the same here.
QCoro::Task<void> NotificationSoundDialog::show(QWidget* context) {
  QPointer<NotificationSoundDialog> dialog = new NotificationSoundDialog(context);
  QCoro::Task<int> shown = showDialog(dialog);
  co_await std::move(shown);
  if (dialog) dialog->deleteLater();
}
