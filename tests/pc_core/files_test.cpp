// LinuxFiles: DOS paths on Linux files, sharing modes, record locks between
// processes, appends from several processes, directory search, file times.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/fakes/faulty_files.h"
#include "pc/fakes/fake_devices.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_files.h"
#include "tests/pc_core/process_meeting.h"
#include "tests/harness/bytes.h"

namespace kelmar::test {

using namespace ::pc;
namespace {

// Makes DOS-style calls on a temporary tree and checks the outcome from the Linux side.
// WriteNative, ReadNative and Exists use Linux paths directly, so they show the true spelling and
// bytes whatever the path mapping does. FilesTest builds a mixed-case tree, and Make gives
// separate LinuxFiles instances over it. The lock and append tests fork children that open the
// files through instances of their own, keep step with the parent through pipes or a
// ProcessMeeting, and report by exit code. Wildcards and packed times are checked as plain
// functions, and FaultyFiles wraps an instance to inject errors.
void WriteNative(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadNative(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sees only the exact spelling given, as Linux names are case-sensitive. That is how the tests
// tell CONFIG.RA from Config.RA. With lstat a symbolic link counts as itself.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The names are deliberately in mixed case, so an upper-case DOS path succeeds only through the
// case-blind lookup.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    mkdir((root() + "/Ra").c_str(), 0755);
    mkdir((root() + "/Ra/MsgBase").c_str(), 0755);
    WriteNative(root() + "/Ra/MsgBase/MsgInfo.Bbs", "info");
    WriteNative(root() + "/Ra/Config.RA", "config");
  }
  std::string root() const { return temp.path(); }
  // Each call gives an independent instance with its own handles and current directory. Only C: is
  // mapped, so any other letter is an unknown drive until a test maps it.
  LinuxFiles Make() {
    DriveMap map;
    map.drives['C'] = root();
    return LinuxFiles(map);
  }

  TempDirectory temp;
};

// Parts that exist take their on-disk spelling, while a missing last part is put in upper case:
// C:\RA\new.txt gives /Ra/NEW.TXT. Only the last part may be missing.
TEST_F(FilesTest, DosPathsMapToLinuxFilesWithoutRegardToCase) {
  LinuxFiles files = Make();
  struct Case {
    const char* dos;
    const char* native;  // relative to the root
  } cases[] = {
      {"C:\\RA\\MSGBASE\\MSGINFO.BBS", "/Ra/MsgBase/MsgInfo.Bbs"},
      {"c:/ra/msgbase/msginfo.bbs", "/Ra/MsgBase/MsgInfo.Bbs"},
      {"C:\\Ra/MsgBase\\MsgInfo.Bbs", "/Ra/MsgBase/MsgInfo.Bbs"},
      {"\\RA\\CONFIG.RA", "/Ra/Config.RA"},
      {"RA\\CONFIG.RA", "/Ra/Config.RA"},
      {"C:RA\\.\\MSGBASE\\..\\CONFIG.RA", "/Ra/Config.RA"},
      {"C:\\RA\\MSGBASE\\", "/Ra/MsgBase"},
      {"C:\\RA\\NEW.TXT", "/Ra/NEW.TXT"},       // not there: the name DOS would create
      {"C:\\RA\\new.txt", "/Ra/NEW.TXT"},
  };
  for (const Case& c : cases) {
    const Result<std::string> native = files.NativePath(c.dos);
    ASSERT_TRUE(native.ok()) << c.dos;
    EXPECT_EQ(native.value, root() + c.native) << c.dos;
  }
  // A Linux absolute path is not mapped through a drive.
  EXPECT_EQ(files.NativePath(root() + "/Ra/config.ra").value, root() + "/Ra/Config.RA");
  // Errors: a missing directory, an unknown drive, above the root.
  EXPECT_EQ(files.NativePath("C:\\NOPE\\X.TXT").error, dos::kPathNotFound);
  // An unmapped drive is reported as a path error here, whereas ChangeDirectory answers
  // kInvalidDrive for it.
  EXPECT_EQ(files.NativePath("Q:\\X.TXT").error, dos::kPathNotFound);
  // Going above the root is an error; the path is not quietly held at the root, as Linux does with
  // "/..".
  EXPECT_EQ(files.NativePath("C:\\..\\X").error, dos::kPathNotFound);
}

TEST_F(FilesTest, ExactMatchWinsOverOtherCase) {
  // Config.RA is already there, so the directory now holds two files that are one name to DOS.
  WriteNative(root() + "/Ra/config.ra", "lower");
  LinuxFiles files = Make();
  EXPECT_EQ(files.NativePath("C:\\RA\\config.ra").value, root() + "/Ra/config.ra");
  EXPECT_EQ(files.NativePath("C:\\RA\\Config.RA").value, root() + "/Ra/Config.RA");
  // Neither spelled exactly: the first in byte order ("Config.RA" < "config.ra").
  EXPECT_EQ(files.NativePath("C:\\RA\\CONFIG.RA").value, root() + "/Ra/Config.RA");
}

TEST_F(FilesTest, CreatedFilesAndDirectoriesGetUpperCaseNames) {
  LinuxFiles files = Make();
  Result<Handle> h = files.Create("C:\\ra\\UserDoes.1");
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(files.Write(h.value, AsBytes("x")).ok());
  EXPECT_EQ(files.Close(h.value), dos::kOk);
  EXPECT_TRUE(Exists(root() + "/Ra/USERDOES.1"));
  EXPECT_EQ(files.MakeDirectory("ra\\_kelmar"), dos::kOk);
  EXPECT_TRUE(Exists(root() + "/Ra/_KELMAR"));
  // The target name is put in upper case as well, and the move crosses from one directory into
  // another on the same drive.
  EXPECT_EQ(files.Rename("C:\\RA\\USERDOES.1", "C:\\RA\\_KELMAR\\moved.txt"), dos::kOk);
  EXPECT_TRUE(Exists(root() + "/Ra/_KELMAR/MOVED.TXT"));
  // Creating an existing file keeps its on-disk name and truncates it.
  h = files.Create("C:\\RA\\CONFIG.RA");
  ASSERT_TRUE(h.ok());
  files.Close(h.value);
  EXPECT_EQ(ReadNative(root() + "/Ra/Config.RA"), "");
  // A second file under the DOS spelling would leave two entries that differ only in case.
  EXPECT_FALSE(Exists(root() + "/Ra/CONFIG.RA"));
}

TEST_F(FilesTest, ErrorsAreDosCodes) {
  LinuxFiles files = Make();
  EXPECT_EQ(files.Open("C:\\RA\\MISSING.BBS", Access::kRead, Share::kDenyNone).error,
            dos::kFileNotFound);
  EXPECT_EQ(files.Open("C:\\NODIR\\MISSING.BBS", Access::kRead, Share::kDenyNone).error,
            dos::kPathNotFound);
  EXPECT_EQ(files.Open("C:\\RA", Access::kRead, Share::kDenyNone).error, dos::kAccessDenied);
  EXPECT_EQ(files.CreateNew("C:\\RA\\config.ra").error, dos::kFileExists);
  EXPECT_EQ(files.Delete("C:\\RA\\MISSING"), dos::kFileNotFound);
  EXPECT_EQ(files.Delete("C:\\RA\\MSGBASE"), dos::kAccessDenied);
  // Rename never replaces: an existing target is an access error, and RenameOver is the call that
  // does replace.
  EXPECT_EQ(files.Rename("C:\\RA\\CONFIG.RA", "C:\\RA\\MSGBASE\\MSGINFO.BBS"), dos::kAccessDenied);
  EXPECT_EQ(files.MakeDirectory("C:\\RA\\MSGBASE"), dos::kAccessDenied);
  EXPECT_EQ(files.RemoveDirectory("C:\\RA\\MSGBASE"), dos::kAccessDenied);  // not empty
  EXPECT_EQ(files.ChangeDirectory("C:\\RA\\NOPE"), dos::kPathNotFound);
  EXPECT_EQ(files.ChangeDirectory("Q:\\"), dos::kInvalidDrive);
  EXPECT_EQ(files.Close(77), dos::kInvalidHandle);
  std::uint8_t buf[4];
  // No handle is negative, so this must be caught before the number is used to look anything up.
  EXPECT_EQ(files.Read(-1, buf).error, dos::kInvalidHandle);
  // A handle opened for reading cannot write, and the other way round.
  const Handle r = files.Open("C:\\RA\\CONFIG.RA", Access::kRead, Share::kDenyNone).value;
  EXPECT_EQ(files.Write(r, AsBytes("x")).error, dos::kAccessDenied);
  const Handle w = files.Open("C:\\RA\\CONFIG.RA", Access::kWrite, Share::kDenyNone).value;
  EXPECT_EQ(files.Read(w, buf).error, dos::kAccessDenied);
  files.Close(r);
  files.Close(w);
  // The read-only attribute keeps a file from being written or deleted, also for root.
  EXPECT_EQ(files.SetAttributes("C:\\RA\\CONFIG.RA", attr::kReadOnly), dos::kOk);
  EXPECT_EQ(files.Open("C:\\RA\\CONFIG.RA", Access::kReadWrite, Share::kDenyNone).error,
            dos::kAccessDenied);
  EXPECT_EQ(files.Delete("C:\\RA\\CONFIG.RA"), dos::kAccessDenied);
  EXPECT_TRUE(files.Open("C:\\RA\\CONFIG.RA", Access::kRead, Share::kDenyNone).ok());
}

// RenameOver replaces an existing file in one step, where Rename refuses.
TEST_F(FilesTest, RenameOverReplacesAFile) {
  LinuxFiles files = Make();
  WriteNative(root() + "/Ra/new.tmp", "new");
  // The two files get different attributes, so the check after the replacement can tell whose were
  // kept.
  ASSERT_EQ(files.SetAttributes("C:\\RA\\NEW.TMP", attr::kHidden), dos::kOk);
  ASSERT_EQ(files.SetAttributes("C:\\RA\\CONFIG.RA", attr::kSystem), dos::kOk);
  // This handle denies writing, yet RenameOver succeeds below: it exchanges the directory entry
  // and does not write to the open file.
  const Handle reader = files.Open("C:\\RA\\CONFIG.RA", Access::kRead, Share::kDenyWrite).value;
  EXPECT_EQ(files.Rename("C:\\RA\\NEW.TMP", "C:\\RA\\CONFIG.RA"), dos::kAccessDenied);
  EXPECT_EQ(files.RenameOver("C:\\RA\\NEW.TMP", "C:\\RA\\CONFIG.RA"), dos::kOk);
  // The old file's spelling stays, with the new file's bytes and attributes.
  EXPECT_EQ(ReadNative(root() + "/Ra/Config.RA"), "new");
  EXPECT_FALSE(Exists(root() + "/Ra/new.tmp"));
  EXPECT_FALSE(Exists(root() + "/Ra/CONFIG.RA"));
  // Masked to the two bits set above. Hidden without system means that the attributes came with
  // the new file.
  EXPECT_EQ(files.GetAttributes("C:\\RA\\CONFIG.RA").value & (attr::kHidden | attr::kSystem), attr::kHidden);
  // A handle open on the old file goes on reading the old bytes.
  std::uint8_t buf[16];
  // On Linux a replaced file lives on until its last handle closes, so a reader never sees a mix
  // of old and new bytes.
  const Result<std::size_t> n = files.Read(reader, buf);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf), n.value), "config");
  files.Close(reader);
  // Without a file to replace it renames, giving the DOS name.
  WriteNative(root() + "/Ra/a.tmp", "a");
  EXPECT_EQ(files.RenameOver("C:\\RA\\A.TMP", "C:\\RA\\fresh.txt"), dos::kOk);
  EXPECT_EQ(ReadNative(root() + "/Ra/FRESH.TXT"), "a");

  // D: lies inside the root of C:, on the same Linux file system. A plain rename would work there,
  // so kNotSameDevice must come from comparing the drives.
  mkdir((root() + "/d").c_str(), 0755);
  files.MapDrive('D', root() + "/d");
  WriteNative(root() + "/Ra/Locked.Txt", "locked");
  ASSERT_EQ(files.SetAttributes("C:\\RA\\LOCKED.TXT", attr::kReadOnly), dos::kOk);
  struct Case {
    const char* from;
    const char* to;
    DosError error;
  } cases[] = {
      {"C:\\RA\\MISSING.TMP", "C:\\RA\\CONFIG.RA", dos::kFileNotFound},
      {"C:\\RA\\FRESH.TXT", "C:\\RA\\NODIR\\CONFIG.RA", dos::kPathNotFound},
      {"C:\\RA\\FRESH.TXT", "C:\\RA\\MSGBASE", dos::kAccessDenied},     // a directory
      {"C:\\RA\\MSGBASE", "C:\\RA\\FRESH.TXT", dos::kAccessDenied},     // only files are moved
      {"C:\\RA\\FRESH.TXT", "C:\\RA\\NUL", dos::kAccessDenied},         // a device
      {"C:\\RA\\FRESH.TXT", "C:\\RA\\LOCKED.TXT", dos::kAccessDenied},  // read-only
      {"C:\\RA\\FRESH.TXT", "D:\\FRESH.TXT", dos::kNotSameDevice},
  };
  for (const Case& c : cases) EXPECT_EQ(files.RenameOver(c.from, c.to), c.error) << c.from << " " << c.to;
  // Nothing moved.
  EXPECT_EQ(ReadNative(root() + "/Ra/FRESH.TXT"), "a");
  EXPECT_EQ(ReadNative(root() + "/Ra/Locked.Txt"), "locked");
  EXPECT_EQ(ReadNative(root() + "/Ra/Config.RA"), "new");
}

