// The sysop-key table: one replaceable procedure per keyboard scan code of
// the local extended keys, plus the two event hooks through which the
// framework reacts to the time running out and to an idle caller. The
// framework fills it with its defaults; the application moves, adds and
// clears slots during its own start-up.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

namespace kelmar {

struct Door;

// A sysop key procedure. Empty means "no procedure" (the null hook).
using KeyHook = std::function<void(Door&)>;
// Called with the caller's new time limit in minutes after each minute.
using TimeWarningHook = std::function<void(Door&, std::uint16_t minutesLeft)>;
// Called with whole minutes of inactivity; returns true to disconnect now.
using IdleHook = std::function<bool(Door&, std::uint16_t idleMinutes)>;

inline constexpr std::size_t kHookSlots = 151;  // scan codes 0..150

struct SysopHooks {
  std::array<KeyHook, kHookSlots> keys{};
  KeyHook nullHook{};  // the empty slot value, for clearing a slot
  bool hooksEnabled = true;
  TimeWarningHook timeWarning{};
  IdleHook idle{};

  // The procedure for `scan`, or nullptr when the slot is empty or the code
  // has no slot (above 150).
  const KeyHook* Find(std::uint8_t scan) const {
    if (scan >= kHookSlots || !keys[scan]) return nullptr;
    return &keys[scan];
  }
  void Clear() {
    for (auto& slot : keys) slot = nullHook;
  }
};

// The framework's default key procedures (hang-up, sysop-next and the two
// time keys). Installed by InstallFramework; the keys that prompt on the
// status line or show a display file come from sysop_keys.h.
void InstallDefaultSysopKeys(SysopHooks& hooks);

// The default time-warning and idle hooks; installed by StartDoor.
void DefaultTimeWarning(Door& door, std::uint16_t minutesLeft);
bool DefaultIdle(Door& door, std::uint16_t idleMinutes);

// The two time keys, which the application moves to Ctrl-PgUp and Ctrl-PgDn.
void OneMinuteMore(Door& door);
void OneMinuteLess(Door& door);

}  // namespace kelmar
