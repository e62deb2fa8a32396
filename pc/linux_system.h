// The whole Linux PC (pc.h's MakeLinuxSystem), built from the environment.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "pc/console.h"
#include "pc/devices.h"

namespace pc {

// How the console's "auto" mode learns that the caller is on the controlling
// terminal before any port is open: a port whose KELMAR_COM<n> is unset or
// "stdio" puts the caller on standard input, and when that is the process's
// controlling terminal the local screen must stay off it. Returns the
// descriptor (0) in that case, else -1. `lookup` reads the environment.
int CallerTerminalFd(Environment& environment);

}  // namespace pc
