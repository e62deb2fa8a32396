// Reading the host's configuration (CONFIG.RA and MODEM.RA) at start-up,
// under RemoteAccess only.
#pragma once

namespace kelmar {

struct Door;

// Fixes the RA system directory, reads both files into door.host and
// door.modem and checks the host version. Ends the door (exit code 0) on a
// missing CONFIG.RA or one older than version 2.00.
void ReadHostConfig(Door& door);

}  // namespace kelmar
