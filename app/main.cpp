// The door program: the Linux PC, one door, one call.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/kelmar_app.h"
#include "framework/core/door.h"
#include "pc/cp437.h"
#include "pc/linux_system.h"
#include "pc/pc.h"

namespace {

// The text rows of the local screen, blank rows and trailing blanks left out.
std::string ScreenText(const pc::VideoMemory& video) {
  std::string text;
  for (int row = 1; row <= pc::kRows; ++row) {
    std::string line;
    for (int column = 1; column <= pc::kColumns; ++column)
      line.push_back(static_cast<char>(video.At(column, row).ch));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
    if (!line.empty()) text += pc::Cp437GlyphsToUtf8(line) + "\n";
  }
  return text;
}

constexpr char kUsage[] =
    "usage: kelmar [--help | --version]\n"
    "\n"
    "Kelmar, a message door for BBS callers. The BBS starts it for one caller,\n"
    "in the node's directory, after writing the drop file (EXITINFO.BBS or\n"
    "DORINFO1.DEF); other arguments are ignored, as doors ignore the node\n"
    "numbers and drop-file paths hosts pass them.\n"
    "\n"
    "Settings of the environment:\n"
    "  RA                     the RemoteAccess system directory (CONFIG.RA)\n"
    "  DORINFO, DORNODE       a DORINFO?.DEF drop file of another BBS, its node\n"
    "  KELMAR_DOOR_DIR        the door's directory (KELMAR.CFG, its files)\n"
    "  KELMAR_DRIVE_<letter>  the Linux directory a DOS drive stands for\n"
    "  KELMAR_COM<n>          the caller's link on COM port n: stdio, fd:N,\n"
    "                         a device path or listen:ADDRESS:PORT [,telnet]\n"
    "  KELMAR_CALLER_CHARSET  cp437 or utf-8\n"
    "  KELMAR_CONSOLE         the sysop's screen: auto, none or a terminal path\n"
    "  KELMAR_LPT1            the printer: a file, or |command\n"
    "  COMSPEC                the shell for the external editor and ALT-J\n"
    "\n"
    "See kelmar(1).\n";

// The sole argument --help, -h or --version: what the program is, on
// standard output. Anything else (a host's node number, a drop file's path)
// is not the door's to read: the call goes on.
bool AnswerHelp(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string_view argument = argv[1];
  if (argument == "--version") {
    std::printf("kelmar %s\n", std::string(kelmar::kVersion).c_str());
    return true;
  }
  if (argument != "--help" && argument != "-h") return false;
  std::printf("kelmar %s\n%s", std::string(kelmar::kVersion).c_str(), kUsage);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerHelp(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
  auto system = pc::MakeLinuxSystem(argc, argv);
  // Nothing meant for the sysop goes to a standard error that is the
  // caller's link: the console and the log carry it then.
  const bool sysopStderr = !pc::StandardErrorIsCallerLink(system->pc().environment);
  int code = 0;
  std::string refusal;
  std::string dropFile;
  {
    kelmar::Door door(system->pc());
    code = kelmar::RunKelmar(door);
    dropFile = door.phase.dropFileFailure;
    // A door that stopped before its start-up finished (no host, no drop
    // file, an old configuration, a link that does not open ...) showed why
    // on the local screen only, which disappears with the console: repeat
    // it on standard error (the refusal's lines whole, else the screen).
    // The sysop's screen as the door left it, its bells rung (a refusal's
    // three), before the console is put back.
    system->pc().waiter.Wait(0, 0);
    if (!door.phase.refusal.empty()) {
      for (const std::string& line : door.phase.refusal) refusal += pc::Cp437GlyphsToUtf8(line) + "\n";
    } else if (!door.phase.startupFinished) {
      refusal = ScreenText(system->pc().video);
    }
  }
  // Destroying the system puts the sysop's terminal back.
  system.reset();
  if (!sysopStderr) return code;
  if (!refusal.empty()) std::fputs(refusal.c_str(), stderr);
  // The BBS would otherwise take the caller's old record back silently.
  if (!dropFile.empty()) std::fprintf(stderr, "kelmar: %s\n", dropFile.c_str());
  return code;
}
