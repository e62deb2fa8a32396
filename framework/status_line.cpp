#include "framework/status_line.h"

#include "framework/door.h"

namespace kelmar {

void ShowStatusPage(Door& door, std::uint8_t page) {
  std::uint8_t& current = door.exitInfo.statusLinePage;
  if (page == current) return;
  if (page > 10) page = static_cast<std::uint8_t>(page - 10);
  if (page == 0 || page > 10) return;
  current = page;
}

void RefreshStatusLine(Door&) {}

}  // namespace kelmar