TEST_F(FilesTest, ReadWriteSeekSizeTruncateAndWholeFiles) {
  LinuxFiles files = Make();
  ASSERT_EQ(WriteWholeFile(files, "C:\\DATA.BIN", AsBytes("0123456789")), dos::kOk);
  const Handle h = files.Open("c:\\data.bin", Access::kReadWrite, Share::kDenyNone).value;
  EXPECT_EQ(files.Size(h).value, 10u);
  // The read that follows goes from 4 to 8, and stepping back 2 leaves the position at 6.
  EXPECT_EQ(files.Seek(h, 4, Origin::kStart).value, 4u);
  std::uint8_t buf[4];
  EXPECT_EQ(files.Read(h, buf).value, 4u);
  EXPECT_EQ(std::string(buf, buf + 4), "4567");
  EXPECT_EQ(files.Seek(h, -2, Origin::kCurrent).value, 6u);
  // Cuts at the current position, 6, which leaves "012345". The later write of "ab" therefore ends
  // the file at 8 bytes.
  EXPECT_EQ(files.Truncate(h), dos::kOk);
  EXPECT_EQ(files.Seek(h, 0, Origin::kEnd).value, 6u);
  EXPECT_EQ(files.Read(h, buf).value, 0u);  // at the end: a 0-byte result, not an error
  EXPECT_EQ(files.Write(h, AsBytes("ab")).value, 2u);
  // A position before the start is refused, not clamped to 0.
  EXPECT_EQ(files.Seek(h, -1, Origin::kStart).error, dos::kSeekError);
  files.Close(h);
  const Result<std::vector<std::uint8_t>> all = ReadWholeFile(files, "C:\\DATA.BIN");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(std::string(all.value.begin(), all.value.end()), "012345ab");
  EXPECT_EQ(ReadWholeFile(files, "C:\\NONE.BIN").error, dos::kFileNotFound);
}

