#include "services/host/host_config_record.h"

#include "config/bytes.h"

namespace kelmar {
namespace {

// Two path strings whose field size the door does not rely on are read up
// to their length byte; the tools of this system write at most 60
// characters there so that nothing beyond the host's own field is touched.
constexpr std::size_t kOpenStringMax = 255;
constexpr std::size_t kOpenPathWriteMax = 60;
constexpr std::size_t kModemTextWriteMax = 40;

constexpr std::size_t kPageStart = 595;
constexpr std::size_t kPageEnd = 637;
constexpr std::size_t kAddresses = 1178;

}  // namespace

HostConfig DecodeHostConfig(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  HostConfig c;
  c.raw = Image<kHostConfigSize>(bytes);
  c.versionId = in.U16(0);
  for (std::size_t day = 0; day < 7; ++day) {
    c.pageStart[day] = in.PString(kPageStart + day * 6, 5);
    c.pageEnd[day] = in.PString(kPageEnd + day * 6, 5);
  }
  c.textPath = in.PString(812, kOpenStringMax);
  c.msgBasePath = in.PString(995, 60);
  c.systemPath = in.PString(1056, 60);
  c.editorCommand = in.PString(1117, 60);
  for (std::size_t i = 0; i < c.addresses.size(); ++i) {
    const std::size_t at = kAddresses + i * 8;
    c.addresses[i] = NetAddress{in.U16(at), in.U16(at + 2), in.U16(at + 4), in.U16(at + 6)};
  }
  c.systemName = in.PString(1258, 30);
  c.originLine = in.PString(1297, 60);
  c.sysopName = in.PString(1374, 35);
  c.logFileName = in.PString(1410, 60);
  c.directWrite = in.U8(1475);
  c.snowCheck = in.U8(1476);
  c.editorParam = in.U16(1479);
  c.maxPages = in.U16(1485);
  c.pageLength = in.U16(1487);
  c.statusFore = in.U8(1524);
  c.statusBack = in.U8(1525);
  c.wantChatFore = in.U8(1528);
  c.wantChatBack = in.U8(1529);
  c.multiNode = in.U8(1538);
  c.shortLogLines = in.U8(1547);
  c.semaphorePath = in.PString(3027, kOpenStringMax);
  return c;
}

std::array<std::uint8_t, kHostConfigSize> EncodeHostConfig(const HostConfig& c) {
  std::array<std::uint8_t, kHostConfigSize> bytes = c.raw;
  RecordWriter out(bytes);
  out.U16(0, c.versionId);
  for (std::size_t day = 0; day < 7; ++day) {
    out.PString(kPageStart + day * 6, 5, c.pageStart[day]);
    out.PString(kPageEnd + day * 6, 5, c.pageEnd[day]);
  }
  out.PString(812, kOpenPathWriteMax, c.textPath);
  out.PString(995, 60, c.msgBasePath);
  out.PString(1056, 60, c.systemPath);
  out.PString(1117, 60, c.editorCommand);
  for (std::size_t i = 0; i < c.addresses.size(); ++i) {
    const std::size_t at = kAddresses + i * 8;
    out.U16(at, c.addresses[i].zone);
    out.U16(at + 2, c.addresses[i].net);
    out.U16(at + 4, c.addresses[i].node);
    out.U16(at + 6, c.addresses[i].point);
  }
  out.PString(1258, 30, c.systemName);
  out.PString(1297, 60, c.originLine);
  out.PString(1374, 35, c.sysopName);
  out.PString(1410, 60, c.logFileName);
  out.U8(1475, c.directWrite);
  out.U8(1476, c.snowCheck);
  out.U16(1479, c.editorParam);
  out.U16(1485, c.maxPages);
  out.U16(1487, c.pageLength);
  out.U8(1524, c.statusFore);
  out.U8(1525, c.statusBack);
  out.U8(1528, c.wantChatFore);
  out.U8(1529, c.wantChatBack);
  out.U8(1538, c.multiNode);
  out.U8(1547, c.shortLogLines);
  out.PString(3027, kOpenPathWriteMax, c.semaphorePath);
  return bytes;
}

ModemRecord DecodeModemRecord(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  ModemRecord m;
  m.raw = Image<kModemRecordSize>(bytes);
  m.comPort = in.U8(0);
  m.breakOnPurge = in.U8(10);
  m.errorFreeText = in.PString(843, kOpenStringMax);
  return m;
}

std::array<std::uint8_t, kModemRecordSize> EncodeModemRecord(const ModemRecord& m) {
  std::array<std::uint8_t, kModemRecordSize> bytes = m.raw;
  RecordWriter out(bytes);
  out.U8(0, m.comPort);
  out.U8(10, m.breakOnPurge);
  out.PString(843, kModemTextWriteMax, m.errorFreeText);
  return bytes;
}

std::string FormatAddress(const NetAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node) + "." +
         std::to_string(a.point);
}

}  // namespace kelmar
