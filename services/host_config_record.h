// The host's CONFIG.RA (6331 bytes): the fields the door uses.
#pragma once

namespace kelmar {

struct HostConfig {};

}  // namespace kelmar
