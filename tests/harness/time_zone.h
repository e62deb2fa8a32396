// Time zones for tests: run a scope under a TZ of its own (for this process
// and the programs it starts), and tell whether the zone data is installed.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <optional>
#include <string>

namespace kelmar::test {

// Sets TZ for one scope and puts the previous value back.
struct ZoneScope {
  std::optional<std::string> previous;
  explicit ZoneScope(const char* zone) {
    if (const char* tz = getenv("TZ")) previous = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (previous) setenv("TZ", previous->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;
};

// The zone's rules are installed (UTC needs none).
inline bool HaveZone(const std::string& zone) {
  struct stat st {};
  return zone == "UTC" || stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) == 0;
}

}  // namespace kelmar::test
