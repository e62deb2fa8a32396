// The note to the next caller: the nine-line note editor (shared with the
// printer note), the two note files it saves (an ANSI display file and a
// plain-text one, in the host's text directory), and reading the note back.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

struct Door;
struct Bbs;

using NoteLines = std::array<std::string, 9>;
inline constexpr std::uint8_t kNoteLineLength = 69;

// The texts that tell the note editor's two uses apart.
struct NoteEditorTexts {
  std::string_view title;     // row 1
  std::string_view keysLine;  // row 3
  std::string_view saveHelp;  // the Ctrl-Z line of the help box
};

// Runs the editor over `lines` (frame, line editing, the Ctrl-O help box) and
// returns the key that ended it: 26 (Ctrl-Z) or 27 (Escape). The help box
// is gone when it returns.
std::uint8_t EditNoteLines(Door& door, const NoteEditorTexts& texts, NoteLines& lines);

// What the two note files show besides the lines.
struct NoteHeader {
  std::string name;
  std::string location;
  std::string date;  // at most 15 characters
  std::string systemName;
  std::int32_t colour = 0;  // 1 to 15; other values: no colour code
  bool clearAfter = false;  // a clear-screen code ends the file
};

std::string AnsiNoteFile(const NoteHeader& header, const NoteLines& lines);
std::string PlainNoteFile(const NoteHeader& header, const NoteLines& lines);
// The ANSI colour sequence (without ESC) for a note colour, empty outside 1 to 15.
std::string_view NoteColourCode(std::int32_t colour);
// Today's date as the note header shows it (the door's note date format).
std::string NoteDate(Door& door);
// The note file with `extension` (".ANS", ".ASC"): the host's text directory
// as stored, the note name, the extension.
std::string NotePath(std::string_view textPath, std::string_view noteName, std::string_view extension);

// Saves both note files through temporary names renamed over the old ones,
// so a failure leaves the old pair as it was (the old plain file is put back
// when the ANSI one cannot be replaced) and removes the temporary files.
// False when the note could not be saved (the caller is told by the editor
// command).
bool SaveNoteFiles(Door& door, std::string_view noteName, const NoteLines& lines);
// The log lines that hold the text of a note ("KM: #1:..."), written when
// the door's configuration asks for them.
void LogNoteText(Bbs& bbs, const NoteLines& lines);

// Main-menu commands W and R.
void WriteNote(Door& door, std::string_view noteName);
void ReadNote(Door& door, std::string_view noteName);

}  // namespace kelmar
