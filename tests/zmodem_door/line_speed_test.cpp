// The line speed the transfer commands set before a transfer, read back the
// way the Linux serial link reads FOSSIL function 00h's byte: the caller's
// speed, or no change for a speed the byte cannot express.
#include <gtest/gtest.h>

#include <optional>

#include "framework/core/door.h"
#include "pc/fakes/fake_system.h"
#include "pc/link_descriptor.h"
#include "app/transfer_commands.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;
namespace {

TEST(TransferLineSpeed, PortGetsTheCallersSpeedOrKeepsItsOwn) {
  struct Case {
    std::uint16_t baud;
    std::optional<unsigned> set;  // the speed the port is set to; none: left alone
  } cases[] = {
      {300, 300},           {2400, 2400},         {9600, 9600},         {19200, 19200},
      {38400, 38400},       {14400, std::nullopt}, {57600, std::nullopt}, {0, std::nullopt},
  };
  for (const Case& c : cases) {
    pc::FakeSystem sys;
    sys.link.Initialize(0);
    Door door(sys.pc());
    door.bbs.modem.comPort = 1;
    door.exitInfo.baudRate = c.baud;
    DoorTransfers transfers(door);
    PrepareTransferLink(transfers);
    const auto& set = sys.link.LineParameters();
    if (!c.set) {
      EXPECT_TRUE(set.empty()) << c.baud;
      continue;
    }
    ASSERT_EQ(set.size(), 1u) << c.baud;
    EXPECT_EQ(pc::FossilSpeed(set[0]), *c.set) << c.baud;
    EXPECT_EQ(set[0] & 0x1F, 0x03) << c.baud;  // 8 data bits, no parity, 1 stop bit
  }
}

}  // namespace
}  // namespace kelmar::test
