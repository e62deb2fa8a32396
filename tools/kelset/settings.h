// The fields of KELMAR.CFG as a sysop reads and changes them: one line per
// field, "Name = value", and "Name=value" arguments that change a field. No
// I/O here; the program around it reads and writes the file.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/door_config.h"

namespace kelset {

// The character set of the sysop's terminal: string fields are code page 437
// in the file; a UTF-8 terminal sees and types them as UTF-8.
enum class Charset { kCp437, kUtf8 };

// The charset of the locale the environment names (LC_ALL, else LC_CTYPE,
// else LANG): UTF-8 when its name says so ("C.UTF-8", "en_US.utf8").
Charset CharsetOfLocale(std::string_view lcAll, std::string_view lcCtype, std::string_view lang);

// Every field's name, in the order of the record.
std::vector<std::string_view> FieldNames();

// Every field, one line each: "Name = value\n". A string shows its counted
// characters as stored (control codes as dots for a terminal that is not
// UTF-8); a number in decimal; a weekday field as seven values, Sunday first.
std::string ShowConfig(const kelmar::DoorConfig& config, Charset charset);

// Changes one field from "Name=value" (the value is everything after the
// first "="; names are matched without regard to case). Nothing, or the
// reason the setting is refused, in which case `config` is unchanged.
std::optional<std::string> ApplySetting(kelmar::DoorConfig& config, std::string_view setting, Charset charset);

}  // namespace kelset
