// Reading the host's configuration (CONFIG.RA and MODEM.RA) at start-up,
// under RemoteAccess only.
#pragma once

namespace kelmar {

struct Bbs;

// What reading the host's files found; the caller tells the sysop.
struct HostConfigRead {
  bool configMissing = false;  // CONFIG.RA did not open (the record stays all zero)
  bool tooOld = false;         // older than version 2.00, or missing: the door cannot run
  bool modemMissing = false;   // MODEM.RA did not open (not looked for when tooOld)
};

// Fixes the RA system directory and reads both files into bbs.host and
// bbs.modem. A file that opens but cannot be read is a run-time error.
HostConfigRead ReadHostConfig(Bbs& bbs);

}  // namespace kelmar
