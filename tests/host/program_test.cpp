/*
 * Runs the built program as a separate process and judges it by how it ended, its exit code and
 * its error output. programEnvironment prepares the variables and runProgram starts the process,
 * waits and collects the results. One test runs the program where it was built; the other runs a
 * copy from a temporary folder, where its module is first missing and then unreadable.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kBinDir = QStringLiteral(QM_BINARY_DIR "/bin");

struct ProgramRun {
  int exitCode;
  QProcess::ExitStatus status;
  QString err;
};

ProgramRun runProgram(const QString& program, const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, {});
  // The exit code and status mean something only once the process has ended, so this blocks for up
  // to 120000 ms, two minutes.
  process.waitForFinished(120000);
  return {process.exitCode(), process.exitStatus(), QString::fromLocal8Bit(process.readAllStandardError())};
}

QProcessEnvironment programEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Qt's offscreen platform draws without a display, so the tests also run on a machine with no
  // screen.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QM_ENGINE_CLOSE_AFTER_FIRST_FRAME"), QStringLiteral("1"));
  // A leak report at exit would replace the program's own exit code, which the tests compare with
  // 0 and 1.
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  return env;
}

TEST(Program, ClosingTheWindowExitsWithZero) {
  ProgramRun run = runProgram(kBinDir + QStringLiteral("/quillmart"), programEnvironment());
  // The status is checked apart from the code because an exit code has no meaning after a crash.
  EXPECT_EQ(run.status, QProcess::NormalExit);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST(Program, AModuleThatCannotBeLoadedExitsWithOne) {
  // The program alone in a folder: without data/app.so, then with a data/app.so that is no library.
  QTemporaryDir folder;
  ASSERT_TRUE(QFile::copy(kBinDir + QStringLiteral("/quillmart"), folder.filePath(QStringLiteral("quillmart"))));
  QProcessEnvironment env = programEnvironment();
  // The copy has left the folder with the shared libraries, so the loader is told where they are.
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), kBinDir);

  // The order matters: both rounds share the folder, and data/app.so stays there once written.
  for (bool brokenModule : {false, true}) {
    SCOPED_TRACE(brokenModule);
    if (brokenModule) {
      ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("data")));
      QFile module(folder.filePath(QStringLiteral("data/app.so")));
      ASSERT_TRUE(module.open(QIODevice::WriteOnly));
      // The file closes at the end of this block, so the text is on disk before the program
      // starts.
      module.write("not a library");
    }
    ProgramRun run = runProgram(folder.filePath(QStringLiteral("quillmart")), env);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Failed to create view controller."))) << run.err.toStdString();
  }
}

}  // namespace
