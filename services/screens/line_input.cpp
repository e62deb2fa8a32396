#include "services/screens/line_input.h"

#include "framework/core/door.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "pc/keyboard.h"
#include "services/host/language.h"
#include "services/host/line_format.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackQuote = 96;

// One edit: the field's place on the screen and what is in it.
class Field {
 public:
  Field(Emulation& emulation, OutputDriver& out, std::string& text, std::uint8_t maxLength, std::uint8_t fill)
      : emulation_(emulation), out_(out), text_(text), max_(maxLength), fill_(static_cast<char>(fill)) {}

  void Begin(bool cursorAtEnd) {
    if (text_.size() > max_) text_.resize(max_);
    column_ = out_.CursorColumn();
    row_ = out_.CursorRow();
    Emit(Shown(text_) + std::string(max_ - text_.size(), fill_));
    pos_ = cursorAtEnd ? text_.size() : 0;
    Place();
  }

  // Empties the field from behind the text, one backspace-fill-backspace per
  // character, so only the cells that held text are touched.
  void Clear() {
    pos_ = text_.size();
    Place();
    std::string erase;
    for (std::size_t i = 0; i < text_.size(); ++i) erase += std::string{'\b', fill_, '\b'};
    Emit(erase);
    text_.clear();
    pos_ = 0;
  }

  void Backspace() {
    if (pos_ == 0) return;
    text_.erase(pos_ - 1, 1);
    --pos_;
    Emit("\b");
    Emit(Shown(text_.substr(pos_)) + fill_);
    Place();
  }

  void Delete() {
    if (pos_ >= text_.size()) return;
    text_.erase(pos_, 1);
    Emit(Shown(text_.substr(pos_)) + fill_);
    Place();
  }

  void MoveTo(std::size_t position) {
    pos_ = position;
    Place();
  }

  void WordLeft() {
    if (pos_ == 0) return;
    std::size_t p = pos_ - 1;
    while (p > 0 && text_[p] == ' ') --p;
    while (p > 0 && text_[p - 1] != ' ') --p;
    MoveTo(p);
  }

  void WordRight() {
    if (pos_ >= text_.size()) return;
    std::size_t p = pos_ + 1;
    while (p < text_.size() && text_[p] != ' ') ++p;
    while (p < text_.size() && text_[p] == ' ') ++p;
    MoveTo(p);
  }

  void Type(char c, bool insert) {
    if (insert) {
      text_.insert(pos_, 1, c);
      Emit(Shown(text_.substr(pos_)));
      ++pos_;
      Place();
    } else {
      if (pos_ < text_.size()) {
        text_[pos_] = c;
      } else {
        text_.push_back(c);
      }
      Emit(Shown(std::string(1, c)));
      ++pos_;
    }
  }

  void Bell() { out_.WriteChar(kBell); }

  std::size_t pos() const { return pos_; }
  std::size_t length() const { return text_.size(); }
  std::size_t max() const { return max_; }

 private:
  // The field's text as it is shown: a control character (a preset from a
  // stored message may hold ^K, ^A, ESC or AVATAR codes) is a dot, so it
  // never acts on the screen and takes one cell like every character; the
  // text itself keeps it.
  static std::string Shown(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) c = '.';
    }
    return shown;
  }
  // The field shows its text as it is: a back-quote already in it (a
  // location the BBS stored, say) is a character here, never a markup
  // code, so every character takes one cell and the cursor sums hold.
  void Emit(const std::string& bytes) {
    if (bytes.empty()) return;
    const bool markup = emulation_.markupEnabled;
    emulation_.markupEnabled = false;
    out_.Write(bytes);
    out_.Flush();
    emulation_.markupEnabled = markup;
  }
  // The cursor to the field position, relative to the field's first column.
  void Place() {
    const int column = column_ + static_cast<int>(pos_);
    if (out_.CursorColumn() != column || out_.CursorRow() != row_) out_.MoveCursor(column, row_);
  }

  Emulation& emulation_;
  OutputDriver& out_;
  std::string& text_;
  std::size_t max_;
  char fill_;
  int column_ = 1;
  int row_ = 1;
  std::size_t pos_ = 0;
};

}  // namespace

CharSet CharRange(std::uint8_t from, std::uint8_t to) {
  CharSet set;
  for (unsigned c = from; c <= to; ++c) set.set(c);
  return set;
}

std::optional<std::uint32_t> FieldNumber(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

CharSet CharsOf(std::string_view chars) {
  CharSet set;
  for (char c : chars) set.set(static_cast<std::uint8_t>(c));
  return set;
}

std::uint8_t EditField(Door& door, std::string& text, std::uint8_t maxLength, const CharSet& acceptedIn,
                       const CharSet& terminators, std::uint8_t fill) {
  if (maxLength == 0) maxLength = 1;
  CharSet accepted = acceptedIn;
  if (door.emulation.markupEnabled) accepted.reset(kBackQuote);

  Field f(door.emulation, *door.out, text, maxLength, fill);
  f.Begin(door.field.cursorAtEnd);
  bool insert = door.field.insertMode;
  bool firstKey = door.field.clearOnFirstKey;

  for (;;) {
    const std::uint8_t key = InputKey(door);
    std::uint8_t code = key;
    if (key == 0) {
      const std::uint8_t scanCode = InputKey(door);
      code = 0;
      switch (scanCode) {
        case pc::scan::kIns: insert = !insert; break;
        case pc::scan::kDel: f.Delete(); break;
        case pc::scan::kHome: f.MoveTo(0); break;
        case pc::scan::kEnd: f.MoveTo(f.length()); break;
        case pc::scan::kLeft:
          if (f.pos() == 0) {
            code = field::kLeftEdge;
          } else {
            f.MoveTo(f.pos() - 1);
          }
          break;
        case pc::scan::kRight:
          if (f.pos() >= f.length()) {
            code = field::kRightEdge;
          } else {
            f.MoveTo(f.pos() + 1);
          }
          break;
        case pc::scan::kUp: code = field::kUp; break;
        case pc::scan::kDown: code = field::kDown; break;
        case pc::scan::kShiftTab: code = field::kShiftTab; break;
        case pc::scan::kCtrlLeft: f.WordLeft(); break;
        case pc::scan::kCtrlRight: f.WordRight(); break;
        default: break;
      }
    } else if (key == field::kCtrlY) {
      f.Clear();
    } else if (key == field::kCtrlV) {
      insert = !insert;
    } else if (key == kBackspace) {
      f.Backspace();
    } else {
      const bool room = f.pos() < f.max() && (f.length() < f.max() || !insert);
      if (accepted.test(key) && (firstKey || room)) {
        if (firstKey) f.Clear();
        f.Type(static_cast<char>(key), insert);
        if (f.pos() == f.max()) code = field::kFull;
      } else if (!terminators.test(key)) {
        f.Bell();
      }
    }
    firstKey = false;
    if (terminators.test(code)) return code;
  }
}

std::string FormatDate(Door& door, std::string_view date, std::uint8_t format) {
  return FormatDate(date, format, door.exitInfo.user.dateFormat,
                    [&door](std::uint16_t number) { return GetText(door.bbs, number); });
}

}  // namespace kelmar