// The current directory belongs to the object: relative names, the DOS form,
// and per-drive directories as DOS keeps them.
TEST_F(FilesTest, CurrentDirectoryIsPerInstanceAndPerDrive) {
  mkdir((root() + "/d").c_str(), 0755);
  mkdir((root() + "/d/Files").c_str(), 0755);
  LinuxFiles files = Make();
  // The drive letter is accepted in lower case and is the same drive as D: below.
  files.MapDrive('d', root() + "/d");
  EXPECT_EQ(files.CurrentDirectory().value, "C:\\");
  EXPECT_EQ(files.ChangeDirectory("ra\\msgbase"), dos::kOk);
  // The answer uses the on-disk spelling, not the one asked for, and ends in a backslash, so a
  // file name can be appended directly.
  EXPECT_EQ(files.CurrentDirectory().value, "C:\\Ra\\MsgBase\\");
  EXPECT_EQ(files.NativePath("msginfo.bbs").value, root() + "/Ra/MsgBase/MsgInfo.Bbs");
  EXPECT_EQ(files.NativePath("..\\config.ra").value, root() + "/Ra/Config.RA");
  EXPECT_EQ(files.ChangeDirectory("D:\\FILES"), dos::kOk);  // also makes D: current
  EXPECT_EQ(files.CurrentDirectory().value, "D:\\Files\\");
  // Without a backslash after the colon the name starts at the directory remembered for C:, still
  // \RA\MSGBASE although D: is now current.
  EXPECT_EQ(files.NativePath("C:MSGINFO.BBS").value, root() + "/Ra/MsgBase/MsgInfo.Bbs");
  EXPECT_EQ(files.RemoveDirectory("D:\\FILES"), dos::kCurrentDirectory);
  EXPECT_EQ(files.Rename("C:\\RA\\CONFIG.RA", "D:\\CONFIG.RA"), dos::kNotSameDevice);
  // Another instance is not moved.
  LinuxFiles other = Make();
  EXPECT_EQ(other.CurrentDirectory().value, "C:\\");
}

