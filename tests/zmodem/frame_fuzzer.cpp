// libFuzzer target: arbitrary bytes from the caller while the engine reads
// headers and data subpackets. Must never crash or hang; fake time makes
// every timeout immediate.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/fake_clock.h"
#include "pc/fake_keyboard.h"
#include "pc/fake_link.h"
#include "pc/fake_waiter.h"
#include "pc/linux_files.h"
#include "pc/video.h"
#include "zmodem/engine.h"

namespace {

struct World {
  pc::FakeClock clock;
  pc::FakeWaiter waiter{clock};
  pc::FakeKeyboard keyboard{&clock};
  pc::FakeLink link{clock};
  pc::VideoMemory video;
  pc::LinuxFiles files{pc::DriveMap{}};
  kelmar::zmodem::TransferScreen screen{video};
  kelmar::zmodem::Engine engine{link, clock, waiter, keyboard, files, screen};
  World() {
    waiter.AddSource(&keyboard);
    waiter.AddSource(&link);
    link.SetWaiter(&waiter);
    link.Initialize(0);
    engine.linkPort = 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World;
  using namespace kelmar::zmodem;
  Engine& e = world->engine;
  if (size == 0) return 0;
  // The first byte picks the speed (garbage allowance) and the CRC form.
  e.linkSpeed = (data[0] & 0x0F) * 2400u;
  e.frameKind = (data[0] & 0x10) ? 'C' : 'A';
  e.receiveTimeout = 18;
  world->link.CallerSends(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  std::uint8_t buffer[1024];
  for (int round = 0; round < 256; ++round) {
    int r = (data[0] & 0x20) ? e.ReceiveDataSubpacket(buffer) : e.ReceiveHeader();
    if (r == kTimeout || r == kCarrierLost) break;
    if (r == kZDATA || r == kZFILE || r == kZSINIT) {
      for (int i = 0; i < 8; ++i) {
        int d = e.ReceiveDataSubpacket(buffer);
        if (d < 0 || d == kZCAN || d == kGotCrcE || d == kGotCrcW) break;
      }
    }
    if (e.receivedCount > 1024) __builtin_trap();
  }
  e.PortPurgeInput();
  world->link.TakeSent();
  return 0;
}
