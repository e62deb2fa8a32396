// The board table from MESSAGES.RA and CONFIG.RA, its access rules, and the
// user index search.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/areas.h"
#include "pc/fakes/fake_system.h"
#include "services/host/crc32.h"
#include "services/host/user_index.h"
#include "tests/msgbase/fixture.h"

namespace kelmar::test {
namespace {

using test::ByteImage;

// One board as a test describes it. The tests use designated initializers, which must follow the
// order of declaration, so moving a field breaks them. Fields left out are zero or empty.
struct Board {
  std::string name;
  int type = 0, kind = 0;
  int readLevel = 0, writeLevel = 0, sysopLevel = 0;
  std::array<std::uint8_t, 4> listFlags{};
  std::string origin;
  int address = 0;
};

// Builds the file image record by record, 224 bytes each, in the order given: the first element
// becomes board 1. The name has bytes 4 to 44, up to the type at 45, and the origin has 82 to 142,
// up to the address at 143.
ByteImage MessagesRa(const std::vector<Board>& boards) {
  ByteImage all;
  for (const auto& b : boards) {
    // With this filler, a field read from a wrong offset shows up as 0x5A and can't pass for an
    // unset zero.
    ByteImage r(224, 0x5A);  // the host's own bytes are not zero
    test::PutString(r, 4, 40, b.name);
    r[45] = static_cast<std::uint8_t>(b.type);
    r[46] = static_cast<std::uint8_t>(b.kind);
    // The same attribute byte for every board; the first test expects it back as areaAttributes.
    r[47] = 0x20;
    test::Put16(r, 52, b.readLevel);
    for (std::size_t i = 0; i < 4; ++i) r[54 + i] = b.listFlags[i];
    test::Put16(r, 62, b.writeLevel);
    test::Put16(r, 72, b.sysopLevel);
    test::PutString(r, 82, 60, b.origin);
    r[143] = static_cast<std::uint8_t>(b.address);
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

// Only the default origin line is filled in; the rest of the 6331 bytes is zero.
ByteImage ConfigRa(const std::string& origin) {
  ByteImage b(6331, 0);
  test::PutString(b, 1297, 60, origin);
  return b;
}

class AreaTableTest : public ::testing::Test {
 protected:
  // Creates the directory but no files, so each test decides which of the two exist.
  void SetUp() override { std::filesystem::create_directory(sys.root() + "/RA"); }
  void Write(const std::string& name, const ByteImage& bytes) {
    test::WriteBytes(sys.root() + "/RA/" + name, bytes);
  }
  // Builds into the same table every time. A test that builds twice can therefore tell a table
  // left alone from one that was cleared.
  pc::DosError Build() { return BuildAreaTable(sys.pc().files, "C:\\RA\\", table); }

  pc::FakeSystem sys;
  AreaTable table;
};

TEST_F(AreaTableTest, BoardsComeFromMessagesRaWithTheDefaultOrigin) {
  Write("CONFIG.RA", ConfigRa("Default origin"));
  Write("MESSAGES.RA", MessagesRa({
      {.name = "Local chat", .type = 0, .kind = 0, .readLevel = 5, .writeLevel = 10,
       .sysopLevel = 100, .origin = "", .address = 2},
      {.name = "Fidonet", .type = 2, .kind = 3, .origin = "Own origin", .address = 9},
      {.name = "Odd", .type = 7, .kind = 9},
      {.name = "Net", .type = 1, .kind = 1},
      {.name = "Pub", .kind = 2},
  }));
  ASSERT_EQ(Build(), pc::dos::kOk);
  const AreaRecord& local = table[1];
  EXPECT_EQ(local.areaName, "Local chat");
  EXPECT_EQ(local.areaType, "Local");
  EXPECT_EQ(local.areaKind, "Both");
  EXPECT_EQ(local.areaAttributes, 0x20);
  EXPECT_EQ(local.addressNumber, 2);
  EXPECT_EQ(local.readLevel, 5);
  EXPECT_EQ(local.writeLevel, 10);
  EXPECT_EQ(local.sysopLevel, 100);
  EXPECT_EQ(local.originLine, "Default origin");
  EXPECT_EQ(table[2].areaType, "EchoMail");
  EXPECT_EQ(table[2].areaKind, "ReadOnly");
  EXPECT_EQ(table[2].originLine, "Own origin");
  // Type 7 and kind 9 have no name. They give empty strings, and the build still succeeds.
  EXPECT_EQ(table[3].areaType, "");
  EXPECT_EQ(table[3].areaKind, "");
  EXPECT_EQ(table[4].areaType, "NetMail");
  EXPECT_EQ(table[4].areaKind, "Private");
  EXPECT_EQ(table[5].areaKind, "Public");
  // Behind the last record: no board, but the default origin.
  EXPECT_EQ(table[6].areaName, "");
  EXPECT_EQ(table[200].originLine, "Default origin");
  // Boards run from 1 to 200. The indexes just outside, 0 and 201, can still be used and give an
  // empty record.
  EXPECT_EQ(table[0].areaName, "");
  EXPECT_EQ(table[201].areaName, "");
}

TEST_F(AreaTableTest, OnlyTwoHundredRecordsAreReadAndTheFileIsClosed) {
  Write("CONFIG.RA", ConfigRa(""));
  std::vector<Board> boards(250);
  for (std::size_t i = 0; i < boards.size(); ++i) boards[i].name = "Board " + std::to_string(i + 1);
  Write("MESSAGES.RA", MessagesRa(boards));
  ASSERT_EQ(Build(), pc::dos::kOk);
  EXPECT_EQ(table[200].areaName, "Board 200");
  // Reading stops with 50 records left in the file, and every open must still be matched by a
  // close.
  EXPECT_EQ(sys.faults.Calls(pc::FileOp::kOpen), sys.faults.Calls(pc::FileOp::kClose));
}

TEST_F(AreaTableTest, MissingFilesAndAPartialRecord) {
  Write("CONFIG.RA", ConfigRa("Origin"));
  Write("MESSAGES.RA", MessagesRa({{.name = "One"}}));
  ASSERT_EQ(Build(), pc::dos::kOk);
  ASSERT_EQ(table[1].areaName, "One");

  // CONFIG.RA missing: the table stays as it was.
  std::filesystem::remove(sys.root() + "/RA/CONFIG.RA");
  std::filesystem::remove(sys.root() + "/RA/MESSAGES.RA");
  ASSERT_EQ(Build(), pc::dos::kOk);
  EXPECT_EQ(table[1].areaName, "One");

  // MESSAGES.RA missing: every board is cleared.
  Write("CONFIG.RA", ConfigRa("Origin"));
  ASSERT_EQ(Build(), pc::dos::kOk);
  EXPECT_EQ(table[1].areaName, "");
  EXPECT_EQ(table[1].originLine, "Origin");

  // A record cut short at the end of the file is no board.
  auto bytes = MessagesRa({{.name = "One"}, {.name = "Two"}});
  // One whole record plus 100 bytes of the second. The name "Two" lies complete within those
  // bytes, but the record must not count.
  bytes.resize(224 + 100);
  Write("MESSAGES.RA", bytes);
  ASSERT_EQ(Build(), pc::dos::kOk);
  EXPECT_EQ(table[1].areaName, "One");
  EXPECT_EQ(table[2].areaName, "");

  // A read that fails after the open is an error, and both files are closed.
  sys.faults.Fail({.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .path = "MESSAGES"});
  // The counters run on over the whole test, so only the difference from here on belongs to the
  // next build.
  const std::size_t opens = sys.faults.Calls(pc::FileOp::kOpen);
  const std::size_t closes = sys.faults.Calls(pc::FileOp::kClose);
  EXPECT_EQ(Build(), pc::dos::kReadFault);
  // The two opens are CONFIG.RA and MESSAGES.RA. The fault matches only the second, so the build
  // gets as far as having opened both.
  EXPECT_EQ(sys.faults.Calls(pc::FileOp::kOpen) - opens, 2u);
  EXPECT_EQ(sys.faults.Calls(pc::FileOp::kClose) - closes, 2u);
}

TEST_F(AreaTableTest, AccessRules) {
  Write("CONFIG.RA", ConfigRa(""));
  Write("MESSAGES.RA", MessagesRa({
      {.name = "Readable not listed", .readLevel = 10, .writeLevel = 50, .sysopLevel = 100},
      {.name = "Listed not readable", .readLevel = 50, .writeLevel = 10, .sysopLevel = 50},
      {.name = "Flag mismatch", .listFlags = {0x03, 0, 0, 0}},
      {.name = "Flag match", .listFlags = {0x07, 0, 0, 0x80}},
      {.name = "", .readLevel = 0},
      {.name = "Sysop", .sysopLevel = 20},
  }));
  ASSERT_EQ(Build(), pc::dos::kOk);
  // Level 20 with four flag bytes. Board 3 wants 0x03 in the first byte and is not listed although
  // 0x07 contains those bits, so a flag byte must match exactly. Board 4 leaves two bytes at zero,
  // and the caller's 0x01 and 0x02 there do no harm.
  const CallerAccess caller{20, {0x07, 0x01, 0x02, 0x80}};
  struct Case {
    int board;
    bool list, read, write, sysop;
  };
  // Listing goes with the write level: board 1 can be read at 10 but needs 50 to write and is not
  // listed, while board 2 is the reverse. Board 5 has no name, which only keeps it off the list.
  // Board 6 needs sysop level 20, and the caller's 20 is enough. Numbers outside the table refuse
  // everything.
  for (Case c : {Case{1, false, true, false, false}, Case{2, true, false, true, false},
                 Case{3, false, true, true, true}, Case{4, true, true, true, true},
                 Case{5, false, true, true, true}, Case{6, true, true, true, true},
                 Case{0, false, false, false, false}, Case{201, false, false, false, false}}) {
    EXPECT_EQ(MayListArea(table, c.board, caller), c.list) << c.board;
    EXPECT_EQ(MayReadArea(table, c.board, caller), c.read) << c.board;
    EXPECT_EQ(MayWriteArea(table, c.board, caller), c.write) << c.board;
    EXPECT_EQ(IsAreaSysop(table, c.board, caller), c.sysop) << c.board;
  }
}

class UserIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(sys.root() + "/MSG"); }
  // Writes eight bytes per entry, the name's checksum and then the alias's, each with the low byte
  // first: 0x12345678 becomes 78 56 34 12.
  void WriteIndex(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    ByteImage b;
    for (auto [name, alias] : entries)
      for (std::uint32_t v : {name, alias})
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    test::WriteBytes(sys.root() + "/MSG/USERSIDX.BBS", b);
  }
  // Checks that the search itself succeeded, so -1 from here means not found and never a read
  // error. The path has no trailing backslash, while the read error test passes one; both forms
  // must work.
  std::int16_t Find(std::string_view name) {
    auto r = FindUser(sys.pc().files, "C:\\MSG", name);
    EXPECT_TRUE(r.ok());
    return r.value;
  }
  pc::FakeSystem sys;
};

TEST_F(UserIndexTest, FindsByNameOrAliasWithoutRegardToCase) {
  EXPECT_EQ(Find("Anyone"), -1);  // no index
  WriteIndex({});
  EXPECT_EQ(Find("Anyone"), -1);  // an empty index
  // The checksums are taken from names in capitals, while the searches use mixed case, so the
  // search has to convert the name before it computes the checksum.
  WriteIndex({{NameCrc("SYSOP"), NameCrc("THE BOSS")},
              {NameCrc("JOHN SMITH"), NameCrc("JOHNNY")},
              {NameCrc("JOHN SMITH"), 0}});
  EXPECT_EQ(Find("john smith"), 2);   // the first of two equal checksums
  EXPECT_EQ(Find("Johnny"), 2);       // through the alias, the same number
  EXPECT_EQ(Find("john smith "), -1); // a trailing blank counts
  EXPECT_EQ(Find("The Boss"), 1);
}

TEST_F(UserIndexTest, BlocksOf512Entries) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries(512, {1, 2});
  WriteIndex(entries);
  EXPECT_EQ(Find("Nobody"), -1);  // exactly one full block without a match
  entries.push_back({NameCrc("LATE"), 0});
  WriteIndex(entries);
  // Entry 513 is the first of the second block, so the number must include the 512 entries before
  // it.
  EXPECT_EQ(Find("late"), 513);
  // Fills up to two full blocks; the entry for LATE stays in place. The next one added is number
  // 1025, alone in a third block and found through its alias.
  entries.resize(1024, {3, 4});
  entries.push_back({5, NameCrc("LAST")});
  WriteIndex(entries);
  EXPECT_EQ(Find("Last"), 1025);
}

TEST_F(UserIndexTest, AReadErrorIsAnErrorValue) {
  WriteIndex({{1, 2}});
  sys.faults.Fail({.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .path = "USERSIDX"});
  auto r = FindUser(sys.pc().files, "C:\\MSG\\", "x");
  // A failed read comes back in the error field and so can't be mistaken for an unknown user.
  EXPECT_EQ(r.error, pc::dos::kReadFault);
  EXPECT_EQ(sys.faults.Calls(pc::FileOp::kOpen), sys.faults.Calls(pc::FileOp::kClose));
}

}  // namespace
}  // namespace kelmar::test
