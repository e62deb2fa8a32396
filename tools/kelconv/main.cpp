// kelconv: converts the door's setup file KELMAR.CFG in the current
// directory from the 1.20 to the 1.30 layout. No parameters; the exit code
// is 0 for every orderly end, else the number of the I/O error that stopped it.
#include "pc/linux_devices.h"
#include "pc/linux_files.h"
#include "pc/tool_terminal.h"
#include "tools/kelconv/convert.h"

int main() {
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
