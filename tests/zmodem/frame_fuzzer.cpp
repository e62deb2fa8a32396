// libFuzzer target: arbitrary bytes from the caller, into the frame layer's
// decoders alone (fed byte by byte and in two pieces, which must give the
// same events) and into frames over the line on the fake PC while headers
// and data subpackets are read. Must never crash or hang; fake time makes
// every timeout immediate.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/fakes/fake_clock.h"
#include "pc/fakes/fake_keyboard.h"
#include "pc/fakes/fake_link.h"
#include "pc/fakes/fake_waiter.h"
#include "zmodem/frame.h"
#include "zmodem/frame_io.h"
#include "zmodem/line.h"

namespace {

using namespace kelmar::zmodem;

struct World {
  pc::FakeClock clock;
  pc::FakeWaiter waiter{clock};
  pc::FakeKeyboard keyboard{&clock};
  pc::FakeLink link{clock};
  Line line{link, clock, waiter, keyboard};
  FrameIo frames{line};
  World() {
    waiter.AddSource(&keyboard);
    waiter.AddSource(&link);
    link.SetWaiter(&waiter);
    link.Initialize(0);
    line.Attach(1);
  }
};

// Headers and the subpackets after ZDATA, ZFILE, ZSINIT and ZCOMMAND, as
// a log of events; `cut` splits the subpacket bytes into two spans
// (byte-wise when `byteWise`).
std::string Decode(std::span<const std::uint8_t> bytes, bool crc32, std::size_t cut, bool byteWise,
                   std::size_t capacity) {
  std::vector<std::uint8_t> buffer(capacity);
  HeaderDecoder headers;
  SubpacketDecoder subpackets;
  headers.Begin(64);
  bool inData = false;
  std::string log;
  std::size_t at = 0;
  auto subpacketEvent = [&](SubpacketEvent e) {
    if (subpackets.count() > capacity) __builtin_trap();
    log += static_cast<char>('a' + static_cast<int>(e));
    log += std::to_string(subpackets.count());
    if (e == SubpacketEvent::kFrameEnd) return;
    if (e == SubpacketEvent::kEnd &&
        (subpackets.end() == FrameEnd::kZcrcg || subpackets.end() == FrameEnd::kZcrcq)) {
      subpackets.Begin(crc32, buffer);
      return;
    }
    inData = false;
    headers.Begin(64);
  };
  while (at < bytes.size()) {
    if (!inData) {
      const HeaderEvent e = headers.Feed(bytes[at++]);
      if (e == HeaderEvent::kNeedMore) continue;
      log += static_cast<char>('A' + static_cast<int>(e));
      const FrameType t = headers.header().type;
      if (e == HeaderEvent::kHeader && (t == FrameType::kZDATA || t == FrameType::kZFILE ||
                                        t == FrameType::kZSINIT || t == FrameType::kZCOMMAND)) {
        inData = true;
        subpackets.Begin(crc32, buffer);
      } else {
        headers.Begin(64);
      }
      continue;
    }
    if (byteWise) {
      const SubpacketEvent e = subpackets.Feed(bytes[at++]);
      if (e != SubpacketEvent::kNeedMore) subpacketEvent(e);
      continue;
    }
    const std::size_t end = at < cut ? cut : bytes.size();
    const auto fed = subpackets.Feed(bytes.subspan(at, end - at));
    at += fed.used;
    if (fed.event != SubpacketEvent::kNeedMore) subpacketEvent(fed.event);
  }
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World;
  if (size < 2) return 0;
  // The first byte picks the speed (garbage allowance), the CRC form and
  // what is read; the second the cut and the buffer size.
  const bool crc32 = (data[0] & 0x10) != 0;
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);
  const std::size_t capacity = 1 + data[1] % 64 * 16;
  const std::size_t cut = bytes.empty() ? 0 : data[1] % bytes.size();
  if (Decode(bytes, crc32, cut, true, capacity) != Decode(bytes, crc32, cut, false, capacity))
    __builtin_trap();

  World& w = *world;
  w.line.SetSpeed((data[0] & 0x0F) * 2400u);
  w.frames.SetReceivingForm(crc32 ? kZbin32 : kZbin);
  w.frames.SetReceiveTimeout(18);
  w.link.CallerSends(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::uint8_t buffer[1024];
  for (int round = 0; round < 256; ++round) {
    bool header = true;
    if (data[0] & 0x20) {
      const SubpacketRead r = w.frames.ReadSubpacket(buffer);
      if (r.count > sizeof buffer) __builtin_trap();
      if (r.outcome == SubpacketOutcome::kTimeout || r.outcome == SubpacketOutcome::kCarrierLost) break;
      header = false;
    }
    if (header) {
      const HeaderRead h = w.frames.ReadHeader();
      if (h.outcome == HeaderOutcome::kTimeout || h.outcome == HeaderOutcome::kCarrierLost) break;
      const FrameType t = h.header.type;
      if (!h.ok() || (t != FrameType::kZDATA && t != FrameType::kZFILE && t != FrameType::kZSINIT))
        continue;
    }
    for (int i = 0; i < 8; ++i) {
      const SubpacketRead d = w.frames.ReadSubpacket(buffer);
      if (d.count > sizeof buffer) __builtin_trap();
      if (!d.ok() || d.end == FrameEnd::kZcrce || d.end == FrameEnd::kZcrcw) break;
    }
  }
  w.line.PurgeInput();
  w.link.TakeSent();
  return 0;
}
