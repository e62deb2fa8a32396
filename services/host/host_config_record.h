// The host's configuration: the one 6331-byte record of CONFIG.RA (the
// fields the door uses) and the one 1159-byte record of MODEM.RA.
//
// Each record keeps the raw image it was decoded from; encoding writes the
// decoded fields over a copy of that image, so every byte the door does not
// know comes back exactly as it was read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelmar {

inline constexpr std::size_t kHostConfigSize = 6331;
inline constexpr std::size_t kModemRecordSize = 1159;
// The oldest host version whose CONFIG.RA the door reads.
inline constexpr std::uint16_t kMinHostVersion = 0x0200;

// A network address: zone:net/node.point.
struct NetAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  bool operator==(const NetAddress&) const = default;
};

// Field comments give the most characters a string holds. The default
// values are the door's start-up values: all zero, except the status-line
// background and the wants-chat foreground, which are 7.
struct HostConfig {
  std::uint16_t versionId = 0;           // 0x0200 or higher
  std::array<std::string, 7> pageStart;  // 5 each, HH:MM, Sunday first
  std::array<std::string, 7> pageEnd;    // 5 each
  std::string textPath;       // display files; read up to its length byte, written at most 60
  std::string msgBasePath;    // 60
  std::string systemPath;     // 60
  std::string editorCommand;  // 60; empty: no external editor
  std::array<NetAddress, 10> addresses{};
  std::string systemName;   // 30
  std::string originLine;   // 60
  std::string sysopName;    // 35
  std::string logFileName;  // 60
  std::uint8_t directWrite = 0;
  std::uint8_t snowCheck = 0;
  std::uint16_t editorParam = 0;
  std::uint16_t maxPages = 0;
  std::uint16_t pageLength = 0;  // seconds
  std::uint8_t statusFore = 0;
  std::uint8_t statusBack = 7;
  std::uint8_t wantChatFore = 7;
  std::uint8_t wantChatBack = 0;
  std::uint8_t multiNode = 0;
  std::uint8_t shortLogLines = 0;
  std::string semaphorePath;  // read up to its length byte, written at most 60; empty: the RA system directory

  std::array<std::uint8_t, kHostConfigSize> raw{};
};

// MODEM.RA. All zero before it is read and when it cannot be read.
struct ModemRecord {
  std::uint8_t comPort = 0;
  std::uint8_t breakOnPurge = 0;  // send a break after discarding unsent output
  std::string errorFreeText;      // read up to its length byte, written at most 40

  std::array<std::uint8_t, kModemRecordSize> raw{};
};

// Bytes past the end of `bytes` decode as zeros (a short CONFIG.RA is
// accepted, its missing tail reads as zero).
HostConfig DecodeHostConfig(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kHostConfigSize> EncodeHostConfig(const HostConfig& config);
ModemRecord DecodeModemRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kModemRecordSize> EncodeModemRecord(const ModemRecord& modem);

// "zone:net/node.point" (the point always written, as the door shows it).
std::string FormatAddress(const NetAddress& address);

}  // namespace kelmar
