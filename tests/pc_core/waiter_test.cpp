// The one wait: FakeWaiter moves fake time to scheduled input; LinuxWaiter
// blocks in poll() and wakes at once on input and on signals.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "pc/fakes/fake_clock.h"
#include "pc/fakes/fake_devices.h"
#include "pc/fakes/fake_keyboard.h"
#include "pc/fakes/fake_waiter.h"
#include "pc/linux_clock.h"
#include "pc/linux_devices.h"
#include "pc/linux_waiter.h"
#include "tests/pc_core/when_blocked.h"

namespace kelmar::test {

using namespace ::pc;
namespace {

// A fake source whose scheduled wake-ups bring nothing for the door (as
// telnet negotiation does).
class EmptyWakeups : public FakeSource {
 public:
  std::vector<std::uint64_t> at;
  int delivered = 0;
  bool HasPending() override { return false; }
  WakeReason Reason() const override { return WakeReason::kLink; }
  std::optional<std::uint64_t> NextEventMs() override {
    if (at.empty()) return std::nullopt;
    return at.front();
  }
  void Deliver(std::uint64_t now) override {
    while (!at.empty() && at.front() <= now) {
      at.erase(at.begin());
      ++delivered;
    }
  }
};

TEST(FakeWaiter, DeliversScheduledInputWithoutRealTime) {
  FakeClock clock;
  FakeWaiter waiter(clock);
  FakeKeyboard keys(&clock);
  FakeEvents events;
  EmptyWakeups empty;
  waiter.AddSource(&keys);
  waiter.AddSource(&events);
  waiter.AddSource(&empty);

  keys.TypeAt(5000, "a");
  EXPECT_EQ(waiter.Wait(10000), WakeReason::kConsole);
  EXPECT_EQ(clock.MonotonicMs(), 5000u);
  EXPECT_EQ(waiter.Wait(10000), WakeReason::kConsole);  // still waiting: at once
  EXPECT_EQ(clock.MonotonicMs(), 5000u);
  EXPECT_EQ(keys.ReadKey(), 'a');

  // Nothing before the deadline: time moves to it; later input stays scheduled.
  keys.TypeAt(9000, "b");
  EXPECT_EQ(waiter.Wait(1000), WakeReason::kTimeout);
  EXPECT_EQ(clock.MonotonicMs(), 6000u);
  EXPECT_FALSE(keys.KeyPressed());

  // A wake-up that brings nothing does not end the wait.
  empty.at = {6500, 7000};
  EXPECT_EQ(waiter.Wait(10000), WakeReason::kConsole);
  EXPECT_EQ(empty.delivered, 2);
  EXPECT_EQ(clock.MonotonicMs(), 9000u);
  EXPECT_EQ(keys.ReadKey(), 'b');

  // A signal outranks a key due at the same moment.
  keys.TypeAt(9500, "c");
  events.RaiseAt(9500, SignalEvent::kHangup);
  EXPECT_EQ(waiter.Wait(10000), WakeReason::kSignal);
  EXPECT_EQ(events.TakePending(), SignalEvent::kHangup);
  EXPECT_EQ(waiter.Waits(), 5u);
  EXPECT_EQ(waiter.WaitedMs(), 9500u);
}

TEST(FakeKeyboard, ExtendedKeysAndKeysDueAfterTheClockMoved) {
  FakeClock clock;
  FakeKeyboard keys(&clock);
  keys.TypeExtended(59);
  keys.TypeExtendedAt(100, 72);
  keys.SetShiftFlags(0x10);
  EXPECT_EQ(keys.ReadKey(), 0);
  EXPECT_EQ(keys.ReadKey(), 59);
  EXPECT_FALSE(keys.KeyPressed());
  clock.Advance(100);
  EXPECT_TRUE(keys.KeyPressed());
  EXPECT_EQ(keys.ReadKey(), 0);
  EXPECT_EQ(keys.ReadKey(), 72);
  EXPECT_EQ(keys.ReadKey(), std::nullopt);
  EXPECT_EQ(keys.ShiftFlags(), 0x10);
}

// A fake wait with a keyboard and signals as its sources.
struct FakeWaiterWithKeys : ::testing::Test {
  FakeWaiterWithKeys() {
    waiter.AddSource(&keys);
    waiter.AddSource(&events);
  }
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeKeyboard keys{&clock};
  FakeEvents events;
};

TEST_F(FakeWaiterWithKeys, InputOutsideTheWakeMaskStaysBufferedAndTimePasses) {
  keys.Type("k");
  EXPECT_EQ(waiter.Sleep(250), WakeReason::kTimeout);
  EXPECT_EQ(clock.MonotonicMs(), 250u);
  EXPECT_TRUE(keys.KeyPressed());
  EXPECT_EQ(waiter.Wait(1000, wake::kLink | wake::kSignal), WakeReason::kTimeout);
  EXPECT_EQ(clock.MonotonicMs(), 1250u);

  events.RaiseAt(1400, SignalEvent::kTerminate);  // a signal still ends a pause
  EXPECT_EQ(waiter.Sleep(1000), WakeReason::kSignal);
  EXPECT_EQ(clock.MonotonicMs(), 1400u);
  EXPECT_EQ(waiter.Wait(1000), WakeReason::kSignal);
}

TEST_F(FakeWaiterWithKeys, NapsAddUpToTheClocksMillisecondsAndKeepTheirWakeMask) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(waiter.Nap(300, wake::kSignal), WakeReason::kTimeout);
  EXPECT_EQ(clock.MonotonicMs(), 1u);  // 1500 us: one whole millisecond so far
  EXPECT_EQ(waiter.Nap(500, wake::kSignal), WakeReason::kTimeout);
  EXPECT_EQ(clock.MonotonicMs(), 2u);
  EXPECT_EQ(waiter.Naps(), 6u);
  EXPECT_EQ(waiter.NappedUs(), 2000u);
  EXPECT_EQ(waiter.Waits(), 0u);

