#pragma once
#include <QCoroTask>

// Sign-out's clean-up of the session's local data. Never fails.
class SessionCleanup {
 public:
  static QCoro::Task<void> clearAll();
};