TEST_F(FilesTest, DriveMapFromTheEnvironment) {
  mkdir((root() + "/c").c_str(), 0755);
  mkdir((root() + "/c/Node1").c_str(), 0755);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // This moves the whole test process. Up to the chdir back there are only EXPECT checks, because
  // a failed ASSERT would return and leave later tests in this directory.
  ASSERT_EQ(chdir((root() + "/c/Node1").c_str()), 0);
  FakeEnvironment env;
  DriveMap map = DriveMapFromEnvironment(env);  // no KELMAR_DRIVE_C: C is the cwd
  // With no variable set, C: starts at the working directory itself, so the DOS path is just the
  // root.
  EXPECT_EQ(map.currentDirectory, "\\");
  // The slash at the end is dropped in the map, which keeps joined paths from having two.
  env.Set("KELMAR_DRIVE_C", root() + "/c/");
  env.Set("KELMAR_DRIVE_E", "/srv/none");
  map = DriveMapFromEnvironment(env);
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(map.drives['C'], root() + "/c");
  EXPECT_EQ(map.drives['E'], "/srv/none");
  EXPECT_EQ(map.currentDrive, 'C');
  // The working directory lies below the root of C:, so the rest of its path, /Node1, becomes the
  // DOS current directory.
  EXPECT_EQ(map.currentDirectory, "\\Node1");
  LinuxFiles files(map);
  EXPECT_EQ(files.CurrentDirectory().value, "C:\\Node1\\");
}

