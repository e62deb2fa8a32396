// Main-menu commands H (a one-page help) and V (the version screen, with
// the serial driver's own identification).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {
class Fossil;
}  // namespace pc

namespace kelmar {

struct Door;
struct ModemRecord;

void HelpMenu(Door& door, std::string_view version);
void VersionScreen(Door& door, std::string_view multitaskerName);
// The serial driver's identification text, asked from the host's COM port
// (MODEM.RA's) on (ports counted from 0, up to port 4); empty when no port
// answers.
std::string FossilIdentification(pc::Fossil& fossil, const ModemRecord& modem);

}  // namespace kelmar
