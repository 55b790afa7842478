/*
 * Checks how the order alert sound is chosen, stored and played, with a fake audio plugin in place
 * of the real one. The settings object and the dialog write plain strings to Storage, and the
 * player looks the choice up there when it plays, so Storage is the one link between them. The
 * tests drive a player or click through the dialog, then compare the plugin calls and asset paths
 * that the fake recorded, in order.
 */
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "core/switch_button.h"
#include "features/kiosk_orders/screen/notification_sound_dialog.h"
#include "features/kiosk_orders/service/notification_sound.h"
#include "kiosk_test_support.h"

namespace {

class NotificationSoundTest : public KioskFixture {
 protected:
  // Lets the player's unawaited calls reach the fake plugin.
  void playAndSettle(NotificationSoundPlayer& player) {
    waitTask(player.play());
    settle();
  }
  FakeAudio audio;
  NotificationSoundSettings settings;
};

TEST_F(NotificationSoundTest, StoredChoicesReadWithTheirDefaults) {
  EXPECT_EQ(settings.sound().id, QStringLiteral("chime"));
  EXPECT_TRUE(settings.enabled());
  // An empty value, an unknown id and an id in capitals all read back as the Chime option, so a
  // damaged entry still gives a sound.
  for (const char* stored : {"", "trumpet", "CHIME"}) {
    waitTask(Storage().saveStorage(QString::fromLatin1(stored), StorageKeys::notificationSound));
    EXPECT_EQ(settings.sound().label, QStringLiteral("Chime")) << stored;
  }
  struct Case {
    const char* stored;
    bool enabled;
  };
  // Of these values just "0" switches the sound off. Words such as "false" and "no", and the empty
  // string, count as on.
  for (const Case c : {Case{"0", false}, Case{"1", true}, Case{"false", true}, Case{"no", true}, Case{"", true}}) {
    waitTask(Storage().saveStorage(QString::fromLatin1(c.stored), StorageKeys::notificationSoundEnabled));
    EXPECT_EQ(settings.enabled(), c.enabled) << c.stored;
  }
  settings.setEnabled(false);
  // Read back with no wait in between: the setters must have stored the value by the time they
  // return.
  EXPECT_EQ(Storage().getStorageSync(StorageKeys::notificationSoundEnabled), QStringLiteral("0"));
  settings.setEnabled(true);
  EXPECT_EQ(Storage().getStorageSync(StorageKeys::notificationSoundEnabled), QStringLiteral("1"));
  settings.setSound(NotificationSoundSettings::optionFor(QStringLiteral("system")));
  EXPECT_EQ(Storage().getStorageSync(StorageKeys::notificationSound), QStringLiteral("system"));

  const auto& options = NotificationSoundSettings::options();
  // Fatal on purpose, because the loop below indexes labels by the size of options and a longer
  // list would run past its end.
  ASSERT_EQ(options.size(), 6);
  const QStringList labels = {"Chime", "Ding", "Bell", "Triple beep", "Buzzer", "System alert sound"};
  for (int i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].label, labels[i]);
    if (!options[i].asset) continue;
    // The five sounds ship with the module as WAV files.
    QFile f(QStringLiteral(":/assets/") + *options[i].asset);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << options[i].asset->toStdString();
    // A WAV file starts with "RIFF", four size bytes and "WAVE", so twelve bytes are enough to
    // recognise one.
    const QByteArray head = f.read(12);
    EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE")) << options[i].asset->toStdString();
  }
  EXPECT_FALSE(options.last().asset);
}

TEST_F(NotificationSoundTest, PlaysTheChosenSoundOnOnePlayer) {
  NotificationSoundPlayer player(settings, &audio.messenger);
  playAndSettle(player);
  // Written straight to Storage while the player exists, so the second play must read the choice
  // afresh.
  waitTask(Storage().saveStorage(QStringLiteral("bell"), StorageKeys::notificationSound));
  playAndSettle(player);
  // The two mode calls come once, with the first sound. After that each sound is a stop followed
  // by a play, which cuts off one still running.
  EXPECT_EQ(audio.calls, (QStringList{"setReleaseMode", "setPlayerMode", "stop", "play", "stop", "play"}));
  EXPECT_EQ(audio.assets, (QStringList{"sounds/chime.wav", "sounds/bell.wav"}));

  waitTask(player.dispose());
  playAndSettle(player);  // a new player after a dispose
  EXPECT_EQ(audio.count(QStringLiteral("dispose")), 1);
  // Two mode set-ups in total: one before the dispose and one for the player made after it.
  EXPECT_EQ(audio.count(QStringLiteral("setReleaseMode")), 2);
}

