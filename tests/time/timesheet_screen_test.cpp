/*
 * Drives the timesheet report, a staff member's own hours screen and the time formatting helpers,
 * and checks what a user would read or export. The report tests share one path: seed plans, pay
 * periods and punches in the database, move the fake clock past them, open the report over a date
 * range, then read labels, tiles, cubit state or the clipboard. Order matters: a zone scope has to
 * be in place before local times are built, and the clock is set before the report is opened. The
 * fixture keeps the current report in one guarded pointer that the helpers read.
 */
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "core/snack_bar.h"
#include "features/schedule/models/schedule_config.h"
#include "features/time_clock/screen/my_timesheet_screen.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "features/time_clock/screen/timesheet_report_screen.h"
#include "services/big_storage.h"
#include "services/storage.h"
#include "tables/scheduled_shift_table.h"
#include "tables/setting_table.h"
#include "tables/time_punch_table.h"
#include "time_test_support.h"

namespace {

// The report screen over a real database file with published plans and punches.
class TimesheetScreenTest : public TimeTablesTest {
 protected:
  // Clears the key that payPeriods saves under, so a test that configures no pay periods does not
  // start with those of an earlier one.
  void SetUp() override {
    TimeTablesTest::SetUp();
    waitTask(Storage().removeStorage(StorageKeys::staffIdentities));
  }
  void TearDown() override {
    // The screen's cubit was built on the fixture's database, so the screen goes before the base
    // class tears down. Deleting is harmless when a test already deleted the screen, because the
    // guarded pointer is null by then.
    delete screen;
    TimeTablesTest::TearDown();
  }
  // Stores a plan as if the server had published it. The date is the day the shift starts; an end
  // earlier than the start, such as 22:00 to 06:00, runs into the next day.
  void publishPlan(qint64 staff, const char* name, const char* date, const char* start, const char* end) {
    ScheduledShiftStore schedule(*db);
    auto planned = waitTask(schedule.insertNew(PlannedShift{staff, QString::fromUtf8(name), QString(),
                                                            QString::fromLatin1(date), QString::fromLatin1(start),
                                                            QString::fromLatin1(end), 0, std::nullopt}));
    // The insert takes just the plan itself, so the published and synced marks need a second
    // write, limited to the row just inserted by its id.
    const auto& st = db->scheduledShiftTable;
    waitTask(db->update(st).where(st.id.equals(planned.id))
                 .write(ScheduledShiftTableCompanion{.tzSource = QStringLiteral("server"),
                                                     .status = QStringLiteral("published"),
                                                     .syncStatus = QStringLiteral("synced")}));
  }
  // The punch carries its own time instead of the clock's, so a history can be written in one go.
  // Staff names pass as UTF-8, and the paid mark matters for the start of a break.
  void punchAt(qint64 staff, const char* name, const char* type, const QDateTime& at, bool paid = false) {
    PunchOptions o;
    o.at = at;
    o.breakPaid = paid;
    waitTask(PunchRepository(*db).punch(staff, QString::fromUtf8(name), QString::fromLatin1(type), o));
  }
  // Takes a JSON array with one object per staff member: id, pay_period and pay_period_anchor.
  // Tests call it before opening the report.
  void payPeriods(const char* json) { waitTask(BigStorage().save(StorageKeys::staffIdentities, QString::fromUtf8(json))); }
  // Replaces the pointer without deleting the previous screen, so a test that opens several
  // reports deletes each one first. Both dates become midnights in the current zone, and the last
  // day is part of the range.
  TimesheetReportScreen* open(QDate from, QDate to) {
    screen = new TimesheetReportScreen(new TimesheetReportCubit(*db));
    screen->resize(1280, 720);
    screen->show();
    // Waiting for the range to load lets callers read the cubit's state as soon as this returns.
    waitTask(screen->cubit()->setRange(QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(0, 0))));
    return screen;
  }
  // The text of the label of that name that shows (rebuilt cards linger hidden until deleted).
  QString text(const char* name) const {
    // New widgets show on the next pass of the event loop; replaced ones were hidden on purpose.
    const auto replaced = [](QWidget* w) { return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide); };
    // Looks at the label and its direct parent, because hiding a replaced card leaves the labels
    // inside it without a hidden mark of their own.
    for (auto* label : screen->findChildren<QLabel*>(QString::fromLatin1(name)))
      if (!replaced(label) && !replaced(label->parentWidget())) return label->text();
    // With no match the result is an empty string, so a comparison with an expected text fails
    // plainly instead of crashing.
    return {};
  }
  QList<ShiftTile*> shownTiles() const {
    // One pass of the event loop lets freshly built tiles become visible before they are filtered.
    QTest::qWait(0);
    QList<ShiftTile*> out;
    for (auto* t : screen->findChildren<ShiftTile*>())
      if (t->isVisibleTo(screen)) out << t;
    return out;
  }
  // Compares `actual` with the golden file byte for byte; a difference leaves the actual text in
  // the build folder beside the name of the golden file, for review.
  static void matchesGolden(const QString& actual, const char* file) {
    QFile f(QStringLiteral(QM_TEST_SOURCE_DIR "/time/golden/") + QString::fromLatin1(file));
    // A fatal assertion here leaves this helper but not the calling test, which goes on to its
    // next check.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
    const QByteArray expected = f.readAll();
    if (actual.toUtf8() == expected) return;
    QFile out(QStringLiteral(QM_BINARY_DIR "/") + QString::fromLatin1(file) + QStringLiteral(".actual"));
    if (out.open(QIODevice::WriteOnly)) out.write(actual.toUtf8());
    ADD_FAILURE() << file << " differs; the export is in " << out.fileName().toStdString();
  }
  // Triggers the menu entry whose text matches exactly and returns what lands on the clipboard.
  // The clipboard is emptied first, so text found there comes from this export and not from the
  // one before. An unknown entry triggers nothing and gives an empty string after five seconds.
  QString exportVia(const char* entry) {
    QApplication::clipboard()->clear();
    QMenu* menu = screen->exportButton()->menu();
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String(entry)) a->trigger();
    QTest::qWaitFor([] { return !QApplication::clipboard()->text().isEmpty(); }, 5000);
    return QApplication::clipboard()->text();
  }
  // Searches the whole application, not the report's children, and polls for up to ten seconds
  // because the dialog may appear after the click returns. The result is null on a timeout, so
  // callers assert it before use.
  static CloseShiftDialog* closeDialog() {
    CloseShiftDialog* found = nullptr;
    QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<CloseShiftDialog*>(w); d && d->isVisible()) found = d;
      return found != nullptr;
    }, 10000);
    return found;
  }

  // Becomes null by itself when a test deletes the screen, which keeps the later deletion in
  // TearDown valid.
  QPointer<TimesheetReportScreen> screen;
};

