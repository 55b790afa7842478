#pragma once
#include <QString>

// The gate every guarded screen function asks. It reads the stored session on every call, so a new
// staff member at the till governs the very next call.
class StaffPermissions {
 public:
  static bool can(const QString& module, const QString& action = QStringLiteral("view"));
};
