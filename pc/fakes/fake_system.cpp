/*
 * Builds and tears down the fake PC for a test. Each FakeSystem gets its own temporary directory
 * as drive C:, and its constructor joins keyboard, link and events to one waiter, so a wait on any
 * of them moves the same clock.
 */
#include "pc/fakes/fake_system.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pc {
namespace {

DriveMap RootDrive(const std::string& root) {
  DriveMap map;
  map.drives['C'] = root;
  map.currentDrive = 'C';
  map.currentDirectory = "\\";
  return map;
}

}  // namespace

TempDirectory::TempDirectory() {
  const char* base = getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  // mkdtemp overwrites the six X characters in place, so the pattern string afterwards holds the
  // real path.
  pattern += "/kelmar-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("kelmar: cannot create a temporary directory");
    std::abort();
  }
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Read-only files and directories a test left behind must not stop the cleanup.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       !ignored && it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Must precede the increment, which opens this entry if it is a directory.
    chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

// temp_ is declared before files, so its path exists when RootDrive reads it.
FakeSystem::FakeSystem()
    : files(RootDrive(temp_.path())),
      pc_{clock,       waiter,   keyboard,  video,    link,         faults, environment,
          printer,     speaker,  programs,  events,   multitaskers, ems} {
  waiter.AddSource(&keyboard);
  waiter.AddSource(&link);
  waiter.AddSource(&events);
  link.SetWaiter(&waiter);
}

std::string FakeSystem::AddDrive(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // Both 'd' and 'D' give "/drive-D".
  const std::string dir = temp_.path() + "/drive-" + std::string(1, upper);
  mkdir(dir.c_str(), 0755);
  files.MapDrive(upper, dir);
  return dir;
}

}  // namespace pc