TEST_F(TimesheetScreenTest, APayPeriodAcrossTheSpringChangeShowsTheRightHoursAndVerdicts) {
  ZoneScope zone("America/New_York");
  // One weekly period from Wednesday 5 March; clocks go forward in the night to Sunday 9 March.
  payPeriods(R"([{"id":7,"pay_period":"weekly","pay_period_anchor":"2025-03-05"}])");
  // Four plans against three worked shifts: two are met on time, one is started late and the last
  // is missed.
  publishPlan(7, "Ana", "2025-03-07", "09:00", "17:00");
  publishPlan(7, "Ana", "2025-03-08", "22:00", "06:00");
  publishPlan(7, "Ana", "2025-03-10", "09:00", "17:00");
  publishPlan(7, "Ana", "2025-03-11", "09:00", "17:00");
  const auto local = [](int month, int d, int h, int m) { return QDateTime(QDate(2025, month, d), QTime(h, m)); };
  punchAt(7, "Ana", "clock_in", local(3, 7, 9, 0));
  punchAt(7, "Ana", "clock_out", local(3, 7, 17, 0));
  punchAt(7, "Ana", "clock_in", local(3, 8, 22, 0));
  punchAt(7, "Ana", "clock_out", local(3, 9, 6, 0));  // 7 real hours: 02:00 never happened
  // Twenty minutes after the planned 09:00, which makes this the late shift; it lasts 7 hours 40
  // minutes.
  punchAt(7, "Ana", "clock_in", local(3, 10, 9, 20));
  punchAt(7, "Ana", "clock_out", local(3, 10, 17, 0));
  clock.setNowMs(local(3, 12, 12, 0).toMSecsSinceEpoch());  // 11 March passed without Ana

  open(QDate(2025, 3, 5), QDate(2025, 3, 11));
  const auto& s = screen->cubit()->state();
  // Fatal, because the checks below index the first row.
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].shifts.size(), 3u);
  // 22:00 is 03:00 UTC and 06:00 is 10:00 UTC once the clocks have moved, so 7 hours pass where
  // the wall clock suggests 8.
  EXPECT_EQ(s.rows[0].shifts[1].netSeconds(), 7 * 3600);
  // 8 h + 7 h + 7 h 40 min is 81600 seconds; divided by 3600 that is 22.666, shown as 22.67.
  EXPECT_EQ(text("totalHours"), "22.67");
  EXPECT_EQ(text("totalsLine"), "1 employee-period rows");
  EXPECT_EQ(text("range"), "2025-03-05 → 2025-03-11");
  EXPECT_EQ(text("rowPeriod"), "Weekly · 2025-03-05 – 2025-03-11");
  EXPECT_EQ(text("rowHours"), "22.67");
  // The verdicts add up to the four plans: 7 and 8 March on time, 10 March late, 11 March a
  // no-show. The overnight shift must not count as leaving early although it is an hour short of
  // eight.
  struct Figure {
    const char* status;
    const char* count;
  } figures[] = {{"on_time", "2"}, {"late", "1"}, {"early", "0"}, {"left_early", "0"}, {"no_show", "1"}, {"unscheduled", "0"}};
  for (const Figure& f : figures) {
    SCOPED_TRACE(f.status);
    EXPECT_EQ(text((std::string("count_") + f.status).c_str()), f.count);
  }
  EXPECT_EQ(text("noShow"), "Ana · 2025-03-11 09:00–17:00");
  // The shift list of the row shows the late verdict as a chip.
  QStringList chips;
  QTest::qWait(0);
  // Wider than shownTiles: a tile that was never explicitly shown or hidden counts too. The
  // on-time shifts add no chips, so the single late one is the whole list.
  for (auto* tile : screen->findChildren<ShiftTile*>())
    if (tile->isVisibleTo(screen) || !tile->testAttribute(Qt::WA_WState_ExplicitShowHide)) chips << tile->chips();
  EXPECT_EQ(chips, QStringList({"late"}));

  // Without a configured offset each time is read in the device's zone at that instant, so the
  // shifts before the change export at their own wall-clock times, not an hour late.
  QStringList times;
  // The header line is skipped, then cells 5, 6 and 7 give the date, clock-in and clock-out. A
  // plain split on commas is enough because this staff name needs no quoting; the size check
  // passes over short lines such as an empty last one.
  for (const QString& line : exportVia("Export CSV (per shift)").split(QLatin1Char('\n')).mid(1)) {
    const QStringList cells = line.split(QLatin1Char(','));
    if (cells.size() > 7) times << cells[5] + QLatin1Char(' ') + cells[6] + QLatin1Char('-') + cells[7];
  }
  EXPECT_EQ(times.join(QStringLiteral(" | ")).toStdString(),
            "2025-03-07 09:00-17:00 | 2025-03-08 22:00-06:00 | 2025-03-10 09:20-17:00");
}

