// A small BBS on the fake PC for the door's start-up and shutdown tests:
// drive C: is a fresh temporary directory, the host's files live in C:\RA,
// the door in C:\DOOR. Each test writes only the files it needs.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/door.h"
#include "framework/exitinfo_record.h"
#include "pc/fake_system.h"
#include "services/host_config_record.h"
#include "services/language_record.h"

namespace kelmar::test {

// A file fault for FaultyFiles: `op` on paths containing `path` fails with
// `error` (only the nth such call when nth > 0).
inline pc::FileFault Fault(pc::FileOp op, pc::DosError error, std::string path, std::size_t nth = 0) {
  pc::FileFault fault;
  fault.op = op;
  fault.error = error;
  fault.path = std::move(path);
  fault.nth = nth;
  return fault;
}

class DoorFixture : public ::testing::Test {
 public:
  DoorFixture() {
    sys.clock.Set(2026, 3, 5, 14, 3, 9);
    sys.environment.SetProgramPath("C:\\DOOR\\KELMAR.EXE");
    MakeDir("RA");
    MakeDir("DOOR");
    door = std::make_unique<Door>(sys.pc());
  }

  std::string Native(const std::string& relative) const { return sys.root() + "/" + relative; }
  void MakeDir(const std::string& relative) const {
    std::string command = "mkdir -p '" + Native(relative) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void WriteFile(const std::string& relative, std::span<const std::uint8_t> bytes) const {
    std::ofstream out(Native(relative), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteText(const std::string& relative, const std::string& text) const {
    WriteFile(relative, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  std::vector<std::uint8_t> ReadFile(const std::string& relative) const {
    std::ifstream in(Native(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string ReadText(const std::string& relative) const {
    auto bytes = ReadFile(relative);
    return {bytes.begin(), bytes.end()};
  }
  bool Exists(const std::string& relative) const { return std::ifstream(Native(relative)).good(); }

  // A RemoteAccess host: CONFIG.RA and MODEM.RA in C:\RA, found through RA.
  HostConfig WriteHost(std::uint16_t version = 0x0200) {
    HostConfig host;
    host.versionId = version;
    host.systemPath = "C:\\RA";
    host.systemName = "Test BBS";
    host.sysopName = "Sys Op";
    host.logFileName = "C:\\RA\\RA.LOG";
    auto image = EncodeHostConfig(host);
    WriteFile("RA/CONFIG.RA", image);
    WriteFile("RA/MODEM.RA", EncodeModemRecord(ModemRecord{}));
    sys.environment.Set("RA", "C:\\RA");
    return host;
  }

  // The caller's EXITINFO.BBS in C:\RA; the host's reserved bytes carry a
  // pattern so a write-back that loses them shows.
  std::vector<std::uint8_t> WriteExitInfoFile(const std::string& name = "Test Caller",
                                              std::uint16_t baud = 0, std::size_t size = kExitInfoSize) {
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
  void WriteLanguages(const std::vector<std::string>& ralPaths) {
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
  void WriteRal(const std::string& relative, const std::vector<std::string>& texts) {
    auto image = BuildRal(texts);
    ASSERT_TRUE(image.has_value());
    WriteFile(relative, *image);
  }

  void WriteDoorConfig(const std::string& menuFile = "") {
    DoorConfig config;
    config.noteName = "NOTE";
    config.menuFile = menuFile;
    config.titleLine = "Welcome";
    WriteFile("DOOR/KELMAR.CFG", EncodeDoorConfig(config));
  }

  // The text of the local screen, rows joined with "\n", trailing blanks cut.
  std::string Screen() const {
    std::string text;
    for (int row = 1; row <= pc::kRows; ++row) {
      std::string line;
      for (int column = 1; column <= pc::kColumns; ++column)
        line.push_back(static_cast<char>(sys.video.At(column, row).ch));
      while (!line.empty() && line.back() == ' ') line.pop_back();
      text += line + "\n";
    }
    return text;
  }

  pc::FakeSystem sys;
  std::unique_ptr<Door> door;
};

}  // namespace kelmar::test