  keys.Type("k");  // not in the mask: the nap lasts
  EXPECT_EQ(waiter.Nap(1000, wake::kSignal), WakeReason::kTimeout);
  EXPECT_EQ(clock.MonotonicMs(), 3u);
  EXPECT_EQ(waiter.Nap(1000, wake::kConsole), WakeReason::kConsole);
  EXPECT_EQ(clock.MonotonicMs(), 3u);
}

// A link stand-in on one end of a socket pair; bytes "-" are consumed but
// bring nothing for the door (like telnet negotiation).
class SocketSource : public PollSource {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  int Fd() override { return fd_; }
  short PollEvents() override { return POLLIN; }
  void OnReady(short) override {
    char buf[64];
    const ssize_t n = read(fd_, buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '-') data_.push_back(buf[i]);
    }
  }
  bool HasPending() override { return !data_.empty(); }
  WakeReason Reason() const override { return WakeReason::kLink; }
  std::string data_;

 private:
  int fd_;
};

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

class LinuxWaiterTest : public ::testing::Test {
 protected:
  LinuxWaiterTest() { registry_.Add(&source_); }
  SocketPair pair_;
  int* fds_ = pair_.fds;
  SocketSource source_{pair_.fds[0]};
  PollRegistry registry_;
  LinuxClock clock_;
  LinuxWaiter waiter_{registry_, clock_};
};

TEST_F(LinuxWaiterTest, TimesOutAndWakesAtOnceOnInput) {
  // poll() never ends before its timeout on the monotonic clock the
  // deadline is counted on, so a wait that times out is one poll.
  const std::uint64_t start = clock_.MonotonicMs();
  EXPECT_EQ(waiter_.Wait(60), WakeReason::kTimeout);
  EXPECT_GE(clock_.MonotonicMs() - start, 60u);
  EXPECT_EQ(waiter_.PollCalls(), 1u);

  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  EXPECT_EQ(waiter_.Wait(10000), WakeReason::kLink);
  EXPECT_EQ(source_.data_, "x");
  EXPECT_EQ(waiter_.Wait(10000), WakeReason::kLink);  // still pending: at once
  EXPECT_EQ(waiter_.PollCalls(), 2u);

  // A byte that comes while the wait is blocked ends that one poll.
  source_.data_.clear();
  WhenBlocked writer([this] { ASSERT_EQ(write(fds_[1], "y", 1), 1); });
  EXPECT_EQ(waiter_.Wait(20000), WakeReason::kLink);
  EXPECT_TRUE(writer.Join());
  EXPECT_EQ(source_.data_, "y");
  EXPECT_EQ(waiter_.PollCalls(), 3u);
}

TEST_F(LinuxWaiterTest, AWakeupWithNothingForTheDoorWaitsOn) {
  ASSERT_EQ(write(fds_[1], "--", 2), 2);
  const std::uint64_t start = clock_.MonotonicMs();
  EXPECT_EQ(waiter_.Wait(150), WakeReason::kTimeout);
  EXPECT_GE(clock_.MonotonicMs() - start, 150u);
  EXPECT_EQ(waiter_.PollCalls(), 2u);
}