// Where clocks go forward at midnight the report's last day ends at the next day's first
// instant (01:00), not at an hour that never was: that evening's punches stay in the report and
// its export. The zones that change at another hour, and the changes back, keep their midnight.
TEST_F(TimesheetScreenTest, TheLastEveningStaysInWhereMidnightDoesNotExist) {
  const struct {
    const char* zone;
    QDate day;  // the report's last day, a 21:00 to 22:30 shift on its evening
  } cases[] = {
      {"America/Santiago", QDate(2025, 9, 6)},    // 7 September starts at 01:00
      {"America/Santiago", QDate(2025, 4, 5)},    // 23:00 to 24:00 twice
      {"America/Asuncion", QDate(2024, 10, 5)},
      {"America/Havana", QDate(2025, 3, 8)},
      {"America/Havana", QDate(2025, 11, 1)},
      {"Asia/Beirut", QDate(2025, 3, 29)},
      {"Asia/Beirut", QDate(2025, 10, 25)},
      {"Atlantic/Azores", QDate(2025, 3, 29)},
      {"Atlantic/Azores", QDate(2025, 10, 25)},
      {"America/New_York", QDate(2025, 3, 8)},    // forward at 02:00
      {"Europe/London", QDate(2025, 3, 29)},      // forward at 01:00
  };
  // Every case gets a new staff number because earlier cases leave their punches in the same
  // database, and several cases share a date: 29 March 2025 is used for Beirut, the Azores and
  // London.
  qint64 staff = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString());
    ZoneScope zone(c.zone);
    ++staff;
    const QString name = QStringLiteral("Staff %1").arg(staff);
    const std::string who = name.toStdString();
    // Built inside the loop, after the zone scope, so 21:00 means the evening in this case's zone.
    const auto at = [&](int h, int m = 0) { return QDateTime(c.day, QTime(h, m)); };
    punchAt(staff, who.c_str(), "clock_in", at(9));
    punchAt(staff, who.c_str(), "clock_out", at(12));
    punchAt(staff, who.c_str(), "clock_in", at(21));
    punchAt(staff, who.c_str(), "clock_out", at(22, 30));
    // Three days on, both shifts are over and the report's range lies wholly in the past.
    clock.setNowMs(QDateTime(c.day.addDays(3), QTime(12, 0)).toMSecsSinceEpoch());

    open(c.day.addDays(-1), c.day);
    const TimesheetRow* row = nullptr;
    // The range can also hold staff from earlier cases with nearby dates, so the row is found by
    // number and not by position.
    for (const TimesheetRow& r : screen->cubit()->state().rows)
      if (r.staffId == staff) row = &r;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->shifts.size(), 2u);
    // 09:00 to 12:00 gives 10800 seconds and 21:00 to 22:30 gives 5400, together 16200. Losing the
    // evening would leave 10800.
    EXPECT_EQ(row->netSeconds(), 3 * 3600 + 90 * 60);

    QStringList times;
    for (const QString& line : exportVia("Export CSV (per shift)").split(QLatin1Char('\n')).mid(1)) {
      const QStringList cells = line.split(QLatin1Char(','));
      // The name filter keeps out other cases' lines; the numbers all have three digits, so no
      // name is contained in another.
      if (cells.size() > 7 && line.contains(name)) times << cells[5] + QLatin1Char(' ') + cells[6] + QLatin1Char('-') + cells[7];
    }
    const QString date = c.day.toString(Qt::ISODate);
    EXPECT_EQ(times.join(QStringLiteral(" | ")).toStdString(),
              (date + QStringLiteral(" 09:00-12:00 | ") + date + QStringLiteral(" 21:00-22:30")).toStdString());
    // The next pass opens a new report. If an assertion ends the test earlier, TearDown deletes
    // the screen instead.
    delete screen;
  }
}

