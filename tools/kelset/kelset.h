// kelset's run: shows KELMAR.CFG, changes its fields, or makes a new door
// directory from the installed door files. Output is gathered in strings so
// that the program's main writes it and tests read it.
#pragma once
#include <string>
#include <vector>

#include "pc/files.h"
#include "tools/kelset/settings.h"

namespace kelset {

inline constexpr const char* kVersion = "1.30";

struct Context {
  pc::Files& files;         // KELMAR.CFG is read and written through these
  Charset charset;          // of the sysop's terminal
  std::string programPath;  // the running program (its installed door files are found from it)
  std::string shareFromBin; // where the door files are, relative to the program's directory
};

struct Output {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Exit codes: 0 done, 1 refused or failed (the reason on standard error and
// the files as they were), 2 a usage error.
int Run(const Context& context, const std::vector<std::string>& args, Output& output);

// The directory of the installed door files for a program at `programPath`:
// its directory joined with `shareFromBin` ("../share/kelmar"), with "." and
// ".." taken away, ending in "/".
std::string ShareDirectory(const std::string& programPath, const std::string& shareFromBin);

}  // namespace kelset
