#include "framework/core/door_text.h"

#include "framework/core/door.h"
#include "framework/core/output_driver.h"

namespace kelmar {

void LocalWrite(Door& door, std::string_view text) {
  for (char c : text) door.pc.video.Write(static_cast<std::uint8_t>(c));
}

void LocalWriteLine(Door& door, std::string_view text) {
  LocalWrite(door, text);
  LocalWrite(door, "\r\n");
}

void Write(Door& door, std::string_view text) {
  if (door.out) {
    door.out->Write(text);
  } else {
    LocalWrite(door, text);
  }
}

void WriteLine(Door& door, std::string_view text) {
  if (door.out) {
    door.out->WriteLine(text);
  } else {
    LocalWriteLine(door, text);
  }
}

void WriteAt(Door& door, int column, int row, std::string_view text) {
  door.out->MoveCursor(column, row);
  Write(door, text);
}

void ThreeBells(Door& door) { Write(door, "\a\a\a"); }

}  // namespace kelmar
