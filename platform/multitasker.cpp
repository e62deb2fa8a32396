/*
 * Probes a fixed list of environments and records the first that answers as a kind, plus the raw
 * word its version comes from. Version and name are worked out later from those two fields alone.
 * DESQview's screen probe is separate and fills other fields, and the time-slice release goes by
 * that probe's flag, not by the kind.
 */
#include "platform/multitasker.h"

namespace kelmar {

namespace {

constexpr std::uint16_t kFirstDesqview = 0x021A;  // 2.26: earlier versions do not count
constexpr std::uint16_t kVmixSignature = 0x0798;

std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

// The minor number is not padded: 0x021A gives 2.26, and 0x0205 gives 2.5.
std::string Dotted(std::uint16_t version) {
  return std::to_string(High(version)) + "." + std::to_string(Low(version));
}

bool TaskViewAnswer(std::uint16_t bx) { return bx == 1 || bx == 0x0A01; }

}  // namespace

void DetectMultitasker(pc::Multitaskers& calls, MultitaskerState& state) {
  auto found = [&state](std::uint8_t kind, std::uint16_t answer) {
    state.kind = kind;
    state.answer = answer;
  };
  // Clears what an earlier detection left, so kNone stands when every probe below fails.
  found(multitasker::kNone, 0);
  if (auto bx = calls.Desqview(); bx && *bx >= kFirstDesqview) return found(multitasker::kDesqview, *bx);
  if (std::uint16_t bx = calls.TopView(); bx != 0) return found(multitasker::kTopView, bx);
  // The major number is in the low byte; this one answer serves the test for 20 here and the test
  // for 30 at the end.
  const std::uint16_t dos = calls.DosVersion();
  if (Low(dos) == 20) return found(multitasker::kOs2, dos);
  if (std::uint16_t ax = calls.WindowsEnhanced(); Low(ax) != 0x00 && Low(ax) != 0x01 && Low(ax) != 0x80 &&
                                                   Low(ax) != 0xFF)
    return found(multitasker::kWindowsEnhanced, ax);
  if (std::uint8_t al = calls.DoubleDos(); al == 1 || al == 2) return found(multitasker::kDoubleDos, 0);
  if (calls.WindowsStandard() == 0) return found(multitasker::kWindowsStandard, 0);
  if (calls.TaskSwitcher()) return found(multitasker::kTaskSwitcher, 0);
  if (calls.MultiDosSignature()) return found(multitasker::kMultiDos, 0);
  if (calls.Vmix() == kVmixSignature) return found(multitasker::kVmix, calls.VmixVersion());
  // Tested last, so an environment that answered any probe above wins over this DOS version.
  if (Low(dos) == 30) return found(multitasker::kWindowsNt, dos);
}

std::uint16_t MultitaskerVersion(const MultitaskerState& state) {
  const std::uint16_t a = state.answer;
  switch (state.kind) {
    case multitasker::kDesqview: return a;
    case multitasker::kTopView:
      // The major number arrives in the low byte, so the bytes are swapped. TaskView's 0x0A01
      // would read as 1.10 and is kept out.
      return TaskViewAnswer(a) ? 0 : static_cast<std::uint16_t>((Low(a) << 8) | High(a));
    // For DOS 20.10 the sum is 20 * 256 + 10 = 5130; a tenth of it is 513, or 0x0201, which prints
    // as 2.1.
    case multitasker::kOs2: return static_cast<std::uint16_t>((Low(a) * 256 + High(a)) / 10);
    case multitasker::kWindowsEnhanced: return static_cast<std::uint16_t>((Low(a) << 8) | High(a));
    case multitasker::kVmix: return a;
    default: return 0;
  }
}

std::string MultitaskerName(const MultitaskerState& state) {
  const std::uint16_t version = MultitaskerVersion(state);
  switch (state.kind) {
    case multitasker::kDesqview: return "DESQview v" + Dotted(version);
    case multitasker::kTopView:
      return TaskViewAnswer(state.answer) ? "TaskView" : "TopView v" + Dotted(version);
    case multitasker::kOs2: return "OS/2 v" + Dotted(version);
    case multitasker::kWindowsEnhanced: return "Windows v3." + std::to_string(Low(version)) + " enhanced";
    case multitasker::kDoubleDos: return "DoubleDOS";
    case multitasker::kWindowsStandard: return "Windows 2.xx or 3.x standard";
    case multitasker::kTaskSwitcher: return "DOS 5.0 Task Switcher";
    case multitasker::kMultiDos: return "MultiDos Plus";
    case multitasker::kVmix: return "VMiX v" + Dotted(version);
    case multitasker::kWindowsNt: return "Windows NT";
    default: return "";
  }
}

void DetectDesqviewScreen(pc::Multitaskers& calls, std::uint8_t biosVideoMode, MultitaskerState& state) {
  state.videoSegment = biosVideoMode == 7 ? kMonochromeVideoSegment : kColourVideoSegment;
  state.shadowScreen = false;
  state.directVideo = false;
  state.desqview = false;
  state.desqviewVersion = 0;
  if (auto bx = calls.Desqview()) {
    state.desqview = true;
    state.desqviewVersion = *bx;
    if (auto shadow = calls.DesqviewShadowSegment(state.videoSegment)) {
      state.videoSegment = *shadow;
      state.shadowScreen = true;
    }
  }
}

// The flag is set for any DESQview version, even one below kFirstDesqview. Until
// DetectDesqviewScreen has run it is false and nothing is released.
void ReleaseTimeSlice(pc::Multitaskers& calls, const MultitaskerState& state) {
  if (state.desqview) calls.ReleaseTimeSlice();
}

}  // namespace kelmar
