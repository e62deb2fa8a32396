// What a caller does to a built door in the harness, as test steps: each
// waits for the door's prompt and fails the test with the caller's screen
// when it does not come. A key a step types again is reported (a test
// failure): a door that loses a key cannot pass.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/harness/harness.h"

namespace kelmar::test {

// How long a step waits for the door's answer (a screen, a prompt, the end of
// the program) before the test fails: kWait for an answer that may take a
// screen or two of work, kShortWait where the door answers at once.
inline constexpr std::chrono::seconds kWait{10};
inline constexpr std::chrono::seconds kShortWait{5};

// The door as the build made it.
inline const std::filesystem::path kDoor = BuiltProgram("app/kelmar");

// The main menu is drawn whole: its last line, the minutes left, is on the
// caller's screen and the title screen is gone.
inline bool MainMenuShown(Harness& h) {
  const std::string screen = h.CallerScreen().Text();
  return screen.find("Write note to next user") != std::string::npos &&
         screen.find("min. remaining : ") != std::string::npos && screen.find("continue") == std::string::npos;
}

// Starts the door in `directory` and takes the caller past the title screen
// to the main menu, drawn whole (MainMenuShown).
inline void StartToMenu(Harness& h, const std::filesystem::path& directory) {
  ASSERT_TRUE(h.Start(kDoor, directory));
  ASSERT_TRUE(h.WaitForCallerText("continue", kWait)) << h.Output() << h.CallerScreen().Text();
  h.CallerTypes("\r");
  ASSERT_TRUE(h.WaitFor([&] { return MainMenuShown(h); }, kWait)) << h.Output() << h.CallerScreen().Text();
}

// A menu key, until the screen answers with `answer` (three tries, `wait`
// each). The menu drops keys typed ahead when it asks for one, so a key that
// comes while it still draws is lost as a caller's would be; each retype is
// reported.
inline bool MenuKey(Harness& h, char key, std::string_view answer, std::chrono::milliseconds wait = kWait) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      h.Report("menu key '" + std::string(1, key) + "' typed again: no \"" + std::string(answer) +
               "\" in time");
    }
    h.CallerTypes(std::string(1, key));
    if (h.WaitForCallerText(answer, wait)) return true;
  }
  h.Report("menu key '" + std::string(1, key) + "' given up after three tries");
  return false;
}

// `keys` from the caller (or the sysop), until the door ends (three tries,
// `wait` each, each retype reported).
inline void TypeUntilExit(Harness& h, std::string_view keys, bool sysop = false,
                          std::chrono::milliseconds wait = kShortWait) {
  for (int attempt = 0; attempt < 3 && h.Running(); ++attempt) {
    if (attempt > 0) h.Report("keys typed again: the door did not end in time");
    if (sysop) {
      h.SysopTypes(keys);
    } else {
      h.CallerTypes(keys);
    }
    h.WaitExit(wait);
  }
  if (h.Running()) h.Report("keys given up: the door still runs after three tries");
}

// Types `keys` once the caller's screen shows `text`.
inline void TypeWhenShown(Harness& h, const std::string& text, const std::string& keys,
                          std::chrono::milliseconds wait = kWait) {
  ASSERT_TRUE(h.WaitForCallerText(text, wait)) << text << "\n" << h.CallerScreen().Text();
  h.CallerTypes(keys);
}

// Q at the main menu; the door ends with exit code 0.
inline void QuitAtMainMenu(Harness& h, std::chrono::milliseconds wait = kWait) {
  ASSERT_TRUE(h.WaitForCallerText("min. remaining", wait)) << h.CallerScreen().Text();
  h.CallerTypes("Q");
  auto status = h.WaitExit(wait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << status->Describe();
}

}  // namespace kelmar::test