TEST_F(LinuxWaiterTest, APauseDoesNotSpinOnUnreadInput) {
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  EXPECT_EQ(waiter_.Wait(10000), WakeReason::kLink);  // now buffered, unread
  const std::uint64_t start = clock_.MonotonicMs();
  const std::uint64_t polls = waiter_.PollCalls();
  EXPECT_EQ(waiter_.Sleep(120), WakeReason::kTimeout);
  EXPECT_GE(clock_.MonotonicMs() - start, 120u);
  EXPECT_LE(waiter_.PollCalls() - polls, 2u);
  EXPECT_EQ(source_.data_, "x");
  EXPECT_EQ(waiter_.Wait(10000, wake::kAll), WakeReason::kLink);
}

TEST_F(LinuxWaiterTest, AHungUpDescriptorDoesNotMakeTheWaitSpin) {
  close(fds_[1]);  // the caller's side goes away; the source keeps asking for input
  fds_[1] = -1;
  const std::uint64_t start = clock_.MonotonicMs();
  EXPECT_EQ(waiter_.Wait(150), WakeReason::kTimeout);
  EXPECT_GE(clock_.MonotonicMs() - start, 150u);
  EXPECT_LE(waiter_.PollCalls(), 3u);
}

TEST_F(LinuxWaiterTest, SignalsBecomeEventsThatWakeTheWait) {
  LinuxEvents events(registry_);
  EXPECT_FALSE(HangupSeen());
  WhenBlocked sender([] { kill(getpid(), SIGHUP); });
  EXPECT_EQ(waiter_.Wait(20000), WakeReason::kSignal);
  EXPECT_TRUE(sender.Join());
  EXPECT_TRUE(HangupSeen());
  EXPECT_EQ(events.TakePending(), SignalEvent::kHangup);
  EXPECT_EQ(events.TakePending(), SignalEvent::kNone);

  kill(getpid(), SIGTERM);
  kill(getpid(), SIGINT);
  EXPECT_EQ(events.TakePending(), SignalEvent::kTerminate);  // also without a wait
  EXPECT_EQ(waiter_.Wait(20000), WakeReason::kSignal);
  EXPECT_EQ(events.TakePending(), SignalEvent::kInterrupt);
  kill(getpid(), SIGQUIT);  // a quit request is an event too, not a core dump
  EXPECT_EQ(events.TakePending(), SignalEvent::kQuit);
  // SIGPIPE is ignored: a write to a closed peer fails instead of killing.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  EXPECT_EQ(write(p[1], "x", 1), -1);
  close(p[1]);
}

TEST_F(LinuxWaiterTest, ANapIsOnePollOfMicrosecondsThatOnlyItsMaskEnds) {
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  // The link's byte is not in the mask: it stays in the kernel and the nap
  // runs its time in one poll.
  EXPECT_EQ(waiter_.Nap(300, wake::kConsole | wake::kSignal), WakeReason::kTimeout);
  EXPECT_EQ(waiter_.PollCalls(), 1u);
  EXPECT_EQ(source_.data_, "");
  // In the mask, the byte ends the nap at once, however long it was to be.
  const std::uint64_t start = clock_.MonotonicMs();
  EXPECT_EQ(waiter_.Nap(5000000, wake::kLink), WakeReason::kLink);
  EXPECT_LT(clock_.MonotonicMs() - start, 1000u);
  EXPECT_EQ(source_.data_, "x");
  // A wake-up that brings nothing for the door ends a nap early.
  source_.data_.clear();
  ASSERT_EQ(write(fds_[1], "-", 1), 1);
  EXPECT_EQ(waiter_.Nap(5000000, wake::kLink), WakeReason::kTimeout);
  EXPECT_LT(clock_.MonotonicMs() - start, 1000u);
}

TEST_F(LinuxWaiterTest, ReleaseTimeSliceIsATickLongWaitThatInputEnds) {
  LinuxMultitaskers multitaskers(waiter_);
  std::uint64_t start = clock_.MonotonicMs();
  multitaskers.ReleaseTimeSlice();
  EXPECT_GE(clock_.MonotonicMs() - start, kTickMs);
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  start = clock_.MonotonicMs();
  multitaskers.ReleaseTimeSlice();
  EXPECT_EQ(source_.data_, "k");
  EXPECT_FALSE(multitaskers.Desqview());
  EXPECT_EQ(multitaskers.DosVersion(), 0x0A07);  // 7.10
}

}  // namespace
}  // namespace kelmar::test
