// A terminal screen decoded by libvterm, read back as PC cells: what a caller's
// ANSI terminal or the sysop's terminal shows after the bytes fed to it.
//
// The palette is set to the 16 PC colours (in the ANSI order of their SGR
// numbers), and colours are read back as PC colour numbers 0-15: a bold
// low colour counts as its bright form (as 8-colour terminals show it),
// reverse video swaps foreground and background, and blink or a bright
// background sets the attribute's bit 7.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/video.h"

struct VTerm;
struct VTermScreen;

namespace kelmar::test {

struct VtCellInfo {
  std::string text;  // UTF-8 of the cell's character ("" for an empty cell)
  int fg = 7;        // PC colour 0-15
  int bg = 0;        // PC colour 0-15 (8-15 only as a bright background)
  bool blink = false;
  bool bold = false;
};

class VtScreen {
 public:
  explicit VtScreen(int columns = pc::kColumns, int rows = pc::kRows);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  // Bytes as a UTF-8 terminal receives them.
  void Feed(std::string_view bytes);
  // A code page 437 stream (what the door sends a caller): codes 128-255
  // become their glyphs first; control characters and sequences pass.
  void FeedCp437(std::string_view bytes);
  // A code page 437 stream with AVATAR/0 commands (and the AVATAR/0+ ones:
  // insert mode, scroll area, clear and fill area, delete character, repeat
  // pattern), as an AVATAR terminal shows it. The commands are carried out
  // through equivalent ECMA-48 sequences; a command may be split across
  // calls.
  void FeedAvatar(std::string_view bytes);

  // The cell at a column and row (from 1) as a PC cell: the CP437 code of the
  // character (32 for an empty cell, '?' for a character CP437 lacks) and the
  // PC attribute. A PC cell holding code 0 shows as a blank, so compare code
  // 0 and 32 as equal.
  pc::Cell Cell(int column, int row) const;
  VtCellInfo CellAt(int column, int row) const;
  // A row as UTF-8, blanks at its end removed.
  std::string Row(int row) const;
  // Every row, each ended by "\n".
  std::string Text() const;
  bool Contains(std::string_view utf8) const;

  int CursorColumn() const;  // from 1
  int CursorRow() const;     // from 1
  unsigned Bells() const { return bells_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // What the terminal answered (cursor position reports and the like), since
  // the last call.
  std::string TakeReplies();

 private:
  void AvatarCommand(const std::string& command);
  static int OnBell(void* user);
  static void OnOutput(const char* bytes, std::size_t length, void* user);

  int columns_, rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  unsigned bells_ = 0;
  std::string replies_;
  std::string avatar_;          // an AVATAR command being collected
  bool avatarInsert_ = false;   // AVATAR insert mode
};

}  // namespace kelmar::test
