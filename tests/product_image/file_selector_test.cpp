/*
 * Checks how a file request is read from its arguments and how the picker works over the method
 * channel. The fixture answers the channel with the plugin's own call function, but its chooser
 * only records the request and keeps the callback. A test starts a pick, waits until the callback
 * is there, calls it in the user's place and then awaits the picker's result.
 */
#include <QCborArray>
#include <QCborMap>
#include <gtest/gtest.h>

#include "features/product/service/image_picker.h"
#include "file_selector_calls.h"
#include "qm_method_codec.h"
#include "support/wait_task.h"

namespace fs = qm::file_selector;

namespace {

QCborMap typeGroup(const QString& label, QStringList extensions) {
  QCborArray list;
  for (const QString& e : extensions) list.append(e);
  return QCborMap{{QStringLiteral("label"), label}, {QStringLiteral("extensions"), list}};
}

// The module's picker against the plugin's own calls, with a chooser in place of the dialog.
class FileSelectorChannelTest : public ::testing::Test {
 protected:
  // The reply function is copied into the success callback because the choice arrives after this
  // handler has returned. A call error is turned into an error reply, which the channel raises on
  // the calling side.
  void SetUp() override {
    messenger.setPlatformHandler(ImagePicker::channelName, [this](const QByteArray& message, BinaryMessenger::Reply respond) {
      const auto call = qm::codec::decodeMethodCall(message);
      try {
        fs::call(call->method, call->args,
                 [respond](const QCborValue& value) { respond(qm::codec::encodeSuccess(value)); },
                 [this](const fs::OpenRequest& request, std::function<void(const QStringList&)> done) {
                   asked.push_back(request);
                   pending = std::move(done);
                 });
      } catch (const fs::CallError& e) {
        respond(qm::codec::encodeError(e.code, e.message, {}));
      }
    });
  }

  InProcessMessenger messenger;
  std::vector<fs::OpenRequest> asked;
  std::function<void(const QStringList&)> pending;
};

}  // namespace

// A group without extensions accepts all files, and one without a label is called "Files".
// Brackets are taken out of a label, since in a name filter they enclose the patterns. Extensions
// with path parts, spaces or wildcards are dropped, and arguments that are not a map give no
// filters.
TEST(FileSelectorCalls, TypeGroupsBecomeNameFilters) {
  struct Case {
    const char* name;
    QCborValue args;
    QStringList filters;
  } cases[] = {
      {"images", QCborMap{{QStringLiteral("acceptedTypeGroups"), QCborArray{typeGroup("Images", {"jpg", "png"})}}},
       {"Images (*.jpg *.png)"}},
      {"two groups", QCborMap{{QStringLiteral("acceptedTypeGroups"),
                               QCborArray{typeGroup("Images", {"jpg"}), typeGroup("All", {})}}},
       {"Images (*.jpg)", "All (*)"}},
      {"odd extensions dropped", QCborMap{{QStringLiteral("acceptedTypeGroups"),
                                          QCborArray{typeGroup("Pics (new)", {"../x", "a b", "*", "webp"})}}},
       {"Pics new (*.webp)"}},
      {"no label", QCborMap{{QStringLiteral("acceptedTypeGroups"), QCborArray{typeGroup("", {"gif"})}}}, {"Files (*.gif)"}},
      {"no groups", QCborMap{}, {}},
      {"not a map", QCborValue(QStringLiteral("x")), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::openRequest(c.args).nameFilters, c.filters) << c.name;
  const fs::OpenRequest full = fs::openRequest(QCborMap{{QStringLiteral("initialDirectory"), QStringLiteral("/srv/pics")},
                                                        {QStringLiteral("confirmButtonText"), QStringLiteral("Use")}});
  EXPECT_EQ(full.initialDirectory, QStringLiteral("/srv/pics"));
  EXPECT_EQ(full.confirmButtonText, QStringLiteral("Use"));
}

TEST_F(FileSelectorChannelTest, ThePickerAsksForImagesAndGetsTheChosenFile) {
  ImagePicker picker(&messenger);
  auto chosen = picker.pickImageFile();
  // Runs the event loop until the request arrives, at most 50 rounds, so a request that never
  // comes fails the test instead of hanging it.
  for (int i = 0; i < 50 && !pending; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(pending);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].nameFilters, QStringList{QStringLiteral("Images (*.jpg *.jpeg *.png *.bmp *.gif *.webp)")});
  // The answer has to be given before the task is awaited, as nothing else would complete it.
  pending({QStringLiteral("/home/owner/burger.png")});
  EXPECT_EQ(waitTask(std::move(chosen)), QStringLiteral("/home/owner/burger.png"));

  // Cleared so that the next loop waits for the second request and does not stop at the old
  // callback.
  pending = nullptr;
  auto cancelled = picker.pickImageFile();
  for (int i = 0; i < 50 && !pending; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(pending);
  // An empty list is how a closed dialog reports no choice, and the picker turns it into no value.
  pending({});
  EXPECT_EQ(waitTask(std::move(cancelled)), std::nullopt);
}

TEST_F(FileSelectorChannelTest, OtherMethodsAreNotImplemented) {
  // The same refusal is checked twice: thrown by a direct call, then as an error code that has
  // crossed the channel.
  EXPECT_THROW(fs::call(QStringLiteral("openFiles"), {}, [](const QCborValue&) {}), fs::CallError);
  MethodChannel channel(ImagePicker::channelName, &messenger);
  try {
    waitTask(channel.invokeMethod(QStringLiteral("getSavePath")));
    ADD_FAILURE() << "no error";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code, QStringLiteral("not_implemented"));
  }
  // A refused method must not have opened the chooser.
  EXPECT_TRUE(asked.empty());
}
