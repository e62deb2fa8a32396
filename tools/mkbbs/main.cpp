// mkbbs: writes the sample RemoteAccess installation into a directory.
//
//   mkbbs [--caller=remote-ansi|local|avatar|plain|short-time] [--menu-file]
//         [--base=sample|reader|large] <directory>
//
// --base=reader writes the reader's test base instead of the sample's (boards
// of each type and kind, private messages, NetMail with attributes, reply
// chains, kludges, long and hostile texts); --base=large 32 000 messages in
// 200 boards, for benchmarks.
//
// The directory is created when missing; files already there are replaced.
// Besides the BBS it writes <directory>/env.sh, which sets the environment
// the door needs (drive C, RA, the door's own directory) and changes to the
// node directory:  . <directory>/env.sh && <path of the kelmar program>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/mkbbs/sample_bbs.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: mkbbs [--caller=remote-ansi|local|avatar|plain|short-time] [--menu-file]\n"
    "             [--base=sample|reader|large] <directory>\n"
    "       mkbbs --help\n"
    "Writes a sample RemoteAccess installation for the door into <directory>, and\n"
    "<directory>/env.sh, which sets the door's environment: . <directory>/env.sh && kelmar\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A shell word that stands for `text` exactly.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool WriteFile(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "mkbbs: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

std::string EnvScript(const fs::path& root) {
  const std::string dir = root.string();
  return "# Environment of the Kelmar sample BBS written by mkbbs. Source it:\n"
         "#   . " + Quoted(dir + "/env.sh") + " && /path/to/kelmar\n"
         "# Drive C is the sample's directory; the host's files name C:\\RA\\ paths.\n"
         "export KELMAR_DRIVE_C=" + Quoted(dir) + "\n"
         "export RA='C:\\RA'\n"
         "unset DORINFO DORNODE\n"
         "# The door's own files (KELMAR.CFG, the taglines) are in C:\\KELMAR\\.\n"
         "export KELMAR_DOOR_DIR='C:\\KELMAR\\'\n"
         "# A multi-node host starts the door in the node directory, where EXITINFO.BBS is.\n"
         "cd " + Quoted(dir + "/" + std::string(mkbbs::kNodeDir)) + " || return 1\n";
}

}  // namespace

int main(int argc, char** argv) {
  mkbbs::Options options;
  std::string target;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--caller=", 0) == 0) {
      if (!mkbbs::ParseCallerKind(arg.substr(9), options.caller)) return Usage();
    } else if (arg.rfind("--base=", 0) == 0) {
      if (!mkbbs::ParseBaseKind(arg.substr(7), options.base)) return Usage();
    } else if (arg == "--menu-file") {
      options.menuFile = true;
    } else if (!arg.empty() && arg[0] != '-' && target.empty()) {
      target = std::string(arg);
    } else {
      return Usage();
    }
  }
  if (target.empty()) return Usage();

  std::error_code error;
  fs::path root = fs::absolute(target, error).lexically_normal();
  if (error) return Usage();
  if (!root.has_filename()) root = root.parent_path();  // "dir/" names dir
  for (std::string_view dir : {mkbbs::kSystemDir, mkbbs::kMsgBaseDir, mkbbs::kTextDir, mkbbs::kSemaphoreDir,
                               mkbbs::kNodeDir, mkbbs::kDoorDir, mkbbs::kConvertDir}) {
    fs::create_directories(root / dir, error);
    if (error) {
      std::fprintf(stderr, "mkbbs: cannot create %s: %s\n", (root / dir).c_str(), error.message().c_str());
      return 1;
    }
  }
  for (const mkbbs::SampleFile& file : mkbbs::BuildSample(options)) {
    if (!WriteFile(root / file.path, file.bytes.data(), file.bytes.size())) return 1;
  }
  const std::string env = EnvScript(root);
  if (!WriteFile(root / "env.sh", env.data(), env.size())) return 1;
  return 0;
}
