// The host's message boards 1..200 as MESSAGES.RA defines them, and the
// access rules that the board list, the reader and the writer apply.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/records.h"
#include "pc/files.h"
#include "pc/types.h"

namespace kelmar {

struct ExitInfoRecord;

inline constexpr std::string_view kMessagesRaName = "MESSAGES.RA";
inline constexpr std::string_view kConfigRaName = "CONFIG.RA";
inline constexpr std::size_t kConfigRaSize = 6331;
inline constexpr std::size_t kConfigOriginLineOffset = 1297;

// One board. AreaType and AreaKind are texts, compared as texts everywhere
// and printed as they stand; an empty name is no board.
struct AreaRecord {
  std::string areaName;      // at most 40
  std::string areaType;      // "Local", "NetMail", "EchoMail" or empty
  std::string areaKind;      // "Both", "Private", "Public", "ReadOnly" or empty
  std::uint8_t areaAttributes = 0;  // bit 5 (0x20): signed with the caller's alias
  std::uint8_t addressNumber = 0;   // which of the system's addresses, 0..9
  std::string originLine;    // at most 60; the board's own or the system default
  std::uint16_t writeLevel = 0;
  std::uint16_t readLevel = 0;
  std::uint16_t sysopLevel = 0;
  std::array<std::uint8_t, 4> listFlags{};
  bool operator==(const AreaRecord&) const = default;
};

// The texts of the type and kind bytes of MESSAGES.RA (empty for others).
std::string_view AreaTypeText(std::uint8_t type);
std::string_view AreaKindText(std::uint8_t kind);

// The 200 boards; index = board number.
class AreaTable {
 public:
  // Board 1..200; any other number gives an empty entry (no board).
  const AreaRecord& operator[](int board) const;
  AreaRecord& At(int board);  // 1..200 only

 private:
  std::array<AreaRecord, kBoardCount + 1> areas_{};  // [0] stays empty
};

// Rebuilds the table from `systemDirectory` + "CONFIG.RA" (the default
// origin line) and + "MESSAGES.RA" (record k is board k; records beyond the
// 200th are not read). The directory is HostConfig.SystemPath as stored,
// names are appended to it directly. CONFIG.RA missing: the table is left
// as it was. MESSAGES.RA missing: every board is cleared. A partial last
// record is not a board. A read failing after an open is an error value.
pc::DosError BuildAreaTable(pc::Files& files, std::string_view systemDirectory, AreaTable& table);

// The caller's security level and the four flag bytes of the user record.
struct CallerAccess {
  std::uint16_t security = 0;
  std::array<std::uint8_t, 4> flags{};
};
CallerAccess AccessOf(const ExitInfoRecord& exitInfo);

// Listed: a name, WriteLevel <= security, each list-flag byte 0 or equal
// to the caller's byte at the same place (whole bytes, not bits).
bool MayListArea(const AreaTable& table, int board, const CallerAccess& caller);
bool MayReadArea(const AreaTable& table, int board, const CallerAccess& caller);   // ReadLevel
bool MayWriteArea(const AreaTable& table, int board, const CallerAccess& caller);  // WriteLevel
bool IsAreaSysop(const AreaTable& table, int board, const CallerAccess& caller);   // SysopLevel

}  // namespace kelmar
