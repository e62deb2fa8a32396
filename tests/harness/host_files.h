// A small RemoteAccess host for whole-program tests of the built door: the
// host's files in C:\RA (CONFIG.RA, MODEM.RA, LANGUAGE.RA with one English
// language file), the door's KELMAR.CFG in C:\DOOR, drive C: being the
// harness's directory. Each test adds the drop file of its own caller, most
// of them the harness's caller below.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/harness.h"

namespace kelmar::test {

// The drop file at `relative` (under the harness's directory) as the door
// reads it; an empty record's fields when there is none.
inline ExitInfoRecord ReadDropFile(const Harness& h, const std::string& relative) {
  const std::string bytes = h.ReadFile(relative).value_or("");
  return DecodeExitInfo({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}
// Reads the drop file at `relative`, lets `change` alter it, writes it back.
template <class Change>
void ChangeDropFile(Harness& h, const std::string& relative, Change change) {
  ExitInfoRecord record = ReadDropFile(h, relative);
  change(record);
  h.WriteFile(relative, Bytes(EncodeExitInfo(record)));
}
// The same for the host's configuration, RA/CONFIG.RA.
template <class Change>
void ChangeHostConfig(Harness& h, Change change) {
  const std::string bytes = h.ReadFile("RA/CONFIG.RA").value_or("");
  HostConfig host = DecodeHostConfig({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  change(host);
  h.WriteFile("RA/CONFIG.RA", Bytes(EncodeHostConfig(host)));
}

// CONFIG.RA of a host in C:\RA that logs to C:\RA\RA.LOG.
inline HostConfig HostInRa(std::string systemName) {
  HostConfig host;
  host.versionId = 0x0200;
  host.systemPath = "C:\\RA";
  host.systemName = std::move(systemName);
  host.logFileName = "C:\\RA\\RA.LOG";
  return host;
}

// Writes the host's files and the door's configuration, and points the
// door at them (KELMAR_DRIVE_C, KELMAR_DOOR_DIR, RA).
inline void WriteHostFiles(Harness& h, const HostConfig& host, const DoorConfig& config) {
  h.env["KELMAR_DRIVE_C"] = h.Dir().string();
  h.env["KELMAR_DOOR_DIR"] = "C:\\DOOR";
  h.env["RA"] = "C:\\RA";
  h.WriteFile("RA/CONFIG.RA", Bytes(EncodeHostConfig(host)));
  h.WriteFile("RA/MODEM.RA", Bytes(EncodeModemRecord(ModemRecord{})));
  LanguageRecord language;
  language.name = "English";
  language.ralPath = "C:\\RA\\ENGLISH.RAL";
  h.WriteFile("RA/LANGUAGE.RA", Bytes(EncodeLanguageRecord(language)));
  h.WriteFile("RA/ENGLISH.RAL", Bytes(*BuildRal(std::vector<std::string>{"Y Yes"})));
  h.WriteFile("DOOR/KELMAR.CFG", Bytes(EncodeDoorConfig(config)));
}

// The harness BBS: "Harness BBS" in C:\RA, the door's note file NOTE and
// title line "Harness title".
inline void WriteHarnessBbs(Harness& h) {
  DoorConfig config;
  config.noteName = "NOTE";
  config.titleLine = "Harness title";
  WriteHostFiles(h, HostInRa("Harness BBS"), config);
}

// The drop file of the harness's caller "Harness Caller" at `baud`: ANSI,
// not AVATAR, language 1, 30 minutes, status line page 1; every other byte
// a pattern, so that a field the door writes back wrongly shows.
inline ExitInfoRecord HarnessCaller(std::uint16_t baud = 38400) {
  std::vector<std::uint8_t> image(kExitInfoSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  ExitInfoRecord record = DecodeExitInfo(image);
  record.baudRate = baud;
  record.user.name = "Harness Caller";
  record.user.attribute |= kAttrAnsi;
  record.user.attribute2 &= static_cast<std::uint8_t>(~kAttr2Avatar);
  record.user.language = 1;
  record.timeLimit = 30;
  record.statusLinePage = 1;
  return record;
}
inline std::string HarnessCallerDropFile(std::uint16_t baud = 38400) { return Bytes(EncodeExitInfo(HarnessCaller(baud))); }

}  // namespace kelmar::test
