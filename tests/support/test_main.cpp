#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/serial_worker.h"
#include "support/test_home.h"

// Every test process gets its own home folder, so stores, logs and databases never touch the user's.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
  // Screens hold their animations still under tests.
  qputenv("QM_TEST_RUNNER", "1");
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/qm-test-home-XXXXXX"));
  TestHome::point(home.path());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int code = RUN_ALL_TESTS();
  SerialWorker::stopAll();  // none may run while the statics are destroyed
  return code;
}
