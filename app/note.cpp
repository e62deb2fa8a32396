/*
 * Lets a caller type a nine-line note, stores it as an ANSI and a plain-text file, and shows it
 * again later. WriteNote runs EditNoteLines, which changes the lines in place and returns the key
 * that ended it; only Ctrl-Z leads on to LogNoteText and SaveNoteFiles. SaveNoteFiles fills one
 * NoteHeader, from which AnsiNoteFile and PlainNoteFile build the contents of the two files.
 * ReadNote checks for the ANSI file before it hands the note's name to the display code. The help
 * box covers the status rows, so the editor removes it before returning.
 */
#include "app/note.h"

#include <span>

#include "app/kelmar_app.h"
#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/status_line.h"
#include "services/screens/display_file.h"
#include "services/screens/line_input.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr std::string_view kEsc = "\x1B";
const std::string kCrLf = "\r\n";
constexpr std::string_view kHorizontal = "\xC4";  // "─"

// Under the editor frame; it must stay inside columns 15 to 57, which the
// help box clears.
const std::string kEditorCredit =
    "Kelmar " + std::string(kVersion) + " by " + std::string(kCreditName);
// Line 11 of both note files, after the system name.
const std::string kProductText = " - notes by Kelmar " + std::string(kVersion) + ", the message door";

// Leaves out the control characters, 169 and 170, 179 to 218 and 255. The range 179 to 218 holds
// the line-drawing characters, among them those of the editor's own frame, so a typed line cannot
// imitate it.
CharSet NoteCharacters() { return CharRange(32, 168) | CharRange(171, 178) | CharRange(219, 254); }

void CreditLine(Door& door) { WriteAt(door, 1, 19, "`c:`f10:" + kEditorCredit); }

void ShowHelpBox(Door& door, const NoteEditorTexts& texts) {
  OutputDriver& out = *door.out;
  out.SetBackground(0);
  WriteAt(door, 50, 4, "`f11:[`f14:ON`f11:/OFF].");
  // 43 spaces from column 15 reach column 57, which wipes the credit before the box title is
  // written on the same row.
  WriteAt(door, 15, 19, std::string(43, ' '));
  ShowStatusPage(door, 10);
  // The box runs down to row 25, over the status rows 24 and 25; the hold keeps the status line
  // from being drawn into it.
  door.statusLine.hold = true;
  out.SetForeground(14);
  // Corner, 76 dashes and corner make 78 cells, columns 2 to 79, which is where the side bars of
  // the loop below stand.
  WriteAt(door, 2, 18, "\xDA" + Repeat(kHorizontal, 76) + "\xBF");
  for (int row = 19; row <= 24; ++row) {
    WriteAt(door, 2, row, "\xB3");
    WriteAt(door, 79, row, "\xB3");
  }
  WriteAt(door, 2, 25, "\xC0" + Repeat(kHorizontal, 76) + "\xD9");
  WriteAt(door, 4, 21, "`f11:[`f12:ENTER`f11:]  `f10:Next line");
  WriteAt(door, 4, 22, texts.saveHelp);
  WriteAt(door, 4, 23, "`f11:[`f12:ESC`f11:]    `f10:Abort message");
  WriteAt(door, 4, 24, "`f11:[`f12:CURSOR`f11:] `f10:Edit message");
  WriteAt(door, 43, 21, "`f11:[`f12:INSERT`f11:] `f10:Insert character");
  WriteAt(door, 43, 22, "`f11:[`f12:DELETE`f11:] `f10:Delete character");
  WriteAt(door, 43, 23, "`f11:[`f12:HOME`f11:]   `f10:Begin of line");
  WriteAt(door, 43, 24, "`f11:[`f12:END`f11:]    `f10:End of line");
  WriteAt(door, 1, 19, "`c:`f13:\xFE --==>`f2: Editor Help Screen `f13:<==-- \xFE");
  // White on blue are the colours of the text field, and the editor goes straight back to typing
  // after this; RemoveHelpBox ends the same way.
  out.SetForeground(15);
  out.SetBackground(1);
}

