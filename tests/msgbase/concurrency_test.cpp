// Several real processes on one Hudson base: the lock byte keeps their saves
// apart, and a process killed while it holds the lock leaves a usable base.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/message_base.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_clock.h"
#include "pc/linux_files.h"
#include "pc/linux_waiter.h"
#include "pc/sources.h"
#include "tests/pc_core/process_meeting.h"

namespace kelmar::test {
namespace {

pc::DriveMap DriveAt(const std::string& root) {
  pc::DriveMap map;
  map.drives['C'] = root;
  return map;
}

// The PC services a plain program needs for the base: real files, the
// system clock, and a wait that only sleeps (nothing to poll).
struct PlainPc {
  explicit PlainPc(const std::string& root) : files(DriveAt(root)) {}
  pc::LinuxFiles files;
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxWaiter waiter{registry, clock};
};

// Kills its own process at the n-th write (before it reaches the file).
class KillingFiles : public pc::LinuxFiles {
 public:
  KillingFiles(const std::string& root, int killAt) : LinuxFiles(DriveAt(root)), killAt_(killAt) {}
  pc::Result<std::size_t> Write(pc::Handle handle, std::span<const std::uint8_t> bytes) override {
    if (++writes_ == killAt_) kill(getpid(), SIGKILL);
    return LinuxFiles::Write(handle, bytes);
  }

 private:
  int killAt_;
  int writes_ = 0;
};

// Real files that go to the meeting, when there is one, the first time a
// file is not found (the writer found no base), before the caller hears so.
class MeetingFiles : public pc::LinuxFiles {
 public:
  MeetingFiles(const std::string& root, test::ProcessMeeting* meeting)
      : LinuxFiles(DriveAt(root)), meeting_(meeting) {}
  pc::Result<pc::Handle> Open(std::string_view path, pc::Access access, pc::Share share) override {
    pc::Result<pc::Handle> opened = LinuxFiles::Open(path, access, share);
    if (meeting_ != nullptr && opened.error == pc::dos::kFileNotFound) {
      std::exchange(meeting_, nullptr)->Arrive();
    }
    return opened;
  }

