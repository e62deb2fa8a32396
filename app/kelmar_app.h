// The Kelmar door program: start-up, the title screen, the main menu with its
// dispatch, the sysop keys the program adds to the framework's, the internal
// menu and the way back to the BBS.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/records/exitinfo_record.h"
#include "msgbase/areas.h"
#include "msgbase/message_base.h"
#include "app/transfer_commands.h"
#include "messages/reader.h"

namespace kelmar {

struct Door;

inline constexpr std::string_view kVersion = "1.30";
// The upper-case caller name that may open the internal menu with "#"
// (a build setting: -DKELMAR_INTERNAL_MENU_NAME=...).
#ifndef KELMAR_INTERNAL_MENU_NAME
#define KELMAR_INTERNAL_MENU_NAME "KELMAR SYSOP"
#endif
inline constexpr std::string_view kInternalMenuName = KELMAR_INTERNAL_MENU_NAME;
inline constexpr std::string_view kCreditName = "the Kelmar team";
inline const std::string kCreditText =
    "Kelmar " + std::string(kVersion) + " - a message door by " + std::string(kCreditName);

// What the application keeps for the whole call.
struct ApplicationState {
  std::string noteName;                     // DoorConfig.NoteName once the terminal test passed
  std::array<std::string, 10> addressText;  // the host's addresses as zone:net/node.point
  std::uint8_t currentArea = 0;             // current message area (low 8 bits of the last area)
  std::uint8_t menuKey = 0;                 // the last key read in the main menu
  std::string multitaskerName;              // empty: none detected
};

// What the program keeps beside the door's shared state.
struct KelmarApp {
  explicit KelmarApp(Door& d);
  Door& door;
  ApplicationState state;
  MessageBase messageBase;
  AreaTable areas;
  ReaderState reader;  // the message on screen, for the print key
  DoorTransfers transfers;
};

// Runs the whole door on `door` (module start, main body, exit chain);
// returns the exit code for the BBS.
int RunKelmar(Door& door);

// The steps of the program, for tests.
void KelmarMain(KelmarApp& app);
void ReadDoorConfig(KelmarApp& app);
void TitleScreen(KelmarApp& app);
// One pass of the main menu; returns the upper-case key read.
std::uint8_t MainMenuPass(KelmarApp& app);
void InternalMenu(KelmarApp& app);
[[noreturn]] void LeaveDoor(KelmarApp& app);
void InstallApplicationKeys(KelmarApp& app);

// The menu's key set for this caller ("#" only for the internal menu's name).
std::string MainMenuKeys(const UserRecord& caller);
// A text of length n preceded by 40 - n div 2 blanks.
std::string CentreText(std::string_view text);
// Entry k: zone:net/node.point of the host's address k, at most 16 characters.
std::string AddressText(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point);

}  // namespace kelmar
