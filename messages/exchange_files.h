// The writer's exchange files: MSGTMP (the message text as lines) and
// MSGINF (what an external editor is told), DOS text files with CR LF line
// ends in the door's current directory, the node's own.
//
// The quote and forward texts, the line editor, the external editor and an
// uploaded or imported text all use them there. The RA and door directories
// are shared by every node, so two callers at once would take each other's
// text there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/files.h"
#include "pc/types.h"

namespace kelmar {


inline constexpr std::string_view kMsgTmpName = "MSGTMP";
inline constexpr std::string_view kMsgInfName = "MSGINF";
// The most of an external editor's text that becomes a message: far above
// any real message, and a bound on what one caller can put into the base.
inline constexpr std::size_t kEditorTextLimit = 64 * 1024;

// The lines of a DOS text file (CR LF or LF ends, a Ctrl-Z ends the text);
// a line longer than 255 characters goes on in the next line instead of
// being cut. Only the first `limit` bytes are read; `cut` tells whether the
// file held more. An error when it cannot be opened or read.
pc::Result<std::vector<std::string>> ReadTextLines(pc::Files& files, std::string_view path,
                                                   std::size_t limit = SIZE_MAX, bool* cut = nullptr);
// Creates or empties `path` and writes `lines` with CR LF ends; a failed
// write stops the door with a file error.
void WriteTextLines(pc::Files& files, std::string_view path, const std::vector<std::string>& lines);

// Removes a leftover MSGTMP of an abandoned message, so that it never
// becomes the text of the next one.
void RemoveStaleMessageText(pc::Files& files);

}  // namespace kelmar
