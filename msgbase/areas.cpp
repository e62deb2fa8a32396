/*
 * Turns the host's two configuration files into the in-memory board table and answers access
 * questions from it. BuildAreaTable first resets the boards around the default origin line, then
 * overlays one record per board, storing type and kind as texts. The access checks combine that
 * table with the caller's levels and flags taken by AccessOf, so they reflect the table as it was
 * last built.
 */
#include "msgbase/areas.h"

#include <vector>

#include "config/bytes.h"
#include "framework/records/exitinfo_record.h"

namespace kelmar {
namespace {

bool ValidBoard(int board) { return board >= 1 && board <= kBoardCount; }

}  // namespace

std::string_view AreaTypeText(std::uint8_t type) {
  switch (type) {
    case 0: return "Local";
    case 1: return "NetMail";
    case 2: return "EchoMail";
    default: return {};
  }
}

// The writer compares these texts literally ("ReadOnly" refuses a message, "Both" asks the private
// question), so a changed spelling here must be changed there too.
std::string_view AreaKindText(std::uint8_t kind) {
  switch (kind) {
    case 0: return "Both";
    case 1: return "Private";
    case 2: return "Public";
    case 3: return "ReadOnly";
    default: return {};
  }
}

const AreaRecord& AreaTable::operator[](int board) const {
  return ValidBoard(board) ? areas_[static_cast<std::size_t>(board)] : areas_[0];
}

// Slot 0 is also what operator[] hands out for an invalid number, so a write through At(0) or
// At(201) would show up as the contents of every invalid board.
AreaRecord& AreaTable::At(int board) {
  return areas_[ValidBoard(board) ? static_cast<std::size_t>(board) : 0];
}

pc::DosError BuildAreaTable(pc::Files& files, std::string_view systemDirectory, AreaTable& table) {
  const std::string directory(systemDirectory);
  auto config = files.Open(directory + std::string(kConfigRaName), pc::Access::kRead,
                           pc::Share::kDenyWrite);
  if (!config.ok()) return pc::dos::kOk;  // the table keeps what it had
  std::vector<std::uint8_t> configBytes(kConfigRaSize);
  const pc::Result<std::size_t> got = pc::ReadFull(files, config.value, configBytes);
  files.Close(config.value);
  if (!got.ok()) return got.error;
  // Only the bytes actually read are passed on, so a short file is not parsed from the buffer's
  // zero filling.
  const std::string defaultOrigin =
      RecordReader(std::span<const std::uint8_t>(configBytes.data(), got.value))
          .PString(kConfigOriginLineOffset, 60);

  // This pass runs before MESSAGES.RA is opened, so boards without a record there end up unnamed
  // instead of keeping old data.
  for (int board = 1; board <= kBoardCount; ++board) {
    AreaRecord& area = table.At(board);
    std::array<std::uint8_t, 4> flags = area.listFlags;  // only named boards use them
    area = AreaRecord{};
    area.listFlags = flags;
    area.originLine = defaultOrigin;
  }

  auto messages = files.Open(directory + std::string(kMessagesRaName), pc::Access::kRead,
                             pc::Share::kDenyWrite);
  if (!messages.ok()) return pc::dos::kOk;
  std::array<std::uint8_t, kMessageAreaSize> record{};
  pc::DosError error = pc::dos::kOk;
  for (int board = 1; board <= kBoardCount; ++board) {
    const pc::Result<std::size_t> read = pc::ReadFull(files, messages.value, record);
    error = read.error;
    // Leaves the loop instead of returning, so the file is still closed; boards already decoded
    // stay filled.
    if (!read.ok() || read.value < record.size()) break;
    const MessageAreaRecord in = DecodeMessageArea(record);
    AreaRecord& area = table.At(board);
    area.areaName = in.name;
    area.areaType = AreaTypeText(in.type);
    area.areaKind = AreaKindText(in.kind);
    area.areaAttributes = in.attributes;
    area.addressNumber = in.addressNumber;
    area.writeLevel = in.writeLevel;
    area.readLevel = in.readLevel;
    area.sysopLevel = in.sysopLevel;
    area.listFlags = in.listFlags;
    // An empty line keeps the default set in the first pass.
    if (!in.originLine.empty()) area.originLine = in.originLine;
  }
  files.Close(messages.value);
  return error;
}

CallerAccess AccessOf(const ExitInfoRecord& exitInfo) {
  return CallerAccess{exitInfo.user.security, exitInfo.user.flags};
}

bool MayListArea(const AreaTable& table, int board, const CallerAccess& caller) {
  if (!ValidBoard(board)) return false;
  const AreaRecord& area = table[board];
  if (area.areaName.empty() || area.writeLevel > caller.security) return false;
  // With list flags {0, 8, 0, 0} a caller whose second byte is 8 passes, while 12 fails although
  // it contains that bit.
  for (std::size_t i = 0; i < 4; ++i)
    if (area.listFlags[i] != 0 && area.listFlags[i] != caller.flags[i]) return false;
  return true;
}

// The range test must come first: an invalid number yields the empty entry, whose level 0 would
// admit every caller. The two checks below depend on it likewise.
bool MayReadArea(const AreaTable& table, int board, const CallerAccess& caller) {
  return ValidBoard(board) && table[board].readLevel <= caller.security;
}

bool MayWriteArea(const AreaTable& table, int board, const CallerAccess& caller) {
  return ValidBoard(board) && table[board].writeLevel <= caller.security;
}

bool IsAreaSysop(const AreaTable& table, int board, const CallerAccess& caller) {
  return ValidBoard(board) && table[board].sysopLevel <= caller.security;
}

}  // namespace kelmar
