#include "services/host/host_config.h"

#include "framework/records/runtime_error.h"
#include "pc/files.h"
#include "services/host/bbs.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

// Opens `name` in the current directory, else `fallback` in the RA system
// directory, read-only and denying writers.
pc::Result<pc::Handle> OpenHostFile(Bbs& bbs, const char* name, const char* fallback) {
  auto opened = bbs.pc.files.Open(name, pc::Access::kRead, pc::Share::kDenyWrite);
  if (opened.ok()) return opened;
  return bbs.pc.files.Open(bbs.raDirectory + fallback, pc::Access::kRead, pc::Share::kDenyWrite);
}

std::vector<std::uint8_t> ReadRecord(Bbs& bbs, pc::Handle handle, std::size_t size,
                                     CodeAddress where) {
  auto bytes = pc::ReadUpTo(bbs.pc.files, handle, size);
  bbs.pc.files.Close(handle);
  if (!bytes.ok()) IoFailure(IoOperation::kRead, bytes.error, where);
  return std::move(bytes.value);
}

}  // namespace

HostConfigRead ReadHostConfig(Bbs& bbs) {
  // The local screen is the PC layer's own video memory on Linux; there is
  // no video segment or multitasker shadow screen to find.
  HostConfigRead read;
  bbs.raDirectory = JoinDirectory(bbs.pc.environment.Get("RA").value_or(""));
  bbs.host = DecodeHostConfig({});
  bbs.modem = DecodeModemRecord({});

  auto config = OpenHostFile(bbs, "Config.Ra", "Config.RA");
  if (!config.ok()) {
    read.configMissing = true;
  } else {
    bbs.host = DecodeHostConfig(ReadRecord(bbs, config.value, kHostConfigSize, site::kHostConfigRead));
    bbs.hostConfigLoaded = true;
  }

  bbs.raDirectory = JoinDirectory(bbs.host.systemPath);

  // Also reached when CONFIG.RA was missing: the record is then all zero.
  if (bbs.host.versionId < kMinHostVersion) {
    read.tooOld = true;
    return read;
  }

  auto modem = OpenHostFile(bbs, "Modem.Ra", "Modem.RA");
  if (!modem.ok()) {
    read.modemMissing = true;
    return read;
  }
  bbs.modem = DecodeModemRecord(ReadRecord(bbs, modem.value, kModemRecordSize, site::kModemRead));
  bbs.modemLoaded = true;
  // The local screen is always drawn from video memory by the console, so
  // the direct-write and snow-check settings need nothing here.
  return read;
}

}  // namespace kelmar
