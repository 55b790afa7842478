#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

// Sets the process time zone for the duration of a test, and puts the one before it back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) { set(zone); }
  ~ZoneScope() {
    if (had_) qputenv("TZ", old_);
    else qunsetenv("TZ");
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;
  void set(const char* zone) {
    qputenv("TZ", zone);
    tzset();
  }

 private:
  QByteArray old_;
  bool had_;
};
