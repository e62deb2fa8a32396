// A door on the fake PC for the tests of the door's own code, and what those
// tests do with it: write the host's and the door's files on drive C:, put a
// caller on the link, press keys, and read back the local screen, the files
// and the activity log.
//
//   class MyTest : public DoorFixture {};     // a small BBS, a fresh Door
//   WriteHost(); Remote(Terminal::kAvatar);
//   EXPECT_EQ(Row(24, 1, 10), ...); EXPECT_NE(Log().find(...), npos);
//
// The pieces stand alone for a fixture that has its fake PC from elsewhere
// (DriveFiles and DoorRig take the fake PC they work on).
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/door_config.h"
#include "framework/core/door.h"
#include "framework/records/exitinfo_record.h"
#include "framework/core/output_driver.h"
#include "pc/fakes/fake_system.h"
#include "pc/fossil.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/file_fault.h"

namespace kelmar::test {

// An extended key as the keyboard and the door's key buffers give it: 0,
// then the scan code.
inline std::string Ext(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// What the caller's terminal understands; an AVATAR terminal understands
// ANSI as well, as callers' terminals do.
enum class Terminal { kPlain, kAnsi, kAvatar };

// The fake PC of a fixture that owns one. A base of its own, named first, so
// that it is built before the helpers below that keep a reference to it.
struct FakePc {
  pc::FakeSystem sys;
};

// Drive C: of the fake PC (a fresh temporary directory): the host's files in
// C:\RA, the door's in C:\DOOR, and reading back what the door wrote.
class DriveFiles {
 public:
  explicit DriveFiles(pc::FakeSystem& fake) : fake_(fake) {}

  std::string Native(const std::string& relative) const { return fake_.root() + "/" + relative; }
  void MakeDir(const std::string& relative) const {
    std::error_code error;
    std::filesystem::create_directories(Native(relative), error);
    ASSERT_FALSE(error) << relative << ": " << error.message();
  }
  void WriteFile(const std::string& relative, std::span<const std::uint8_t> bytes) const {
    WriteBytes(Native(relative), bytes);
  }
  void WriteText(const std::string& relative, const std::string& text) const { WriteAll(Native(relative), text); }
  std::vector<std::uint8_t> ReadFile(const std::string& relative) const { return ReadBytes(Native(relative)); }
  std::string ReadText(const std::string& relative) const { return ReadAll(Native(relative)); }
  bool Exists(const std::string& relative) const { return std::ifstream(Native(relative)).good(); }
  // The activity log the hosts below name, C:\RA\RA.LOG.
  std::string Log() const { return ReadText("RA/RA.LOG"); }

  // A RemoteAccess host: CONFIG.RA and MODEM.RA in C:\RA, found through RA.
  HostConfig WriteHost(std::uint16_t version = 0x0200) const {
    HostConfig host;
    host.versionId = version;
    host.systemPath = "C:\\RA";
    host.systemName = "Test BBS";
    host.sysopName = "Sys Op";
    host.logFileName = "C:\\RA\\RA.LOG";
    WriteFile("RA/CONFIG.RA", EncodeHostConfig(host));
    WriteFile("RA/MODEM.RA", EncodeModemRecord(ModemRecord{}));
    fake_.environment.Set("RA", "C:\\RA");
    return host;
  }

  // The caller's EXITINFO.BBS in C:\RA (`size` bytes of it); the host's
  // reserved bytes carry a pattern so a write-back that loses them shows.
  std::vector<std::uint8_t> WriteExitInfoFile(const std::string& name = "Test Caller", std::uint16_t baud = 0,
                                              std::size_t size = kExitInfoSize) const {
    std::vector<std::uint8_t> image(kExitInfoSize);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ExitInfoRecord record = DecodeExitInfo(image);
    record.baudRate = baud;
    record.user.name = name;
    record.user.attribute |= kAttrAnsi;
    record.user.language = 1;
    record.timeLimit = 30;
    record.statusLinePage = 1;
    auto encoded = EncodeExitInfo(record);
    image.assign(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(size));
    WriteFile("RA/EXITINFO.BBS", image);
    return image;
  }

  // LANGUAGE.RA with one record per path, and an ENGLISH-style .RAL file.
  void WriteLanguages(const std::vector<std::string>& ralPaths) const {
    std::vector<std::uint8_t> table;
    for (const auto& path : ralPaths) {
      LanguageRecord record;
      record.name = "Lang";
      record.ralPath = path;
      auto bytes = EncodeLanguageRecord(record);
      table.insert(table.end(), bytes.begin(), bytes.end());
    }
    WriteFile("RA/LANGUAGE.RA", table);
  }
  void WriteRal(const std::string& relative, const std::vector<std::string>& texts) const {
    auto image = BuildRal(texts);
    ASSERT_TRUE(image.has_value());
    WriteFile(relative, *image);
  }

  // The host above with one language, C:\RA\ENGLISH.RAL.
  void StandardHost(std::uint16_t version = 0x0200) const {
    WriteHost(version);
    WriteLanguages({"C:\\RA\\ENGLISH.RAL"});
    WriteRal("RA/ENGLISH.RAL", {"Y Yes"});
  }

  void WriteDoorConfig(const std::string& menuFile = "") const {
    DoorConfig config;
    config.noteName = "NOTE";
    config.menuFile = menuFile;
    config.titleLine = "Welcome";
    WriteFile("DOOR/KELMAR.CFG", EncodeDoorConfig(config));
  }

 private:
  pc::FakeSystem& fake_;
};

// A fresh Door on the fake PC (tests may replace it), the caller on its
// link, keys on the local keyboard, and the local screen read back.
class DoorRig {
 public:
  explicit DoorRig(pc::FakeSystem& fake) : fake_(fake) { door = std::make_unique<Door>(fake.pc()); }

  // A caller on COM1 with carrier, with a terminal that understands
  // `terminal`; the door's output goes through its console driver.
  void Remote(Terminal terminal = Terminal::kAnsi) {
    door->line.localMode = false;
    door->line.fossilPort = 0;
    door->emulation.ansiMode = terminal != Terminal::kPlain;
    door->emulation.avatarMode = terminal == Terminal::kAvatar;
    fake_.link.RaiseCarrier();
    ASSERT_EQ(fake_.pc().fossil.Initialize(0), pc::kFossilSignature);
    door->out->InstallChannel();
  }

  // Keys typed on the local keyboard, "\0" and a scan code for an extended
  // key (see Ext): local keys keep their order, extended ones included.
  void Keys(std::string_view keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '\0' && i + 1 < keys.size()) {
        fake_.keyboard.TypeExtended(static_cast<std::uint8_t>(keys[++i]));
      } else {
        fake_.keyboard.Type(keys.substr(i, 1));
      }
    }
  }

  // Columns `from` to `to` of a row of the local screen, as text.
  std::string Row(int row, int from = 1, int to = pc::kColumns) const { return RowText(fake_.video, row, from, to); }
  std::uint8_t Attr(int column, int row) const { return fake_.video.At(column, row).attr; }
  // The local screen, a line a row, trailing blanks cut.
  std::string Screen() const { return ScreenText(fake_.video); }

  std::unique_ptr<Door> door;

 private:
  pc::FakeSystem& fake_;
};

// A small BBS on the fake PC with a fresh Door: drive C: is a fresh
// temporary directory, the host's files live in C:\RA, the door in C:\DOOR,
// the clock stands at 5 March 2026, 14:03:09. Each test writes only the files
// it needs.
class DoorFixture : public ::testing::Test, public FakePc, public DriveFiles, public DoorRig {
 public:
  DoorFixture() : DriveFiles(sys), DoorRig(sys) {
    sys.clock.Set(2026, 3, 5, 14, 3, 9);
    sys.environment.SetProgramPath("C:\\DOOR\\KELMAR.EXE");
    MakeDir("RA");
    MakeDir("DOOR");
  }
};

}  // namespace kelmar::test