TEST_F(NotificationSoundTest, SilentWhileOffButPreviewsStillPlay) {
  settings.setEnabled(false);
  NotificationSoundPlayer player(settings, &audio.messenger);
  playAndSettle(player);
  EXPECT_TRUE(audio.calls.isEmpty());
  // _play skips the enabled check that play makes, which is what lets previews sound while alerts
  // are off.
  waitTask(player._play(NotificationSoundSettings::optionFor(QStringLiteral("ding"))));
  EXPECT_EQ(audio.assets, QStringList{"sounds/ding.wav"});
}

TEST_F(NotificationSoundTest, SystemSoundAndFailuresUseThePlatformAlert) {
  settings.setSound(NotificationSoundSettings::optionFor(QStringLiteral("system")));
  NotificationSoundPlayer player(settings, &audio.messenger);
  playAndSettle(player);
  EXPECT_EQ(audio.calls, QStringList{"systemAlert"});  // no audio player made

  settings.setSound(NotificationSoundSettings::optionFor(QStringLiteral("buzz")));
  audio.failPlay = true;
  playAndSettle(player);
  // mid(1) leaves out the alert recorded in the first half. The asset is tried first, and the
  // platform alert follows once play has failed.
  EXPECT_EQ(audio.calls.mid(1), (QStringList{"setReleaseMode", "setPlayerMode", "stop", "play", "systemAlert"}));

  // Without any audio plugin nothing fails towards the caller.
  NotificationSoundPlayer orphan(settings, nullptr);
  playAndSettle(orphan);
}

}  // namespace

namespace {

TEST_F(NotificationSoundTest, DialogStoresEachChoiceAtOnceAndPreviewsIt) {
  auto* dialog = new NotificationSoundDialog(nullptr, &audio.messenger);
  dialog->show();
  // The clicks below need a window that is laid out, since the click point is computed from the
  // button's height.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* bell = dialog->findChild<QRadioButton*>(QStringLiteral("bell"));
  ASSERT_NE(bell, nullptr);
  EXPECT_TRUE(dialog->findChild<QRadioButton*>(QStringLiteral("chime"))->isChecked());  // the default
  // Without a position the click would land in the middle of the widget, which can lie outside the
  // radio button's clickable area when the row is wide.
  QTest::mouseClick(bell, Qt::LeftButton, {}, QPoint(8, bell->height() / 2));  // on the round box
  EXPECT_EQ(Storage().getStorageSync(StorageKeys::notificationSound), QStringLiteral("bell"));
  // The preview reaches the plugin later, through the event loop, so the test polls for it instead
  // of checking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return audio.assets.contains(QStringLiteral("sounds/bell.wav")); }, 5000));

  // "Play" previews a row without choosing it, and previews play with the switch off.
  auto* enabled = dialog->findChild<SwitchButton*>(QStringLiteral("enabled"));
  QTest::mouseClick(enabled, Qt::LeftButton);
  EXPECT_EQ(Storage().getStorageSync(StorageKeys::notificationSoundEnabled), QStringLiteral("0"));
  QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("play_ding")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return audio.assets.contains(QStringLiteral("sounds/ding.wav")); }, 5000));
  EXPECT_EQ(Storage().getStorageSync(StorageKeys::notificationSound), QStringLiteral("bell"));
  // Switched on again so that the player at the end is not silent; with "0" still stored it would
  // make no call.
  QTest::mouseClick(enabled, Qt::LeftButton);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("done")), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  delete dialog;

  // The next incoming order's alert plays the sound chosen in the dialog.
  audio.assets.clear();
  // Fresh settings share nothing with the dialog but Storage, so "bell" can reach this player just
  // from there.
  NotificationSoundPlayer player(NotificationSoundSettings{}, &audio.messenger);
  playAndSettle(player);
  EXPECT_EQ(audio.assets, QStringList{"sounds/bell.wav"});
}

}  // namespace
