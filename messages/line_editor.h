// The built-in line editor: up to 60 lines typed one by one, then Save,
// List, Edit a line or Abort. A quote or forward text waiting in MSGTMP
// opens the message. Save writes MSGTMP; without it there is none.
#pragma once
#include <cstddef>

namespace kelmar {

struct Door;

inline constexpr std::size_t kEditorLines = 60;
inline constexpr std::size_t kEditorWidth = 74;

void LineEditor(Door& door);

}  // namespace kelmar
