// How the writer's screens move on: rows lower, a fresh row, the Enter
// prompt; shared by the dialogue, the prepared text and the save.
#pragma once
#include <string_view>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/output_driver.h"

namespace kelmar {

inline constexpr std::string_view kPressEnter = "`f13:Press `f10:<\xC4\xD9`f13: to continue:`f7:\x01";

// `n` line ends: the text goes on at column 1 that many rows lower (the
// window scrolls at its bottom).
inline void RowsLower(Door& door, int n) {
  for (int i = 0; i < n; ++i) WriteLine(door);
}

// The cursor's row cleared, the text on the row below.
inline void OnFreshRow(Door& door, std::string_view text) {
  Write(door, "\r");
  door.out->ClearToLineEnd();
  WriteLine(door);
  Write(door, text);
}

}  // namespace kelmar
