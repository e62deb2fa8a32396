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

// The text file tried when neither the caller's language nor language 1 can
// be used.
inline constexpr const char* kFallbackRal = "ENGLISH.RAL";

struct Bbs;

// True when record k of LANGUAGE.RA (current directory, then the RA system
// directory) exists and its .RAL file opens; bbs.language holds record k.
bool SelectLanguage(Bbs& bbs, std::uint8_t k);
// True when the .RAL file at `path` opens and holds its count of texts and
// the index words for them; a shorter file counts as missing.
bool RalFileUsable(pc::Files& files, std::string_view path);
// Opens bbs.language's .RAL file for the call and reads its number of
// texts; a file that opens but cannot be read is a run-time error.
void OpenLanguageFile(Bbs& bbs);
// Text `number` of the open file, or the built-in default when the file has
// none (empty when there is no default). A read error gives an empty text.
std::string GetText(Bbs& bbs, std::uint16_t number);
// Closes the .RAL file.
void CloseLanguage(Bbs& bbs);

// The built-in text for `number`, empty when it has none.
std::string_view DefaultText(std::uint16_t number);

}  // namespace kelmar
