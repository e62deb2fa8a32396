// The user editor's three screens in the compressed screen format
// (screen_image.h): the main form (drawn from the top left corner, rows 1 to
// 24: the framed form with its labels and field areas, the help line on row
// 24), the flags window (drawn at column 51, row 2) and the password window
// (column 11, row 3). Empty field areas show the character 176.
#pragma once
#include <string_view>

namespace kelmar {

inline constexpr int kFlagsWindowColumn = 51, kFlagsWindowRow = 2;
inline constexpr int kPasswordWindowColumn = 11, kPasswordWindowRow = 3;

std::string_view MainFormImage();
std::string_view FlagsWindowImage();
std::string_view PasswordWindowImage();

}  // namespace kelmar
