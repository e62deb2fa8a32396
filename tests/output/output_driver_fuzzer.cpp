// Feeds arbitrary text through the whole output driver (stop keys, AVATAR
// pass, markup pass, the caller's link and the local ANSI display) in every
// emulation. Besides crashes and hangs it checks that the caller never
// receives more than a fixed multiple of the input: the repeat commands
// expand, but never without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "framework/core/door.h"
#include "framework/core/output_driver.h"
#include "pc/fakes/fake_system.h"

namespace {

// One pattern of at most 255 bytes, each expanding to at most ~30 bytes,
// repeated at most 255 times, from 259 bytes of input.
constexpr std::size_t kExpansionPerByte = 8192;
constexpr std::size_t kExpansionBase = 4096;

pc::FakeSystem& System() {
  static auto* system = new pc::FakeSystem;
  return *system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  pc::FakeSystem& sys = System();
  sys.video = pc::VideoMemory{};
  sys.link.RaiseCarrier();
  sys.link.TakeSent();

  kelmar::Door door{sys.pc()};
  const std::uint8_t mode = data[0];
  const std::uint8_t chunk = static_cast<std::uint8_t>(data[1] | 1);
  door.phase.frameworkStarted = true;
  door.line.fossilPort = 0;
  door.emulation.ansiMode = (mode & 1) != 0;
  door.emulation.avatarMode = (mode & 2) != 0;
  door.emulation.markupEnabled = (mode & 4) == 0;
  door.line.remoteSuspended = (mode & 8) != 0;
  door.line.localMode = (mode & 16) != 0;
  door.exitInfo.statusLinePage = (mode & 32) ? 1 : 10;
  if (mode & 32) sys.video.SetWindow(1, 1, 80, 23);
  door.exitInfo.user.name = "Fuzz Caller";
  door.bbs.host.multiNode = 0;

  // The door's own driver, with the key check and the waits answered at
  // once so that no input can end the door or stall the run.
  kelmar::OutputDriver& out = *door.out;
  kelmar::OutputHooks hooks;
  hooks.keyWaiting = [] { return false; };
  hooks.inputKey = [] { return std::uint8_t{13}; };
  hooks.unreadKey = [](std::uint8_t) {};
  hooks.inputKeyFrom = [](std::string_view) { return std::uint8_t{13}; };
  hooks.doorWait = [](std::uint32_t) {};
  hooks.runtimeError = [](std::uint16_t) {};
  out.SetHooks(std::move(hooks));
  out.InstallChannel();
  if (mode & 64) out.SetStopKeys("Ss");

  // The text arrives in write statements of `chunk` bytes, so codes are
  // split across writes as they may be in the door.
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  for (std::size_t at = 0; at < text.size(); at += chunk) out.Write(text.substr(at, chunk));
  if (mode & 128) {
    out.ClearScreen();
    out.MoveCursor(data[1] % 90, (data[1] / 3) % 30);
    out.ClearToLineEnd();
  }
  out.Flush();

  const std::size_t sent = sys.link.TakeSent().size();
  if (sent > kExpansionPerByte * size + kExpansionBase) std::abort();
  const pc::VideoMemory& video = sys.video;
  if (video.CursorColumn() < 1 || video.CursorColumn() > 80 || video.CursorRow() < 1 ||
      video.CursorRow() > 25) {
    std::abort();
  }
  return 0;
}
