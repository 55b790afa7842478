/*
 * Checks the engine's C interface and the messages passed between host plugins and a loaded
 * module. RunningEngine creates an engine and a view controller, which runs the test module; tests
 * then act as the host through the registrar's messenger, or as the module through the context
 * that the module recorded. Frames, replies and events arrive on the event loop, so tests first
 * check that nothing has happened yet and then wait for it. The in-process messenger and codec
 * tests need no engine.
 */
#include <QCborArray>
#include <QCborMap>
#include <QCoroTask>
#include <QList>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/method_channel.h"
#include "qm_method_codec.h"
#include "quillmart_engine.h"
#include "quillmart_module.h"
#include "test_module_access.h"

namespace {

// An engine running the test module, driven through the C interface.
class RunningEngine {
 public:
  // The properties hold a bare pointer into path_, which is a member and is initialised before
  // this body runs.
  RunningEngine() {
    QmEngineProperties properties{};
    properties.aot_library_path = path_.c_str();
    engine = QmEngineCreate(&properties);
    controller = QmViewControllerCreate(400, 300, engine);
  }
  // Destroying the controller also destroys the registered plugins, so whatever they point to must
  // outlive this object.
  ~RunningEngine() {
    if (controller) QmViewControllerDestroy(controller);
  }
  // Needs a running engine, since the registrar is refused before that.
  QmMessengerRef messenger() { return QmPluginRegistrarGetMessenger(QmEngineGetPluginRegistrar(engine, "TestPlugin")); }

  std::wstring path_ = test_module::wideFolder() + L"/app.so";
  QmEngineRef engine = nullptr;
  QmViewControllerRef controller = nullptr;
};

// Blocks the test until the task ends but keeps the event loop turning, which lets replies
// delivered on that loop complete it.
template <typename T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

// Makes a deep copy, so the result stays valid after the callback's buffer is gone.
QByteArray bytesOf(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

TEST(Engine, RefusesARegistrarWhileNotRunning) {
  std::wstring path = test_module::wideFolder() + L"/app.so";
  QmEngineProperties properties{};
  properties.aot_library_path = path.c_str();
  QmEngineRef engine = QmEngineCreate(&properties);
  ASSERT_NE(engine, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QmEngineGetPluginRegistrar(engine, "Any"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
  // No view controller was made for this engine, so the test destroys it directly.
  EXPECT_TRUE(QmEngineDestroy(engine));
}

TEST(Engine, RunsTheModuleInAViewOfTheRequestedSize) {
  // The counter lives in the library, which stays loaded between tests, so only the difference
  // means anything.
  int callsBefore = test_module::entryCalls();
  RunningEngine running;
  ASSERT_NE(running.controller, nullptr);
  EXPECT_EQ(test_module::entryCalls(), callsBefore + 1);
  HWND view = QmViewGetHWND(QmViewControllerGetView(running.controller));
  // Turns the native window handle back into the Qt widget, to prove that the view and the
  // module's root are the same object.
  auto* widget = static_cast<QWidget*>(qm_win32_widget(view));
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget, test_module::context()->root_widget);
  EXPECT_EQ(widget->size(), QSize(400, 300));
  // Registrars are kept by name: asking for "A" twice gives the same one, while "B" gets its own.
  EXPECT_EQ(QmEngineGetPluginRegistrar(running.engine, "A"), QmEngineGetPluginRegistrar(running.engine, "A"));
  EXPECT_NE(QmEngineGetPluginRegistrar(running.engine, "A"), QmEngineGetPluginRegistrar(running.engine, "B"));
}

TEST(Engine, NextFrameCallbackFiresOnceOnTheEventLoopAfterAForcedRedraw) {
  RunningEngine running;
  int frames = 0;
  // A lambda without captures converts to the C callback type, so the counter travels as the user
  // data pointer.
  QmEngineSetNextFrameCallback(running.engine, [](void* n) { ++*static_cast<int*>(n); }, &frames);
  QmViewControllerForceRedraw(running.controller);
  EXPECT_EQ(frames, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return frames == 1; }));
  // The callback was used up by the first frame. Another redraw and two passes of the loop must
  // leave the count at 1.
  QmViewControllerForceRedraw(running.controller);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(frames, 1);
}

TEST(Engine, AViewHoldingItsFirstFrameDrawsNoneSoTheHostStaysHidden) {
  RunningEngine running;
  auto* view = static_cast<QWidget*>(test_module::context()->root_widget);
  ASSERT_NE(view, nullptr);
  // Set on the module's root widget, before any redraw is forced.
  view->setProperty(QM_MODULE_HOLD_FIRST_FRAME, true);
  int frames = 0;
  QmEngineSetNextFrameCallback(running.engine, [](void* n) { ++*static_cast<int*>(n); }, &frames);
  QmViewControllerForceRedraw(running.controller);
  // Gives the loop time to deliver a frame, so that a count of 0 means it was held and not merely
  // late.
  QTest::qWait(20);
  EXPECT_EQ(frames, 0);
  // Once the hold is lifted the next forced redraw is the first frame.
  view->setProperty(QM_MODULE_HOLD_FIRST_FRAME, false);
  // The callback is not registered again: the one set before the hold is still waiting and fires
  // now.
  QmViewControllerForceRedraw(running.controller);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames == 1; }));
}