// A shift's day is the restaurant's, whatever the till's zone: of two report ranges that meet,
// exactly one lists it, on both sides of a daylight-saving change.
TEST_F(TimesheetScreenTest, AShiftIsListedInExactlyOneOfTwoRangesThatMeet) {
  // The till's day and the restaurant's day differ on purpose in the first three cases. With an
  // offset of -300 minutes, 02:00 UTC on 7 March is 21:00 on the 6th; with +300, 21:00 UTC on the
  // 6th is 02:00 on the 7th.
  const struct {
    const char* name;
    const char* zone;                      // the till's
    std::optional<qint64> offsetMinutes;   // the restaurant's; none: the till's zone
    QDateTime in, out;
    // Around the changes: 04:30 UTC on 10 March is 00:30 that day on the till but 23:30 on the 9th
    // at a fixed -300. On 9 March the same time is still 23:30 on the 8th in New York. On 2
    // November it is 00:30 that day, as summer time has not ended yet; winter time would put it on
    // the 1st.
    QDate day;                             // the restaurant's day of the shift
  } cases[] = {
      {"restaurant behind the till", "UTC", -300, utc(2, 0), utc(4, 0), QDate(2025, 3, 6)},
      {"restaurant ahead of the till", "UTC", 300, utc(21, 0, 0, QDate(2025, 3, 6)), utc(23, 0, 0, QDate(2025, 3, 6)),
       QDate(2025, 3, 7)},
      // the till has gone to summer time, the restaurant's offset has not
      {"after the spring change", "America/New_York", -300, utc(4, 30, 0, QDate(2025, 3, 10)),
       utc(6, 0, 0, QDate(2025, 3, 10)), QDate(2025, 3, 9)},
      // the evening before the change, in the till's own zone
      {"across the spring change", "America/New_York", std::nullopt, utc(4, 30, 0, QDate(2025, 3, 9)),
       utc(6, 30, 0, QDate(2025, 3, 9)), QDate(2025, 3, 8)},
      {"across the autumn change", "America/New_York", std::nullopt, utc(4, 30, 0, QDate(2025, 11, 2)),
       utc(7, 0, 0, QDate(2025, 11, 2)), QDate(2025, 11, 2)},
  };
  qint64 staff = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneScope zone(c.zone);
    ScheduleConfig config;
    // Written for every case, including those without an offset, so the previous case's setting
    // does not carry over.
    config.utcOffsetMinutes = c.offsetMinutes;
    waitTask(SettingRows(*db).write(SettingNames::scheduleConfig, config.toJson()));
    ++staff;
    const std::string who = QStringLiteral("Staff %1").arg(staff).toStdString();
    punchAt(staff, who.c_str(), "clock_in", c.in);
    punchAt(staff, who.c_str(), "clock_out", c.out);
    // The latest range below ends 25 days after the shift's day, so 40 days keeps all the ranges
    // in the past.
    clock.setNowMs(c.out.addDays(40).toMSecsSinceEpoch());
    // Opens a report of its own for the range and counts this case's shifts. It sums over rows
    // because a staff member can have one row per pay period, and a range of several weeks can
    // span more than one.
    const auto listed = [&](QDate from, QDate to) {
      open(from, to);
      size_t n = 0;
      for (const TimesheetRow& r : screen->cubit()->state().rows)
        if (r.staffId == staff) n += r.shifts.size();
      delete screen;
      return n;
    };
    const QDate before = c.day.addDays(-1);
    const QDate after = c.day.addDays(1);
    // Two places for the seam, after the shift's day or before it, each tried with short ranges
    // and with ranges of several weeks. The long ones reach across the clock change, so an offset
    // taken at a range's edge instead of at the shift would show up as a lost or doubled shift.
    const struct {
      QDate firstFrom, firstTo, secondFrom, secondTo;
      int in;  // the range that lists it
    } pairs[] = {
        {c.day, c.day, after, after, 0},
        {before, before, c.day, c.day, 1},
        {c.day.addDays(-34), c.day, after, after.addDays(24), 0},
        {c.day.addDays(-34), before, c.day, after.addDays(24), 1},
    };
    for (const auto& p : pairs) {
      const size_t first = listed(p.firstFrom, p.firstTo);
      const size_t second = listed(p.secondFrom, p.secondTo);
      // Both counts are checked against exactly one or zero, so a shift listed twice fails just as
      // a missing one does.
      EXPECT_EQ(first, p.in == 0 ? 1u : 0u) << p.firstFrom.toString(Qt::ISODate).toStdString() << " to "
                                           << p.firstTo.toString(Qt::ISODate).toStdString();
      EXPECT_EQ(second, p.in == 1 ? 1u : 0u) << p.secondFrom.toString(Qt::ISODate).toStdString() << " to "
                                            << p.secondTo.toString(Qt::ISODate).toStdString();
    }
  }
}