// Sharing modes between handles, as DOS SHARE checks them.
TEST_F(FilesTest, SharingModes) {
  // The check goes both ways: the second open's access against the first one's share, and the
  // first one's access against the second one's share. In the third case the first handle may
  // write and the second denies writing, so the second is refused although the first denies
  // nothing.
  LinuxFiles files = Make();
  const char* path = "C:\\RA\\CONFIG.RA";
  struct Case {
    Access firstAccess;
    Share firstShare;
    Access secondAccess;
    Share secondShare;
    bool allowed;
  } cases[] = {
      {Access::kRead, Share::kDenyWrite, Access::kRead, Share::kDenyWrite, true},
      {Access::kRead, Share::kDenyWrite, Access::kReadWrite, Share::kDenyNone, false},
      {Access::kReadWrite, Share::kDenyNone, Access::kRead, Share::kDenyWrite, false},
      {Access::kReadWrite, Share::kDenyNone, Access::kReadWrite, Share::kDenyNone, true},
      {Access::kWrite, Share::kDenyAll, Access::kRead, Share::kDenyNone, false},
      {Access::kRead, Share::kDenyNone, Access::kWrite, Share::kDenyAll, false},
      {Access::kRead, Share::kDenyRead, Access::kWrite, Share::kDenyNone, true},
      {Access::kRead, Share::kDenyRead, Access::kRead, Share::kDenyNone, false},
      {Access::kReadWrite, Share::kCompatibility, Access::kReadWrite, Share::kCompatibility, true},
  };
  for (const Case& c : cases) {
    const Result<Handle> first = files.Open(path, c.firstAccess, c.firstShare);
    ASSERT_TRUE(first.ok());
    const Result<Handle> second = files.Open(path, c.secondAccess, c.secondShare);
    EXPECT_EQ(second.error, c.allowed ? dos::kOk : dos::kSharingViolation)
        << static_cast<int>(c.firstAccess) << "/" << static_cast<int>(c.firstShare) << " then "
        << static_cast<int>(c.secondAccess) << "/" << static_cast<int>(c.secondShare);
    // Both handles must be closed before the next case, or their sharing modes would decide its
    // result.
    if (second.ok()) files.Close(second.value);
    files.Close(first.value);
  }
  // A deny-write holder keeps Create from truncating the file.
  WriteNative(root() + "/Ra/Config.RA", "keep");
  const Handle holder = files.Open(path, Access::kRead, Share::kDenyWrite).value;
  // The sharing check has to come before the truncation. Opening with truncation first would empty
  // the file and only then report the violation.
  EXPECT_EQ(files.Create(path).error, dos::kSharingViolation);
  EXPECT_EQ(ReadNative(root() + "/Ra/Config.RA"), "keep");
  files.Close(holder);
  // Deny-all succeeds only if no other handle is left, so this also shows that the closes above
  // gave up their sharing modes.
  EXPECT_TRUE(files.Open(path, Access::kReadWrite, Share::kDenyAll).ok());
}

// Runs `body` in a child process and gives its exit code.
template <class F>
int InChild(F body) {
  const pid_t pid = fork();
  // _exit skips destructors and exit handlers, so the child neither runs the fixture's cleanup nor
  // flushes output buffered by the parent. An exit status has 8 bits, so the body must return 0 to
  // 255.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // 200 marks a child ended by a signal, which keeps a crash from looking like a result of the
  // body.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(FilesTest, RecordLocksExcludeAnotherProcessUntilUnlocked) {
  LinuxFiles files = Make();
  const Handle h = files.Open("C:\\RA\\MSGBASE\\MSGINFO.BBS", Access::kReadWrite,
                              Share::kDenyNone).value;
  ASSERT_EQ(files.Lock(h, 407, 1), dos::kOk);
  // The same handle may not lock an overlapping range again; an unlock must
  // name exactly a locked range.
  EXPECT_EQ(files.Lock(h, 400, 10), dos::kLockViolation);
  EXPECT_EQ(files.Unlock(h, 406, 2), dos::kLockViolation);

  auto tryLock = [this] {
    LinuxFiles mine = Make();  // a fresh open in the child: its own open file description
    const Result<Handle> other =
        mine.Open("C:\\RA\\MSGBASE\\MSGINFO.BBS", Access::kReadWrite, Share::kDenyNone);
    // 100 stands for a failed open, kept apart from the code that Lock returns.
    if (!other.ok()) return 100;
    const DosError e = mine.Lock(other.value, 407, 1);
    return static_cast<int>(e);
  };
  EXPECT_EQ(InChild(tryLock), dos::kLockViolation);
  // A second handle in the same process conflicts too, as on DOS.
  const Handle h2 = files.Open("C:\\RA\\MSGBASE\\MSGINFO.BBS", Access::kReadWrite,
                               Share::kDenyNone).value;
  // Classic POSIX record locks belong to the process and would let this through, so the conflict
  // must be found by other means.
  EXPECT_EQ(files.Lock(h2, 407, 1), dos::kLockViolation);
  EXPECT_EQ(files.Lock(h2, 408, 1), dos::kOk);  // a neighbouring byte is free
  // This handle closes while h still holds byte 407; the unlock through h must still find its
  // lock.
  files.Close(h2);
  EXPECT_EQ(files.Unlock(h, 407, 1), dos::kOk);
  EXPECT_EQ(InChild(tryLock), dos::kOk);
  files.Close(h);
}

