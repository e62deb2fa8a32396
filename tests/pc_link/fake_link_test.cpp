/*
 * Checks a scripted link that plays the caller in fake time. The link and the waiter share one
 * fake clock, so an event scheduled for a given millisecond arrives when a blocking call or a wait
 * moves the clock to it. The tests act for both sides: the door through the port calls, the caller
 * through the scheduling and reading helpers. When nothing scheduled could end a wait, the call
 * returns and a counter records it, so the test ends instead of hanging.
 */
#include "pc/fakes/fake_link.h"

#include <gtest/gtest.h>

#include "pc/fakes/fake_clock.h"
#include "pc/fakes/fake_waiter.h"

namespace kelmar::test {

using namespace ::pc;
namespace {

class FakeLinkTest : public ::testing::Test {
 protected:
  FakeLinkTest() {
    // The two need each other: the waiter watches the link as a source, and the link blocks
    // through the waiter.
    waiter.AddSource(&link);
    link.SetWaiter(&waiter);
  }
  // Declared first because the waiter and the link are built from it, and members are constructed
  // in this order.
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeLink link{clock};
};

TEST_F(FakeLinkTest, ScheduledInputArrivesAtItsFakeTime) {
  link.CallerSendsAt(5000, "y");
  EXPECT_EQ(link.Status(0) & fossil_status::kRxReady, 0);
  EXPECT_EQ(link.ReceiveWait(0), 'y');  // waits in fake time, not real time
  EXPECT_EQ(clock.MonotonicMs(), 5000u);
  EXPECT_EQ(link.PeekAhead(0), kFossilNothing);
  EXPECT_EQ(link.ReceiveWait(0), 0);  // nothing more can ever come
  EXPECT_EQ(link.StarvedReceives(), 1u);
}

TEST_F(FakeLinkTest, ScriptedPeerAnswersWhatTheDoorSends) {
  // Runs within the send: the two sends below pass "A" and then "?", so only the second queues an
  // answer.
  link.onSend = [this](std::string_view sent) {
    if (sent == "?") link.CallerSends("ok");
  };
  link.SendWait(0, 'A');
  link.SendWait(0, '?');
  EXPECT_EQ(link.TakeSent(), "A?");
  EXPECT_EQ(link.Sent(), "");
  std::uint8_t buffer[8];
  EXPECT_EQ(link.PeekAhead(0), 'o');
  EXPECT_EQ(link.ReadBlock(0, buffer), 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "ok");
}

TEST_F(FakeLinkTest, SendWaitBlocksInFakeTimeWhileTheCallerDoesNotRead) {
  link.SetOutputCapacity(3);
  const std::uint8_t abc[] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(link.WriteBlock(0, abc), 3u);  // only what fits
  EXPECT_EQ(link.Status(0) & (fossil_status::kTxRoom | fossil_status::kTxEmpty), 0);
  link.CallerSends("key");                 // pending input must not end the wait
  // At 2000 ms the caller takes "ab" of "abc"; 'd' then fits and two bytes stay unread.
  link.DrainCallerAt(2000, 2);
  link.SendWait(0, 'd');
  EXPECT_EQ(clock.MonotonicMs(), 2000u);
  EXPECT_EQ(link.TakeSent(), "ab");
  EXPECT_EQ(link.Unread(), 2u);  // "cd"
  link.CallerReadsAll();
  EXPECT_EQ(link.TakeSent(), "cd");
  EXPECT_EQ(link.StalledSends(), 0u);

  link.SetOutputCapacity(0);
  link.SendWait(0, 'x');  // nothing scheduled could ever make room
  EXPECT_EQ(link.StalledSends(), 1u);
}

TEST_F(FakeLinkTest, CarrierLossEndsWaitsAndDropsOutput) {
  link.DropCarrierAt(3000);
  // No input is scheduled, so only the carrier loss at 3000 ms can end this wait.
  EXPECT_EQ(link.ReceiveWait(0), 0);
  EXPECT_EQ(clock.MonotonicMs(), 3000u);
  EXPECT_EQ(link.Status(0) & fossil_status::kCarrier, 0);
  link.SendWait(0, 'z');
  const std::uint8_t more[] = {'1', '2'};
  EXPECT_EQ(link.WriteBlock(0, more), 2u);  // taken, silently
  EXPECT_EQ(link.Sent(), "");
  EXPECT_EQ(link.StalledSends(), 0u);
}

TEST_F(FakeLinkTest, WakesTheWaiterForInputAndCarrierChange) {
  link.CallerSendsAt(100, "k");
  EXPECT_EQ(waiter.Wait(1000), WakeReason::kLink);
  EXPECT_EQ(clock.MonotonicMs(), 100u);
  // Takes the 'k', so that the next wait finds nothing pending and runs out its 50 ms.
  link.ReceiveWait(0);
  EXPECT_EQ(waiter.Wait(50), WakeReason::kTimeout);
  link.DropCarrier();
  EXPECT_EQ(waiter.Wait(50), WakeReason::kLink);
  link.Status(0);  // the change is seen
  EXPECT_EQ(waiter.Wait(50), WakeReason::kTimeout);
}

TEST_F(FakeLinkTest, RecordsEveryCallAndLineControl) {
  EXPECT_EQ(link.Calls(), 0u);
  EXPECT_EQ(link.Initialize(2), kFossilSignature);
  link.SetLineParameters(2, 0xA3);
  link.FlowControl(2, 2);
  link.SendWait(2, 'q');  // held while the transmitter is stopped
  EXPECT_EQ(link.Sent(), "");
  EXPECT_EQ(link.Status(2) & fossil_status::kTxEmpty, 0);
  link.FlowControl(2, 0);
  EXPECT_EQ(link.TakeSent(), "q");
  link.Break(2, true);
  clock.Advance(250);
  link.Break(2, false);
  link.CallerSends("junk");
  link.PurgeInput(2);
  link.PurgeOutput(2);
  link.SetDtr(2, false);
  link.Deinitialize(2);

  EXPECT_EQ(link.LastPort(), 2);
  EXPECT_EQ(link.CallsOf(0x1A), 2u);
  // Only the port calls count, twelve from Initialize to Deinitialize with the one Status among
  // them; CallerSends, Sent and TakeSent add nothing.
  EXPECT_EQ(link.Calls(), 12u);
  EXPECT_EQ(link.LineParameters(), std::vector<std::uint8_t>{0xA3});
  EXPECT_EQ(link.FlowControlModes(), (std::vector<std::uint8_t>{2, 0}));
  ASSERT_EQ(link.Breaks().size(), 2u);
  EXPECT_EQ(link.Breaks()[1].ms - link.Breaks()[0].ms, 250u);
  EXPECT_EQ(link.InputPurges(), 1u);
  EXPECT_EQ(link.OutputPurges(), 1u);
  EXPECT_EQ(link.Unreceived(), 0u);
  EXPECT_FALSE(link.Dtr());
  EXPECT_FALSE(link.Carrier());  // lowering DTR hangs up
  EXPECT_FALSE(link.Open());

  link.SetDriverPresent(false);
  EXPECT_NE(link.Initialize(0), kFossilSignature);
}

}  // namespace
}  // namespace kelmar::test