// In names of the form Etc/GMT+5 the sign is reversed, meaning five hours behind UTC. The punches
// below are given in UTC, so 14:00 is the planned 09:00.
TEST_F(TimesheetScreenTest, BothExportsMatchTheirGoldenFilesByteForByte) {
  // The device and the restaurant at UTC-5 all year.
  ZoneScope zone("Etc/GMT+5");
  payPeriods(R"([{"id":7,"pay_period":"semimonthly","pay_period_anchor":"2025-01-01"},
                 {"id":8,"pay_period":"weekly","pay_period_anchor":"2025-03-03"},
                 {"id":9,"pay_period":"monthly","pay_period_anchor":"2025-01-01"}])");
  // The comma in this name and the quotes in the next one force the export to quote and escape its
  // cells.
  publishPlan(7, "Smith, Anna", "2025-03-04", "09:00", "17:00");
  publishPlan(8, "Bob \"BJ\" Jones", "2025-03-04", "10:00", "18:00");
  const auto utc = [](int d, int h, int m, int s = 0) { return QDateTime(QDate(2025, 3, d), QTime(h, m, s), QTimeZone::utc()); };
  // Anna: on time with a 90-second paid break, then an unplanned shift with another one.
  punchAt(7, "Smith, Anna", "clock_in", utc(4, 14, 0));
  // The break is marked paid at its start; the matching end carries no mark.
  punchAt(7, "Smith, Anna", "break_start", utc(4, 16, 0), true);
  punchAt(7, "Smith, Anna", "break_end", utc(4, 16, 1, 30));
  punchAt(7, "Smith, Anna", "clock_out", utc(4, 22, 0));
  punchAt(7, "Smith, Anna", "clock_in", utc(5, 14, 0));
  punchAt(7, "Smith, Anna", "break_start", utc(5, 16, 0), true);
  punchAt(7, "Smith, Anna", "break_end", utc(5, 16, 1, 30));
  punchAt(7, "Smith, Anna", "clock_out", utc(5, 18, 30));
  // Bob: late, with a 30-minute unpaid break, punched on a device whose clock ran 5 minutes ahead.
  ApiReply reply;
  reply.statusCode = 200;
  // A server date 300 seconds behind the till's clock is how the server clock learns the skew. It
  // is observed after Anna's punches and before Bob's, so it applies to his alone.
  reply.headers.append({"date", FakeBackOffice::httpDate(clock.now().toUTC().addSecs(-300))});
  ServerClock::instance().observe(reply);
  // 10:20 local against a planned 10:00. Until 18:00 that is 7 h 40 min, less the 30 unpaid
  // minutes: 7 h 10 min.
  punchAt(8, "Bob \"BJ\" Jones", "clock_in", utc(4, 15, 20));
  punchAt(8, "Bob \"BJ\" Jones", "break_start", utc(4, 18, 0));
  punchAt(8, "Bob \"BJ\" Jones", "break_end", utc(4, 18, 30));
  punchAt(8, "Bob \"BJ\" Jones", "clock_out", utc(4, 23, 0));
  // The server clock is shared by the whole process, so the skew is dropped before the next punch
  // and before other tests.
  ServerClock::instance().resetForTest();
  // cy: nobody planned her; still on shift when the report runs.
  punchAt(9, "cy", "clock_in", utc(18, 13, 0));
  // Noon local time, four hours after the open shift began at 08:00. The golden files depend on
  // this instant, so moving it can change them.
  clock.setNowMs(utc(18, 17, 0).toMSecsSinceEpoch());

  open(QDate(2025, 3, 1), QDate(2025, 3, 18));
  // One row per person: the second half of March also touches the range for Anna, but without
  // shifts it adds no row.
  ASSERT_EQ(screen->cubit()->state().rows.size(), 3u);
  matchesGolden(exportVia("Export CSV (per shift)"), "timesheet_per_shift.csv");
  SnackBar* snack = SnackBar::of(screen);
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->text(), "CSV copied to clipboard");
  matchesGolden(exportVia("Export CSV (period totals)"), "timesheet_period_totals.csv");
}

