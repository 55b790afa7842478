/*
 * Tests the time limit of MethodChannel calls. A call travels through an in-process messenger to a
 * plugin that holds back its reply, and the fake clock decides whether the limit or the reply
 * comes first. Event processing between the steps lets queued deliveries and resumed coroutines
 * run.
 */
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

#include "core/clock.h"
#include "core/method_channel.h"
#include "qm_method_codec.h"
#include "support/wait_task.h"

namespace {

// A plugin that keeps each call's reply function, so the test answers when it likes (or never).
class SlowPlugin {
 public:
  explicit SlowPlugin(InProcessMessenger& messenger) {
    messenger.setPlatformHandler(QStringLiteral("test/slow"), [this](const QByteArray&, BinaryMessenger::Reply r) {
      pending = std::move(r);
    });
  }
  void answer(int value) {
    ASSERT_TRUE(pending);
    pending(qm::codec::encodeSuccess(value));
    pending = {};
  }
  // Empty until a call arrives and again after answer(); start() relies on that to see its call
  // delivered.
  BinaryMessenger::Reply pending;
};

// The call's result as text: the value, or the failure's code.
QCoro::Task<QString> outcome(QCoro::Task<QCborValue> call) {
  try {
    const QCborValue v = co_await std::move(call);
    co_return QString::number(v.toInteger());
  } catch (const PlatformException& e) {
    co_return e.code;
  }
}

class MethodChannelTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setInstance(&clock); }
  void TearDown() override { Clock::setInstance(nullptr); }
  // Starts a call and lets the plugin receive it.
  QCoro::Task<QString> start() {
    auto task = outcome(channel.invokeMethod(QStringLiteral("scan")));
    // Returning only after the plugin holds the reply lets a test advance the clock knowing that
    // the call is under way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(plugin.pending); }, 5000));
    return task;
  }
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  FakeClock clock{0};
  // Declared before plugin and channel, which are built from it, and so destroyed after them.
  InProcessMessenger messenger;
  SlowPlugin plugin{messenger};
  MethodChannel channel{QStringLiteral("test/slow"), &messenger};
};

TEST_F(MethodChannelTimeoutTest, SilentPluginFailsTheCallAtTheLimitAndItsLateReplyIsDropped) {
  EXPECT_EQ(channel.timeoutMs(), MethodChannel::kDefaultTimeoutMs);
  auto task = start();
  // One millisecond short of the limit the call must still be waiting; the next advance(1) lands
  // exactly on it.
  clock.advance(MethodChannel::kDefaultTimeoutMs - 1);
  settle();
  EXPECT_FALSE(task.isReady());
  clock.advance(1);
  EXPECT_EQ(waitTask(std::move(task)), "timeout");
  plugin.answer(5);  // after the caller has gone: nothing to resume
  settle();
}

TEST_F(MethodChannelTimeoutTest, ReplyInTimeWinsAndTheLimitNoLongerFires) {
  auto task = start();
  clock.advance(1000);
  plugin.answer(5);
  EXPECT_EQ(waitTask(std::move(task)), "5");
  clock.advance(MethodChannel::kDefaultTimeoutMs * 2);
  settle();
}

TEST_F(MethodChannelTimeoutTest, ChannelsThatWaitOnTheUserCanWaitWithoutLimit) {
  struct Case {
    qint64 limit;
    qint64 waited;
    QString expected;
  };
  // The limit is inclusive: with 5000, a reply after 4999 ms still counts, but at 5000 ms the call
  // has failed.
  const Case cases[] = {{MethodChannel::kNoTimeout, 3600 * 1000, "7"}, {5000, 4999, "7"}, {5000, 5000, "timeout"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    channel.setTimeoutMs(c.limit);
    auto task = start();
    clock.advance(c.waited);
    settle();
    if (!task.isReady()) plugin.answer(7);
    EXPECT_EQ(waitTask(std::move(task)), c.expected);
    // A timed-out row leaves its unused reply here, and the next start() would take it for the new
    // call's and return too early.
    plugin.pending = {};
  }
}

}  // namespace