TEST(Engine, DestroyingTheViewControllerDestroysThePlugins) {
  int destroyed = 0;
  {
    // The inner scope ends the engine while the counter, declared outside, is still alive for the
    // destroy callback.
    RunningEngine running;
    QmPluginRegistrarAddPlugin(QmEngineGetPluginRegistrar(running.engine, "P"), &destroyed,
                               [](void* n) { ++*static_cast<int*>(n); });
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Engine, AMissingEntryPointFailsTheViewController) {
  std::wstring path = test_module::wideFolder() + L"/app.so";
  QmEngineProperties properties{};
  properties.aot_library_path = path.c_str();
  // The library itself is there; only the symbol to run is not, and that surfaces when the view
  // controller is created.
  properties.entrypoint = "noSuchEntryPoint";
  QmEngineRef engine = QmEngineCreate(&properties);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QmViewControllerCreate(10, 10, engine), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to create view controller."), std::string::npos);
  // A failed controller leaves the engine with the caller, who still has to destroy it.
  EXPECT_TRUE(QmEngineDestroy(engine));
}

TEST(Messenger, DeliversModuleMessagesToPluginsAndRepliesOnTheEventLoop) {
  RunningEngine running;
  QmMessengerRef messenger = running.messenger();
  QmMessengerSetMessageHandler(
      messenger, "test/echo",
      [](QmMessengerRef m, const char*, const uint8_t* data, size_t size, QmResponseHandle* response, void*) {
        QByteArray reply = "echo:" + bytesOf(data, size);
        QmMessengerSendResponse(m, response, reinterpret_cast<const uint8_t*>(reply.constData()), size_t(reply.size()));
      },
      nullptr);

  const QmModuleContext* module = test_module::context();
  // Keeps "replied without data" apart from "not replied yet": done is set on any reply, hasData
  // only when the data pointer is not null.
  struct Result {
    bool done = false;
    bool hasData = false;
    QByteArray bytes;
  };
  auto onReply = [](const uint8_t* data, size_t size, void* r) {
    auto* result = static_cast<Result*>(r);
    result->done = true;
    result->hasData = data != nullptr;
    if (data) result->bytes = bytesOf(data, size);
  };
  // Both are written to through raw pointers when the replies come, so they must live until the
  // wait below ends.
  Result echo, missing;
  const QByteArray hello = "hello";
  ASSERT_TRUE(module->send(module->messenger, "test/echo", reinterpret_cast<const uint8_t*>(hello.constData()),
                           size_t(hello.size()), onReply, &echo));
  // No handler is set for this channel. The send still succeeds and its reply arrives with null
  // data.
  ASSERT_TRUE(module->send(module->messenger, "com.imin.printersdk", nullptr, 0, onReply, &missing));
  // Even the channel with a handler has no reply yet, because replies are not delivered inside
  // send.
  EXPECT_FALSE(echo.done);
  EXPECT_FALSE(missing.done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return echo.done && missing.done; }));
  EXPECT_TRUE(echo.hasData);
  EXPECT_EQ(echo.bytes, "echo:hello");
  EXPECT_FALSE(missing.hasData);
}

