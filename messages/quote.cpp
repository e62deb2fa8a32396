/*
 * Turns the message on display into the opening text of a new one, as a quoted reply or as a
 * forward. Both routes fill the desk's presets, write the lines to MSGTMP, release the reader's
 * text and then call WriteMessage. The file has to be written before the text is cleared and
 * before the writer starts.
 */
#include "messages/quote.h"

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/output_driver.h"
#include "services/screens/line_input.h"
#include "services/host/log.h"

namespace kelmar {

std::vector<std::string> QuoteLines(Door& door, const MsgHdrRecord& header, std::string_view text) {
  std::vector<std::string> lines;
  lines.push_back(" * " + header.fromName + " wrote on <" + FormatDate(door, header.postDate, 0) + ", " +
                  header.postTime + "> to " + header.toName + " :");
  lines.emplace_back();
  // Lines of 75 columns leave room for the three-character mark, so a quoted line is at most 78
  // wide.
  ForEachLine(text, 75, false, [&](std::string_view line) {
    // Empty lines get no mark. An origin line has its first ten characters replaced, so " *
    // Origin: X" becomes " >  ! Origin: X" and no longer reads as an origin line.
    if (line.empty())
      lines.emplace_back();
    else if (line.substr(0, 10) == " * Origin:")
      lines.push_back(" >  ! Origin:" + std::string(line.substr(10)));
    else
      lines.push_back(" > " + std::string(line));
    return false;
  });
  lines.emplace_back();
  return lines;
}

std::vector<std::string> ForwardLines(Door& door, const MsgHdrRecord& header, std::string_view text,
                                      std::string_view boardName) {
  std::vector<std::string> lines;
  lines.push_back(std::string(77, '='));
  lines.push_back("Original From       : " + header.fromName);
  lines.push_back("         To         : " + header.toName);
  lines.push_back("         Subj       : " + header.subject);
  lines.push_back("         Posted     : " + FormatDate(door, header.postDate, 0) + "   " + header.postTime);
  lines.push_back("         Area       : " + std::string(boardName));
  lines.emplace_back();
  lines.push_back("Forwarded by " + door.exitInfo.user.name + " using Kelmar v" + std::string(kWriterVersion) + "+");
  lines.push_back(std::string(77, '\xC4'));
  lines.emplace_back();
  ForEachLine(text, 78, false, [&](std::string_view line) {
    // The leading blank brings a line to at most 79 columns. It also shifts "---" and " * Origin:"
    // off the start, so the reader does not colour them as the new message's own.
    lines.push_back(" " + std::string(line));
    return false;
  });
  lines.push_back(std::string(77, '='));
  return lines;
}

void QuoteMessage(MessageDesk& desk, MessagePosition position, const MsgHdrRecord& header, MessageText& text) {
  Door& door = desk.door;
  desk.presets.recipient = header.fromName;
  desk.presets.subject = header.subject;
  // The position, not the number, of the answered message is what the writer receives for linking
  // the reply.
  desk.presets.answered = position;
  desk.presets.reply = true;
  desk.presets.toPreset = false;
  WriteLine(door);
  door.out->SetForeground(15);
  Write(door, "Quoting message......");
  WriteTextLines(door.pc.files, kMsgTmpName, QuoteLines(door, header, text));
  text.clear();
  WriteMessage(desk, false);
}

void ForwardMessage(MessageDesk& desk, const MsgHdrRecord& header, MessageText& text,
                    const std::function<void()>& selectArea) {
  Door& door = desk.door;
  desk.presets.subject = header.subject;
  desk.presets.recipient.clear();
  // Kept because selectArea changes the current board; it is put back once the writer returns.
  const std::uint8_t remembered = desk.currentArea;
  WriteLine(door);
  door.out->SetForeground(15);
  Write(door, "Forwarding message.... please enter board number.");
  // Written before the board is picked, so the area named in the text is the one being read and
  // not the destination.
  WriteTextLines(door.pc.files, kMsgTmpName, ForwardLines(door, header, text, desk.areas[remembered].areaName));
  text.clear();
  if (selectArea) selectArea();
  WriteLogLine(door.bbs, "KM: Forwarded message");
  // Clears the flag that QuoteMessage sets, so a forward is not treated as a reply.
  desk.presets.reply = false;
  desk.presets.toPreset = false;
  WriteMessage(desk, false);
  desk.currentArea = remembered;
}

}  // namespace kelmar
