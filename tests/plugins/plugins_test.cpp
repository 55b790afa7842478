/*
 * Registers the plugins on an engine, sends method calls over their channels and checks the value
 * or error code that comes back. A call goes through run(), which builds a MethodChannel on the
 * fixture's messenger and blocks until the coroutine call() has finished; call() turns a
 * PlatformException into an Outcome, so tests compare codes instead of catching. Registration
 * comes before the first call, and the messenger is dropped before the controller that owns the
 * engine. Results that depend on the machine, such as its network or sound output, are checked
 * against a set of accepted answers.
 */
#include <QCborArray>
#include <QCborMap>
#include <QCoroTask>
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <vector>

#include "core/method_channel.h"
#include "generated_plugin_registrant.h"
#include "quillmart_engine.h"
#include "test_module_access.h"

namespace {

struct Outcome {
  QString code;  // empty on success
  QCborValue result;
};

// The parameters are taken by value because a coroutine copies them into its frame; references to
// the caller's temporaries could be gone when it resumes.
QCoro::Task<Outcome> call(MethodChannel channel, QString method, QCborValue args) {
  try {
    QCborValue result = co_await channel.invokeMethod(method, args);
    co_return Outcome{QString(), result};
  } catch (const PlatformException& e) {
    co_return Outcome{e.code, QCborValue()};
  }
}

class PluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QmEngineProperties properties{};
    // Only a raw pointer is handed over, so the path is a member and not a local string: its
    // characters stay valid as long as the fixture.
    properties.aot_library_path = path_.c_str();
    controller_ = QmViewControllerCreate(200, 100, QmEngineCreate(&properties));
    ASSERT_NE(controller_, nullptr);
    RegisterAllPlugins(QmViewControllerGetEngine(controller_));
    messenger_ = std::make_unique<ModuleContextMessenger>(*test_module::context());
  }
  void TearDown() override {
    messenger_.reset();
    // The controller is null when SetUp stopped at its assertion, and TearDown runs even then.
    if (controller_) QmViewControllerDestroy(controller_);
  }
  Outcome run(const char* channel, const char* method, QCborValue args = {}) {
    return QCoro::waitFor(call(MethodChannel(QString::fromLatin1(channel), messenger_.get()),
                               QString::fromLatin1(method), args));
  }

  std::wstring path_ = test_module::wideFolder() + L"/app.so";
  QmViewControllerRef controller_ = nullptr;
  std::unique_ptr<ModuleContextMessenger> messenger_;
};

TEST_F(PluginsTest, RegisteredPluginsAnswerTheirChannels) {
  Outcome status = run("quillmart/permissions", "checkPermissionStatus", QStringLiteral("camera"));
  EXPECT_TRUE(status.code.isEmpty());
  EXPECT_EQ(status.result.toString(), QStringLiteral("granted"));

  // A request for several permissions is answered with one map, keyed by the permission names.
  Outcome request = run("quillmart/permissions", "requestPermissions",
                        QCborArray{QStringLiteral("camera"), QStringLiteral("storage")});
  EXPECT_EQ(request.result.toMap().value(QStringLiteral("camera")).toString(), QStringLiteral("granted"));
  EXPECT_EQ(request.result.toMap().value(QStringLiteral("storage")).toString(), QStringLiteral("granted"));

  Outcome connectivity = run("quillmart/connectivity", "check");
  ASSERT_TRUE(connectivity.code.isEmpty());
  ASSERT_EQ(connectivity.result.toArray().size(), 1);
  // The connection differs from machine to machine, so any of the known words will do.
  const QStringList kinds = {QStringLiteral("none"), QStringLiteral("ethernet"), QStringLiteral("wifi"),
                             QStringLiteral("mobile"), QStringLiteral("bluetooth"), QStringLiteral("other")};
  EXPECT_TRUE(kinds.contains(connectivity.result.toArray().at(0).toString()));

  // A key that was not stored is no error: containsKey answers false and read answers null.
  Outcome contains = run("quillmart/secure_storage", "containsKey", QCborMap{{QStringLiteral("key"), QStringLiteral("nope")}});
  EXPECT_TRUE(contains.code.isEmpty());
  EXPECT_FALSE(contains.result.toBool());
  Outcome read = run("quillmart/secure_storage", "read", QCborMap{{QStringLiteral("key"), QStringLiteral("nope")}});
  EXPECT_TRUE(read.result.isNull());
}

