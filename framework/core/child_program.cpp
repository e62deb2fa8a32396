#include "framework/core/child_program.h"

#include "framework/core/door.h"
#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/status_line.h"
#include "services/host/log.h"
#include "pc/keyboard.h"
#include "pc/scoped_value.h"

namespace kelmar {

std::string CallerTerminalType(const Door&) {
  // AVATAR/0 has no terminal description of its own, and the terminals that
  // speak it speak ANSI as well.
  return "ansi";
}

std::string LocalKeysForChild(pc::Keyboard& keyboard) {
  std::string bytes;
  while (keyboard.KeyPressed()) {
    const std::optional<std::uint8_t> key = keyboard.ReadKey();
    if (!key) break;
    if (*key != 0) {
      bytes.push_back(static_cast<char>(*key));
      continue;
    }
    // Extended keys: the cursor keys as an ANSI terminal sends them; the
    // others (function and ALT keys) mean nothing to the child.
    switch (keyboard.ReadKey().value_or(0)) {
      case pc::scan::kUp: bytes += "\x1b[A"; break;
      case pc::scan::kDown: bytes += "\x1b[B"; break;
      case pc::scan::kRight: bytes += "\x1b[C"; break;
      case pc::scan::kLeft: bytes += "\x1b[D"; break;
      case pc::scan::kHome: bytes += "\x1b[H"; break;
      case pc::scan::kEnd: bytes += "\x1b[K"; break;
      case pc::scan::kDel: bytes += "\x7f"; break;
      default: break;
    }
  }
  return bytes;
}

std::string StartFailureReason(std::uint16_t result) {
  switch (result) {
    case kExecRan: return "";
    case kExecNotSwapped: return "the door could not swap itself out";
    case pc::dos::kFileNotFound: return "not found";
    case pc::dos::kPathNotFound: return "path not found";
    case pc::dos::kAccessDenied: return "access denied";
    case pc::dos::kInsufficientMemory: return "not enough memory";
    case 10: return "bad environment";
    case 11: return "not a program";
    default: return "DOS error " + std::to_string(result);
  }
}

std::string StartFailureText(std::string_view program, std::uint16_t result) {
  const std::string name = program.empty() ? std::string("(empty)") : std::string(program);
  return "COMSPEC " + name + " cannot be started: " + StartFailureReason(result);
}

namespace {

// How long the sysop's status line shows why a child did not start.
constexpr std::uint32_t kStartFailureShownMs = 2000;

void ReportStartFailure(Door& door, std::string_view program, std::uint16_t result) {
  const std::string text = StartFailureText(program, result);
  WriteLogLine(door.bbs, text);
  // The sysop's rows 24 and 25 (the caller sees nothing of it); the caller
  // of the child program draws its status page again afterwards.
  const std::uint8_t colour = door.out->CurrentColour();
  door.out->SetCurrentColour(StatusColour(door.bbs.host));
  const std::size_t indent = text.size() < pc::kColumns ? (pc::kColumns - text.size()) / 2 : 0;
  DirectStatusWrite(door.pc.video, *door.out, 0, pc::kRows - 2, PadTo(std::string(indent, ' ') + text, pc::kColumns));
  DirectStatusWrite(door.pc.video, *door.out, 0, pc::kRows - 1, std::string(pc::kColumns, ' '));
  door.out->SetCurrentColour(colour);
  DoorWait(door, kStartFailureShownMs);
}

}  // namespace

void InstallPlatform(Door& door) {
  Platform& platform = door.platform;
  DetectVideoSegment(door.pc.video, platform.screen);
  DetectDesqviewScreen(door.pc.multitaskers, door.pc.video.Mode(), platform.multitasker);
  DetectMultitasker(door.pc.multitaskers, platform.multitasker);
  platform.swapper.crash = &door.pc.events.Crash();
  door.exitChain.Register("swapper", [](Door& d) { d.platform.swapper.ShutdownSwap(); });
}

std::uint16_t RunChildProgram(Door& door, ChildTerminal terminal, std::string_view program,
                              std::string_view tail) {
  Swapper& swapper = door.platform.swapper;
  swapper.endProgram = [&door](int exitCode) { Halt(door, exitCode); };
  if (door.out) door.out->Flush();

  std::uint16_t result = 0;
  {
    // No idle ticks while the child runs, and the time it took is sampled
    // (for the caller's time limit) before idle counting can resume.
    const pc::ScopedValue idleOff(door.input.idleTimerOn, false);
    const bool relayed = terminal == ChildTerminal::kCaller && !door.line.localMode &&
                         door.line.fossilPort != kNoFossilPort;
    pc::CallerTerminal callerTerminal;
    callerTerminal.port = door.line.fossilPort;
    callerTerminal.type = CallerTerminalType(door);
    // The sysop watches the child on the local screen, as the caller sees it.
    callerTerminal.mirror = [&door](std::span<const std::uint8_t> bytes) {
      if (door.out) door.out->ansiDisplay().Feed(bytes.data(), bytes.size());
    };
    // And may type into it, as into a door on the PC's own keyboard.
    callerTerminal.localKeys = [&door] { return LocalKeysForChild(door.pc.keyboard); };
    result = swapper.ExecWithSwap(program, tail, [&](std::string_view path, std::string_view args) {
      return relayed ? door.pc.programs.RunForCaller(path, args, callerTerminal)
                     : door.pc.programs.Run(path, args);
    });
    WatchTimeAndCarrier(door);
  }
  door.input.idleTicks = 0;
  door.input.idleMark = 0;
  if (result != kExecRan) ReportStartFailure(door, program, result);
  return result;
}

}  // namespace kelmar