// The rows a real CSV reader (Python's csv module) makes of `csv`; none without python3.
std::optional<nlohmann::json> readBackAsCsv(const QString& csv) {
  // A missing interpreter gives no value, which the caller turns into a skipped test and not a
  // failure.
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) return std::nullopt;
  QProcess proc;
  // The script reads raw bytes with newline translation off; otherwise Python would rewrite the
  // carriage returns inside cells before the CSV reader saw them.
  proc.start(python, {QStringLiteral("-c"),
                      QStringLiteral("import csv, io, json, sys\n"
                                     "rows = list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8', newline='')))\n"
                                     "json.dump(rows, sys.stdout)\n")});
  if (!proc.waitForStarted(10000)) return std::nullopt;
  proc.write(csv.toUtf8());
  // The script reads its input to the end before it prints anything, so it needs this end of input
  // to finish.
  proc.closeWriteChannel();
  proc.waitForFinished(30000);
  // With exceptions off, unreadable output becomes a discarded value, which fails the caller's
  // array check instead of throwing.
  return nlohmann::json::parse(proc.readAllStandardOutput().toStdString(), nullptr, false);
}

TEST_F(TimesheetScreenTest, ANameWithLineBreaksStaysOneCellThatNoSpreadsheetRuns) {
  ZoneScope zone("Etc/GMT+5");
  payPeriods(R"([{"id":7,"pay_period":"weekly","pay_period_anchor":"2025-03-03"},
                 {"id":8,"pay_period":"weekly","pay_period_anchor":"2025-03-03"},
                 {"id":9,"pay_period":"weekly","pay_period_anchor":"2025-03-03"}])");
  // One name for each kind of line break, each followed by a character that can start a formula.
  // The names themselves begin with letters, so checking the first character alone would miss
  // them.
  const char* names[] = {"Ann\r=cmd|' /C calc'!A0", "Bo\n+SUM(A1)", "Cy\r\n@A1"};
  const auto utc = [](int d, int h) { return QDateTime(QDate(2025, 3, d), QTime(h, 0), QTimeZone::utc()); };
  for (int i = 0; i < 3; ++i) {
    punchAt(7 + i, names[i], "clock_in", utc(4, 14));
    punchAt(7 + i, names[i], "clock_out", utc(4, 20));
  }
  clock.setNowMs(utc(5, 12).toMSecsSinceEpoch());
  open(QDate(2025, 3, 3), QDate(2025, 3, 9));
  ASSERT_EQ(screen->cubit()->state().rows.size(), 3u);

  for (const char* entry : {"Export CSV (per shift)", "Export CSV (period totals)"}) {
    SCOPED_TRACE(entry);
    const std::optional<nlohmann::json> rows = readBackAsCsv(exportVia(entry));
    // Skipping returns from the test at once, so the second export is not tried either.
    if (!rows) GTEST_SKIP() << "python3 is not installed: the export is not read back by a CSV reader";
    ASSERT_TRUE(rows->is_array()) << rows->dump();
    // A line break that escaped its quotes would add rows here.
    ASSERT_EQ(rows->size(), 4u) << rows->dump();  // the header and one line per staff member
    QStringList shown;
    for (const auto& row : *rows) {
      ASSERT_GE(row.size(), 2u) << row.dump();
      shown << QString::fromStdString(row[1].get<std::string>());
      for (const auto& cell : row) {
        const std::string text = cell.get<std::string>();
        // Applies to every cell of the row, not just the name; an empty cell passes, and is tested
        // first because it has no front character.
        EXPECT_TRUE(text.empty() || std::string("=+-@").find(text.front()) == std::string::npos) << row.dump();
      }
    }
    // The apostrophe is added at the front of the cell and the line break stays exactly as typed.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("employee_name"), QStringLiteral("'Ann\r=cmd|' /C calc'!A0"),
                                  QStringLiteral("'Bo\n+SUM(A1)"), QStringLiteral("'Cy\r\n@A1")}));
  }
}

