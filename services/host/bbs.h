// The BBS installation the door runs in, as far as the door reads it: the
// host's configuration files and where they are, the door's own
// configuration, this node, and the caller's language texts. Start-up fills
// it in; afterwards it is only read (the language file stays open for the
// whole call). The log, the language texts and the host's configuration work
// on it alone, so they need nothing of the framework above them.
#pragma once
#include <cstdint>
#include <string>

#include "config/door_config.h"
#include "pc/files.h"
#include "pc/pc.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"

namespace kelmar {

// Which BBS started the door.
enum class HostKind : std::uint8_t {
  kRemoteAccess,  // CONFIG.RA found: RemoteAccess's own files are read
  kDorInfo,       // another BBS, known through its DORINFO?.DEF drop file
};

// The caller's compiled text file (.RAL), open for the whole call.
struct LanguageFile {
  pc::Handle handle = -1;
  std::uint16_t count = 0;  // N: the number of texts; 0 when no file is open
  std::uint32_t size = 0;   // file size, for the last text
};

struct Bbs {
  explicit Bbs(pc::Pc& machine) : pc(machine) {}

  pc::Pc& pc;
  HostKind hostKind = HostKind::kRemoteAccess;
  HostConfig host;  // CONFIG.RA
  bool hostConfigLoaded = false;
  ModemRecord modem;  // MODEM.RA
  bool modemLoaded = false;
  DoorConfig config;  // the door's own KELMAR.CFG
  std::uint8_t nodeNumber = 1;
  std::string doorDirectory;  // the program's directory, with its backslash
  std::string raDirectory;    // the RA system directory, with its backslash (or empty)
  LanguageRecord language;    // the caller's entry of LANGUAGE.RA
  LanguageFile languageFile;
};

}  // namespace kelmar
