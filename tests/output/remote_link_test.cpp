// The remote link over the fake FOSSIL driver.
#include "framework/core/remote_link.h"

#include <gtest/gtest.h>

#include "framework/core/door.h"
#include "pc/fakes/fake_system.h"

namespace kelmar::test {
namespace {

// A door on the fake PC; the link under test is the door's own.
struct LinkRig {
  pc::FakeSystem sys;
  Door door{sys.pc()};
  // A reference into `door`, so it must stay declared after it: members are initialised in this
  // order, and `door` needs `sys` in the same way.
  RemoteLink& link = *door.link;
  // Pass false to change the port or the driver before the first OpenLink; the port is set to 1
  // either way.
  explicit LinkRig(bool open = true) {
    door.line.fossilPort = 1;
    if (open) {
      EXPECT_TRUE(link.OpenLink());
    }
  }
};

TEST(RemoteLink, WithoutAPortNothingIsCalled) {
  LinkRig rig(false);
  rig.door.line.fossilPort = kNoFossilPort;
  // Having no port counts as success, so a false result is left to mean that a driver was wanted
  // and did not answer.
  EXPECT_TRUE(rig.link.OpenLink());
  rig.link.SendString("hello");
  rig.link.SendChar('x');
  EXPECT_FALSE(rig.link.CarrierPresent());
  EXPECT_FALSE(rig.link.CharAvailable());
  EXPECT_EQ(rig.link.LinkStatus(), 0);
  EXPECT_EQ(rig.link.ReceiveChar(), 0);
  EXPECT_EQ(rig.link.DrainOutput(), DrainResult::kEmpty);
  rig.link.PurgeOutput();
  rig.link.SetDtr(false);
  rig.link.CloseLink();
  // Local mode is the same, whatever the port number says.
  rig.door.line.fossilPort = 0;
  // Port 0 is a real port number here, unlike kNoFossilPort, so localMode alone has to keep the
  // calls below away from the driver.
  rig.door.line.localMode = true;
  rig.link.SendString("hello");
  EXPECT_FALSE(rig.link.CarrierPresent());
  // The count covers both halves of the test, since nothing resets it in between.
  EXPECT_EQ(rig.sys.link.Calls(), 0u);
}

TEST(RemoteLink, OpenFailsWithoutADriver) {
  LinkRig rig(false);
  rig.sys.link.SetDriverPresent(false);
  EXPECT_FALSE(rig.link.OpenLink());
  EXPECT_EQ(rig.sys.link.LastPort(), 1);
}

TEST(RemoteLink, SendsReceivesAndReportsStatus) {
  LinkRig rig;
  rig.link.SendString("abc");
  rig.link.SendChar('d');
  EXPECT_EQ(rig.sys.link.TakeSent(), "abcd");
  EXPECT_FALSE(rig.link.CharAvailable());
  rig.sys.link.CallerSends("k");
  EXPECT_TRUE(rig.link.CharAvailable());
  rig.door.line.remoteSuspended = true;
  // The 'k' is still waiting: suspension hides it without consuming it, and ReceiveChar gets it
  // after the link resumes.
  EXPECT_FALSE(rig.link.CharAvailable());
  rig.link.SendString("hidden");
  EXPECT_EQ(rig.sys.link.TakeSent(), "");
  rig.door.line.remoteSuspended = false;
  EXPECT_EQ(rig.link.ReceiveChar(), 'k');
  EXPECT_TRUE(rig.link.CarrierPresent());
  rig.link.SetDtr(false);
  EXPECT_FALSE(rig.sys.link.Dtr());
  rig.link.CloseLink();
  EXPECT_FALSE(rig.sys.link.Open());
}

TEST(RemoteLink, ASlowCallerGetsEveryByteInOrder) {
  LinkRig rig;
  rig.sys.link.SetOutputCapacity(16);
  // Fifty drains of 16 bytes make room for 800, more than the 600 sent, so SendString can finish
  // while the buffer holds only 16 at a time.
  for (int i = 1; i <= 50; ++i) rig.sys.link.DrainCallerAt(i * 100, 16);
  std::string text;
  // The pattern repeats every 26 bytes, not every 16, so a lost or swapped buffer load changes the
  // text.
  for (int i = 0; i < 600; ++i) text.push_back(static_cast<char>('a' + i % 26));
  rig.link.SendString(text);
  rig.sys.link.CallerReadsAll();
  EXPECT_EQ(rig.sys.link.TakeSent(), text);
}

TEST(RemoteLink, WithoutCarrierTheRestIsDropped) {
  LinkRig rig;
  rig.sys.link.DropCarrier();
  rig.link.SendString("lost");
  rig.link.SendChar('x');
  EXPECT_EQ(rig.sys.link.TakeSent(), "");
  EXPECT_FALSE(rig.link.CarrierPresent());
}

TEST(RemoteLink, DrainOutput) {
  {
    LinkRig rig;
    const std::uint64_t start = rig.sys.clock.MonotonicMs();
    EXPECT_EQ(rig.link.DrainOutput(), DrainResult::kEmpty);  // at once when empty
    EXPECT_EQ(rig.sys.clock.MonotonicMs(), start);
  }
  {
    LinkRig rig;
    // With a capacity set, the seven bytes stay in the driver's buffer until the caller drains
    // them.
    rig.sys.link.SetOutputCapacity(100);
    rig.link.SendString("pending");
    rig.sys.link.DrainCallerAt(rig.sys.clock.MonotonicMs() + 3000, 100);
    EXPECT_EQ(rig.link.DrainOutput(), DrainResult::kEmpty);
    EXPECT_EQ(rig.sys.link.TakeSent(), "pending");
  }
  {
    LinkRig rig;
    rig.sys.link.SetOutputCapacity(100);
    rig.link.SendString("pending");
    // The loss must come before kDrainLimitMs runs out, or the result would be kTimedOut.
    rig.sys.link.DropCarrierAt(rig.sys.clock.MonotonicMs() + 5000);
    EXPECT_EQ(rig.link.DrainOutput(), DrainResult::kNoCarrier);
  }
  {
    // A caller who stopped reading does not hold the door for ever; the wait
    // blocks in the PC layer, round by round.
    LinkRig rig;
    rig.sys.link.SetOutputCapacity(100);
    rig.link.SendString("pending");
    const std::uint64_t start = rig.sys.clock.MonotonicMs();
    const std::uint64_t waitsBefore = rig.sys.waiter.Waits();
    EXPECT_EQ(rig.link.DrainOutput(), DrainResult::kTimedOut);
    EXPECT_EQ(rig.sys.clock.MonotonicMs() - start, kDrainLimitMs);
    // About one wait per slice, with two to spare; polling in shorter steps would exceed this.
    EXPECT_LE(rig.sys.waiter.Waits() - waitsBefore, kDrainLimitMs / kDrainSliceMs + 2);
  }
}

TEST(RemoteLink, PurgeSendsABreakWhenTheModemAsks) {
  LinkRig rig;
  rig.link.PurgeOutput();
  EXPECT_EQ(rig.sys.link.OutputPurges(), 1u);
  EXPECT_TRUE(rig.sys.link.Breaks().empty());

  rig.door.bbs.modem.breakOnPurge = 1;
  const std::uint64_t start = rig.sys.clock.MonotonicMs();
  rig.link.PurgeOutput();
  EXPECT_EQ(rig.sys.link.OutputPurges(), 2u);
  ASSERT_EQ(rig.sys.link.Breaks().size(), 2u);
  EXPECT_TRUE(rig.sys.link.Breaks()[0].on);
  EXPECT_EQ(rig.sys.link.Breaks()[0].ms, start);
  EXPECT_FALSE(rig.sys.link.Breaks()[1].on);
  EXPECT_EQ(rig.sys.link.Breaks()[1].ms, start + kBreakMs);
  // The line also rests for kBreakMs after the break ends: on at start, off one kBreakMs later,
  // return after two.
  EXPECT_EQ(rig.sys.clock.MonotonicMs(), start + 2 * kBreakMs);
}

}  // namespace
}  // namespace kelmar::test
