// The built door on the sample BBS from mkbbs, for one kind of caller
// terminal and charset: typed at screen by screen, and asked whether the
// caller's picture is the sysop's local screen.
#pragma once
#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/harness/harness.h"
#include "tests/screen_parity/caller_picture.h"
#include "tests/harness/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {

class ParityDoor {
 public:
  ParityDoor(CallerTerminal terminal, CallerCharset charset) : terminal_(terminal), charset_(charset) {
    h.callerAvatar = terminal == CallerTerminal::kAvatar;
    h.callerUtf8 = charset == CallerCharset::kUtf8;
  }

  // Writes the sample BBS (its caller with this terminal, the menu display
  // file named or not, the sample's message base or the reader's test base)
  // and gives the door the environment of its env.sh and the caller's
  // charset.
  ::testing::AssertionResult WriteBbs(bool menuFile, bool readerBase = false) {
    std::string command = "'" + kMkbbs.string() + "' --caller=" +
                          (terminal_ == CallerTerminal::kAvatar ? "avatar" : "remote-ansi") +
                          (menuFile ? " --menu-file" : "") + (readerBase ? " --base=reader" : "") + " '" +
                          h.Dir().string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) return ::testing::AssertionFailure() << "mkbbs failed";
    const auto script = h.ReadFile("env.sh");
    if (!script) return ::testing::AssertionFailure() << "mkbbs wrote no env.sh";
    for (const auto& [name, value] : ExportsOf(*script)) h.env[name] = value;
    // Without the variable the door sends code page 437, as it always has.
    if (charset_ == CallerCharset::kUtf8) h.env["KELMAR_CALLER_CHARSET"] = std::string(NameOf(charset_));
    return ::testing::AssertionSuccess();
  }

  bool Start() { return h.Start(kDoor, h.Dir() / mkbbs::kNodeDir); }

  // Both screens show `text` (on `row` only, when it is given), or with
  // `present` false the local screen's `row` no longer does.
  ::testing::AssertionResult WaitFor(const std::string& text, int row = 0, bool present = true) {
    const bool shown = h.WaitFor(
        [&] {
          if (row != 0) return (h.ConsoleScreen().Row(row).find(text) != std::string::npos) == present;
          return h.ConsoleScreen().Contains(text) && h.CallerScreen().Contains(text);
        },
        std::chrono::seconds(10));
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waiting for \"" << text << "\"\nlocal:\n"
                                         << h.ConsoleScreen().Text() << "caller:\n" << h.CallerScreen().Text()
                                         << h.Output();
  }

  // Once the door waits for a key: the caller's terminal, fed every byte the
  // door sent it, shows rows 1 to 23 of the local screen (rows 24 and 25 are
  // the sysop's status line). The console may lag a moment behind the
  // caller's link, so a difference is looked at again until either changes
  // no more.
  ::testing::AssertionResult CallerSeesLocalScreen() {
    h.WaitUntilIdle();
    Picture caller;
    std::size_t decoded = std::string::npos;
    auto compare = [&] {
      if (h.CallerBytes().size() != decoded) {
        decoded = h.CallerBytes().size();
        caller = CallerPicture(h.CallerBytes(), terminal_, charset_);
      }
      return SamePicture(PictureOf(h.ConsoleScreen()), caller);
    };
    if (h.WaitFor([&] { return static_cast<bool>(compare()); }, std::chrono::milliseconds(1500))) {
      return ::testing::AssertionSuccess();
    }
    return compare();
  }

  CallerTerminal Terminal() const { return terminal_; }
  CallerCharset Charset() const { return charset_; }

  Harness h;

 private:
  CallerTerminal terminal_;
  CallerCharset charset_;
};

}  // namespace kelmar::test