 private:
  test::ProcessMeeting* meeting_;
};

// The text of message `i` of process `who`: long enough for two blocks.
std::string TextOf(int who, int i) {
  std::string text = "from " + std::to_string(who) + " message " + std::to_string(i) + "\r";
  while (text.size() < 300) text += "0123456789";
  return text + "\r";
}

MsgHdrRecord HeaderOf(int who, int board) {
  MsgHdrRecord h;
  h.board = static_cast<std::uint8_t>(board);
  h.fromName = "Node " + std::to_string(who);
  h.toName = "All";
  h.subject = "Load";
  h.attributes = msg_attr::kLocalEntry;
  return h;
}

// The whole base checked for consistency: every live number once, ascending,
// counters equal to the index, parallel files of equal length. Returns the
// texts by number.
std::map<int, std::string> CheckBase(const std::string& root) {
  PlainPc machine(root);
  MessageBase base(machine.files, machine.clock, machine.waiter);
  EXPECT_EQ(base.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
  const std::string dir = root + "/MSGBASE/";
  auto count = base.IndexCount().value;
  EXPECT_EQ(std::filesystem::file_size(dir + "MSGIDX.BBS"), count * 3u);
  EXPECT_EQ(std::filesystem::file_size(dir + "MSGHDR.BBS"), count * 187u);
  EXPECT_EQ(std::filesystem::file_size(dir + "MSGTOIDX.BBS"), count * 36u);
  std::map<int, std::string> texts;
  std::map<int, int> perBoard;
  int previous = 0, live = 0;
  for (std::uint32_t p = 0; p < count; ++p) {
    int number = base.NumberAt(static_cast<MessagePosition>(p)).value;
    // A deleted entry fills the record of a save cut off between its
    // header and its index entry.
    if (number == -1) continue;
    ++live;
    EXPECT_GT(number, previous) << "position " << p;
    previous = number;
    MsgHdrRecord h = base.ReadHeader(static_cast<MessagePosition>(p)).value;
    EXPECT_EQ(h.number, number);
    ++perBoard[h.board];
    texts[number] = base.ReadText(h).value;
  }
  const MsgInfoRecord& info = base.MsgInfo();
  EXPECT_EQ(info.activeCount, live);
  EXPECT_EQ(info.highNumber, previous);
  for (auto [board, n] : perBoard) EXPECT_EQ(info.CountOf(board), n) << "board " << board;
  return texts;
}

// Where the writers of StartWriters meet: when the lock is first refused to
// them, or when they first find no base (and will create it).
enum class MeetAt : std::uint8_t { kLockRefused, kFoundNoBase };

// Starts `count` processes that each save `each` messages, taking and
// releasing the lock around every save. Exit status 0: all saved.
std::vector<pid_t> StartWriters(const std::string& root, int count, int each,
                                test::ProcessMeeting& meeting,
                                MeetAt at) {
  std::vector<pid_t> writers;
  for (int w = 0; w < count; ++w) {
    pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      meeting.EnterChild();
      MeetingFiles files(root, at == MeetAt::kFoundNoBase ? &meeting : nullptr);
      pc::LinuxClock clock;
      pc::PollRegistry registry;
      pc::LinuxWaiter waiter(registry, clock);
      MessageBase base(files, clock, waiter);
      if (at == MeetAt::kLockRefused) {
        base.SetLockPause([&, first = true](std::uint32_t ms) mutable {
          if (std::exchange(first, false)) meeting.Arrive();
          waiter.Sleep(ms);
        });
      }
      if (base.OpenMessageBase("C:\\MSGBASE") != pc::dos::kOk) _exit(3);
      for (int i = 0; i < each; ++i) {
        while (!base.LockMessageBase()) {
        }
        if (!base.IsLocked()) _exit(4);
        MsgHdrRecord h = HeaderOf(w, 1 + w % 5);
        if (base.SaveNewMessage(h, TextOf(w, i)) != pc::dos::kOk) _exit(5);
        base.UnlockMessageBase();
      }
      base.CloseMessageBase();
      _exit(0);
    }
    writers.push_back(pid);
  }
  return writers;
}

void ExpectAllSaved(const std::string& root, int count, int each) {
  auto texts = CheckBase(root);
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(count * each));
  EXPECT_EQ(texts.begin()->first, 1);
  EXPECT_EQ(texts.rbegin()->first, count * each);
  std::set<std::string> expected;
  for (int w = 0; w < count; ++w)
    for (int i = 0; i < each; ++i) expected.insert(TextOf(w, i));
  std::set<std::string> found;
  for (auto& [number, text] : texts) found.insert(text);
  EXPECT_EQ(found, expected);
}

TEST(MessageBaseProcesses, SixteenWritersAndAHolderThatIsKilled) {
  pc::TempDirectory temp;
  std::filesystem::create_directory(temp.path() + "/MSGBASE");
  constexpr int kWriters = 16, kEach = 100;

  // A process that takes the lock and is killed while the writers wait.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    PlainPc machine(temp.path());
    MessageBase base(machine.files, machine.clock, machine.waiter);
    bool ok = base.OpenMessageBase("C:\\MSGBASE") == pc::dos::kOk && base.LockMessageBase() &&
              base.IsLocked();
    char c = ok ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');

  // Every writer waits for the lock before the holder dies, and they all
  // try again at once.
  test::ProcessMeeting meeting;
  std::vector<pid_t> writers =
      StartWriters(temp.path(), kWriters, kEach, meeting, MeetAt::kLockRefused);
  EXPECT_EQ(writers.size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(meeting.AwaitArrivals(), kWriters);
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  meeting.OpenTheGate();
  for (pid_t pid : writers) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  close(ready[0]);
  close(ready[1]);

  ExpectAllSaved(temp.path(), kWriters, kEach);
}

TEST(MessageBaseProcesses, WritersThatAllFindNoBaseCreateOneTogether) {
  pc::TempDirectory temp;
  std::filesystem::create_directory(temp.path() + "/MSGBASE");
  constexpr int kWriters = 8, kEach = 25;
  // None creates a file before every one of them has found no base.
  test::ProcessMeeting meeting;
  std::vector<pid_t> writers =
      StartWriters(temp.path(), kWriters, kEach, meeting, MeetAt::kFoundNoBase);
  ASSERT_EQ(writers.size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(meeting.AwaitArrivals(), kWriters);
  meeting.OpenTheGate();
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  ExpectAllSaved(temp.path(), kWriters, kEach);
}

TEST(MessageBaseProcesses, AWriterKilledAtEachStepOfItsSave) {
  // Writes of a save: 1 text, 2 header, 3 recipient, 4 index entry, 5 counters;
  // 6 means it died after the whole save, still holding the lock.
  for (int killAt = 1; killAt <= 6; ++killAt) {
    SCOPED_TRACE("killed at write " + std::to_string(killAt));
    pc::TempDirectory temp;
    std::filesystem::create_directory(temp.path() + "/MSGBASE");
    {
      PlainPc machine(temp.path());
      MessageBase base(machine.files, machine.clock, machine.waiter);
      ASSERT_EQ(base.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
      ASSERT_TRUE(base.LockMessageBase());
      for (int i = 0; i < 3; ++i) {
        MsgHdrRecord h = HeaderOf(0, 2);
        ASSERT_EQ(base.SaveNewMessage(h, TextOf(0, i)), pc::dos::kOk);
      }
    }
    pid_t victim = fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
      KillingFiles files(temp.path(), killAt);
      pc::LinuxClock clock;
      pc::PollRegistry registry;
      pc::LinuxWaiter waiter(registry, clock);
      MessageBase base(files, clock, waiter);
      if (base.OpenMessageBase("C:\\MSGBASE") != pc::dos::kOk || !base.LockMessageBase()) _exit(3);
      MsgHdrRecord h = HeaderOf(1, 3);
      base.SaveNewMessage(h, TextOf(1, 0));
      MsgHdrRecord more = HeaderOf(1, 3);
      base.SaveNewMessage(more, TextOf(1, 1));  // reached only for killAt 6
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(victim, &status, 0), victim);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    {
      PlainPc machine(temp.path());
      MessageBase base(machine.files, machine.clock, machine.waiter);
      ASSERT_EQ(base.OpenMessageBase("C:\\MSGBASE"), pc::dos::kOk);
      auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(base.LockMessageBase());
      EXPECT_TRUE(base.IsLocked());
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      MsgHdrRecord h = HeaderOf(2, 3);
      ASSERT_EQ(base.SaveNewMessage(h, TextOf(2, 0)), pc::dos::kOk);
    }
    auto texts = CheckBase(temp.path());
    const bool present = killAt >= 5;  // its index entry was written
    ASSERT_EQ(texts.size(), present ? 5u : 4u);
    if (present) {
      EXPECT_EQ(texts[4], TextOf(1, 0));
    }
    EXPECT_EQ(texts.rbegin()->second, TextOf(2, 0));
    EXPECT_EQ(texts.rbegin()->first, present ? 5 : 4);
  }
}

}  // namespace
}  // namespace kelmar::test
