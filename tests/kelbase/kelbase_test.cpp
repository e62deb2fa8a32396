// kelbase on the sample bases mkbbs writes (sound) and on copies damaged one
// way each: the lines it reports, its exit code, and the base's files byte
// for byte afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/records.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_files.h"
#include "tests/harness/bytes.h"
#include "tests/harness/harness.h"

namespace kelmar::test {
namespace {

namespace fs = std::filesystem;
const std::string kBin = KELMAR_BINARY_DIR;
// The order is that of the enum kInfo to kTxt further down, which indexes the files read in this
// order; change both together.
const char* const kFiles[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};

// A file that cannot be opened reads as empty text. Binary mode and the stream buffer iterator
// keep each byte, blanks and line ends included.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a program is started on it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A line end after the last line adds no empty line, and empty text gives an empty list, which is
// how "nothing reported" compares.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Ran {
  int code = -1;
  std::string out, err;
};

// MakeBase has mkbbs write a sample BBS into the temporary directory; File and Put read and
// replace single files of its message base, Program and Check run kelbase on it, and Snapshot
// shows whether the base changed. Call MakeBase first, as the others expect the directory.
class Kelbase : public ::testing::Test {
 protected:
  void MakeBase(const std::string& options = "") {
    const std::string command = "'" + kBin + "/tools/mkbbs/mkbbs' " + options + " '" + temp_.path() + "/bbs'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  fs::path Base() const { return fs::path(temp_.path()) / "bbs/RA/MSGBASE"; }
  Ran Program(const std::string& args, const std::string& environment = "") {
    const std::string out = temp_.path() + "/out", err = temp_.path() + "/err";
    // The environment text goes straight in front of the quoted program, as NAME=value words for
    // the shell, so it has to end in a blank.
    const std::string command = environment + "'" + kBin + "/tools/kelbase/kelbase' " + args + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
  }
  Ran Check() { return Program("check '" + Base().string() + "'"); }
  // One string for each file, its name and its whole content, sorted because the directory is
  // listed in no fixed order. Two equal snapshots mean that no file was changed, added or removed,
  // which also covers a lock or request file left behind.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(Base())) all.push_back(entry.path().filename().string() + "=" + Read(entry.path()));
    std::sort(all.begin(), all.end());
    return all;
  }
  std::string File(const char* name) const { return Read(Base() / name); }
  void Put(const char* name, const std::string& bytes) const { Write(Base() / name, bytes); }

