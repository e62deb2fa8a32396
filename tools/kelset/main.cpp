// kelset: shows and changes the door's setup file KELMAR.CFG, and makes a
// door directory from the installed door files. See kelset(1).
#include <unistd.h>

#include <string>
#include <vector>

#include "pc/linux_devices.h"
#include "pc/linux_files.h"
#include "pc/write_all.h"
#include "tools/kelset/kelset.h"

int main(int argc, char** argv) {
  pc::LinuxEnvironment environment;
  pc::LinuxFiles files(pc::DriveMapFromEnvironment(environment));
  const kelset::Context context{
      .files = files,
      .charset = kelset::CharsetOfLocale(environment.Get("LC_ALL").value_or(""),
                                         environment.Get("LC_CTYPE").value_or(""),
                                         environment.Get("LANG").value_or("")),
      .programPath = environment.ProgramPath(),
      .shareFromBin = KELSET_SHARE_FROM_BIN,
  };
  kelset::Output output;
  const int code = kelset::Run(context, std::vector<std::string>(argv + 1, argv + argc), output);
  pc::WriteAll(STDOUT_FILENO, output.out);
  pc::WriteAll(STDERR_FILENO, output.err);
  return code;
}
