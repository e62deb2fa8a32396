// The door program: the Linux PC, one door, one call.
#include <cstdio>
#include <string>

#include "app/kelmar_app.h"
#include "framework/core/door.h"
#include "pc/cp437.h"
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

}  // namespace

int main(int argc, char** argv) {
  auto system = pc::MakeLinuxSystem(argc, argv);
  int code = 0;
  std::string refusal;
  std::string dropFile;
  {
    kelmar::Door door(system->pc());
    code = kelmar::RunKelmar(door);
    dropFile = door.phase.dropFileFailure;
    // A door that stopped before its start-up finished (no host, no drop
    // file, an old configuration ...) showed why on the local screen only,
    // which disappears with the console: repeat it on standard error.
    if (!door.phase.startupFinished)
      refusal = ScreenText(system->pc().video);
  }
  // Destroying the system puts the sysop's terminal back.
  system.reset();
  if (!refusal.empty()) std::fputs(refusal.c_str(), stderr);
  // The BBS would otherwise take the caller's old record back silently.
  if (!dropFile.empty()) std::fprintf(stderr, "kelmar: %s\n", dropFile.c_str());
  return code;
}
