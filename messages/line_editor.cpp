#include "messages/line_editor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "messages/writer.h"
#include "services/screens/line_input.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

// One line as the editor shows it: number, mark, text.
void ShowLine(Door& door, std::size_t number, char mark, std::uint8_t numberColour, const std::string& text) {
  OutputDriver& out = *door.out;
  const int row = out.CursorRow();
  out.MoveCursor(1, row);
  out.SetForeground(numberColour);
  Write(door, std::to_string(number));
  out.MoveCursor(3, row);
  Write(door, std::string(1, mark));
  out.MoveCursor(4, row);
  out.SetForeground(3);
  Write(door, text);
  WriteLine(door);
}

std::uint8_t EditLine(Door& door, std::string& text) {
  return EditField(door, text, kEditorWidth, CharRange(32, 126), CharsOf("\r"), ' ');
}

}  // namespace

void LineEditor(Door& door) {
  OutputDriver& out = *door.out;
  std::vector<std::string> lines(kEditorLines);
  out.ClearScreen();
  out.SetForeground(12);
  Write(door, "`c:Begin message now. Max 60 lines. Save message at empty line.");
  WriteLine(door);
  out.SetForeground(14);
  out.MoveCursor(4, out.CursorRow());
  Write(door, "[" + std::string(kEditorWidth, '\xC4') + "]");
  WriteLine(door);

  // A quote or forward text: the editor holds 60 lines, the rest is cut.
  std::size_t next = 0;
  if (auto quote = ReadTextLines(door.pc.files, kMsgTmpName); quote.ok()) {
    for (const std::string& line : quote.value) {
      if (next == kEditorLines) break;
      lines[next] = line;
      ShowLine(door, next + 1, ':', 2, line);
      ++next;
    }
    door.pc.files.Delete(kMsgTmpName);
  }

  // Typing ends at an empty line or after line 60; that line is the last.
  std::size_t count = next;
  while (next < kEditorLines) {
    const int row = out.CursorRow();
    out.MoveCursor(1, row);
    out.SetForeground(10);
    Write(door, std::to_string(next + 1));
    out.MoveCursor(3, row);
    Write(door, "] ");
    out.MoveCursor(5, row);
    out.SetForeground(3);
    const std::uint8_t code = EditLine(door, lines[next]);
    Write(door, std::string(1, static_cast<char>(code)));
    WriteLine(door);
    count = ++next;
    if (lines[next - 1].empty()) break;
  }
  if (lines[0].empty()) return;

  for (;;) {
    Write(door, "`f11:[`f15:S`f11:]ave, [`f15:L`f11:]ist, [`f15:E`f11:]dit line, [`f15:A`f11:]bort :`f3:");
    const char key = UpperChar(static_cast<char>(InputKeyFrom(door, "SsLlAaEe")));
    if (key == 'E') {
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
      // Numbers outside the editor's 60 lines are ignored.
      if (number < 1 || number > kEditorLines) continue;
      const int row = out.CursorRow();
      out.MoveCursor(1, row);
      out.SetForeground(10);
      Write(door, std::to_string(number));
      out.MoveCursor(3, row);
      Write(door, ">");
      out.MoveCursor(4, row);
      out.SetBackground(1);
      out.SetForeground(15);
      std::string& line = lines[number - 1];
      EditLine(door, line);
      out.MoveCursor(4, row);
      out.SetBackground(0);
      out.ClearToLineEnd();
      out.SetForeground(3);
      Write(door, line);
      WriteLine(door);
      // A line edited behind the last one typed is part of the message.
      if (!line.empty()) count = std::max(count, number);
    } else if (key == 'L') {
      Write(door, "List");
      WriteLine(door);
      out.SetForeground(3);
      for (std::size_t i = 0; i < count; ++i) {
        ShowLine(door, i + 1, '>', 10, lines[i]);
        DoorWait(door, 100);
      }
      WriteLine(door);
    } else if (key == 'S') {
      Write(door, "Save");
      WriteTextLines(door, kMsgTmpName, std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(count)));
      WriteLine(door);
      return;
    } else if (key == 'A') {
      Write(door, "Abort");
      return;
    }
  }
}

}  // namespace kelmar
