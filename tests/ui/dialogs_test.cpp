/*
 * Checks that awaiting showDialog yields the code the dialog was finished with, while the event
 * loop keeps serving timers.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include "core/dialogs.h"
#include "support/wait_task.h"

TEST(DialogsTest, ACoroutineAwaitsTheDialogsResultWithoutBlockingTheLoop) {
  // 7 is neither Accepted (1) nor Rejected (0), so a result squeezed into yes or no would fail.
  struct Case {
    int answer;
  } cases[] = {{QDialog::Accepted}, {QDialog::Rejected}, {7}};
  for (const auto& c : cases) {
    QWidget parent;
    auto* dialog = new QDialog(&parent);
    bool loopRan = false;
    QTimer::singleShot(0, [&] { loopRan = true; });
    QTimer::singleShot(5, dialog, [dialog, c] { dialog->done(c.answer); });
    const int result = waitTask(showDialog(dialog));
    EXPECT_TRUE(loopRan);
    EXPECT_EQ(result, c.answer);
  }
}