TEST(Messenger, MethodChannelGetsResultsErrorsAndMissingPlugin) {
  RunningEngine running;
  QmMessengerRef messenger = running.messenger();
  QmMessengerSetMessageHandler(
      messenger, "test/methods",
      [](QmMessengerRef m, const char*, const uint8_t* data, size_t size, QmResponseHandle* response, void*) {
        auto call = qm::codec::decodeMethodCall(bytesOf(data, size));
        // Only "add" succeeds, giving 2 + 3 = 5 for the call below. Any other method, or a call
        // that does not decode, gets an error with code, message and the detail 7.
        QByteArray reply = call && call->method == QLatin1String("add")
                               ? qm::codec::encodeSuccess(call->args.toArray().at(0).toInteger() +
                                                          call->args.toArray().at(1).toInteger())
                               : qm::codec::encodeError(QStringLiteral("bad"), QStringLiteral("No such method"),
                                                        QCborValue(7));
        QmMessengerSendResponse(m, response, reinterpret_cast<const uint8_t*>(reply.constData()), size_t(reply.size()));
      },
      nullptr);
  ModuleContextMessenger moduleMessenger(*test_module::context());
  MethodChannel methods(QStringLiteral("test/methods"), &moduleMessenger);

  EXPECT_EQ(await(methods.invokeMethod(QStringLiteral("add"), QCborArray{2, 3})).toInteger(), 5);

  // Turns a thrown PlatformException into a value the test can inspect. The channel and method are
  // taken by value so that they live in the coroutine while it is suspended.
  auto failure = [](MethodChannel channel, QString method) -> QCoro::Task<std::optional<PlatformException>> {
    try {
      co_await channel.invokeMethod(method);
    } catch (const PlatformException& e) {
      co_return e;
    }
    co_return std::nullopt;
  };
  auto error = await(failure(methods, QStringLiteral("sub")));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, QStringLiteral("bad"));
  EXPECT_EQ(error->message, QStringLiteral("No such method"));
  EXPECT_EQ(error->details.toInteger(), 7);

  // With no handler on the channel, the empty reply surfaces as an exception with its own code,
  // not as a null result.
  auto missing = await(failure(MethodChannel(QStringLiteral("com.imin.printersdk"), &moduleMessenger),
                               QStringLiteral("printText")));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->code, QStringLiteral("missing_plugin"));
}

TEST(Messenger, PluginEventsReachTheModulesListener) {
  RunningEngine running;
  ModuleContextMessenger moduleMessenger(*test_module::context());
  EventChannel events(QStringLiteral("test/events"), &moduleMessenger);
  QList<QCborValue> received;
  events.listen([&](const QCborValue& v) { received.append(v); });
  for (int i : {1, 2}) {
    // An event travels in the same envelope as a successful method result. No reply callback is
    // passed, so the send is one way.
    QByteArray event = qm::codec::encodeSuccess(i);
    QmMessengerSend(running.messenger(), "test/events", reinterpret_cast<const uint8_t*>(event.constData()),
                    size_t(event.size()), nullptr, nullptr);
  }
  // Nothing arrives during the sends; the loop delivers both later, in the order sent.
  EXPECT_TRUE(received.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(received.at(0).toInteger(), 1);
  EXPECT_EQ(received.at(1).toInteger(), 2);
}

TEST(Messenger, InProcessMessengerAnswersLikeTheEngine) {
  InProcessMessenger messenger;
  messenger.setPlatformHandler(QStringLiteral("test/in_process"), [](const QByteArray& m, BinaryMessenger::Reply r) {
    auto call = qm::codec::decodeMethodCall(m);
    // Echoes the method name back; a message that does not decode would give an empty string and
    // fail the comparison.
    r(qm::codec::encodeSuccess(call ? call->method : QString()));
  });
  EXPECT_EQ(await(MethodChannel(QStringLiteral("test/in_process"), &messenger).invokeMethod(QStringLiteral("ping")))
                .toString(),
            QStringLiteral("ping"));
  // The lambda captures by reference and is a coroutine, so it is kept in a named variable that
  // outlives the awaited task.
  auto missing = [&]() -> QCoro::Task<QString> {
    try {
      co_await MethodChannel(QStringLiteral("nobody"), &messenger).invokeMethod(QStringLiteral("x"));
    } catch (const PlatformException& e) {
      co_return e.code;
    }
    co_return QString();
  };
  EXPECT_EQ(await(missing()), QStringLiteral("missing_plugin"));
}

TEST(MethodCodec, RoundTripsCallsAndReplies) {
  auto call = qm::codec::decodeMethodCall(qm::codec::encodeMethodCall(QStringLiteral("write"),
                                                                      QCborMap{{QStringLiteral("key"), 1}}));
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->method, QStringLiteral("write"));
  EXPECT_EQ(call->args.toMap().value(QStringLiteral("key")).toInteger(), 1);
  // Bytes that are no method call give an empty optional, which callers have to check before use.
  EXPECT_FALSE(qm::codec::decodeMethodCall("garbage").has_value());

  struct Case {
    QByteArray bytes;
    qm::codec::Reply::Kind kind;
  };
  // No bytes at all mean that nobody answered, while bytes that are present but not a valid reply
  // count as an error. The length 2 is given because the data contains a zero byte, which would
  // end a plain string.
  for (const Case& c : {Case{qm::codec::encodeSuccess(), qm::codec::Reply::Kind::Success},
                        Case{qm::codec::encodeError(QStringLiteral("e")), qm::codec::Reply::Kind::Error},
                        Case{QByteArray(), qm::codec::Reply::Kind::Missing},
                        Case{QByteArray("\xff\x00", 2), qm::codec::Reply::Kind::Error}}) {
    EXPECT_EQ(qm::codec::decodeReply(c.bytes).kind, c.kind);
  }
}

}  // namespace