// Undoes ShowHelpBox: blanks rows 18 to 25, redraws the status line, releases its hold and
// restores the credit that the box title replaced. With rewriteSwitch the ON/OFF text of row 4
// goes back to OFF; the editor passes false when it is about to return.
void RemoveHelpBox(Door& door, bool rewriteSwitch) {
  OutputDriver& out = *door.out;
  out.SetBackground(0);
  if (rewriteSwitch) WriteAt(door, 50, 4, "`f11:[ON/`f14:OFF`f11:].");
  for (int row = 18; row <= 25; ++row) WriteAt(door, 1, row, std::string(79, ' '));
  ShowStatusPage(door, 1, PageShow::kRedraw);
  door.statusLine.hold = false;
  CreditLine(door);
  out.SetForeground(15);
  out.SetBackground(1);
}

std::string HeaderLine(const NoteHeader& header) {
  return "   " + header.name + " of " + header.location + " wrote on " + header.date + " :";
}

// The span borrows the text's memory. A temporary string may be passed only when the span is used
// up within the same full expression, as SaveNoteFiles does.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes `bytes` as a new file at `path`; false (and no file left) when it
// cannot be created or written.
bool WriteNewFile(pc::Files& files, const std::string& path, std::span<const std::uint8_t> bytes) {
  auto created = files.Create(path);
  if (!created.ok()) return false;
  auto written = files.Write(created.value, bytes);
  // The file is closed before any result is judged, so the handle is released even after a failed
  // write and the delete below works on a closed file. A short count, as on a full disk, is a
  // failure too, though the write itself reports no error.
  const bool closed = files.Close(created.value) == pc::dos::kOk;
  if (!written.ok() || written.value != bytes.size() || !closed) {
    files.Delete(path);
    return false;
  }
  return true;
}

// Copies the file `from` to a new file `to`: 0 when copied, 2 when there is
// no `from`, another error when the copy failed (no `to` left).
pc::DosError CopyFile(pc::Files& files, const std::string& from, const std::string& to) {
  const auto old = pc::ReadWholeFile(files, from);
  // The read error is passed on unchanged because SaveNoteFiles must tell a missing old note,
  // which is normal, from one that cannot be read.
  if (!old.ok()) return old.error;
  return WriteNewFile(files, to, old.value) ? pc::dos::kOk : pc::dos::kWriteFault;
}

}  // namespace

std::string_view NoteColourCode(std::int32_t colour) {
  static constexpr std::string_view kCodes[] = {
      "[0;34m", "[0;32m", "[0;36m", "[0;31m", "[0;35m", "[0;33m", "[0;37m", "[0;1;30m",
      "[1;34m", "[1;32m", "[1;36m", "[1;31m", "[1;35m", "[1;33m", "[1;37m",
  };
  // Colours count from 1 and the table from 0: colour 4 takes entry 3, "[0;31m", dark red, and
  // colour 12 takes entry 11, "[1;31m", bright red. The range check has to come before the lookup.
  if (colour < 1 || colour > 15) return {};
  return kCodes[colour - 1];
}

std::string AnsiNoteFile(const NoteHeader& header, const NoteLines& lines) {
  const std::string esc(kEsc);
  std::string f;
  f += "\x02\x05" + esc + "[0m" + esc + "[2J" + esc + "[1;33;40m";
  // The bar is 80 cells and the title row 25 + 29 + 26 = 80, so on an 80-column screen each wraps
  // by itself and needs no line end.
  f += std::string(80, '\xDC') + esc + "[1;37;44m";
  f += std::string(25, ' ') + "Kelmar - Message to next user" + std::string(26, ' ') + esc + "[1;33;40m";
  f += std::string(80, '\xDF') + kCrLf;
  f += esc + "[31m" + kCrLf;
  f += HeaderLine(header) + kCrLf;
  // For a colour outside 1 to 15 nothing is added after the rule, and the note's lines keep the
  // rule's blue.
  const std::string_view colour = NoteColourCode(header.colour);
  f += esc + "[0;34m " + Repeat(kHorizontal, 78) + (colour.empty() ? "" : esc + std::string(colour)) + kCrLf;
  // All nine lines are written, empty ones too, so the layout below never shifts. Five spaces and
  // at most 69 typed characters take 74 columns.
  for (const std::string& line : lines) f += "     " + line + kCrLf;
  f += esc + "[0;34m " + Repeat(kHorizontal, 78) + esc + "[1;33m" + kCrLf;
  f += kCrLf;
  f += header.systemName + kProductText + kCrLf;
  f += " " + kCrLf;
  f += esc + "[1;35mPress " + esc + "[32m<\xC4\xD9" + esc + "[35m to continue:\x01" + esc + "[0m";
  if (header.clearAfter) f += esc + "[2J";
  return f;
}

