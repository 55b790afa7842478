/*
 * Runs startApp on a bare QWidget, with an in-process messenger playing the platform side of the
 * updater channel. The fixture's handler notes each decoded call as text and answers with success,
 * so a test can check both the order of the start steps and their values. The cases are a full
 * start, a start without an updater handler and a start whose configuration folder does not exist.
 */
#include <gtest/gtest.h>

#include <QCborMap>
#include <QLabel>

#include "core/method_channel.h"
#include "enviroment/enviroment.h"
#include "main/app_main.h"
#include "main/my_app.h"
#include "core/app_scope.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "qm_method_codec.h"
#include "services/qm_storage.h"
#include "support/wait_task.h"

namespace {
class AppStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BinaryMessenger::setInstance(&messenger);
    messenger.setPlatformHandler("quillmart/auto_updater", [this](const QByteArray& bytes, BinaryMessenger::Reply reply) {
      auto call = qm::codec::decodeMethodCall(bytes);
      // A call without arguments leaves nothing after the sign, as in
      // "checkForUpdatesInBackground=", while the number 3600 is turned into text.
      calls << (call->method + "=" + call->args.toVariant().toString());
      reply(qm::codec::encodeSuccess({}));
    });
  }
  void TearDown() override {
    BinaryMessenger::setInstance(nullptr);
    Enviroment::setAssetFolder(QStringLiteral(":/assets/env"));  // a test points it elsewhere
    Enviroment::reset();
  }
  InProcessMessenger messenger;
  QStringList calls;
};
}  // namespace

TEST_F(AppStartTest, StepsRunInOrderThenTheRootFillsTheView) {
  QWidget view;
  waitTask(startApp(&view));
  EXPECT_TRUE(QmStorage::initialised());
  ASSERT_EQ(calls.size(), 3);
  EXPECT_TRUE(calls[0].startsWith("setFeedURL=https://"));
  EXPECT_TRUE(calls[0].endsWith("/POS/appcast.xml"));
  EXPECT_EQ(calls[1], "checkForUpdatesInBackground=");
  EXPECT_EQ(calls[2], "setScheduledCheckInterval=3600");
  auto* app = view.findChild<MyApp*>();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->navigator().routeNames(), QStringList{"/"});
  // The incoming-orders holder runs from launch, before anyone signs in.
  ASSERT_NE(AppScope::instance(), nullptr);
  EXPECT_TRUE(AppScope::instance()->exists<IncomingOrdersCubit>());
}

TEST_F(AppStartTest, NoUpdaterPluginIsNotFatal) {
  // A null handler replaces the one from SetUp, so the updater calls find nobody to answer them,
  // and startApp must still get as far as building the root.
  messenger.setPlatformHandler("quillmart/auto_updater", nullptr);
  QWidget view;
  waitTask(startApp(&view));
  EXPECT_NE(view.findChild<MyApp*>(), nullptr);
}

TEST_F(AppStartTest, AFailedStepShowsItsMessageInsteadOfAnEmptyWindow) {
  // Has to come before startApp, which reads the configuration as one of its steps.
  Enviroment::setAssetFolder("/nonexistent-config-folder");
  QWidget view;
  waitTask(startApp(&view));
  EXPECT_EQ(view.findChild<MyApp*>(), nullptr);
  auto* message = view.findChild<QLabel*>("StartupErrorMessage");
  ASSERT_NE(message, nullptr);
  // The prefix tells which step failed. Only that much is compared, because the rest is the
  // wording of the error itself.
  EXPECT_TRUE(message->text().startsWith("server configuration: ")) << message->text().toStdString();
}
