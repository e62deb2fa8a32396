#include "framework/sysop_keys/sysop_keys.h"

#include <algorithm>
#include <string>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "framework/core/status_line.h"
#include "pc/keyboard.h"
#include "services/host/language.h"
#include "services/screens/display_file.h"
#include "services/host/log.h"
#include "services/host/page_status.h"
#include "services/host/text_rules.h"
#include "services/screens/paging.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint32_t kMaxSecurity = 65000;

// Writes a prompt on rows 24 and 25 in the status colour.
void PromptRows(Door& door, std::string_view row24, bool blankRow25) {
  const std::uint8_t saved = door.out->CurrentColour();
  door.out->SetCurrentColour(StatusColour(door.bbs.host));
  DirectStatusWrite(door.pc.video, *door.out, 0, 23, PadTo(std::string(row24), 80));
  if (blankRow25) DirectStatusWrite(door.pc.video, *door.out, 0, 24, std::string(80, ' '));
  door.out->SetCurrentColour(saved);
}

// Draws the current status page again after a prompt; with the status line
// off the prompt's rows are blanked instead.
void RedrawAfterPrompt(Door& door) {
  const std::uint8_t page = door.exitInfo.statusLinePage;
  if (page >= 1 && page <= 9) {
    ShowStatusPage(door, static_cast<std::uint8_t>(page), PageShow::kRedraw);
    return;
  }
  const std::uint8_t saved = door.out->CurrentColour();
  door.out->SetCurrentColour(7);
  DirectStatusWrite(door.pc.video, *door.out, 0, 23, std::string(80, ' '));
  DirectStatusWrite(door.pc.video, *door.out, 0, 24, std::string(80, ' '));
  door.out->SetCurrentColour(saved);
}

}  // namespace

std::uint8_t ReadPromptKey(Door& door) { return ReadLocalKey(door).value_or(kEscape); }

void PagingOptions(Door& door) {
  if (door.statusLine.hold) return;
  StopSound(door.pc.speaker);
  PromptRows(door, "Paging options: Paging Hours/Off/oN. (H/O/N)", true);
  for (;;) {
    const char key = UpperChar(static_cast<char>(ReadPromptKey(door)));
    if (key == kEscape) break;
    const std::size_t position = std::string_view("HON").find(key);
    if (position == std::string_view::npos) continue;
    WritePageStatus(door.bbs, static_cast<std::uint8_t>(position + 1));
    break;
  }
  RedrawAfterPrompt(door);
}

void SecurityLevel(Door& door) {
  if (door.statusLine.hold) return;
  const std::uint8_t saved = door.out->CurrentColour();
  PromptRows(door, "", true);
  std::uint32_t value = door.exitInfo.user.security;
  bool first = true;
  std::uint8_t key = 0;
  do {
    PromptRows(door, "Enter new security: " + std::to_string(value) + "_", false);
    do {
      key = ReadPromptKey(door);
    } while (key != kBackspace && key != kEnter && key != kEscape && (key < '0' || key > '9'));
    if (first && key != kBackspace && key != kEnter) value = 0;
    first = false;
    if (key == kBackspace) {
      value /= 10;
    } else if (key >= '0' && key <= '9') {
      const std::uint32_t longer = value * 10 + (key - '0');
      if (longer <= kMaxSecurity) value = longer;
    }
  } while (key != kEnter && key != kEscape);
  if (key == kEnter) ApplySecurityLimits(door, static_cast<std::uint16_t>(value));
  RedrawAfterPrompt(door);
  door.out->SetCurrentColour(saved);
}

void LockOut(Door& door) {
  door.exitInfo.user.security = 0;
  if (!door.line.localMode) door.link->PurgeOutput();
  door.out->SetStopKeys("");
  // `a255 then `a7 makes the caller's terminal take colour 7 whatever it showed.
  Write(door, "`a255:`a7:");
  door.out->ClearScreen();
  // Text 37 also when a key stopped the file: the caller must read why.
  if (ShowDisplayFile(door, "LockOut").outcome != DisplayOutcome::kShown) WriteLine(door, GetText(door.bbs, 37));
  WriteLogLine(door.bbs, "User disconnected after lockout message.");
  door.out->Flush();
  door.link->DrainOutput();
  // No time left: the minutes go to the minutes used today. AdjustTime takes
  // a signed 16-bit step count.
  while (door.exitInfo.timeLimit != 0) {
    const std::uint16_t step = std::min<std::uint16_t>(door.exitInfo.timeLimit, 32767);
    AdjustTime(door, static_cast<std::int16_t>(-step));
  }
  door.link->SetDtr(false);
  Halt(door, 0);
}

void InstallPromptKeys(SysopHooks& hooks) {
  hooks.keys[pc::scan::kAltO] = PagingOptions;
  hooks.keys[pc::scan::kAltS] = SecurityLevel;
  hooks.keys[pc::scan::kAltL] = [](Door& d) { LockOut(d); };
}

}  // namespace kelmar