std::string PlainNoteFile(const NoteHeader& header, const NoteLines& lines) {
  std::string f;
  f += "\x0C\x05\x02" + kCrLf;
  // 79 cells here, against 80 in the ANSI file, because each row ends with a line end; a full row
  // would wrap first and leave a blank line.
  f += std::string(79, '\xDC') + kCrLf;
  f += std::string(25, ' ') + "Kelmar - Message to next user" + kCrLf;
  f += std::string(79, '\xDF') + kCrLf;
  f += kCrLf + kCrLf;
  f += HeaderLine(header) + kCrLf;
  f += " " + Repeat(kHorizontal, 77) + kCrLf;
  for (const std::string& line : lines) f += "     " + line + kCrLf;
  f += " " + Repeat(kHorizontal, 77) + kCrLf;
  f += kCrLf;
  f += header.systemName + kProductText + kCrLf;
  f += " " + kCrLf;
  f += "Press <\xC4\xD9 to continue:\x01";
  if (header.clearAfter) f += "\x0C";
  return f;
}

std::string NoteDate(Door& door) {
  const std::string today = MmDdYy(door.pc.clock.Date());
  if (door.bbs.config.noteDateFormat == 5) return today;
  // Only the low byte of the setting reaches FormatDate, so 258 acts as 2. The cut keeps
  // NoteHeader's limit of 15 characters and leaves a shorter date whole.
  return FormatDate(door, today, static_cast<std::uint8_t>(door.bbs.config.noteDateFormat & 0xFF)).substr(0, 15);
}

std::string NotePath(std::string_view textPath, std::string_view noteName, std::string_view extension) {
  // No separator is put in, so textPath must bring its own trailing one.
  return std::string(textPath) + std::string(noteName) + std::string(extension);
}

