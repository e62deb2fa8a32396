// A small RemoteAccess host for whole-program tests of the built door: the
// host's files in C:\RA (CONFIG.RA, MODEM.RA, LANGUAGE.RA with one English
// language file), the door's KELMAR.CFG in C:\DOOR, drive C: being the
// harness's directory. Each test adds the drop file of its own caller.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "services/host_config_record.h"
#include "services/language_record.h"
#include "tests/harness/harness.h"

namespace harness {

inline std::string Bytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// CONFIG.RA of a host in C:\RA that logs to C:\RA\RA.LOG.
inline kelmar::HostConfig HostInRa(std::string systemName) {
  kelmar::HostConfig host;
  host.versionId = 0x0200;
  host.systemPath = "C:\\RA";
  host.systemName = std::move(systemName);
  host.logFileName = "C:\\RA\\RA.LOG";
  return host;
}

// Writes the host's files and the door's configuration, and points the
// door at them (KELMAR_DRIVE_C, KELMAR_DOOR_DIR, RA).
inline void WriteHostFiles(Harness& h, const kelmar::HostConfig& host, const kelmar::DoorConfig& config) {
  h.env["KELMAR_DRIVE_C"] = h.Dir().string();
  h.env["KELMAR_DOOR_DIR"] = "C:\\DOOR";
  h.env["RA"] = "C:\\RA";
  h.WriteFile("RA/CONFIG.RA", Bytes(kelmar::EncodeHostConfig(host)));
  h.WriteFile("RA/MODEM.RA", Bytes(kelmar::EncodeModemRecord(kelmar::ModemRecord{})));
  kelmar::LanguageRecord language;
  language.name = "English";
  language.ralPath = "C:\\RA\\ENGLISH.RAL";
  h.WriteFile("RA/LANGUAGE.RA", Bytes(kelmar::EncodeLanguageRecord(language)));
  h.WriteFile("RA/ENGLISH.RAL", Bytes(*kelmar::BuildRal(std::vector<std::string>{"Y Yes"})));
  h.WriteFile("DOOR/KELMAR.CFG", Bytes(kelmar::EncodeDoorConfig(config)));
}

}  // namespace harness
