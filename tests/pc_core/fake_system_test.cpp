// FakeSystem: one fake PC whose parts work together as the door's code sees
// them through pc::Pc.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "pc/fakes/fake_system.h"

namespace kelmar::test {

using namespace ::pc;
namespace {

TEST(FakeSystem, FilesLiveInAFreshDirectoryThatGoesAway) {
  std::string root;
  {
    FakeSystem sys;
    root = sys.root();
    Pc& pc = sys.pc();
    EXPECT_EQ(pc.files.CurrentDirectory().value, "C:\\");
    const std::uint8_t text[] = {'h', 'i'};
    ASSERT_EQ(WriteWholeFile(pc.files, "C:\\RA\\NOTE.ASC", text), dos::kPathNotFound);
    ASSERT_EQ(pc.files.MakeDirectory("C:\\RA"), dos::kOk);
    ASSERT_EQ(WriteWholeFile(pc.files, "C:\\RA\\NOTE.ASC", text), dos::kOk);
    struct stat st {};
    EXPECT_EQ(stat((root + "/RA/NOTE.ASC").c_str(), &st), 0);
    const std::string d = sys.AddDrive('d');
    EXPECT_EQ(pc.files.NativePath("D:\\X").value, d + "/X");
    ASSERT_EQ(pc.files.SetAttributes("C:\\RA\\NOTE.ASC", attr::kReadOnly), dos::kOk);
    // A fault rule on sys.faults reaches the door's code through pc.files.
    sys.faults.Fail({.op = FileOp::kOpen, .error = dos::kAccessDenied, .path = "NOTE"});
    EXPECT_EQ(ReadWholeFile(pc.files, "C:\\RA\\NOTE.ASC").error, dos::kAccessDenied);
    EXPECT_TRUE(ReadWholeFile(sys.files, "C:\\RA\\NOTE.ASC").ok());
  }
  struct stat st {};
  EXPECT_NE(stat(root.c_str(), &st), 0);  // removed, read-only file and all
}

TEST(FakeSystem, WaitsMoveFakeTimeToKeysCallerBytesAndSignals) {
  FakeSystem sys;
  Pc& pc = sys.pc();
  sys.keyboard.TypeAt(2000, "L");
  sys.link.CallerSendsAt(3000, "R");
  sys.events.RaiseAt(4000, SignalEvent::kTerminate);
  EXPECT_EQ(pc.waiter.Wait(60000), WakeReason::kConsole);
  EXPECT_EQ(pc.clock.MonotonicMs(), 2000u);
  EXPECT_EQ(pc.keyboard.ReadKey(), 'L');
  EXPECT_EQ(pc.fossil.ReceiveWait(0), 'R');  // waits in the fake waiter
  EXPECT_EQ(pc.clock.MonotonicMs(), 3000u);
  // An idle loop that releases time slices moves time on as well.
  while (pc.events.TakePending() == SignalEvent::kNone) pc.multitaskers.ReleaseTimeSlice();
  EXPECT_EQ(pc.clock.MonotonicMs(), 4000u);
  EXPECT_GT(sys.multitaskers.TimeSlicesReleased(), 10u);
  EXPECT_EQ(pc.clock.Ticks(), TicksAt(12, 0, 4));
}

}  // namespace
}  // namespace kelmar::test
