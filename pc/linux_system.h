// The whole Linux PC (pc.h's MakeLinuxSystem), built from the environment.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "pc/console.h"
#include "pc/devices.h"

namespace pc {

// How the console's "auto" mode learns that the caller is on the controlling
// terminal before any port is open: a port whose KELMAR_COM<n> is "stdio"
// puts the caller on standard input, and so does every port while none is
// set (all of them are at their default, stdio); a sysop who named a link
// for one port has said where the callers are, and the ports left unset do
// not count. When standard input is the process's controlling terminal and
// a caller may be on it, the local screen must stay off it. Returns the
// descriptor (0) in that case, else -1.
int CallerTerminalFd(Environment& environment);

// True when standard error is the very file a caller's link reads or writes
// (a host that runs doors on standard input and output may pass the caller's
// socket as all three), so that nothing meant for the sysop goes there. The
// descriptors counted are those the ports' KELMAR_COM<n> name (stdio: 0 and
// 1, fd:N: N, a setting meant as stdio that does not read: 0 and 1), and 0
// and 1 when no port is set.
// The process's controlling terminal does not count: that is the sysop's
// own terminal, when the door runs by hand.
bool StandardErrorIsCallerLink(Environment& environment);

}  // namespace pc
