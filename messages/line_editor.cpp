#include "messages/line_editor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "messages/exchange_files.h"
#include "messages/message_view.h"
#include "services/host/log.h"
#include "services/screens/line_input.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

// The editor's lines, and how many of them are the message.
struct EditorLines {
  std::vector<std::string> lines = std::vector<std::string>(kEditorLines);
  std::size_t count = 0;
};

// The number at column 1 in `colour` and the mark at column 3.
void LineNumber(Door& door, std::size_t number, std::string_view mark, std::uint8_t colour) {
  OutputDriver& out = *door.out;
  const int row = out.CursorRow();
  out.MoveCursor(1, row);
  out.SetForeground(colour);
  Write(door, std::to_string(number));
  out.MoveCursor(3, row);
  Write(door, mark);
}

// One line as the editor shows it: number, mark, and the text from column
// 4, inert (a quoted line is someone else's words).
void ShowLine(Door& door, std::size_t number, char mark, std::uint8_t numberColour, const std::string& text) {
  LineNumber(door, number, std::string(1, mark), numberColour);
  door.out->MoveCursor(4, door.out->CursorRow());
  door.out->SetForeground(3);
  WriteMessageLine(door, text);
  WriteLine(door);
}

std::uint8_t EditLine(Door& door, std::string& text) {
  return EditField(door, text, kEditorWidth, CharRange(32, 126), CharsOf("\r"), ' ');
}

// A quote or forward text opens the message: the editor holds 60 lines,
// the rest is cut. Returns the number of lines taken.
std::size_t LoadQuote(Door& door, EditorLines& e) {
  std::size_t next = 0;
  if (auto quote = ReadTextLines(door.pc.files, kMsgTmpName); quote.ok()) {
    for (const std::string& line : quote.value) {
      if (next == kEditorLines) break;
      e.lines[next] = line;
      ShowLine(door, next + 1, ':', 2, line);
      ++next;
    }
    door.pc.files.Delete(kMsgTmpName);
  }
  return next;
}

// Typing from line `next` on ends at an empty line or after line 60; that
// line is the last of the message.
void TypeLines(Door& door, EditorLines& e, std::size_t next) {
  OutputDriver& out = *door.out;
  e.count = next;
  while (next < kEditorLines) {
    LineNumber(door, next + 1, "] ", 10);
    out.MoveCursor(5, out.CursorRow());
    out.SetForeground(3);
    const std::uint8_t code = EditLine(door, e.lines[next]);
    Write(door, std::string(1, static_cast<char>(code)));
    WriteLine(door);
    e.count = ++next;
    if (e.lines[next - 1].empty()) break;
  }
}

// E: one line edited in place; numbers outside the editor's 60 lines are
// ignored.
void EditOneLine(Door& door, EditorLines& e) {
  OutputDriver& out = *door.out;
  Write(door, "Edit");
  WriteLine(door);
  WriteLine(door);
  out.SetForeground(3);
  Write(door, "Line #:");
  out.SetForeground(15);
  out.SetBackground(1);
  std::string digits;
  EditField(door, digits, 3, CharRange('0', '9'), CharsOf("\r"), ' ');
  WriteLine(door);
  out.SetBackground(0);
  const std::size_t number = FieldNumber(digits).value_or(0);
  if (number < 1 || number > kEditorLines) return;
  const int row = out.CursorRow();
  LineNumber(door, number, ">", 10);
  out.MoveCursor(4, row);
  out.SetBackground(1);
  out.SetForeground(15);
  std::string& line = e.lines[number - 1];
  EditLine(door, line);
  out.MoveCursor(4, row);
  out.SetBackground(0);
  out.ClearToLineEnd();
  out.SetForeground(3);
  WriteMessageLine(door, line);
  WriteLine(door);
  // A line edited behind the last one typed is part of the message.
  if (!line.empty()) e.count = std::max(e.count, number);
}

void ListLines(Door& door, const EditorLines& e) {
  Write(door, "List");
  WriteLine(door);
  door.out->SetForeground(3);
  for (std::size_t i = 0; i < e.count; ++i) {
    ShowLine(door, i + 1, '>', 10, e.lines[i]);
    DoorWait(door, 100);
  }
  WriteLine(door);
}

}  // namespace

void LineEditor(Door& door) {
  OutputDriver& out = *door.out;
  EditorLines e;
  out.ClearScreen();
  out.SetForeground(12);
  Write(door, "`c:Begin message now. Max 60 lines. Save message at empty line.");
  WriteLine(door);
  out.SetForeground(14);
  out.MoveCursor(4, out.CursorRow());
  Write(door, "[" + std::string(kEditorWidth, '\xC4') + "]");
  WriteLine(door);
  TypeLines(door, e, LoadQuote(door, e));
  if (e.lines[0].empty()) return;

  for (;;) {
    Write(door, "`f11:[`f15:S`f11:]ave, [`f15:L`f11:]ist, [`f15:E`f11:]dit line, [`f15:A`f11:]bort :`f3:");
    const char key = UpperChar(static_cast<char>(InputKeyFrom(door, "SsLlAaEe")));
    if (key == 'E') {
      EditOneLine(door, e);
    } else if (key == 'L') {
      ListLines(door, e);
    } else if (key == 'S') {
      Write(door, "Save");
      WriteTextLines(door.pc.files, kMsgTmpName,
                     std::vector<std::string>(e.lines.begin(), e.lines.begin() + static_cast<long>(e.count)));
      WriteLine(door);
      return;
    } else if (key == 'A') {
      Write(door, "Abort");
      return;
    }
  }
}

}  // namespace kelmar
