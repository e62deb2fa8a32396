#include "services/host_config.h"

#include "framework/door.h"
#include "framework/door_text.h"
#include "framework/exit_chain.h"
#include "framework/file_read.h"
#include "framework/runtime_error.h"
#include "services/log.h"

namespace kelmar {

namespace {

// Opens `name` in the current directory, else `fallback` in the RA system
// directory, read-only and denying writers.
pc::Result<pc::Handle> OpenHostFile(Door& door, const char* name, const char* fallback) {
  auto opened = door.pc.files.Open(name, pc::Access::kRead, pc::Share::kDenyWrite);
  if (opened.ok()) return opened;
  return door.pc.files.Open(door.raDirectory + fallback, pc::Access::kRead, pc::Share::kDenyWrite);
}

std::vector<std::uint8_t> ReadRecord(Door& door, pc::Handle handle, std::size_t size,
                                     CodeAddress where) {
  auto bytes = ReadUpTo(door.pc.files, handle, size);
  door.pc.files.Close(handle);
  if (!bytes.ok()) IoFailure(door, IoOperation::kRead, bytes.error, where);
  return std::move(bytes.value);
}

}  // namespace

void ReadHostConfig(Door& door) {
  // The local screen is the PC layer's own video memory on Linux; there is
  // no video segment or multitasker shadow screen to find.
  door.raDirectory = JoinDirectory(door.pc.environment.Get("RA").value_or(""));
  door.host = DecodeHostConfig({});
  door.modem = DecodeModemRecord({});

  auto config = OpenHostFile(door, "Config.Ra", "Config.RA");
  if (!config.ok()) {
    LocalWriteLine(door, "\xFE Error opening CONFIG.RA!");
  } else {
    door.host = DecodeHostConfig(ReadRecord(door, config.value, kHostConfigSize, site::kHostConfigRead));
    door.hostConfigLoaded = true;
  }

  door.raDirectory = JoinDirectory(door.host.systemPath);

  // Also reached when CONFIG.RA was missing: the record is then all zero.
  if (door.host.versionId < kMinHostVersion) {
    LocalWriteLine(door, "\xFE Incompatible RA version, exiting!!!");
    Halt(door, 0);
  }

  auto modem = OpenHostFile(door, "Modem.Ra", "Modem.RA");
  if (!modem.ok()) {
    LocalWriteLine(door, "\xFE Error opening MODEM.RA");
    return;
  }
  door.modem = DecodeModemRecord(ReadRecord(door, modem.value, kModemRecordSize, site::kModemRead));
  door.modemLoaded = true;
  // The local screen is always drawn from video memory by the console, so
  // the direct-write and snow-check settings need nothing here.
}

}  // namespace kelmar
