/*
 * Joins the line and its CR LF before writing, so one result covers both.
 */
#include "services/host/printer_line.h"

#include <string>

#include "config/bytes.h"
#include "pc/types.h"

namespace kelmar {

bool PrintLine(pc::Printer& printer, std::string_view line) {
  const std::string bytes = std::string(line) + "\r\n";
  return printer.Write(TextBytes(bytes)) == pc::dos::kOk;
}

}  // namespace kelmar
