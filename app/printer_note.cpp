/*
 * Lets a caller type a note that goes to the sysop's printer, within the hours configured for the
 * weekday. PrinterNote checks the hours, runs the note editor shared with the note to the next
 * caller, and on Ctrl-Z logs the text and prints it. PrintedPage lays out the whole page in memory
 * first, and PrintNote then sends it line by line until one fails.
 */
#include "app/printer_note.h"

#include <span>

#include "app/kelmar_app.h"
#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "services/screens/line_input.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"
#include "services/host/printer_line.h"

namespace kelmar {

namespace {

void HoursMessage(Door& door, std::uint16_t from, std::uint16_t until) {
  OutputDriver& out = *door.out;
  out.ClearScreen();
  out.SetForeground(3);
  Write(door, "You may only write a note to the printer between ");
  out.HighIntensity();
  Write(door, std::to_string(from) + ":00");
  out.LowIntensity();
  Write(door, " and ");
  out.HighIntensity();
  Write(door, std::to_string(until) + ":00");
  out.LowIntensity();
  Write(door, ".");
  WriteLine(door);
  WriteLine(door);
  Write(door, "`f13:Press `f10:<\xC4\xD9`f13: to continue:\x01");
}

void PrintNote(Door& door, const NoteLines& lines) {
  // PrintedPage always returns at least its fixed lines, so front() has an element.
  const std::vector<std::string> page = PrintedPage(door, lines);
  // The first empty line tests the printer: one that is off line or not
  // ready prints nothing, silently.
  if (!PrintLine(door.pc.printer, page.front())) return;
  for (std::size_t i = 1; i < page.size(); ++i) {
    if (!PrintLine(door.pc.printer, page[i])) {
      // Failed half-way: the rest would be lost too, so stop and tell the sysop.
      WriteLogLine(door.bbs, "KM: Printer failed, note printed only in part");
      return;
    }
  }
}

}  // namespace

// The end hour is not included: with 9 and 17, hour 9 passes and 17 does not, so printing ends at
// 16:59. Two zeros mean no limit, while equal values above zero, such as 9 and 9, close the whole
// day.
bool PrintingAllowed(std::uint16_t from, std::uint16_t until, unsigned hour) {
  if (from == 0 && until == 0) return true;
  return from <= hour && hour < until;
}

std::vector<std::string> PrintedPage(Door& door, const NoteLines& lines) {
  const pc::DosTime now = door.pc.clock.Time();
  const std::string date = MmDdYy(door.pc.clock.Date());
  const std::string rule(79, '\xC4');
  const std::string dashes(79, '-');
  std::vector<std::string> page;
  page.push_back("");
  page.push_back("");
  page.push_back(rule);
  page.push_back("                             Kelmar - Note to Printer                     ");
  page.push_back(rule);
  page.push_back(door.exitInfo.user.name + " printed at " + TwoDigits(now.hour) + ":" + TwoDigits(now.minute) +
                 ":" + TwoDigits(now.second) + " on " +
                 FormatDate(door, date, static_cast<std::uint8_t>(door.bbs.config.noteDateFormat & 0xFF)));
  page.push_back(dashes);
  // Always nine lines, empty ones included, which makes every page 20 lines long. A line of at
  // most 69 characters fits within the 79-column rules.
  for (const std::string& line : lines) page.push_back(line);
  page.push_back(dashes);
  page.push_back("Printed by Kelmar version " + std::string(kVersion) + "+");
  page.push_back("");
  page.push_back("");
  return page;
}

void PrinterNote(Door& door) {
  // The remainder keeps the index into the two hour tables within 0 to 6.
  const std::uint8_t weekday = door.pc.clock.Date().dayOfWeek % 7;
  const std::uint16_t from = door.bbs.config.printFrom[weekday];
  const std::uint16_t until = door.bbs.config.printUntil[weekday];
  // Checked once, before typing starts; a note begun in time is still printed if the end hour
  // passes meanwhile.
  if (!PrintingAllowed(from, until, door.pc.clock.Time().hour)) {
    HoursMessage(door, from, until);
    return;
  }

  OutputDriver& out = *door.out;
  out.ClearScreen();
  SetNodeActivity(door.bbs, "User prints note to sysop using Kelmar " + std::string(kVersion));
  NoteLines lines;
  WriteLogLine(door.bbs, "KM: Begin writing printer-note");
  const NoteEditorTexts texts{
      "`c:`f11:Enter your print-text now:",
      "`c:[`f12:CTRL-Z`f11:] Prints message, [`f12:ESC`f11:] Aborts message.",
      "`f11:[`f12:CTRL-Z`f11:] `f10:Print message",
  };
  const std::uint8_t key = EditNoteLines(door, texts, lines);
  // The editor returns with its blue field background still set, so the colours are reset before
  // anything else is written.
  out.SetForeground(15);
  out.SetBackground(0);
  if (key == field::kEscape) {
    WriteLogLine(door.bbs, "KM: Printing aborted");
    out.SetForeground(15);
    out.MoveCursor(1, 23);
    Write(door, "Aborted.......");
    DoorWait(door, 1000);
    return;
  }
  WriteLogLine(door.bbs, "KM: Print note to sysop's printer");
  out.SetForeground(15);
  out.MoveCursor(1, 23);
  Write(door, "Printing note to Sysop's printer....");
  // Logged before printing, so the text is kept in the log, if that is switched on, even when the
  // printer takes nothing.
  LogNoteText(door.bbs, lines);
  // PrintNote reports nothing back: the caller sees the same screen whether or not the page came
  // out.
  PrintNote(door, lines);
  DoorWait(door, 1200);
}

}  // namespace kelmar
