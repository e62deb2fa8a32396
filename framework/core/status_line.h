// The status line on rows 24 and 25 of the sysop's screen: ten pages about
// the caller, chosen with F1 to F10, drawn straight into video memory and
// never sent to the caller. Pages 1 to 9 confine the door's output window
// to rows 1-23; page 10 switches the status line off and gives the door all
// 25 rows. The chosen page lives in the drop file record, so the host and
// the next door start with the sysop's choice.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pc {
class VideoMemory;
}  // namespace pc

namespace kelmar {

struct Door;
struct HostConfig;
class OutputDriver;

// The first default help line of page 9.
inline constexpr std::string_view kDefaultHelpLine1 =
    "ALT: [C]hat [E]dit [J]Dos shell [H]angup [L]ockOut [N]extOn [Q]uit to BBS";
// The second one (79 characters); codes 24 and 25 are the arrow glyphs.
inline constexpr std::string_view kDefaultHelpLine2 =
    "     [S]ecurity [O]verride Paging  \x18-Inc Time \x19-Dec Time  [F1]-[F7]=Extra Stats";

// The application's texts for the status line, and what the live refresh
// last showed.
struct StatusLineTexts {
  std::string productLine;  // page 6, first line; centred by the application
  std::string creditLine;   // page 6, second line
  std::string helpLine1{kDefaultHelpLine1};  // page 9; the application may replace both
  std::string helpLine2{kDefaultHelpLine2};

  // Page 1's minutes left and wants-chat flag as last drawn.
  std::uint16_t shownTimeLeft = 0;
  std::uint8_t shownWantsChat = 0;
  // BIOS tick count at page 4's last clock refresh.
  std::uint32_t clockTicks = 0;
};

// The status line's state: held off while a screen of the door uses its
// rows, and its texts.
struct StatusLineState {
  bool hold = false;
  StatusLineTexts texts;
};

// Whether ShowStatusPage draws a page that is already shown.
enum class PageShow : std::uint8_t {
  kIfChanged,  // the current page stays as it is
  kRedraw,     // drawn again (after something wrote over the rows)
};

// Shows status page 1..10 (10: the status line is off); other values do
// nothing.
void ShowStatusPage(Door& door, std::uint8_t page, PageShow how = PageShow::kIfChanged);
// Draws the page the drop-file record names again; a record without one (0)
// means page 10, no status line.
void RedrawStatusLine(Door& door);
// Live fields of the current page (minutes left and the wants-chat marker of
// page 1, the clock of page 4); called by the time watch on every key check.
// Writes only when a value changed.
void RefreshStatusLine(Door& door);

// Writes `text` into `video` at a 0-based column and row in the output
// driver's CurrentColour, cut at column 80. Touches neither the cursor nor
// the window.
void DirectStatusWrite(pc::VideoMemory& video, const OutputDriver& out, int column, int row, std::string_view text);

// The status colour and the blinking "[WANTS CHAT]" colour of the host.
std::uint8_t StatusColour(const HostConfig& host);
std::uint8_t WantsChatColour(const HostConfig& host);

// The two lines of page 1 to 10, before padding (for tests and the prompts).
std::pair<std::string, std::string> StatusPageLines(Door& door, std::uint8_t page);

// The caller's age from a birth date MM-DD-YY on the given day (a two-digit
// year of 1 to 99, and the month and day of today). 0 for a date that does
// not read.
unsigned CallerAge(std::string_view birthDate, unsigned todayYear, unsigned todayMonth,
                   unsigned todayDay);

// Blanks added at the end up to `width`; a longer text stays as it is.
std::string PadTo(std::string text, std::size_t width);

}  // namespace kelmar
