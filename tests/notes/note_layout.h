// The two note files as the BBS's display-file readers expect them, written
// out here piece by piece so a test compares the door's files with the
// layout itself rather than with the door's own code.
#pragma once
#include <array>
#include <string>

namespace kelmar::test {

struct ExpectedNote {
  std::string name, location, date, systemName;
  std::string colour;  // the colour sequence after ESC, or empty
  bool clear = false;
  std::array<std::string, 9> lines;
};

inline std::string Times(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// The product text after the system name in both files.
inline const std::string kNoteProductText = " - notes by Kelmar 1.30, the message door";

inline std::string ExpectedAnsiNote(const ExpectedNote& n) {
  const std::string E = "\x1B", NL = "\r\n", rule = Times("\xC4", 78);
  std::string f = "\x02\x05" + E + "[0m" + E + "[2J" + E + "[1;33;40m";
  f += Times("\xDC", 80) + E + "[1;37;44m";
  f += std::string(25, ' ') + "Kelmar - Message to next user" + std::string(26, ' ') + E + "[1;33;40m";
  f += Times("\xDF", 80) + NL;
  f += E + "[31m" + NL;
  f += "   " + n.name + " of " + n.location + " wrote on " + n.date + " :" + NL;
  f += E + "[0;34m " + rule + (n.colour.empty() ? "" : E + n.colour) + NL;
  for (const auto& line : n.lines) f += "     " + line + NL;
  f += E + "[0;34m " + rule + E + "[1;33m" + NL;
  f += NL;
  f += n.systemName + kNoteProductText + NL;
  f += " " + NL;
  f += E + "[1;35mPress " + E + "[32m<\xC4\xD9" + E + "[35m to continue:\x01" + E + "[0m";
  if (n.clear) f += E + "[2J";
  return f;
}

inline std::string ExpectedPlainNote(const ExpectedNote& n) {
  const std::string NL = "\r\n";
  std::string f = "\x0C\x05\x02" + NL;
  f += Times("\xDC", 79) + NL;
  f += std::string(25, ' ') + "Kelmar - Message to next user" + NL;
  f += Times("\xDF", 79) + NL;
  f += NL + NL;
  f += "   " + n.name + " of " + n.location + " wrote on " + n.date + " :" + NL;
  f += " " + Times("\xC4", 77) + NL;
  for (const auto& line : n.lines) f += "     " + line + NL;
  f += " " + Times("\xC4", 77) + NL;
  f += NL;
  f += n.systemName + kNoteProductText + NL;
  f += " " + NL;
  f += "Press <\xC4\xD9 to continue:\x01";
  if (n.clear) f += "\x0C";
  return f;
}

}  // namespace kelmar::test
