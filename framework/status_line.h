// The status line on rows 24 and 25 of the sysop's screen. This is the
// hook point the status-line module fills in: for now ShowStatusPage only
// keeps the current page in the drop file record (so the sysop's choice
// still reaches the host) and draws nothing.
#pragma once
#include <cstdint>
#include <string>

namespace kelmar {

struct Door;

struct StatusLineTexts {
  std::string productLine;  // page 6, centred by the application
  std::string creditLine;   // page 6
  std::string helpLine1;    // page 9; the application may replace both
  std::string helpLine2;
};

// p 1..10 shows page p unless it is the current page; 11..20 shows page
// p - 10 even when it is current; other values do nothing. Page 10 is "no
// status line".
void ShowStatusPage(Door& door, std::uint8_t page);
// Live fields of the current page (minutes left, wants-chat marker, clock);
// called by the time watch on every key check.
void RefreshStatusLine(Door& door);

}  // namespace kelmar
