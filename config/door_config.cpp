/*
 * Translates the door's configuration between fixed-offset records and structs, for the current
 * layout and the older one. A pair of templates handles the fields both layouts share, and the
 * public functions add the part where they differ. Decoding keeps the source bytes in raw and
 * encoding starts from them, so bytes that no field covers survive a round trip.
 */
#include "config/door_config.h"

#include <algorithm>

#include "config/bytes.h"

namespace kelmar {
namespace {

// The fields both layouts hold at the same offsets.
template <class Config>
void DecodeShared(const RecordReader& in, Config& c) {
  c.noteName = in.PString(0, 8);
  // A string takes its maximum plus a length byte, so this one fills 18 to 90 and the next starts
  // at 91. Offsets 9 to 17 are left to the callers, because the layouts differ there.
  c.titleLine = in.PString(18, 72);
  c.clearAfterNote = in.PString(91, 255);
  c.noteDateFormat = in.U16(347);
  c.sysopMsgArea = in.U16(349);
  c.taglineFile = in.PString(351, 13);
  c.useEms = in.U8(365);
  c.logNoteText = in.U8(366);
  c.noteColour = in.S32(367);
  // Two bytes a day: the start hours run from 371 (Sunday) to 383 (Saturday), and the end hours
  // from 385 to 397.
  for (std::size_t day = 0; day < 7; ++day) {
    c.printFrom[day] = in.U16(371 + day * 2);
    c.printUntil[day] = in.U16(385 + day * 2);
  }
}

template <class Config>
void EncodeShared(RecordWriter& out, const Config& c) {
  out.PString(0, 8, c.noteName);
  out.PString(18, 72, c.titleLine);
  out.PString(91, 255, c.clearAfterNote);
  out.U16(347, c.noteDateFormat);
  out.U16(349, c.sysopMsgArea);
  out.PString(351, 13, c.taglineFile);
  out.U8(365, c.useEms);
  out.U8(366, c.logNoteText);
  out.S32(367, c.noteColour);
  for (std::size_t day = 0; day < 7; ++day) {
    out.U16(371 + day * 2, c.printFrom[day]);
    out.U16(385 + day * 2, c.printUntil[day]);
  }
}

}  // namespace

DoorConfig DecodeDoorConfig(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  DoorConfig c;
  c.raw = Image<kDoorConfigSize>(bytes);
  DecodeShared(in, c);
  c.menuFile = in.PString(9, 8);
  for (std::size_t i = 0; i < c.reserved.size(); ++i) c.reserved[i] = in.U8(399 + i);
  return c;
}

std::array<std::uint8_t, kDoorConfigSize> EncodeDoorConfig(const DoorConfig& c) {
  // PString writes only the length and the characters, so when a string got shorter, its old tail
  // from raw stays in the record behind the new text.
  std::array<std::uint8_t, kDoorConfigSize> bytes = c.raw;
  RecordWriter out(bytes);
  EncodeShared(out, c);
  out.PString(9, 8, c.menuFile);
  for (std::size_t i = 0; i < c.reserved.size(); ++i) out.U8(399 + i, c.reserved[i]);
  return bytes;
}

DoorConfig120 DecodeDoorConfig120(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  DoorConfig120 c;
  c.raw = Image<kDoorConfig120Size>(bytes);
  DecodeShared(in, c);
  for (std::size_t i = 0; i < c.dropped.size(); ++i) c.dropped[i] = in.U8(9 + i);
  return c;
}

std::array<std::uint8_t, kDoorConfig120Size> EncodeDoorConfig120(const DoorConfig120& c) {
  std::array<std::uint8_t, kDoorConfig120Size> bytes = c.raw;
  RecordWriter out(bytes);
  for (std::size_t i = 0; i < c.dropped.size(); ++i) out.U8(9 + i, c.dropped[i]);
  EncodeShared(out, c);
  return bytes;
}

DoorConfig ConvertDoorConfig(const DoorConfig120& old) {
  DoorConfig c;  // raw all zero: unused string bytes of the new record are zero
  // A decoded record already fits these limits; the cuts matter for a struct filled in by other
  // means.
  c.noteName = Cut(old.noteName, 8);
  c.menuFile.clear();
  c.titleLine = Cut(old.titleLine, 72);
  c.clearAfterNote = Cut(old.clearAfterNote, 255);
  c.noteDateFormat = old.noteDateFormat;
  c.sysopMsgArea = old.sysopMsgArea;
  c.taglineFile = Cut(old.taglineFile, 13);
  c.useEms = old.useEms;
  c.logNoteText = old.logNoteText;
  c.noteColour = old.noteColour;
  c.printFrom = old.printFrom;
  c.printUntil = old.printUntil;
  c.reserved = kDoorConfigReservedInitial;
  return c;
}

}  // namespace kelmar
