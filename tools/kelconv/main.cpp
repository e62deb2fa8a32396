// kelconv: converts the door's setup file KELMAR.CFG in the current
// directory from the 1.20 to the 1.30 layout. It converts only when run with
// no argument; the exit code is 0 for every orderly end, else the number of
// the I/O error that stopped it (2 for a usage error). See kelconv(1).
#include <unistd.h>

#include <string_view>

#include "pc/linux_devices.h"
#include "pc/linux_files.h"
#include "pc/tool_terminal.h"
#include "pc/write_all.h"
#include "tools/kelconv/convert.h"

namespace {

constexpr std::string_view kUsage =
    "usage: kelconv              convert KELMAR.CFG in the current directory\n"
    "       kelconv --help | --version\n"
    "\n"
    "Reads KELMAR.CFG of the current directory in the 1.20 layout (399 bytes),\n"
    "asks \"Continue conversion ? [Y/n]\" and writes it in the 1.30 layout (406\n"
    "bytes); the old file is kept as KELMAR.120. A file already in the 1.30 layout\n"
    "is left as it is. Adjust the new settings with kelset afterwards.\n"
    "See kelconv(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    pc::WriteAll(STDOUT_FILENO, kUsage);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    pc::WriteAll(STDOUT_FILENO, "kelconv 1.30\n");
    return 0;
  }
  if (argc > 1) {
    pc::WriteAll(STDERR_FILENO, kUsage);
    return 2;
  }
  pc::LinuxEnvironment environment;
  pc::LinuxFiles files(pc::DriveMapFromEnvironment(environment));
  pc::ToolTerminal terminal;
  const kelconv::Console console{
      [&](std::string_view text) { terminal.WriteCp437(text); },
      [&](std::uint8_t colour) { terminal.SetForeground(colour); },
      [&] { terminal.ClearScreen(); },
      [&] { return terminal.ReadKey(); },
  };
  return kelconv::Run(files, console);
}
