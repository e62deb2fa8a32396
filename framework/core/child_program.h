// Child programs while a caller is on line, with the door swapped out: the
// caller's program (the external editor) on a terminal relayed to the
// caller's link, and the sysop's program (the shell) on the local console.
// Around either the idle count is held, the caller's time keeps running, and
// the idle count starts afresh when the child ends, so however long the
// child took the caller is not logged off for inactivity; a carrier lost
// meanwhile ends the door through its exit chain as soon as the child ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {
class Keyboard;
}

namespace kelmar {

struct Door;

// Where the child's terminal is.
enum class ChildTerminal : std::uint8_t {
  kCaller,        // a pseudo-terminal relayed to the caller (the local console in local mode)
  kLocalConsole,  // the sysop's console, handed over and taken back
};

// The platform's part of the program's module start: the video segment and
// DESQview's shadow screen, the multitasker, and the swapper's exit
// procedure (which releases the swap room at the end).
void InstallPlatform(Door& door);

// Runs `program` (the command interpreter COMSPEC names) with the DOS
// command tail `tail` through the swapper (ExecWithSwap's result: 0 ran, 1
// not swapped, else the DOS load error). When it does not run, the log and
// the sysop's status line say why, for two seconds (StartFailureText).
std::uint16_t RunChildProgram(Door& door, ChildTerminal terminal, std::string_view program,
                              std::string_view tail);
// The external editor's form: the caller's terminal.
inline std::uint16_t RunCallerProgram(Door& door, std::string_view program, std::string_view tail) {
  return RunChildProgram(door, ChildTerminal::kCaller, program, tail);
}

// Why a child program did not run, from ExecWithSwap's result ("not found",
// "access denied", ...); "" when it ran.
std::string StartFailureReason(std::uint16_t result);
// The line the sysop reads on the status line and in the log when the
// command interpreter `program` (COMSPEC) did not start.
std::string StartFailureText(std::string_view program, std::uint16_t result);

// The keys waiting at the local keyboard as a child's terminal bytes: plain
// keys as they are, the cursor keys as ANSI sequences, other extended keys
// dropped.
std::string LocalKeysForChild(pc::Keyboard& keyboard);

// The terminal type (TERM) a child of the caller gets for the caller's emulation.
std::string CallerTerminalType(const Door& door);

}  // namespace kelmar
