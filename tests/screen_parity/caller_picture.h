// What a caller's terminal shows after the door's stream, as PC cells, and
// the comparison of that picture with the sysop's local screen.
//
// An ANSI caller is a VT-type terminal (libvterm, which keeps the cursor in
// column 80 until the next character): fed code page 437 mapped to Unicode,
// or the bytes as they are when the terminal decodes UTF-8. An AVATAR caller
// is the door's own local emulation (the AVATAR pass in front of the ANSI
// display, the classes the output driver draws the local screen with) on a
// video memory of its own; a UTF-8 stream is turned back into code page 437
// first.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pc/video.h"
#include "tests/harness/vt_screen.h"

namespace kelmar::test {

enum class CallerTerminal { kAnsi, kAvatar };
enum class CallerCharset { kCp437, kUtf8 };

std::string_view NameOf(CallerTerminal terminal);
// The value of KELMAR_CALLER_CHARSET that selects the charset.
std::string_view NameOf(CallerCharset charset);

// 80x25 cells, row-major, from the top left.
using Picture = std::vector<pc::Cell>;

// A UTF-8 stream for an AVATAR terminal back in code page 437: each
// character whose glyph code page 437 has becomes its code, a byte that is
// not UTF-8 becomes '?' (the replacement mark a UTF-8 terminal shows). The
// parameters of an AVATAR/0 command (colours, positions, counts, which may be
// any byte) pass as they are, or as a code when they are written in UTF-8.
std::string AvatarUtf8ToCp437(std::string_view utf8);

// The picture a caller's terminal shows after every byte of `stream`.
Picture CallerPicture(std::string_view stream, CallerTerminal terminal, CallerCharset charset);
// The cells of a decoded terminal screen.
Picture PictureOf(const VtScreen& screen);

// Rows `firstRow` to `lastRow` of both pictures hold the same characters in
// the same colours. A blank (code 0 or 32) matches a blank of the same
// background: its foreground and blink do not show. The failure names the
// first differing cell and shows both rows.
::testing::AssertionResult SamePicture(const Picture& local, const Picture& caller, int firstRow = 1,
                                       int lastRow = 23);

}  // namespace kelmar::test