bool SaveNoteFiles(Door& door, std::string_view noteName, const NoteLines& lines) {
  NoteHeader header;
  header.name = door.exitInfo.user.name;
  header.location = door.exitInfo.user.location;
  header.date = NoteDate(door);
  header.systemName = door.bbs.host.systemName;
  header.colour = door.bbs.config.noteColour;
  // Only the exact lower-case "yes" turns this on.
  header.clearAfter = door.bbs.config.clearAfterNote == "yes";

  // Both new files are written under temporary names, then renamed over
  // the old ones, each in one step, the plain file first. A copy of the old
  // plain file is kept beforehand, so that when the ANSI file cannot be
  // replaced the plain one is put back: whatever fails, the old pair stays
  // (or, with no old note, no note), and the temporary files go. The ANSI
  // file goes last because it is the one callers read and "R" looks for:
  // should even putting the plain file back fail, callers still see the old
  // note they were told is kept.
  pc::Files& files = door.pc.files;
  const std::string ansi = NotePath(door.bbs.host.textPath, noteName, ".ANS"), plain = NotePath(door.bbs.host.textPath, noteName, ".ASC");
  // The temporary names differ from the real ones in the extension only, so each rename stays
  // within one directory.
  const std::string ansiNew = NotePath(door.bbs.host.textPath, noteName, ".$$A"), plainNew = NotePath(door.bbs.host.textPath, noteName, ".$$S");
  const std::string plainOld = NotePath(door.bbs.host.textPath, noteName, ".$$O");
  // Serves every exit after a failure, so some of the three files may not exist yet or may already
  // be renamed; the results of the deletes are ignored for that reason.
  const auto failed = [&] {
    files.Delete(ansiNew);
    files.Delete(plainNew);
    files.Delete(plainOld);
    return false;
  };
  if (!WriteNewFile(files, ansiNew, AsBytes(AnsiNoteFile(header, lines)))) return failed();
  if (!WriteNewFile(files, plainNew, AsBytes(PlainNoteFile(header, lines)))) return failed();
  const pc::DosError kept = CopyFile(files, plain, plainOld);
  // A missing old file means a first note and is fine. Any other error stops here, before the
  // first rename, while the old pair is still untouched.
  if (kept != pc::dos::kOk && kept != pc::dos::kFileNotFound) return failed();
  if (files.RenameOver(plainNew, plain) != pc::dos::kOk) return failed();
  // At this point the plain file is already the new one, so a failure has to undo that: from the
  // copy if there was an old note, by deletion if there was none.
  if (files.RenameOver(ansiNew, ansi) != pc::dos::kOk) {
    if (kept == pc::dos::kOk) {
      files.RenameOver(plainOld, plain);
    } else {
      files.Delete(plain);  // there was no plain note before this one
    }
    return failed();
  }
  // Both new files were renamed away, so the copy of the old plain file is the only temporary
  // left.
  files.Delete(plainOld);
  return true;
}

void LogNoteText(Bbs& bbs, const NoteLines& lines) {
  if (bbs.config.logNoteText == 0) return;
  WriteLogLine(bbs, "KM: Message contains next text :");
  for (std::size_t i = 0; i < lines.size(); ++i)
    WriteLogLine(bbs, "KM: #" + std::to_string(i + 1) + ":" + lines[i]);
  WriteLogLine(bbs, "KM: End of note text.");
}

std::uint8_t EditNoteLines(Door& door, const NoteEditorTexts& texts, NoteLines& lines) {
  OutputDriver& out = *door.out;
  WriteAt(door, 1, 1, texts.title);
  WriteAt(door, 1, 3, texts.keysLine);
  WriteAt(door, 1, 4, "`c:[`f12:CTRL-O`f11:] Editor help menu [ON/`f14:OFF`f11:].");
  Write(door, "`f4:");

  WriteAt(door, 5, 7, "\xDA" + Repeat(kHorizontal, 70) + "\xBF");
  WriteLine(door);
  for (int i = 1; i <= 9; ++i) {
    WriteAt(door, 3, i + 7, "`f13:" + std::to_string(i) + "`f3:>`f4:");
    WriteAt(door, 5, i + 7, "\xB3" + std::string(70, ' ') + "\xB3");
    WriteLine(door);
  }
  WriteAt(door, 5, 17, "\xC0" + Repeat(kHorizontal, 70) + "\xD9");
  WriteLine(door);

  out.SetBackground(1);
  out.SetForeground(15);
  for (int i = 1; i <= 9; ++i) {
    // Blanking all 70 cells first gives the whole row the field's blue, even where the existing
    // text is shorter.
    WriteAt(door, 6, i + 7, std::string(70, ' '));
    WriteAt(door, 6, i + 7, lines[static_cast<std::size_t>(i - 1)]);
  }
  out.SetBackground(0);
  CreditLine(door);
  Write(door, "`b1:`f15:");

  const CharSet accepted = NoteCharacters();
  // EditField hands control back on these keys, among them Ctrl-O (15), Ctrl-Z (26) and Escape
  // (27). A new editor command needs its key here as well as a case in the switch.
  const CharSet ends = CharsOf({"\x01\x02\x0D\x0F\x1A\x1B", 6});
  bool helpShown = false;
  int current = 1;
  std::uint8_t key = 0;
  do {
    out.MoveCursor(6, current + 7);
    // The line is edited in place and no copy is kept, so callers must go by the returned key and
    // not by what `lines` holds.
    key = EditField(door, lines[static_cast<std::size_t>(current - 1)], kNoteLineLength, accepted, ends, ' ');
    switch (key) {
      case field::kUp:
        if (current > 1) --current;
        break;
      case field::kDown:
      case field::kEnter:
        if (current < 9) ++current;
        break;
      case field::kCtrlO:
        if (helpShown) {
          RemoveHelpBox(door, true);
        } else {
          ShowHelpBox(door, texts);
        }
        helpShown = !helpShown;
        break;
      default:
        break;
    }
  } while (key != field::kCtrlZ && key != field::kEscape);
  // Without this, leaving with the box open would keep the status line held after the editor has
  // returned.
  if (helpShown) RemoveHelpBox(door, false);
  return key;
}

