/*
 * Follows a signed-in session through the stores, the log and memory, and checks that passcodes
 * stay there as digests only. Events go into AuthenticationBloc or UserBloc, and the tests then
 * wait for the new state and compare it with what Storage, the files on disk and the global
 * sessionIdentifier hold. The stored session and that global outlive a single test, so the fixture
 * resets both. Work finishes after add() returns, which is why the state is polled before anything
 * is read.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "data_protection.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/auth/models/user_model.h"
#include "services/app_log.h"
#include "services/passcode_digest.h"
#include "services/qm_storage.h"
#include "services/session_identifier.h"
#include "services/storage.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { waitTask(QmStorage::init()); }
  void TearDown() override {
    waitTask(Storage().removeIdentifierStorage());
    sessionIdentifier.clear();
  }
  // A file that can't be opened gives empty bytes, in which no passcode would ever be found.
  // Callers that check for absence should first check that something expected is present.
  static QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Waits for the log writer first, since a line still on its way to the file would make a check
  // for absence pass too early.
  static QByteArray logBytes() {
    AppLogFile::waitForIdle();
    return fileBytes(AppLogFile::directory() + QLatin1Char('/') + AppLogFile::fileName);
  }
};

TEST_F(SessionTest, SignInReplyIsStoredWithoutAnyClearPasscode) {
  // One clear passcode for the account and one for each employee. The reply sends them in
  // different shapes: as text, as the number 91357 and with spaces around 64208.
  const QList<QByteArray> passcodes = {"73519", "82046", "91357", "64208"};
  const Json reply = {
      {"userid", "501"}, {"token", "tok-55501"}, {"username", "Corner Cafe"}, {"passcode", "73519"},
      {"valor", {{"is_valor_enable", 1}, {"valor_pin", "pin-9921"}, {"valor_key", "key-9921"}}},
      {"employees", Json::array({{{"userid", "601"}, {"username", "Ana"}, {"passcode", "82046"}},
                                 {{"userid", "602"}, {"username", "Ben"}, {"passcode", 91357}},
                                 {{"userid", "603"}, {"username", "Cy"}, {"passcode", " 64208 "}}})}};
  const UserModel user = waitTask(UserModel::fromJsonInBackground(reply));
  // Searched for in the log later, to prove that the log was really read and was not simply empty.
  dd(QStringLiteral("sign-in test marker"));

  AuthenticationBloc bloc;
  bloc.add(AuthenticationStarted{user.toText()});
  QTRY_VERIFY(std::holds_alternative<Authenticated>(bloc.state()));
  EXPECT_EQ(sessionIdentifier, user.toText());

  // The session store and its mirror, decrypted.
  ASSERT_NE(QmStorage::session(), nullptr);
  ASSERT_NE(QmStorage::mirror(), nullptr);
  // Both copies have to be protected on disk. The passcodes are looked for in the decrypted text
  // as well, because their absence from protected bytes alone would say nothing about what was
  // stored.
  for (AtomicFileStore* store : {QmStorage::session(), QmStorage::mirror()}) {
    SCOPED_TRACE(store->mainFile().toStdString());
    const QByteArray raw = fileBytes(store->mainFile());
    ASSERT_TRUE(DataProtection::isProtected(raw));
    const std::optional<QByteArray> plain = DataProtection::unprotect(raw);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->contains("602"));  // really the session
    EXPECT_TRUE(plain->contains(PasscodeDigest::tag.toUtf8()));
    for (const QByteArray& clear : passcodes) {
      EXPECT_FALSE(plain->contains(clear)) << clear.constData();
      EXPECT_FALSE(raw.contains(clear)) << clear.constData();
    }
    EXPECT_FALSE(plain->contains("pin-9921"));
    EXPECT_FALSE(plain->contains("key-9921"));
  }
  const QByteArray data = fileBytes(QmStorage::data()->mainFile());
  for (const QByteArray& clear : passcodes) EXPECT_FALSE(data.contains(clear));

  // What is stored reads back, and the digests let the right passcodes in.
  const auto stored = Storage().getLoginUserSync<UserModel>();
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(PasscodeDigest::matches("73519", stored->passcode));
  ASSERT_EQ(stored->employees.size(), 3u);
  EXPECT_TRUE(PasscodeDigest::matches("82046", stored->employees[0].passcode));
  // The number and the padded text were brought to one form before hashing, so both match the
  // plain digits typed by a user.
  EXPECT_TRUE(PasscodeDigest::matches("91357", stored->employees[1].passcode));
  EXPECT_TRUE(PasscodeDigest::matches("64208", stored->employees[2].passcode));

  // Nor in the log, which holds neither the token nor the identifier.
  const QByteArray log = logBytes();
  ASSERT_TRUE(log.contains("sign-in test marker"));
  for (const QByteArray& clear : passcodes) EXPECT_FALSE(log.contains(clear));
  EXPECT_FALSE(log.contains("tok-55501"));
}

// A session saved with clear passcodes is converted at launch: the rewritten text replaces the old
// one in the store and the mirror, and the same text becomes the identifier. If the three
// differed, the app would run on a session that is not the stored one.
TEST_F(SessionTest, LaunchRewritesAnEarlierSessionThatHoldsClearSecrets) {
  const QString legacy =
      R"({"userid":"9","token":"t9","passcode":"48151","valor":{"is_valor_enable":1,"valor_pin":"p","valor_key":"k"},)"
      R"("employees":[{"userid":"10","passcode":"62342"}]})";
  waitTask(Storage().saveIdentifierStorage(legacy));
  AuthenticationBloc bloc;
  bloc.add(CheckingAuthenticationStarted{});
  QTRY_VERIFY(std::holds_alternative<Authenticated>(bloc.state()));
  const QString stored = *waitTask(Storage().getIdentifierStorage());
  EXPECT_EQ(std::get<Authenticated>(bloc.state()).identifier, stored);
  EXPECT_EQ(sessionIdentifier, stored);
  EXPECT_FALSE(stored.contains("48151"));
  EXPECT_FALSE(stored.contains("62342"));
  const UserModel user = UserModel::fromJson(Json::parse(stored.toStdString()));
  EXPECT_TRUE(PasscodeDigest::matches("48151", user.passcode));
  EXPECT_TRUE(PasscodeDigest::matches("62342", user.employees[0].passcode));
  // The valor secrets are blanked and not digested, unlike the passcodes, which must still match
  // afterwards.
  EXPECT_EQ(user.valor->valorPin, "");
  EXPECT_EQ(QmStorage::mirror()->get(StorageKeys::identifier), std::optional<QString>(stored));
}

TEST_F(SessionTest, LaunchKeepsACleanStoredTextAsItIs) {
  // Not written by toEncodable, but without secrets: emitted exactly as stored.
  const QString text = R"({"token":"t0k3n","userid":7,"passcode":""})";
  waitTask(Storage().saveIdentifierStorage(text));
  AuthenticationBloc bloc;
  bloc.add(CheckingAuthenticationStarted{});
  QTRY_VERIFY(std::holds_alternative<Authenticated>(bloc.state()));
  EXPECT_EQ(std::get<Authenticated>(bloc.state()).identifier, text);
  EXPECT_EQ(sessionIdentifier, text);
  EXPECT_EQ(*waitTask(Storage().getIdentifierStorage()), text);
}

TEST_F(SessionTest, NoStoredSessionLeavesTheIdentifierEmpty) {
  AuthenticationBloc bloc;
  // The bloc starts as Authenticating, so reaching NotAuthenticated shows that the launch check
  // ran and found nothing.
  EXPECT_TRUE(std::holds_alternative<Authenticating>(bloc.state()));
  bloc.add(CheckingAuthenticationStarted{});
  QTRY_VERIFY(std::holds_alternative<NotAuthenticated>(bloc.state()));
  EXPECT_TRUE(sessionIdentifier.isEmpty());
}

TEST_F(SessionTest, UserBlocReadsTheStoreAtEachRequest) {
  UserBloc bloc;
  QSignalSpy changes(&bloc, &StateHolder::stateChanged);
  bloc.add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
  // Nothing is expected to change, so there is no state to wait for. One turn of the event loop
  // gives a wrong change the chance to show up in the count.
  QTest::qWait(0);
  EXPECT_TRUE(std::holds_alternative<UserInitial>(bloc.state()));
  EXPECT_EQ(changes.count(), 0);

  waitTask(Storage().saveIdentifierStorage(UserModel::fromJson(Json{{"username", "First"}}).toText()));
  bloc.add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
  QTRY_VERIFY(std::holds_alternative<UserLoaded>(bloc.state()));
  EXPECT_EQ(std::get<UserLoaded>(bloc.state()).user.username, "First");

  waitTask(Storage().saveIdentifierStorage(UserModel::fromJson(Json{{"username", "Second"}}).toText()));
  // The bloc already holds a loaded user, so each of the two requests adds two changes, which
  // makes 4. Counting from here keeps the earlier load out of the sum.
  const int before = changes.count();
  bloc.add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
  bloc.add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
  // Each request: back to the initial state, then a fresh record.
  QTRY_COMPARE(changes.count(), before + 4);
  EXPECT_EQ(std::get<UserLoaded>(bloc.state()).user.username, "Second");

  // A store that does not read leaves the holder initial and puts none of its text in the log.
  waitTask(Storage().saveIdentifierStorage(R"({"token":"leaky-77","tax":"x)"));
  // The text just stored breaks off inside a string, so it can't be parsed. The state must drop
  // back from the loaded user to UserInitial, so the previous account does not stay on show.
  bloc.add(RetrieveLoginUserEvent{QDateTime::currentDateTime()});
  QTest::qWait(0);
  EXPECT_TRUE(std::holds_alternative<UserInitial>(bloc.state()));
  EXPECT_FALSE(logBytes().contains("leaky-77"));
}

}  // namespace