TEST_F(FilesTest, ALockEndsWithItsProcess) {
  // ready carries the child's one-byte report. release carries no data: the child waits on it
  // until the parent closes the writing end.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child inherited a copy of the writing end. Left open, it would keep the read below from
    // ever seeing the end of the pipe.
    close(release[1]);
    LinuxFiles mine = Make();
    const Handle h =
        mine.Open("C:\\RA\\MSGBASE\\MSGINFO.BBS", Access::kReadWrite, Share::kDenyNone).value;
    const char ok = mine.Lock(h, 407, 1) == dos::kOk ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = write(ready[1], &ok, 1);
    char c;
    n = read(release[0], &c, 1);
    _exit(0);  // no Unlock, no Close: the process just ends
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  LinuxFiles files = Make();
  const Handle h =
      files.Open("C:\\RA\\MSGBASE\\MSGINFO.BBS", Access::kReadWrite, Share::kDenyNone).value;
  // The child is alive and blocked in its read, so the lock must still hold at this point.
  EXPECT_EQ(files.Lock(h, 407, 1), dos::kLockViolation);
  close(release[1]);
  int status = 0;
  // Waiting until the child is gone matters: closing the pipe only lets it start to exit, and a
  // lock tried at once could still meet the old one.
  waitpid(pid, &status, 0);
  EXPECT_EQ(files.Lock(h, 407, 1), dos::kOk);
  // release[1] is missing because it was closed above to let the child go.
  for (int fd : {ready[0], ready[1], release[0]}) close(fd);
}