void WriteNote(Door& door, std::string_view noteName) {
  OutputDriver& out = *door.out;
  out.ClearScreen();
  SetNodeActivity(door.bbs, "User writes note to next caller using Kelmar " + std::string(kVersion));
  NoteLines lines;
  WriteLogLine(door.bbs, "KM: Begin writing note");
  const NoteEditorTexts texts{
      "`c:`f11:Enter your note-text now:",
      "`c:[`f12:CTRL-Z`f11:] Saves message, [`f12:ESC`f11:] Aborts message.",
      "`f11:[`f12:CTRL-Z`f11:] `f10:Save message",
  };
  // Escape leaves before any file is touched, so the previous note remains. Ctrl-Z saves even when
  // all nine lines are empty.
  if (EditNoteLines(door, texts, lines) == field::kEscape) {
    WriteAt(door, 1, 23, "`b0:`f15:Aborted...., message not saved.");
    WriteLogLine(door.bbs, "KM: Note not saved");
    DoorWait(door, 1500);
    return;
  }
  DoorWait(door, 500);
  WriteLogLine(door.bbs, "KM: Saves note to disk");
  Write(door, "`b0:`f15:");
  WriteAt(door, 1, 23, "Saving message to disk......");
  // Logged before the save, so the text is in the log even when the files cannot be written.
  LogNoteText(door.bbs, lines);
  if (SaveNoteFiles(door, noteName, lines)) {
    // The text "Saving message to disk......" fills columns 1 to 28 of row 23, so the result
    // follows it from column 30.
    WriteAt(door, 30, 23, "Note saved to disk.");
  } else {
    // A missing or read-only text directory: the old note stays, and both
    // the caller and the sysop learn that this one was lost.
    WriteLogLine(door.bbs, "KM: Note not saved, cannot write " + NotePath(door.bbs.host.textPath, noteName, ".ANS"));
    WriteAt(door, 30, 23, "`f12:Sorry, the note could not be saved.`f15:");
  }
  DoorWait(door, 1500);
}

void ReadNote(Door& door, std::string_view noteName) {
  const std::string path = NotePath(door.bbs.host.textPath, noteName, ".ANS");
  // Opened only as a test. Any failure to open, not just a missing file, leads to the "not found"
  // screen below.
  auto opened = door.pc.files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (opened.ok()) {
    // The handle is not used for showing: ShowDisplayFile gets the bare note name, and the test
    // handle must not stay open.
    door.pc.files.Close(opened.value);
    ShowDisplayFile(door, noteName);
    WriteLine(door);
    return;
  }
  OutputDriver& out = *door.out;
  out.ClearScreen();
  out.MoveCursor(1, 1);
  Write(door, "File ");
  out.SetForeground(14);
  Write(door, UpperCase(noteName));
  Write(door, ".ASC/ANS ");
  out.SetForeground(3);
  Write(door, "not found....");
  WriteLine(door);
  WriteLine(door);
  WriteLine(door, "You have to enter a message before you can read one.");
  WriteLine(door, "Use option `f11:[`f12:W`f11:]`f3: in the main menu.");
  WriteLine(door);
  Write(door, "`f13:Press `f10:<\xC4\xD9`f13: to continue:");
  InputKeyFrom(door, "\r");
}

}  // namespace kelmar
