// The MSGID serials of the messages this installation saves.
//
// A MSGID names a message for the whole network ("^AMSGID: 2:280/1.0
// 6b8f3a21"): tossers and dupe checkers drop a second message with the same
// address and serial, so no two messages of one address may share one. The
// serial is eight lowercase hexadecimal digits. Every node of the BBS saves
// into the same base, so the serials come from one counter kept with the
// base: the file KMSERIAL.BBS in the message-base directory, read and
// advanced while the base's lock byte is held. A new (or unreadable) counter
// starts from the moment in seconds since 1970, so a counter made again
// later starts beyond the serials the earlier one gave (unless messages were
// saved faster than one a second on average); after that the clock plays no
// part, so messages of the same second and a clock set back still get serials
// of their own.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/files.h"
#include "pc/types.h"

namespace kelmar {

inline constexpr std::string_view kMsgIdSerialName = "KMSERIAL.BBS";
inline constexpr std::size_t kMsgIdSerialSize = 8;

// The counter file's one record: the serial given last (offset 0, 32-bit),
// and its bitwise complement (offset 4) so that a damaged file is known.
struct MsgIdSerialRecord {
  std::uint32_t last = 0;
  bool operator==(const MsgIdSerialRecord&) const = default;
};

std::array<std::uint8_t, kMsgIdSerialSize> EncodeMsgIdSerial(const MsgIdSerialRecord& record);
// Nothing when the bytes are not one whole record whose check agrees.
std::optional<MsgIdSerialRecord> DecodeMsgIdSerial(std::span<const std::uint8_t> bytes);

// The serial after `current` (nothing: a new counter) at the moment `now`
// (seconds since 1970, UTC).
std::uint32_t NextSerial(std::optional<MsgIdSerialRecord> current, std::int64_t now);

// Gives the next serial of the counter in `baseDirectory` (with its trailing
// backslash) and writes it back before it returns, so that a serial once
// given is never given again. The caller holds the base's lock. Errors: the
// PC layer's when the file can be neither opened nor created, read or
// written (101 for a short write).
pc::Result<std::uint32_t> TakeMsgIdSerial(pc::Files& files, std::string_view baseDirectory, std::int64_t now);

// The clock's moment in seconds since 1970, UTC (what a new counter starts
// from).
std::int64_t SecondsSince1970(pc::Clock& clock);

// Eight lowercase hexadecimal digits.
std::string MsgIdSerialText(std::uint32_t serial);

}  // namespace kelmar