// Several processes append lines the way the log does (open, seek to the
// end, write one line, close): every line arrives whole, none is lost. Each
// writer's first line is written only once every writer has sought to the
// end, the same end for all: a write at the offset the seek gave, not at the
// end of the file as it is then, would overwrite another writer's line.
TEST_F(FilesTest, AppendedLinesFromSeveralProcessesNeverInterleave) {
  constexpr int kWriters = 6, kLines = 150;
  WriteNative(root() + "/Ra/LOG.TXT", "");
  // Made before the forks, so all writers and the parent share the same meeting.
  ProcessMeeting sought;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      sought.EnterChild();
      LinuxFiles mine = Make();
      for (int i = 0; i < kLines; ++i) {
        std::string line = "node " + std::to_string(w) + " line " + std::to_string(i) + " ";
        line.append(static_cast<std::size_t>(40 + (i * 7 + w * 13) % 200), static_cast<char>('a' + w));
        line += "\r\n";
        const Result<Handle> h = mine.Open("C:\\RA\\LOG.TXT", Access::kReadWrite, Share::kDenyNone);
        if (!h.ok()) _exit(1);
        const Handle handle = h.value;
        mine.Seek(handle, 0, Origin::kEnd);
        // Only the first line is held back to force the clash; the other 149 of each writer race
        // freely.
        if (i == 0) sought.Arrive();
        // A line written in two parts could be split by another process, so a short count is a
        // failure here and is not completed.
        if (mine.Write(handle, AsBytes(line)).value != line.size()) _exit(2);
        mine.Close(handle);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  // The gate may open only after every writer has sought to the end, or some of them would see an
  // end already moved by the others.
  EXPECT_EQ(sought.AwaitArrivals(), kWriters);
  sought.OpenTheGate();
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream log(ReadNative(root() + "/Ra/LOG.TXT"));
  std::string line;
  std::set<std::string> seen;
  int count = 0;
  while (std::getline(log, line)) {
    // Must come before the call to back(), which is undefined on an empty string. getline took the
    // "\n", so the "\r" is still there.
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    int w = -1, i = -1;
    char tail[512] = {};
    // 511 characters and the closing zero just fill tail. The conversion stops at white space, so
    // the "\r" is not counted in the body.
    ASSERT_EQ(std::sscanf(line.c_str(), "node %d line %d %511s", &w, &i, tail), 3) << line;
    const std::string body(tail);
    // The length is worked out again from the two numbers in the line itself, so lines may arrive
    // in any order and still be checked in full.
    ASSERT_EQ(body.size(), static_cast<std::size_t>(40 + (i * 7 + w * 13) % 200)) << line;
    ASSERT_EQ(body.find_first_not_of(static_cast<char>('a' + w)), std::string::npos) << line;
    seen.insert(line);
    ++count;
  }
  EXPECT_EQ(count, kWriters * kLines);
  // Both totals are 900. The count alone would miss a lost line made up for by a duplicate; the
  // set would not.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
}

TEST_F(FilesTest, FindMatchesDosPatternsAndAttributes) {
  const std::string d = root() + "/Ra/MsgBase";
  WriteNative(d + "/MsgHdr.Bbs", "12345");
  WriteNative(d + "/MSGTXT.BBS", "");
  WriteNative(d + "/readme", "x");
  WriteNative(d + "/notes.txt", "x");
  mkdir((d + "/Sub").c_str(), 0755);
  LinuxFiles files = Make();
  ASSERT_EQ(files.SetAttributes("C:\\RA\\MSGBASE\\MSGTXT.BBS", attr::kHidden), dos::kOk);

  // Joins the names in the order Find gave them, so the comparisons below check the sorting as
  // well. A failure becomes its DOS number as text.
  auto names = [&](std::string_view pattern, std::uint8_t attributes) {
    std::string out;
    const Result<std::vector<DirEntry>> r = files.Find(pattern, attributes);
    if (!r.ok()) return "error " + std::to_string(r.error);
    for (const DirEntry& e : r.value) out += (out.empty() ? "" : " ") + e.name;
    return out;
  };
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\*.BBS", 0), "MsgHdr.Bbs MsgInfo.Bbs");
  // The names come in byte order: "S" is 0x53 and "s" is 0x73, so MSGTXT precedes MsgHdr.
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\*.BBS", attr::kHidden), "MSGTXT.BBS MsgHdr.Bbs MsgInfo.Bbs");
  // A "?" may also match nothing at the end of a part: four of them fit both "Info" and the three
  // letters of "Hdr". MSGTXT fits too, but is hidden and was not asked for.
  EXPECT_EQ(names("c:/ra/msgbase/msg????.*", 0), "MsgHdr.Bbs MsgInfo.Bbs");
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\*", 0), "readme");  // "*" alone: no extension, as DOS
  // Asking for directories adds them to the ordinary files and does not leave the files out. The
  // hidden file still stays away.
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\*.*", attr::kDirectory), "MsgHdr.Bbs MsgInfo.Bbs Sub notes.txt readme");
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\msginfo.bbs", 0), "MsgInfo.Bbs");
  // No match in an existing directory is error 18, while a missing directory is error 2 below.
  // Find never succeeds with an empty list here.
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\*.XYZ", attr::kAll), "error 18");
  EXPECT_EQ(names("C:\\RA\\NOPE\\*.*", attr::kAll), "error 2");

  const Result<std::vector<DirEntry>> r = files.Find("C:\\RA\\MSGBASE\\MSGHDR.BBS", 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value[0].size, 5u);
  // A file that never had attributes set reports the archive bit.
  EXPECT_EQ(r.value[0].attributes, attr::kArchive);
  struct stat st {};
  stat((d + "/MsgHdr.Bbs").c_str(), &st);
  EXPECT_EQ(r.value[0].time, PackDosTime(st.st_mtime));
  EXPECT_EQ(files.GetAttributes("C:\\RA\\MSGBASE\\SUB").value, attr::kDirectory);
  EXPECT_EQ(files.GetAttributes("C:\\RA\\MSGBASE\\MSGTXT.BBS").value, attr::kHidden);

  // A file created hidden and system (as a swap file is) stays out of a
  // plain search and comes back as it was made; CreateNew refuses a second.
  const Result<Handle> swap = files.CreateNew("C:\\RA\\MSGBASE\\kelmar.$$$",
                                              attr::kHidden | attr::kSystem);
  ASSERT_TRUE(swap.ok());
  files.Close(swap.value);
  EXPECT_EQ(files.CreateNew("C:\\RA\\MSGBASE\\KELMAR.$$$").error, dos::kFileExists);
  EXPECT_EQ(files.GetAttributes("C:\\RA\\MSGBASE\\KELMAR.$$$").value,
            attr::kHidden | attr::kSystem);
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\*.$$$", 0), "error 18");
  EXPECT_EQ(names("C:\\RA\\MSGBASE\\*.$$$", attr::kHidden | attr::kSystem), "KELMAR.$$$");
  EXPECT_EQ(files.SetAttributes("C:\\RA\\MSGBASE\\KELMAR.$$$", 0), dos::kOk);
  // Attributes set to 0 stay 0 and do not fall back to the archive bit of an untouched file.
  EXPECT_EQ(files.GetAttributes("C:\\RA\\MSGBASE\\KELMAR.$$$").value, 0);
  EXPECT_EQ(files.Delete("C:\\RA\\MSGBASE\\KELMAR.$$$"), dos::kOk);
}

TEST(DosNames, WildcardsAsDosExpandsThem) {
  // Name and extension are matched apart, without regard to case. "MSG?.BBS" fails on MSGTXT.BBS
  // because one "?" covers only the "T", while "KM_?.TXT" accepts KM_.TXT since a "?" at the end
  // may stay empty.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "A", true},          {"*.*", "A.B", true},         {"*", "A.B", false},
      {"*.BBS", "msginfo.bbs", true}, {"MSG?????.BBS", "MSGTXT.BBS", true},
      {"MSG?.BBS", "MSGTXT.BBS", false}, {"KM_?.TXT", "KM_.TXT", true},
      {"A*Z.TXT", "ABC.TXT", true},  // DOS ignores what follows "*" in a part
      {"NODE1.RA", "node1.ra", true}, {"NODE1.RA", "NODE10.RA", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(DosTimes, PackedLocalTime) {
  // Packed times are local time, so the zone must be fixed for the numbers below to hold.
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-12-22 16:22:31 UTC
  const std::int64_t t = 1797956551;
  const PackedTime packed = PackDosTime(t);
  // The high word is the date: years since 1980 (2026 gives 46) from bit 9, the month from bit 5,
  // and the day below that.
  EXPECT_EQ(packed >> 16, (46u << 9) | (12u << 5) | 22u);
  EXPECT_EQ(packed & 0xFFFF, (16u << 11) | (22u << 5) | 15u);  // seconds / 2
  // Seconds are stored halved: 31 becomes 15 and comes back as 30, so an odd second is lost.
  EXPECT_EQ(UnpackDosTime(packed), t - 1);
  // The lowest date the format can hold: year 0, month 1 and day 1 make 0x0021 in the high word.
  EXPECT_EQ(PackDosTime(0), 0x00210000u);  // before 1980: 1980-01-01 00:00
  setenv("TZ", "Europe/Amsterdam", 1);
  tzset();
  // Amsterdam is an hour ahead of UTC in December, so the same moment packs as hour 17.
  EXPECT_EQ(PackDosTime(t) & 0xFFFF, (17u << 11) | (22u << 5) | 15u);  // local time
  unsetenv("TZ");
  tzset();
}

TEST_F(FilesTest, FileTimesAndFreeSpace) {
  LinuxFiles files = Make();
  const Handle h = files.Open("C:\\RA\\CONFIG.RA", Access::kReadWrite, Share::kDenyNone).value;
  // Stands for 2000-06-15 13:45:20. The seconds are even by nature of the format, so the time read
  // back can equal it exactly.
  const PackedTime when = (20u << 25) | (6u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 10u;
  EXPECT_EQ(files.SetTime(h, when), dos::kOk);
  EXPECT_EQ(files.GetTime(h).value, when);
  files.Close(h);
  // Drives are numbered from 1 for A:, so 3 is C: and the 4 tried below is D:, which is not mapped
  // here.
  const Result<std::uint64_t> free = files.FreeSpace(3);
  ASSERT_TRUE(free.ok());
  EXPECT_GT(free.value, 0u);
  // Drive 0 is the current drive, C here. Other programs write meanwhile, so
  // the two readings agree only roughly.
  EXPECT_NEAR(static_cast<double>(files.FreeSpace(0).value), static_cast<double>(free.value),
              512.0 * 1048576);
  EXPECT_EQ(files.FreeSpace(4).error, dos::kInvalidDrive);
}

TEST_F(FilesTest, FaultyFilesFailsTheChosenCall) {
  LinuxFiles inner = Make();
  FaultyFiles files(inner);
  // The path is matched as a part of the name without regard to case, and nth counts only calls
  // that match: the second read of this file fails, the first and third pass.
  files.Fail({.op = FileOp::kRead, .error = dos::kReadFault, .path = "msginfo", .nth = 2});
  // With neither a path nor nth, the rule fails every write.
  files.Fail({.op = FileOp::kWrite, .error = dos::kWriteFault});
  const Handle h = files.Open("C:\\RA\\MSGBASE\\MSGINFO.BBS", Access::kReadWrite,
                              Share::kDenyNone).value;
  std::uint8_t buf[2];
  EXPECT_TRUE(files.Read(h, buf).ok());
  EXPECT_EQ(files.Read(h, buf).error, dos::kReadFault);
  EXPECT_TRUE(files.Read(h, buf).ok());  // only the 2nd
  EXPECT_EQ(files.Write(h, AsBytes("zz")).error, dos::kWriteFault);
  EXPECT_EQ(files.Write(h, AsBytes("zz")).error, dos::kWriteFault);
  EXPECT_EQ(ReadNative(root() + "/Ra/MsgBase/MsgInfo.Bbs"), "info");  // nothing written
  files.Close(h);
  const Handle other = files.Open("C:\\RA\\CONFIG.RA", Access::kRead, Share::kDenyNone).value;
  EXPECT_TRUE(files.Read(other, buf).ok());  // another path is not matched
  files.Close(other);
  // Three reads of MsgInfo.Bbs and one of Config.RA: failed calls are counted as well. The three
  // failures are one read and two writes.
  EXPECT_EQ(files.Calls(FileOp::kRead), 4u);
  EXPECT_EQ(files.Failures(), 3u);

  // Without this the earlier rule that fails every write would still be in force for the short
  // write below.
  files.Clear();
  // Passes on only the first 3 bytes and reports 3. Opening for writing does not truncate, so
  // "abc" over "config" leaves "abcfig".
  files.Fail({.op = FileOp::kWrite, .path = "CONFIG", .shortCount = 3});
  files.Fail({.op = FileOp::kOpen, .error = dos::kSharingViolation, .nth = 2, .andLater = true});
  const Handle w = files.Open("C:\\RA\\CONFIG.RA", Access::kWrite, Share::kDenyNone).value;
  EXPECT_EQ(files.Write(w, AsBytes("abcdef")).value, 3u);
  files.Close(w);
  EXPECT_EQ(ReadNative(root() + "/Ra/Config.RA"), "abcfig");
  // The open for writing above was the first since this rule was added; this is the second, and
  // andLater makes the third fail too.
  EXPECT_EQ(files.Open("C:\\RA\\CONFIG.RA", Access::kRead, Share::kDenyNone).error,
            dos::kSharingViolation);
  EXPECT_EQ(files.Open("C:\\RA\\CONFIG.RA", Access::kRead, Share::kDenyNone).error,
            dos::kSharingViolation);
}

}  // namespace
}  // namespace kelmar::test
