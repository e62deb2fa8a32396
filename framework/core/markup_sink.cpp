/*
 * Turns each markup action into work on the driver's own state, most of it a plain forward to the
 * driver's matching operation. The waits and text lookups test their hook on every call, so a hook
 * wired later takes over from the built-in fallback at once. Text also serves the driver's macro
 * values, which call back into it.
 */
#include "framework/core/markup_sink.h"

#include <algorithm>

#include "framework/core/door.h"
#include "framework/core/output_driver.h"

namespace kelmar {

namespace {

// The built-in texts the driver shows when no language lookup is wired.
std::string BuiltInText(std::uint16_t number) {
  static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kFormats[] = {"DD-MM-YY", "MM-DD-YY", "YY-MM-DD", "DD-Mmm-YY"};
  // The range test keeps the index inside the table: 253 gives kDays[2], "Tuesday". A number
  // outside every range and case yields an empty text.
  if (number >= 251 && number <= 257) return kDays[number - 251];
  if (number >= 384 && number <= 395) return kMonths[number - 384];
  if (number >= 477 && number <= 480) return kFormats[number - 477];
  switch (number) {
    case 117: return "ON ";
    case 118: return "OFF";
    case 489: return "Nobody";
    default: return {};
  }
}

}  // namespace

bool MarkupSink::MarkupEnabled() { return d_.door_.emulation.markupEnabled; }
void MarkupSink::SetForeground(std::uint8_t value) { d_.SetForeground(value); }
void MarkupSink::SetBackground(std::uint8_t value) { d_.SetBackground(value); }
void MarkupSink::HighIntensity() { d_.HighIntensity(); }
void MarkupSink::LowIntensity() { d_.LowIntensity(); }
void MarkupSink::MoveCursor(int column, int row) { d_.MoveCursor(column, row); }
int MarkupSink::CurrentColumn() { return d_.CursorColumn(); }
int MarkupSink::CurrentRow() { return d_.CursorRow(); }
void MarkupSink::RepeatChar(std::uint8_t ch, std::uint8_t count) { d_.RepeatChar(ch, count); }

void MarkupSink::SetWholeColour(std::uint8_t value) {
  // Leaves before the colour is stored, so a plain-text caller's current colour stays as it was.
  if (!d_.door_.emulation.ansiMode && !d_.door_.emulation.avatarMode) return;
  d_.colours_.current = value;
  d_.SendColour();
}

void MarkupSink::SetHexColour(std::uint8_t value) {
  d_.colours_.current = value;
  d_.SendColour();
}

void MarkupSink::WaitForEnter() {
  // The wait may block, so text already collected must reach the caller first.
  d_.SendPending();
  if (d_.hooks_.inputKeyFrom) {
    d_.hooks_.inputKeyFrom("\r");
    return;
  }
  for (;;) {
    while (!d_.KeyWaitingNow()) d_.door_.pc.waiter.Wait(pc::kTickMs);
    const std::uint8_t key = d_.TakeKey();
    if (key == 13) return;
    // A 0 announces an extended key; its second code is taken here, or a code of 13 would pass for
    // Enter.
    if (key == 0) d_.TakeKey();
  }
}

void MarkupSink::CallerBell() { d_.Send("\a"); }

void MarkupSink::PauseOneSecond() {
  d_.SendPending();
  if (d_.hooks_.doorWait) {
    d_.hooks_.doorWait(1000);
    return;
  }
  pc::Clock& clock = d_.door_.pc.clock;
  const std::uint64_t end = clock.MonotonicMs() + 1000;
  for (std::uint64_t now = clock.MonotonicMs(); now < end; now = clock.MonotonicMs()) {
    // No wait exceeds one tick, so the key check below keeps running; its result is ignored, and a
    // key does not shorten the pause.
    d_.door_.pc.waiter.Wait(static_cast<std::uint32_t>(std::min<std::uint64_t>(end - now, pc::kTickMs)));
    d_.KeyWaitingNow();
  }
}

// --- macro values -------------------------------------------------------------

std::string MarkupSink::Text(std::uint16_t number) {
  if (d_.hooks_.getText) return d_.hooks_.getText(number);
  return BuiltInText(number);
}

std::string MarkupSink::CallerValue(std::uint8_t key) { return d_.macros_.CallerValue(key); }

std::string MarkupSink::SystemValue(std::uint8_t key, bool measure) {
  const SystemMacro macro = d_.macros_.SystemValue(key);
  // Centring measures a line before the same line is shown, so acting here would run the macro
  // twice.
  if (measure) return macro.text;
  switch (macro.action) {
    case MacroAction::kHangUp:
      if (!d_.door_.line.localMode) {
        // Collected bytes go out while the line is still up.
        d_.SendPending();
        d_.macros_.HangUp();
      }
      break;
    case MacroAction::kClearToLineEnd:
      d_.ClearToLineEnd();
      break;
    case MacroAction::kNone:
      break;
  }
  return macro.text;
}

}  // namespace kelmar
