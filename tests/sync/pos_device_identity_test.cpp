/*
 * Checks how a device identifier is made, stored in the settings table and reused. The tests run
 * against a real database through the fixture, create identity objects to stand for separate runs,
 * and compare the identifiers they return with the rows actually stored.
 */
#include <QRegularExpression>
#include <QSysInfo>

#include "services/pos_device_identity.h"
#include "sync_test_support.h"
#include "tables/setting_table.h"

namespace {

class DeviceIdentityTest : public SyncDbTest {
 protected:
  // Returns every row under the setting's name, so a comparison with a one-element list also
  // catches a duplicate row.
  QStringList storedValues() {
    const auto rows = waitTask(db->customSelect(QStringLiteral("SELECT value FROM setting_table WHERE name = ?"),
                                                {PosDeviceIdentity::settingName}));
    QStringList values;
    for (const auto& row : rows) {
      QString v;
      tables::fromSql(row.at(0), v);
      values << v;
    }
    return values;
  }
};

const QRegularExpression kHex32(QStringLiteral("^[0-9a-f]{32}$"));

TEST_F(DeviceIdentityTest, ANewIdentifierIsThirtyTwoHexCharactersEndingInTheTime) {
  PosDeviceIdentity identity(*db);
  const QString id = waitTask(identity.uuid());
  EXPECT_TRUE(kHex32.match(id).hasMatch()) << id.toStdString();
  bool ok = false;
  // The last 16 hex digits are a time in microseconds; dividing by 1000 compares it with the clock
  // in milliseconds, with 1 ms of leeway.
  const qint64 micros = id.right(16).toLongLong(&ok, 16);
  ASSERT_TRUE(ok);
  EXPECT_LE(std::abs(micros / 1000 - clock.nowMs()), 1);
  EXPECT_EQ(storedValues(), QStringList{id});
}

TEST_F(DeviceIdentityTest, TheHashesFollowTheirDefinition) {
  // one code unit "a" after the seed "1-2-": worked by hand
  quint32 h1 = 2166136261u, h2 = 16777619u;
  for (const QChar c : QStringLiteral("1-2-a")) {
    h1 = (h1 ^ c.unicode()) * 16777619u;
    // Uses the h1 just updated in the line above, so the two steps cannot be swapped. Both hashes
    // wrap at 32 bits.
    h2 = (h2 + c.unicode()) * 31u + h1;
  }
  // Two hashes of 8 digits and a time of 16, each padded with zeros, make 32; the time 1 becomes
  // fifteen zeros and a 1.
  const QString expected = QStringLiteral("%1%2%3")
                               .arg(h1, 8, 16, QLatin1Char('0'))
                               .arg(h2, 8, 16, QLatin1Char('0'))
                               .arg(1, 16, 16, QLatin1Char('0'));
  EXPECT_EQ(PosDeviceIdentity::generate(1, 2, QStringLiteral("a")), expected);
  // h1 is FNV-1a: the known value for "a" alone
  quint32 fnv = 2166136261u;
  fnv = (fnv ^ 'a') * 16777619u;
  EXPECT_EQ(fnv, 0xe40c292cu);
}

TEST_F(DeviceIdentityTest, TheIdentifierIsStableAcrossRestartsAndHeldForTheRun) {
  QString first;
  {
    PosDeviceIdentity identity(*db);
    first = waitTask(identity.uuid());
  }
  restart();
  PosDeviceIdentity again(*db);
  EXPECT_EQ(waitTask(again.uuid()), first);
  // the row going (sign-out) does not change the identifier of this run
  waitTask(db->customStatement(QStringLiteral("DELETE FROM setting_table")));
  // The table is empty now, so this value can only come from the object's memory.
  EXPECT_EQ(waitTask(again.uuid()), first);
  // the next run makes a new one
  PosDeviceIdentity nextRun(*db);
  const QString made = waitTask(nextRun.uuid());
  EXPECT_NE(made, first);
  EXPECT_EQ(storedValues(), QStringList{made});
}

TEST_F(DeviceIdentityTest, AStoredValueIsReturnedUnchangedWhateverItsForm) {
  // This value is not 32 hex digits, which shows that a stored identifier is not checked against
  // that form or replaced.
  waitTask(db->customStatement(QStringLiteral("INSERT INTO setting_table (name, value) VALUES (?, 'Till-One')"),
                               {PosDeviceIdentity::settingName}));
  PosDeviceIdentity identity(*db);
  EXPECT_EQ(waitTask(identity.uuid()), QStringLiteral("Till-One"));
  EXPECT_EQ(storedValues(), QStringList{QStringLiteral("Till-One")});
}

TEST_F(DeviceIdentityTest, OverlappingFirstCallsShareOneIdentifier) {
  PosDeviceIdentity identity(*db);
  std::vector<QCoro::Task<QString>> calls;
  // QCoro tasks start running when called, so all five are under way before the first is awaited.
  for (int i = 0; i < 5; ++i) calls.push_back(identity.uuid());
  QStringList ids;
  for (auto& call : calls) ids << waitTask(std::move(call));
  ids.removeDuplicates();
  ASSERT_EQ(ids.size(), 1);
  // Equal lists mean that the shared identifier was also written just once.
  EXPECT_EQ(storedValues(), ids);
  // two objects of two runs racing on one file still store one identifier
  waitTask(db->customStatement(QStringLiteral("DELETE FROM setting_table")));
  PosDeviceIdentity a(*db);
  PosDeviceIdentity b(*db);
  QCoro::Task<QString> fromA = a.uuid();
  QCoro::Task<QString> fromB = b.uuid();
  // Each object has its own memory, so they can agree only through the stored row.
  EXPECT_EQ(waitTask(std::move(fromA)), waitTask(std::move(fromB)));
  EXPECT_EQ(storedValues().size(), 1);
}

TEST_F(DeviceIdentityTest, TheNameIsTheHostName) {
  PosDeviceIdentity identity(*db);
  const QString host = QSysInfo::machineHostName();
  // A machine without a host name falls back to "POS".
  EXPECT_EQ(identity.name(), host.isEmpty() ? QStringLiteral("POS") : host);
}

}  // namespace