  pc::TempDirectory temp_;
};

TEST_F(Kelbase, SampleBasesAreSoundAndStayAsTheyWere) {
  for (const char* options : {"", "--base=reader", "--base=large"}) {
    SCOPED_TRACE(options);
    MakeBase(options);
    const auto before = Snapshot();
    const Ran run = Check();
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const Ran list = Program("list '" + Base().string() + "'");
    EXPECT_EQ(list.code, 0);
    const MsgInfoRecord info = DecodeMsgInfo(AsBytes(File("MSGINFO.BBS")));
    // The list has a line for each live message, and in a sound base ActiveCount is that same
    // number, so the count of lines can be checked without reading the index.
    EXPECT_EQ(Lines(list.out).size(), static_cast<std::size_t>(info.activeCount));
    EXPECT_EQ(Snapshot(), before);  // nothing written, no unlock request left
  }
}

TEST_F(Kelbase, ListShowsStoredStringsInertAndOneBoard) {
  MakeBase("--base=reader");
  const Ran all = Program("list '" + Base().string() + "'");
  ASSERT_EQ(all.code, 0);
  const std::string idx = File("MSGIDX.BBS");
  const std::string hdr = File("MSGHDR.BBS");
  // The expected number of lines is counted from the index itself; an entry whose number is not
  // above 0 holds no live message and is passed over.
  std::size_t onBoard13 = 0;
  for (std::size_t p = 0; p * kMsgIdxSize < idx.size(); ++p) {
    const MsgIdxRecord e = DecodeMsgIdx(AsBytes(idx).subspan(p * kMsgIdxSize, kMsgIdxSize));
    if (e.number > 0 && e.board == 13) ++onBoard13;
  }
  for (const std::string& line : Lines(all.out)) {
    SCOPED_TRACE(line);
    // Seven columns make six tabs. A tab or control character passed on from a stored name or
    // subject would add a column or break the line, so both checks together show that such bytes
    // are replaced.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 6);
    // The cast matters where char is signed: a byte above 127 would be negative there and fail the
    // comparison with 32.
    for (char c : line) EXPECT_TRUE(c == '\t' || static_cast<unsigned char>(c) >= 32) << int(c);
  }
  const Ran board = Program("list '" + Base().string() + "' 13");
  ASSERT_EQ(board.code, 0);
  ASSERT_EQ(Lines(board.out).size(), onBoard13);
  // Without a message on board 13 the loop below would check nothing and pass.
  ASSERT_GT(onBoard13, 0u);
  // The board is the second column. Four characters from the first tab on take in the tab behind
  // it, so board 130 does not pass for 13.
  for (const std::string& line : Lines(board.out)) EXPECT_EQ(line.substr(line.find('\t'), 4), "\t13\t");
  // The first message of the sample, field by field.
  const MsgHdrRecord first = DecodeMsgHdr(AsBytes(hdr).subspan(0, kMsgHdrSize));
  EXPECT_EQ(Lines(all.out).at(0), std::to_string(first.number) + "\t" + std::to_string(first.board) + "\t" +
                                      first.postDate + " " + first.postTime + "\t" + first.fromName + "\t" +
                                      first.toName + "\t" + first.subject + "\t-");
}

// Each damage of the default sample base and the lines it must give.
TEST_F(Kelbase, EveryDisagreementIsReportedOnceAndNothingIsWritten) {
  // Each damage works on copies of the five files and computes its expected lines from them, so
  // the numbers of the sample base are not written down here. Where two records state the same
  // fact, a damage changes both unless their disagreement is the point, since kelbase would
  // otherwise report further lines.
  struct Case {
    const char* name;
    // Damages the files (in memory) and returns the lines kelbase must print.
    std::function<std::vector<std::string>(std::vector<std::string>& files)> damage;
  };
  // Indexes into the files in the order of kFiles.
  enum { kInfo, kIdx, kHdr, kToIdx, kTxt };
  auto idxAt = [](const std::string& f, std::size_t p) { return DecodeMsgIdx(AsBytes(f).subspan(p * 3, 3)); };
  auto hdrAt = [](const std::string& f, std::size_t p) { return DecodeMsgHdr(AsBytes(f).subspan(p * 187, 187)); };
  auto putHdr = [](std::string& f, std::size_t p, const MsgHdrRecord& h) {
    const auto b = EncodeMsgHdr(h);
    // The record is replaced by one of the same 187 bytes, so the records behind it stay where
    // they are.
    f.replace(p * 187, 187, std::string(b.begin(), b.end()));
  };
  auto putInfo = [](std::string& f, const MsgInfoRecord& info) {
    const auto b = EncodeMsgInfo(info);
    f.replace(0, 406, std::string(b.begin(), b.end()));
  };
  // The division drops a record that is cut short, and kelbase's own count is expected to do the
  // same.
  auto count = [](const std::string& f, std::size_t size) { return std::to_string(f.size() / size); };
  auto n = [](auto v) { return std::to_string(v); };
  const std::vector<Case> cases = {
      {"a header more than the index",
       [&](auto& f) {
         // The index and recipient counts are taken as they are; only the header file grows, by
         // one record of zeros, so its count is taken after the change. The surplus header gives
         // no line beyond the count.
         const std::string idx = count(f[kIdx], 3), to = count(f[kToIdx], 36);
         f[kHdr] += std::string(187, '\0');
         return std::vector<std::string>{"record counts differ: MSGIDX.BBS " + idx + ", MSGHDR.BBS " +
                                         count(f[kHdr], 187) + ", MSGTOIDX.BBS " + to};
       }},
      {"a recipient index cut inside a record",
       [&](auto& f) {
         // Of the last 36-byte record 26 bytes remain. That is reported once for the odd size and
         // once for the count, which is now one lower than in the other two files.
         f[kToIdx].resize(f[kToIdx].size() - 10);
         return std::vector<std::string>{
             "MSGTOIDX.BBS is not a whole number of 36-byte records (" + n(f[kToIdx].size()) + " bytes)",
             "record counts differ: MSGIDX.BBS " + count(f[kIdx], 3) + ", MSGHDR.BBS " + count(f[kHdr], 187) +
                 ", MSGTOIDX.BBS " + count(f[kToIdx], 36)};
       }},
      {"text cut inside a block",
       [&](auto& f) {
         // 100 bytes are added behind the last whole block. No message names them, so the odd size
         // is the one thing to report.
         f[kTxt] += std::string(100, 'x');
         return std::vector<std::string>{"MSGTXT.BBS is not a whole number of 256-byte blocks (" +
                                         n(f[kTxt].size()) + " bytes)"};
       }},
      {"two messages out of order (index, headers and recipients swapped)",
       [&](auto& f) {
         // The first two records trade places in the three files alike, so each entry still
         // matches its header. With #1 and #2 the index then reads 2, 1, and entry 1 is the one
         // reported, as not above #2.
         for (auto [file, size] : {std::pair{kIdx, 3}, {kHdr, 187}, {kToIdx, 36}}) {
           const std::string a = f[file].substr(0, size), b = f[file].substr(size, size);
           f[file].replace(0, size, b);
           f[file].replace(size, size, a);
         }
         const auto e0 = idxAt(f[kIdx], 0), e1 = idxAt(f[kIdx], 1);
         return std::vector<std::string>{"index entry 1 (#" + n(e1.number) + "): not above #" + n(e0.number) +
                                         " of entry 0"};
       }},
      {"a number twice",
       [&](auto& f) {
         const auto e0 = idxAt(f[kIdx], 0);
         auto e1 = idxAt(f[kIdx], 1);
         e1.number = e0.number;
         const auto b = EncodeMsgIdx(e1);
         f[kIdx].replace(3, 3, std::string(b.begin(), b.end()));
         auto h1 = hdrAt(f[kHdr], 1);
         // The header gets the doubled number too; otherwise the entry would also be reported for
         // a header with another number. The expected line names the earlier entry and takes the
         // place of the "not above" message.
         h1.number = static_cast<std::uint16_t>(e0.number);
         putHdr(f[kHdr], 1, h1);
         return std::vector<std::string>{"index entry 1 (#" + n(e0.number) + "): number also at entry 0"};
       }},
      {"a header with another board and number",
       [&](auto& f) {
         const auto e0 = idxAt(f[kIdx], 0);
         auto h0 = hdrAt(f[kHdr], 0);
         h0.number = 999;
         // The index stays as it was and the counters are compared with the index, so this gives
         // the two header lines and no line about a board's count.
         h0.board = static_cast<std::uint8_t>(e0.board + 1);
         putHdr(f[kHdr], 0, h0);
         return std::vector<std::string>{
             "index entry 0 (#" + n(e0.number) + "): its header holds number 999",
             "index entry 0 (#" + n(e0.number) + "): board " + n(e0.board) + ", its header board " + n(h0.board)};
       }},
      {"blocks behind the end of the text file",
       [&](auto& f) {
         // The last message is used so that its 5 extra blocks run past the end of the text file
         // instead of into another message's text. A first block of 10 and a count of 7, for
         // example, are reported as 10..16.
         const std::size_t last = f[kHdr].size() / 187 - 1;
         auto h = hdrAt(f[kHdr], last);
         h.blockCount = static_cast<std::uint16_t>(h.blockCount + 5);
         putHdr(f[kHdr], last, h);
         return std::vector<std::string>{"message #" + n(idxAt(f[kIdx], last).number) + ": blocks " +
                                         n(h.firstBlock) + ".." + n(h.firstBlock + h.blockCount - 1) +
                                         " outside MSGTXT.BBS (" + n(f[kTxt].size() / 256) + " blocks)"};
       }},
      {"a block named by two messages",
       [&](auto& f) {
         const auto h0 = hdrAt(f[kHdr], 0);
         auto h1 = hdrAt(f[kHdr], 1);
         // The second message takes over the whole block range of the first. However many blocks
         // they share, the pair is reported once, with the first shared block.
         h1.firstBlock = h0.firstBlock;
         h1.blockCount = h0.blockCount;
         putHdr(f[kHdr], 1, h1);
         return std::vector<std::string>{"messages #" + n(h0.number) + " and #" + n(h1.number) +
                                         " both name block " + n(h0.firstBlock)};
       }},
      {"HighNumber negative",
       [&](auto& f) {
         MsgInfoRecord info = DecodeMsgInfo(AsBytes(f[kInfo]));
         // A negative HighNumber is also below the index's highest number, but the expected output
         // has the one line about its sign.
         info.highNumber = -5;
         putInfo(f[kInfo], info);
         return std::vector<std::string>{"HighNumber -5 is negative"};
       }},
      {"HighNumber behind the index",
       [&](auto& f) {
         MsgInfoRecord info = DecodeMsgInfo(AsBytes(f[kInfo]));
         const int highest = info.highNumber;
         // The value in the sound base is the index's highest number, so one less is the smallest
         // step that puts it behind.
         info.highNumber = static_cast<std::int16_t>(highest - 1);
         putInfo(f[kInfo], info);
         return std::vector<std::string>{"HighNumber " + n(highest - 1) + " is behind the index's highest number " +
                                         n(highest)};
       }},
      {"counters off by one",
       [&](auto& f) {
         MsgInfoRecord info = DecodeMsgInfo(AsBytes(f[kInfo]));
         // The copy keeps the true values, which the index still holds, for the right-hand side of
         // the lines. They are expected in the order LowNumber, ActiveCount, boards, whatever the
         // order of the changes here.
         const MsgInfoRecord sound = info;
         ++info.activeCount;
         ++info.lowNumber;
         // The array starts at 0 and boards at 1, so element 0 belongs to board 1.
         --info.boardCount[0];
         putInfo(f[kInfo], info);
         return std::vector<std::string>{
             "LowNumber " + n(info.lowNumber) + ", the index's lowest live number " + n(sound.lowNumber),
             "ActiveCount " + n(info.activeCount) + ", the index holds " + n(sound.activeCount) + " live messages",
             "board 1: BoardCount " + n(info.boardCount[0]) + ", the index holds " + n(sound.boardCount[0])};
       }},
      {"MSGINFO.BBS cut short",
       [&](auto& f) {
         const MsgInfoRecord sound = DecodeMsgInfo(AsBytes(f[kInfo]));
         // The 6 bytes left still give the three numbers in front, LowNumber, HighNumber and
         // ActiveCount, so no line is expected about them. The board counts behind them read as 0,
         // and each board that has messages gives a line.
         f[kInfo].resize(6);
         std::vector<std::string> lines{"MSGINFO.BBS holds 6 bytes, not 406"};
         for (int b = 1; b <= kBoardCount; ++b)
           if (sound.CountOf(b) != 0)
             lines.push_back("board " + n(b) + ": BoardCount 0, the index holds " + n(sound.CountOf(b)));
         return lines;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new base for each case, so that the damage of one does not reach the next.
    MakeBase();
    std::vector<std::string> files;
    for (const char* name : kFiles) files.push_back(File(name));
    // This has to run before the files are put back, as it both changes them and computes the
    // lines from the changed bytes.
    const std::vector<std::string> expected = c.damage(files);
    for (std::size_t i = 0; i < files.size(); ++i) Put(kFiles[i], files[i]);
    // Taken after the damage is written, so the comparison below shows what kelbase did and not
    // what the test did.
    const auto before = Snapshot();
    const Ran run = Check();
    // Exit code 1 means that something was found or the check could not be made; 0 is a sound base
    // and 2 a wrong command line.
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(Lines(run.out), expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Snapshot(), before);
  }
}

// Another program holds the lock for longer than the wait (the clocks run
// 100 times faster): kelbase waited for it, read nothing, and asked nobody
// to let go.
TEST_F(Kelbase, ALockHeldElsewhereIsWaitedForAndNeverAskedToGo) {
  const std::string faketime = FaketimeLibrary();
  // The faster clock comes from a library that may not be there; at normal speed the test would
  // take the full 15 seconds.
  if (faketime.empty()) GTEST_SKIP() << "libfaketime is not installed";
  MakeBase();
  pc::LinuxFiles files(pc::DriveMap{});
  auto info = files.Open((Base() / "MSGINFO.BBS").string(), pc::Access::kReadWrite, pc::Share::kDenyNone);
  ASSERT_TRUE(info.ok());
  // The lock is on one byte at 407, behind the 406 bytes of the record, so it marks the base as
  // taken without covering its data. The test holds it until kelbase has ended.
  ASSERT_EQ(files.Lock(info.value, 407, 1), pc::dos::kOk);
  const auto before = Snapshot();
  // At 100 times the speed the 15 seconds pass in about 0.15. The sanitizer option is needed
  // because AddressSanitizer refuses to start when another library is preloaded ahead of it.
  const Ran run = Program("check '" + Base().string() + "'",
                          "LD_PRELOAD='" + faketime + "' FAKETIME='+0 x100' ASAN_OPTIONS=verify_asan_link_order=0 ");
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("another program held the base's lock for 15 seconds"), std::string::npos) << run.err;
  EXPECT_EQ(Snapshot(), before);  // no MbUnLock.Now
  ASSERT_EQ(files.Unlock(info.value, 407, 1), pc::dos::kOk);
  files.Close(info.value);
  // With the lock released the same base checks as sound, so the lock alone was the reason for the
  // failure above.
  EXPECT_EQ(Check().code, 0);
}

TEST_F(Kelbase, ArgumentsHelpAndVersion) {
  MakeBase();
  const std::string dir = "'" + Base().string() + "'";
  // Boards run from 1 to 200, so 0 and 201 are refused like the x that is no number. Arguments
  // left over are an error too, even after --help, and -h is not taken as a short form of it.
  for (const std::string& args : std::vector<std::string>{"", "check", "list", "check " + dir + " 1", "list " + dir + " 0",
                                  "list " + dir + " 201", "list " + dir + " x", "list " + dir + " 1 2",
                                  "show " + dir, "--help x", "-h"}) {
    SCOPED_TRACE(args);
    const Ran run = Program(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    // rfind with position 0 looks at the start of the text only, so the usage line has to come
    // first.
    EXPECT_EQ(run.err.rfind("usage: kelbase list <msgbase dir> [board]\n", 0), 0u) << run.err;
  }
  const Ran help = Program("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: kelbase", 0), 0u);
  EXPECT_NE(help.out.find("MSGINFO.BBS"), std::string::npos);
  EXPECT_NE(help.out.find("See kelbase(1)."), std::string::npos);
  EXPECT_EQ(Program("--version").out, "kelbase 1.30\n");
  EXPECT_EQ(Program("--version").code, 0);

  // A directory without a base: refused, and no file is created there.
  fs::create_directories(temp_.path() + "/empty");
  const Ran none = Program("check '" + temp_.path() + "/empty'");
  // The command line is well formed, so this is the 1 of a failed check and not the 2 of a usage
  // error.
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("MsgInfo.Bbs: file not found"), std::string::npos) << none.err;
  EXPECT_TRUE(fs::is_empty(temp_.path() + "/empty"));
}

}  // namespace
}  // namespace kelmar::test
