/*
 * Turns the door's configuration record into readable lines and writes single Name=value settings
 * back into it. One table, Fields(), gives each setting's name, kind, limits and place in the
 * record; the show, list and apply functions all walk it, so an entry added there appears in each.
 * ApplySetting finds the entry by name and hands the value to the parser for its kind. A value is
 * checked in full before the record is touched, so a refused setting changes nothing. Text is
 * converted between code page 437 and the terminal's charset on the way in and out.
 */
#include "tools/kelset/settings.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>

#include "pc/cp437.h"

namespace kelset {
namespace {

using kelmar::DoorConfig;

// The kind decides which pointers of a Field are set, so code has to switch on it before it
// follows one.
enum class Kind { kText, kNumber, kDays };

struct Field {
  std::string_view name;
  Kind kind;
  // kText
  std::string DoorConfig::*text = nullptr;
  // Counted in code page 437 characters, after conversion, not in the bytes typed.
  std::size_t maxLength = 0;
  // kNumber and kDays: the range of the field's type
  std::int64_t min = 0;
  std::int64_t max = 0;
  // Set for kNumber entries only. Numbers pass as 64 bits, so one range check serves fields stored
  // in 8, 16 and 32 bits.
  std::int64_t (*get)(const DoorConfig&) = nullptr;
  void (*set)(DoorConfig&, std::int64_t) = nullptr;
  std::array<std::uint16_t, 7> DoorConfig::*days = nullptr;
};

constexpr std::int64_t kU8 = std::numeric_limits<std::uint8_t>::max();
constexpr std::int64_t kU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::int64_t kS32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kS32Max = std::numeric_limits<std::int32_t>::max();

Field Text(std::string_view name, std::string DoorConfig::*member, std::size_t maxLength) {
  return {.name = name, .kind = Kind::kText, .text = member, .maxLength = maxLength};
}
Field Days(std::string_view name, std::array<std::uint16_t, 7> DoorConfig::*member) {
  return {.name = name, .kind = Kind::kDays, .min = 0, .max = kU16, .days = member};
}

// The table is built on the first call and kept until the program ends, so the name views handed
// out stay valid. Its order is the order of the lines shown. A number's min and max must fit the
// type its set function casts to, or the cast would cut an accepted value.
const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = {
      Text("NoteName", &DoorConfig::noteName, 8),
      Text("MenuFile", &DoorConfig::menuFile, 8),
      Text("TitleLine", &DoorConfig::titleLine, 72),
      Text("ClearAfterNote", &DoorConfig::clearAfterNote, 255),
      {.name = "NoteDateFormat", .kind = Kind::kNumber, .min = 0, .max = kU16,
       .get = [](const DoorConfig& c) -> std::int64_t { return c.noteDateFormat; },
       .set = [](DoorConfig& c, std::int64_t v) { c.noteDateFormat = static_cast<std::uint16_t>(v); }},
      {.name = "SysopMsgArea", .kind = Kind::kNumber, .min = 0, .max = kU16,
       .get = [](const DoorConfig& c) -> std::int64_t { return c.sysopMsgArea; },
       .set = [](DoorConfig& c, std::int64_t v) { c.sysopMsgArea = static_cast<std::uint16_t>(v); }},
      Text("TaglineFile", &DoorConfig::taglineFile, 13),
      {.name = "UseEms", .kind = Kind::kNumber, .min = 0, .max = kU8,
       .get = [](const DoorConfig& c) -> std::int64_t { return c.useEms; },
       .set = [](DoorConfig& c, std::int64_t v) { c.useEms = static_cast<std::uint8_t>(v); }},
      {.name = "LogNoteText", .kind = Kind::kNumber, .min = 0, .max = kU8,
       .get = [](const DoorConfig& c) -> std::int64_t { return c.logNoteText; },
       .set = [](DoorConfig& c, std::int64_t v) { c.logNoteText = static_cast<std::uint8_t>(v); }},
      {.name = "NoteColour", .kind = Kind::kNumber, .min = kS32Min, .max = kS32Max,
       .get = [](const DoorConfig& c) -> std::int64_t { return c.noteColour; },
       .set = [](DoorConfig& c, std::int64_t v) { c.noteColour = static_cast<std::int32_t>(v); }},
      Days("PrintFrom", &DoorConfig::printFrom),
      Days("PrintUntil", &DoorConfig::printUntil),
  };
  return fields;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string Shown(std::string_view cp437, Charset charset) {
  if (charset == Charset::kUtf8) return pc::Cp437GlyphsToUtf8(cp437);
  std::string out;
  for (char c : cp437) {
    const auto code = static_cast<unsigned char>(c);
    // Bytes from 128 up pass unchanged, because this branch serves a terminal that shows code page
    // 437 itself.
    out.push_back(code < 32 || code == 127 ? '.' : c);
  }
  return out;
}

// The code page 437 form of what the sysop typed, or nothing when a
// character has none (or the UTF-8 is broken).
std::optional<std::string> Cp437Of(std::string_view typed, Charset charset) {
  if (charset == Charset::kCp437) return std::string(typed);
  std::string out;
  for (std::size_t i = 0; i < typed.size();) {
    const auto lead = static_cast<unsigned char>(typed[i]);
    // The high bits of the first byte give the length of the UTF-8 sequence; 0 marks a byte that
    // cannot start one, such as a stray continuation byte.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > typed.size()) return std::nullopt;
    // The mask keeps the payload bits of the first byte, and each further byte adds six. For C3 A9
    // the length is 2, the mask 0x1F leaves 3, and 3 * 64 + 0x29 gives 0xE9, the letter é.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(typed[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    i += length;
    const std::optional<std::uint8_t> code = pc::UnicodeToCp437(point);
    if (!code) return std::nullopt;
    out.push_back(static_cast<char>(*code));
  }
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A decimal number within [min, max], or the reason it is not one.
std::optional<std::string> ParseNumber(std::string_view text, std::int64_t min, std::int64_t max,
                                       std::int64_t& value) {
  const std::string_view digits = Trimmed(text);
  std::size_t at = digits.starts_with('-') ? 1 : 0;
  // Catches both an empty text and a lone minus sign, where no digit is left to read.
  if (at == digits.size()) return "\"" + std::string(digits) + "\" is not a number";
  std::int64_t magnitude = 0;
  // Once the magnitude has passed the cap it moves between 12 and 13 digits and never drops below
  // the cap, so however long the input is, it still fails the range check below.
  for (; at < digits.size(); ++at) {
    if (digits[at] < '0' || digits[at] > '9') return "\"" + std::string(digits) + "\" is not a number";
    // Past 12 digits no value fits any field; stop before the sum can overflow.
    if (magnitude > 999'999'999'999) magnitude = 999'999'999'999;
    else magnitude = magnitude * 10 + (digits[at] - '0');
  }
  // Written before the range check, so the caller may use it only when no reason is returned.
  value = digits.starts_with('-') ? -magnitude : magnitude;
  if (value < min || value > max) {
    return std::string(digits) + " does not fit the field (" + std::to_string(min) + " to " + std::to_string(max) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> SetText(DoorConfig& config, const Field& field, std::string_view value, Charset charset) {
  const std::optional<std::string> cp437 = Cp437Of(value, charset);
  if (!cp437) return "\"" + std::string(value) + "\" has a character with no code page 437 form";
  // Measured after conversion: é typed on a UTF-8 terminal is two bytes but counts as one
  // character. An empty value passes and clears the field; blanks are kept.
  if (cp437->size() > field.maxLength) {
    return std::to_string(cp437->size()) + " characters, at most " + std::to_string(field.maxLength) + " fit";
  }
  config.*field.text = *cp437;
  return std::nullopt;
}

std::optional<std::string> SetDays(DoorConfig& config, const Field& field, std::string_view value) {
  // Values are gathered here and copied to the record at the end, so a bad fifth value does not
  // leave four new ones behind.
  std::array<std::uint16_t, 7> days{};
  std::size_t count = 0;
  for (std::size_t start = 0;; ++count) {
    const std::size_t comma = value.find(',', start);
    const std::string_view part = value.substr(start, comma == std::string_view::npos ? comma : comma - start);
    // Values past the seventh are counted but not parsed, so the message below can give the true
    // number of them.
    if (count < days.size()) {
      std::int64_t hour = 0;
      if (auto reason = ParseNumber(part, field.min, field.max, hour)) return reason;
      days[count] = static_cast<std::uint16_t>(hour);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The break skips the loop's own increment, so the last value is counted here: "9,9,9" leaves
  // the loop with count 2 and is reported as 3 values. A trailing comma adds an empty value.
  if (++count != days.size()) {
    return std::to_string(count) + " values, expected 7 (Sunday first, separated by commas)";
  }
  config.*field.days = days;
  return std::nullopt;
}

}  // namespace

Charset CharsetOfLocale(std::string_view lcAll, std::string_view lcCtype, std::string_view lang) {
  // The first name that is not empty decides alone: LC_ALL=C gives code page 437 even when LANG
  // names UTF-8. With all three empty the answer is also code page 437.
  const std::string_view name = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos ? Charset::kUtf8
                                                                                              : Charset::kCp437;
}

std::vector<std::string_view> FieldNames() {
  std::vector<std::string_view> names;
  for (const Field& field : Fields()) names.push_back(field.name);
  return names;
}

std::string ShowConfig(const DoorConfig& config, Charset charset) {
  std::string out;
  for (const Field& field : Fields()) {
    out += std::string(field.name) + " = ";
    switch (field.kind) {
      case Kind::kText: out += Shown(config.*field.text, charset); break;
      case Kind::kNumber: out += std::to_string(field.get(config)); break;
      case Kind::kDays:
        for (std::size_t day = 0; day < 7; ++day) {
          if (day > 0) out += ',';
          out += std::to_string((config.*field.days)[day]);
        }
        break;
    }
    out += '\n';
  }
  return out;
}

std::optional<std::string> ApplySetting(DoorConfig& config, std::string_view setting, Charset charset) {
  const std::size_t equals = setting.find('=');
  if (equals == std::string_view::npos) return "\"" + std::string(setting) + "\" is not Name=value";
  // The name is not trimmed, so a blank before the equals sign becomes part of it and it matches
  // no field.
  const std::string_view name = setting.substr(0, equals);
  const std::string_view value = setting.substr(equals + 1);
  for (const Field& field : Fields()) {
    if (!SameName(name, field.name)) continue;
    std::optional<std::string> reason;
    switch (field.kind) {
      case Kind::kText: reason = SetText(config, field, value, charset); break;
      case Kind::kDays: reason = SetDays(config, field, value); break;
      case Kind::kNumber: {
        std::int64_t number = 0;
        reason = ParseNumber(value, field.min, field.max, number);
        // ParseNumber has already held the number to the field's range, so the narrowing cast
        // inside set loses nothing.
        if (!reason) field.set(config, number);
        break;
      }
    }
    if (reason) return std::string(field.name) + ": " + *reason;
    return std::nullopt;
  }
  std::string known;
  for (const Field& field : Fields()) known += (known.empty() ? "" : ", ") + std::string(field.name);
  return "no setting is named \"" + std::string(name) + "\" (the settings: " + known + ")";
}

}  // namespace kelset