TEST_F(TimesheetScreenTest, ClosingAnAbandonedShiftRefusesAFutureTimeAndABlankReason) {
  const QDateTime start = clock.now().addSecs(-13 * 3600);  // 05:00, still open at 18:00
  punchAt(9, "Cy", "clock_in", start);
  // From 01:00 to 16:00, so this shift is closed but still needs review, unlike Cy's, which needs
  // it for being open.
  punchAt(7, "Ana", "clock_in", clock.now().addSecs(-17 * 3600));
  punchAt(7, "Ana", "clock_out", clock.now().addSecs(-2 * 3600));  // 15 hours: over the maximum
  open(QDate(2025, 3, 1), QDate(2025, 3, 7));
  EXPECT_EQ(text("needsReview"), "Needs review (2)");
  EXPECT_EQ(text("totalsLine"), "2 employee-period rows · 2 need review");

  const auto tiles = shownTiles();
  ShiftTile* ended = nullptr;
  // Hides the fixture's open method for the rest of the test; the report is already open by then.
  ShiftTile* open = nullptr;
  for (auto* t : tiles) {
    // A shift under review can appear in the review list and again in its row's details, so the
    // tiles in the details are passed over.
    if (t->shift().status != QLatin1String("needs_review") || t->parentWidget()->objectName() == QLatin1String("rowDetails")) continue;
    (t->shift().endedAt ? ended : open) = t;
  }
  ASSERT_NE(ended, nullptr);
  ASSERT_NE(open, nullptr);
  // A shift that already has an end explains its flags in the snack bar; the click on the open one
  // below brings up the closing dialog.
  QTest::mouseClick(ended, Qt::LeftButton);
  ASSERT_NE(SnackBar::of(screen), nullptr);
  EXPECT_EQ(SnackBar::of(screen)->text(), "Flags: over_max_hours");

  QTest::mouseClick(open, Qt::LeftButton);
  CloseShiftDialog* dialog = closeDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Close Cy's shift");
  // The suggested time is the current time, 18:00, not the start of the shift.
  EXPECT_EQ(dialog->timeButton()->text(), "2025-03-07 18:00");
  // Each case breaks one rule: the first pairs a valid time with a reason of spaces, the others
  // pair a valid reason with a bad time. The last one is a mere minute ahead, so the future limit
  // has no slack of that size.
  struct Case {
    const char* reason;
    QDateTime at;
    const char* error;
  } cases[] = {
      {"   ", start.addSecs(3600), "A reason is required."},
      {"forgot", start.addSecs(-60), "Clock-out cannot be before clock-in."},
      {"forgot", clock.now().addSecs(3600), "Clock-out cannot be in the future."},
      {"forgot", clock.now().addSecs(60), "Clock-out cannot be in the future."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    dialog->reasonField()->setPlainText(QString::fromLatin1(c.reason));
    dialog->setChosen(c.at);
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->errorText(), c.error);
    // The dialog stays open after a refusal, which lets the next case reuse it.
    EXPECT_TRUE(dialog->isVisible());
  }
  const auto& t = db->timePunchTable;
  // Still the three punches made above: none of the refused attempts wrote one.
  EXPECT_EQ(waitTask(db->select(t).get()).size(), 3u);

  // The start minute itself is accepted; signed out, the correction carries actor 0.
  dialog->reasonField()->setPlainText(QStringLiteral("  forgot to clock out, confirmed with staff "));
  dialog->setChosen(start);
  QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
  // The correction is stored after the click returns, so the test waits for the fourth punch
  // before reading it by its source.
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(db->select(t).get()).size() == 4u; }, 10000));
  const auto last = waitTask(db->select(t).where(t.source.equals(QStringLiteral("auto_close"))).getSingle());
  EXPECT_EQ(last.staffId, 9);
  // The spaces around the typed reason are trimmed before it is stored.
  EXPECT_EQ(last.reason, QStringLiteral("forgot to clock out, confirmed with staff"));
  EXPECT_EQ(last.actorStaffId, qint64(0));
  EXPECT_EQ(last.punchedAt, start.toUTC());
  // The report refreshes itself after the close. Cy's shift leaves the list, and Ana's 15-hour one
  // remains.
  ASSERT_TRUE(QTest::qWaitFor([&] { return text("needsReview") == "Needs review (1)"; }, 10000));
}

