// What a caller does to a built door in the harness, as test steps: each
// waits for the door's prompt and fails the test with the caller's screen
// when it does not come.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/harness/harness.h"

namespace kelmar::test {

// Types `keys` once the caller's screen shows `text`.
inline void TypeWhenShown(Harness& h, const std::string& text, const std::string& keys,
                          std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  ASSERT_TRUE(h.WaitForCallerText(text, wait)) << text << "\n" << h.CallerScreen().Text();
  h.CallerTypes(keys);
}

// Q at the main menu; the door ends with exit code 0.
inline void QuitAtMainMenu(Harness& h, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
  ASSERT_TRUE(h.WaitForCallerText("min. remaining", wait)) << h.CallerScreen().Text();
  h.CallerTypes("Q");
  auto status = h.WaitExit(wait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << status->Describe();
}

}  // namespace kelmar::test