TEST_F(PluginsTest, PluginsBuiltLaterAnswerNotImplemented) {
  for (const char* channel : {"quillmart/auto_updater", "quillmart/file_selector",
                              "quillmart/raw_printer", "quillmart/printing"}) {
    SCOPED_TRACE(channel);
    // The method name is unknown to these plugins, and the code shows that someone listens on the
    // channel. With no listener it would be missing_plugin.
    EXPECT_EQ(run(channel, "anything").code, QStringLiteral("not_implemented"));
  }
}

TEST_F(PluginsTest, AudioPluginPlaysModuleAssets) {
  const QCborMap player{{QStringLiteral("playerId"), QStringLiteral("p1")}};
  // These calls succeed for a player that has not played anything yet, so the module need not
  // track whether one exists.
  for (const char* method : {"setReleaseMode", "setPlayerMode", "stop", "dispose", "systemAlert"}) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(run("quillmart/audio", method, player).code.isEmpty());
  }
  // A missing file, a path that leads out of the asset folder and an empty name all give the same
  // code, before any audio device matters.
  for (const char* asset : {"sounds/none.wav", "../secret.wav", ""}) {
    SCOPED_TRACE(asset);
    QCborMap args = player;
    args.insert(QStringLiteral("asset"), QString::fromLatin1(asset));
    EXPECT_EQ(run("quillmart/audio", "play", args).code, QStringLiteral("asset_not_found"));
  }
  // A shipped sound plays where the machine has an audio output; without one the module is told.
  QCborMap chime = player;
  chime.insert(QStringLiteral("asset"), QStringLiteral("sounds/chime.wav"));
  const QString code = run("quillmart/audio", "play", chime).code;
  EXPECT_TRUE(code.isEmpty() || code == QStringLiteral("no_audio_device") || code == QStringLiteral("play_failed"))
      << code.toStdString();
  EXPECT_TRUE(run("quillmart/audio", "dispose", player).code.isEmpty());
  EXPECT_EQ(run("quillmart/audio", "record").code, QStringLiteral("not_implemented"));
}

TEST_F(PluginsTest, PrintingPluginsAnswerFromTheSystemSpooler) {
  // Without a reachable scheduler the lists are empty, never "not implemented".
  for (const char* channel : {"quillmart/raw_printer", "quillmart/printing"}) {
    SCOPED_TRACE(channel);
    Outcome list = run(channel, "listPrinters");
    EXPECT_TRUE(list.code.isEmpty()) << list.code.toStdString();
    EXPECT_TRUE(list.result.isArray());
  }
  Outcome open = run("quillmart/raw_printer", "openPrinter", QCborMap{{QStringLiteral("name"), QStringLiteral("no such queue")}});
  // An unknown queue gives the handle 0 and not an error code. The default of -1 tells a real 0
  // from a reply that is not an integer, such as the empty result of a failed call.
  EXPECT_EQ(open.result.toInteger(-1), 0);
  // Printing to an unknown printer, in contrast, fails with a code of its own.
  Outcome refused = run("quillmart/printing", "printPdf",
                        QCborMap{{QStringLiteral("printer"), QStringLiteral("no such printer")},
                                 {QStringLiteral("document"), QByteArray("%PDF-1.4")}});
  EXPECT_EQ(refused.code, QStringLiteral("no_printer"));
}

TEST_F(PluginsTest, ChannelsNobodyAnswersFailWithMissingPlugin) {
  // No plugin listens on these channels, so the call fails whatever the method is called.
  for (const char* channel : {"com.imin.printersdk", "quillmart/bluetooth_printer", "quillmart/customer_display"}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(run(channel, "printText", QStringLiteral("x")).code, QStringLiteral("missing_plugin"));
  }
  // An unknown method on a registered plugin is its own error, not a missing plugin.
  EXPECT_EQ(run("quillmart/permissions", "unknown").code, QStringLiteral("not_implemented"));
}

}  // namespace