TEST_F(TimesheetScreenTest, MyHoursCountsOnlyTheCurrentPeriod) {
  payPeriods(R"([{"id":7,"pay_period":"semimonthly","pay_period_anchor":"2025-01-01"}])");
  // 20 March falls in the second half of a semi-monthly period, 16 to 31 March.
  clock.setNowMs(QDateTime(QDate(2025, 3, 20), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
  const auto utc = [](int d, int h, int m) { return QDateTime(QDate(2025, 3, d), QTime(h, m), QTimeZone::utc()); };
  punchAt(7, "Ana", "clock_in", utc(10, 9, 0));  // the first half: listed, not counted
  punchAt(7, "Ana", "clock_out", utc(10, 17, 0));
  punchAt(7, "Ana", "clock_in", utc(17, 9, 0));
  punchAt(7, "Ana", "clock_out", utc(17, 15, 30));
  punchAt(7, "Ana", "clock_in", utc(20, 8, 0));  // open: on top, adds nothing

  MyTimesheetScreen mine(7, QStringLiteral("Ana"), nullptr, db.get());
  mine.resize(390, 844);
  mine.show();
  // The screen loads on its own after it is shown, so nothing is read until it reports that it has
  // finished.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mine.loading(); }, 10000));
  EXPECT_EQ(mine.periodTitle(), "Current pay period (Semi-monthly (1st–15th, 16th–end))");
  EXPECT_EQ(mine.periodDates(), "2025-03-16 – 2025-03-31");
  // 09:00 to 15:30 on the 17th. The 8 hours of the 10th belong to the previous period, and the
  // open shift has no hours yet.
  EXPECT_EQ(mine.periodHours(), "6.50");
  const auto tiles = mine.tiles();
  // Newest first, so index 0 is the open shift of the 20th and index 2 the one of the 10th. The
  // list reaches further back than the total.
  ASSERT_EQ(tiles.size(), 3);
  EXPECT_EQ(tiles[0]->timesLine(), "8:00 AM – still on shift");
  EXPECT_EQ(tiles[0]->trailing(), "—");
  EXPECT_EQ(tiles[2]->title(), "Mar 10, 2025");
  EXPECT_EQ(tiles[2]->trailing(), "8.00");
  EXPECT_FALSE(mine.showsNoShifts());
}

TEST(TimeClockTextTest, DurationsTimesAndTiles) {
  // Seconds short of a full minute are dropped, and a negative duration counts as zero.
  EXPECT_EQ(TimeClockUi::fmtDuration(59), "0m");
  EXPECT_EQ(TimeClockUi::fmtDuration(-5), "0m");
  EXPECT_EQ(TimeClockUi::fmtDuration(3 * 3600 + 4 * 60), "3h 4m");
  EXPECT_EQ(TimeClockUi::fmtDuration(45 * 60), "45m");
  // Five past midnight is hour 0, which the 12-hour clock writes as 12 AM; noon is 12 PM.
  EXPECT_EQ(TimeClockUi::fmtTime(QDateTime(QDate(2025, 3, 5), QTime(0, 5))), "12:05 AM");
  EXPECT_EQ(TimeClockUi::fmtTime(QDateTime(QDate(2025, 3, 5), QTime(12, 0))), "12:00 PM");
  EXPECT_EQ(TimeClockUi::fmtDateTime(QDateTime(QDate(2025, 3, 5), QTime(21, 7))), "2025-03-05 9:07 PM");
  // An end earlier than the start marks the shift as running into the next day.
  EXPECT_EQ(TimeClockUi::shiftTimeLabel(QStringLiteral("22:00"), QStringLiteral("06:00")),
            "10:00 PM – 6:00 AM → next day");
  Shift s;
  s.startedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 0));
  // 28800 seconds from start to end, less 1800 unpaid, leave 27000, or 7.50 hours. The 90 paid
  // seconds are not taken off.
  s.endedAt = s.startedAt.addSecs(27000 + 1800);
  s.unpaidBreakSeconds = 1800;
  s.paidBreakSeconds = 90;
  s.status = QStringLiteral("closed");
  s.flags = QStringList{QStringLiteral("late"), QStringLiteral("clock_skew")};
  ShiftTile tile(s);
  EXPECT_EQ(tile.title(), "Mar 5, 2025");
  EXPECT_EQ(tile.trailing(), "7.50");
  // The 90 seconds appear as 2m, so break lengths are not cut down to whole minutes the way
  // fmtDuration cuts 59 seconds to 0m.
  EXPECT_EQ(tile.breaksLine(), "30m unpaid break · 2m paid break");
  // A flag may have its own wording: clock_skew is reworded for the reader, while late is shown as
  // it is.
  EXPECT_EQ(tile.chips(), QStringList({"late", "device clock off"}));
}

}  // namespace
