// The caller's language texts: the host's language table LANGUAGE.RA picks
// the caller's compiled text file (.RAL), which stays open for the whole
// call; GetText reads one text from it by number, falling back to built-in
// English texts for the numbers the framework itself shows.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/files.h"

namespace kelmar {

struct Door;

struct LanguageFile {
  pc::Handle handle = -1;
  std::uint16_t count = 0;  // N: the number of texts; 0 when no file is open
  std::uint32_t size = 0;   // file size, for the last text
};

// True when record k of LANGUAGE.RA (current directory, then the RA system
// directory) exists and its .RAL file opens; door.language holds record k.
bool SelectLanguage(Door& door, std::uint8_t k);
// Picks the caller's language with its fallbacks (language 1, then
// ENGLISH.RAL, then no file and built-in texts only) and opens the file.
void LoadLanguage(Door& door);
// Text `number` of the open file, or the built-in default when the file has
// none (empty when there is no default). A read error gives an empty text.
std::string GetText(Door& door, std::uint16_t number);
// Closes the .RAL file.
void CloseLanguage(Door& door);

// The built-in text for `number`, empty when it has none.
std::string_view DefaultText(std::uint16_t number);

}  // namespace kelmar
