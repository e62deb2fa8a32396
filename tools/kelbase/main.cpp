// kelbase: lists and checks a Hudson message base. It writes nothing; it
// holds the base's lock only while it reads, as the door's reader does.
// The usage and exit codes are in USAGE.txt.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "msgbase/message_base.h"
#include "pc/linux_clock.h"
#include "pc/linux_devices.h"
#include "pc/linux_files.h"
#include "pc/linux_waiter.h"
#include "pc/sources.h"
#include "tools/kelbase/base_check.h"

namespace {

// Goes to stderr after a bad argument, and to stdout ahead of kHelp for --help.
constexpr const char* kUsage =
    "usage: kelbase list <msgbase dir> [board]\n"
    "       kelbase check <msgbase dir>\n"
    "       kelbase --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Lists or checks the Hudson message base in <msgbase dir>: MSGINFO.BBS,\n"
    "MSGIDX.BBS, MSGHDR.BBS, MSGTOIDX.BBS and MSGTXT.BBS. It writes nothing and\n"
    "holds the base's lock (byte 407 of MSGINFO.BBS) only while it reads.\n"
    "\n"
    "  list   one line per message, fields separated by tabs: number, board,\n"
    "         date and time, from, to, subject, flags; only the board's\n"
    "         messages when a board (1..200) is given. Control codes in the\n"
    "         stored texts show as dots.\n"
    "  check  one line for every disagreement between the five files.\n"
    "\n"
    "The directory is a Linux path, or a DOS path on a drive that\n"
    "KELMAR_DRIVE_<letter> maps (KELMAR_DRIVE_C=/srv/bbs/c).\n"
    "\n"
    "Exit codes: 0 done (check: the base is sound); 1 check found a\n"
    "disagreement, or the base could not be read; 2 a bad argument.\n"
    "\n"
    "See kelbase(1).\n";

// Returns the exit code for a bad argument, so that main can end with "return Usage()".
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

const char* ErrorText(pc::DosError error) {
  switch (error) {
    case pc::dos::kFileNotFound: return "file not found";
    case pc::dos::kPathNotFound: return "directory not found";
    case pc::dos::kAccessDenied: return "access denied";
    case pc::dos::kLockViolation: return "another program held the base's lock for 15 seconds";
    default: return "file error";
  }
}

// A DOS path (with a drive letter) is the drive map's; anything else is a
// Linux path, made absolute so that no drive's current directory applies.
std::string BaseDirectory(std::string_view arg) {
  // A colon in second place decides: "C:\BBS" is passed on untouched, while "bbs/msg" is made
  // absolute against the process's current directory. A Linux name such as "a:b" therefore counts
  // as a DOS path.
  if (arg.size() >= 2 && arg[1] == ':') return std::string(arg);
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(arg), error);
  return error ? std::string(arg) : path.string();
}

// Reports on stderr, which keeps stdout for the list or the problems, and returns the exit code
// for the caller to pass on.
int Fail(const std::string& dir, const std::string& what) {
  std::fprintf(stderr, "kelbase: %s: %s\n", dir.c_str(), what.c_str());
  return 1;
}

// Checks that the five files exist, opens the base, reads it into an image and closes it, and only
// then prints. `board` matters only when `list` is set, where 0 means every board.
int Run(bool list, const std::string& dir, int board) {
  pc::LinuxEnvironment environment;
  pc::LinuxFiles files(pc::DriveMapFromEnvironment(environment));
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxWaiter waiter(registry, clock);
  // Opening would create a missing file: every one must be there first.
  std::string prefix = dir;
  // A DOS path may end in a backslash, so either separator counts as present; otherwise "/srv/msg"
  // becomes "/srv/msg/" before the file names are added.
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  for (std::string_view name : {kelmar::kMsgInfoName, kelmar::kMsgIdxName, kelmar::kMsgHdrName,
                                kelmar::kMsgToIdxName, kelmar::kMsgTxtName}) {
    auto attributes = files.GetAttributes(prefix + std::string(name));
    if (!attributes.ok()) return Fail(dir, std::string(name) + ": " + ErrorText(attributes.error));
  }
  // Declared after the files, clock and waiter it is given, so it is destroyed before them.
  kelmar::MessageBase base(files, clock, waiter);
  if (pc::DosError error = base.OpenMessageBase(dir); error != pc::dos::kOk) return Fail(dir, ErrorText(error));
  kelbase::BaseImage image;
  if (pc::DosError error = kelbase::ReadBase(base, image); error != pc::dos::kOk)
    return Fail(dir, ErrorText(error));
  // What follows needs only the image, so slow output does not keep the base open.
  base.CloseMessageBase();

  if (list) {
    // A C program starts in the "C" locale. Without this call nl_langinfo would not reflect the
    // user's character set, and the UTF-8 test below would fail even on a UTF-8 terminal.
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (const std::string& line : kelbase::ListMessages(image, board, utf8)) std::printf("%s\n", line.c_str());
    return 0;
  }
  const auto problems = kelbase::CheckBase(image);
  for (const std::string& line : problems) std::printf("%s\n", line.c_str());
  return problems.empty() ? 0 : 1;
}

// A board number 1..200, or 0 for a bad one.
int BoardNumber(std::string_view text) {
  // Three digits at most, so the sum below stays at or under 999 and cannot overflow.
  if (text.empty() || text.size() > 3) return 0;
  int board = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Builds the number from the left: "125" goes through 1, 12 and 125. Leading zeros are
    // accepted, so "007" is board 7, while "000" ends as 0 and counts as bad.
    board = board * 10 + (c - '0');
  }
  return board <= kelmar::kBoardCount ? board : 0;
}

}  // namespace

// Compares the argument count exactly for each command, so a surplus argument leads to the usage
// text instead of being ignored.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("kelbase 1.30\n");
    return 0;
  }
  if (argc < 3) return Usage();
  const std::string_view command = argv[1];
  if (command == "check" && argc == 3) return Run(false, BaseDirectory(argv[2]), 0);
  if (command == "list" && (argc == 3 || argc == 4)) {
    // Here 0 has two meanings: with no board argument it selects every board, and with one it
    // marks a bad number, which the next line turns away.
    const int board = argc == 4 ? BoardNumber(argv[3]) : 0;
    if (argc == 4 && board == 0) return Usage();
    return Run(true, BaseDirectory(argv[2]), board);
  }
  return Usage();
}
