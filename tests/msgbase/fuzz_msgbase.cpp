// Builds a Hudson base (and a MESSAGES.RA and USERSIDX.BBS) from fuzzed
// bytes in a temporary directory and runs every reading operation over it,
// then one save. Nothing may crash, hang or allocate out of proportion.
//
// Input: four 16-bit little-endian lengths (MSGINFO, MSGIDX, MSGHDR,
// MSGTOIDX), those files' bytes, then the rest is MSGTXT.BBS. MESSAGES.RA is
// MSGHDR's bytes and USERSIDX.BBS MSGIDX's.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "msgbase/areas.h"
#include "msgbase/message_base.h"
#include "pc/fakes/fake_clock.h"
#include "pc/fakes/fake_system.h"
#include "pc/fakes/fake_waiter.h"
#include "pc/linux_files.h"
#include "services/host/user_index.h"

namespace {

// Members are built in declaration order, and two depend on earlier ones: `files` maps drive C to
// the path of `temp`, and `waiter` holds on to `clock`. Moving either ahead of what it needs would
// use an object not yet constructed.
struct Machine {
  Machine() : files(Drive(temp.path())) {}
  static pc::DriveMap Drive(const std::string& root) {
    pc::DriveMap map;
    map.drives['C'] = root;
    return map;
  }
  pc::TempDirectory temp;
  pc::LinuxFiles files;
  pc::FakeClock clock;
  pc::FakeWaiter waiter{clock};
};

// Truncating matters because the directory outlives a single input: without it, the tail of a
// longer file from the previous run would remain behind the new bytes.
void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first call and kept for the whole process, so all inputs share one directory and
  // the files are rewritten each time.
  static Machine* machine = new Machine();
  const std::string root = machine->temp.path();

  std::size_t at = 0;
  // Hands out the next `want` bytes, or fewer at the end of the input. The clamp keeps `at` from
  // passing `size`, so `size - at` cannot wrap.
  auto take = [&](std::size_t want) {
    std::size_t n = std::min(want, size - at);
    const std::uint8_t* p = data + at;
    at += n;
    return std::pair{p, n};
  };
  std::size_t lengths[4];
  for (auto& length : lengths) {
    auto [p, n] = take(2);
    // Low byte first: 0x96 0x01 gives 150 + 256 = 406. A length with fewer than two bytes left
    // counts as 0.
    length = n == 2 ? static_cast<std::size_t>(p[0] | (p[1] << 8)) : 0;
  }
  static const char* kNames[5] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS",
                                  "MSGTXT.BBS"};
  const std::uint8_t* parts[5];
  std::size_t sizes[5];
  for (int f = 0; f < 4; ++f) std::tie(parts[f], sizes[f]) = take(lengths[f]);
  std::tie(parts[4], sizes[4]) = take(size - at);
  for (int f = 0; f < 5; ++f) Put(root + "/" + kNames[f], parts[f], sizes[f]);
  Put(root + "/MESSAGES.RA", parts[2], sizes[2]);
  Put(root + "/USERSIDX.BBS", parts[1], sizes[1]);
  // The configuration file shares MSGINFO's bytes.
  Put(root + "/CONFIG.RA", parts[0], sizes[0]);

  kelmar::MessageBase base(machine->files, machine->clock, machine->waiter);
  if (base.OpenMessageBase("C:\\") != pc::dos::kOk) return 0;

  auto count = base.IndexCount().value;
  // Bounds the work per input: an index of 65535 bytes would hold 21845 entries.
  const std::uint32_t positions = std::min<std::uint32_t>(count, 64);
  std::size_t lines = 0;
  for (std::uint32_t p = 0; p < positions; ++p) {
    auto position = static_cast<kelmar::MessagePosition>(p);
    auto header = base.ReadHeader(position).value;
    auto text = base.ReadText(header).value;
    // A block carries at most 255 characters behind its length byte, so a header claiming 3 blocks
    // may yield no more than 765.
    if (text.size() > 255u * header.blockCount) __builtin_trap();
    for (auto [w, kludges] : {std::pair{80, true}, std::pair{75, false}, std::pair{1, false}}) {
      const std::size_t width = static_cast<std::size_t>(w);
      kelmar::ForEachLine(text, w, kludges, [&](std::string_view line) {
        if (line.size() > width) __builtin_trap();
        ++lines;
        return false;
      });
    }
    base.NextInArea(position);
    base.PreviousInArea(position);
    base.FindNumber(header.number);
    base.FindNumber(header.prevReply);
    base.FindNumber(static_cast<std::uint16_t>(base.NumberAt(position).value));
  }
  // Boards run from 1 to 200; 0 and 201 are the nearest values outside.
  for (int board : {0, 1, 2, 100, 200, 201}) {
    base.FirstInArea(board);
    base.LastInArea(board);
  }
  base.ReadMsgInfo();

  // One save into whatever the files hold.
  if (base.LockMessageBase()) {
    kelmar::MsgHdrRecord header;
    // Everything in the message derives from the input's size: 300 bytes give board 44, no netmail
    // bit and 300 characters, more than one block can hold.
    header.board = static_cast<std::uint8_t>(size % 256);
    header.attributes = static_cast<std::uint8_t>(size % 7 == 0 ? kelmar::msg_attr::kNetMail : 0);
    std::string text(size % 600, 'x');
    if (base.SaveNewMessage(header, text) == pc::dos::kOk) {
      auto found = base.ReadText(header).value;
      if (found != text) __builtin_trap();
      // The new number is above every number the index held: none given twice.
      const std::uint32_t count = base.IndexCount().value;
      // Stops before the last entry, which is the one just saved and is compared separately below.
      // The comparison is signed, as index numbers are, so a deleted entry's -1 stays below the
      // new number.
      for (std::uint32_t p = 0; p + 1 < count; ++p)
        if (base.NumberAt(static_cast<kelmar::MessagePosition>(p)).value >= static_cast<std::int16_t>(header.number))
          __builtin_trap();
      if (base.NumberAt(static_cast<kelmar::MessagePosition>(count - 1)).value != static_cast<std::int16_t>(header.number))
        __builtin_trap();
    }
  }
  base.CloseMessageBase();

  kelmar::AreaTable table;
  kelmar::BuildAreaTable(machine->files, "C:\\", table);
  kelmar::CallerAccess caller{static_cast<std::uint16_t>(size), {1, 2, 3, 4}};
  for (int board = 0; board <= 201; ++board) kelmar::MayListArea(table, board, caller);
  kelmar::FindUser(machine->files, "C:\\", "Sysop");
  return 0;
}
