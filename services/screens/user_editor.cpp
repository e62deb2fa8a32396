#include "services/screens/user_editor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/core/door.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "framework/core/status_line.h"
#include "pc/keyboard.h"
#include "pc/scoped_value.h"
#include "services/host/crc32.h"
#include "services/host/line_format.h"
#include "services/screens/line_input.h"
#include "services/host/text_rules.h"
#include "services/screens/paging.h"
#include "services/screens/screen_image.h"
#include "services/screens/user_editor_screens.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kValueColour = 0x07;  // light grey on black
constexpr std::uint8_t kEditColour = 0x1E;   // yellow on blue: the field being edited
constexpr std::uint8_t kLabelColour = 0x0B;
constexpr std::uint8_t kFill = 176;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kSpace = 32;
constexpr std::uint8_t kEmptyStatusPage = 8;
constexpr int kSaveRow = 23;

// The caller's time limit for this call, which lives in the drop file
// outside the user record.
struct TimeLimit {};
using NumberRef = std::variant<std::monostate, std::uint8_t UserRecord::*, std::uint16_t UserRecord::*,
                               std::int32_t UserRecord::*, TimeLimit>;

enum class Kind : std::uint8_t {
  kText,
  kNumber,
  kFlagSet,
  kDatePart,
  kTimePart,
  kCharacter,
  kSex,
  kDateFormat,
  kPassword,
  kFlagsButton,
};

struct FieldLayout {
  Kind kind;
  int column;
  int row;
  std::uint8_t length;                      // cells the value takes
  std::string UserRecord::*text = nullptr;  // text, date and time parts
  NumberRef number{};
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  int part = 0;  // date or time part 0 to 2; flag set 0 to 3
};

std::uint8_t Digits(std::uint32_t value) {
  std::uint8_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

FieldLayout Text(int column, int row, std::uint8_t length, std::string UserRecord::*member) {
  return {Kind::kText, column, row, length, member};
}
FieldLayout Number(int column, int row, NumberRef ref, std::uint32_t low, std::uint32_t high) {
  return {Kind::kNumber, column, row, Digits(high), nullptr, ref, low, high};
}
FieldLayout FlagSet(int column, int row, int set) {
  return {Kind::kFlagSet, column, row, 8, nullptr, {}, 0, 0, set};
}
FieldLayout DatePart(int column, int row, std::string UserRecord::*member, int part) {
  return {Kind::kDatePart, column, row, 2, member, {}, 0, 99, part};
}
FieldLayout TimePart(int column, int row, std::string UserRecord::*member, int part) {
  return {Kind::kTimePart, column, row, 2, member, {}, 0, 99, part};
}
FieldLayout Plain(Kind kind, int column, int row, std::uint8_t length) { return {kind, column, row, length}; }

// The main form's fields in tab order (index 0 is field 1).
const std::vector<FieldLayout>& MainFields() {
  using U = UserRecord;
  static const std::vector<FieldLayout> fields = {
      Text(13, 2, 35, &U::name),
      Text(13, 3, 35, &U::handle),
      Text(13, 4, 25, &U::location),
      Plain(Kind::kPassword, 13, 5, 11),
      Number(13, 6, &U::security, 0, 64000),
      Text(13, 7, 15, &U::homePhone),
      Text(13, 8, 15, &U::dataPhone),
      FlagSet(13, 9, 0),
      FlagSet(13, 10, 1),
      FlagSet(13, 11, 2),
      FlagSet(13, 12, 3),
      Number(13, 13, &U::credit, 0, 9999999),
      Number(13, 14, &U::pending, 0, 9999999),
      Number(13, 15, &U::group, 0, 65535),
      Plain(Kind::kSex, 13, 16, 7),
      Text(11, 18, 35, &U::forwardTo),
      Text(11, 19, 50, &U::address1),
      Text(11, 20, 50, &U::address2),
      Text(11, 21, 50, &U::address3),
      Text(11, 22, 66, &U::comment),
      TimePart(41, 6, &U::lastTime, 0),
      TimePart(44, 6, &U::lastTime, 1),
      DatePart(41, 7, &U::lastDate, 0),
      DatePart(44, 7, &U::lastDate, 1),
      DatePart(47, 7, &U::lastDate, 2),
      DatePart(41, 8, &U::firstDate, 0),
      DatePart(44, 8, &U::firstDate, 1),
      DatePart(47, 8, &U::firstDate, 2),
      DatePart(41, 9, &U::subDate, 0),
      DatePart(44, 9, &U::subDate, 1),
      DatePart(47, 9, &U::subDate, 2),
      DatePart(41, 10, &U::birthDate, 0),
      DatePart(44, 10, &U::birthDate, 1),
      DatePart(47, 10, &U::birthDate, 2),
      Number(44, 11, TimeLimit{}, 0, 65535),
      Number(44, 12, &U::screenLength, 10, 66),
      Number(44, 13, &U::lastPwdChange, 0, 255),
      Number(44, 14, &U::lastDobCheck, 0, 255),
      Plain(Kind::kDateFormat, 44, 15, 9),
      Plain(Kind::kFlagsButton, 72, 2, 7),
      Number(72, 3, &U::uploads, 0, 9999999),
      Number(72, 4, &U::downloads, 0, 9999999),
      Number(72, 5, &U::uploadsK, 0, 9999999),
      Number(72, 6, &U::downloadsK, 0, 9999999),
      Number(72, 7, &U::todayK, 0, 9999999),
      Number(72, 8, &U::msgsPosted, 0, 65535),
      Number(72, 9, &U::lastRead, 0, 9999999),
      Number(72, 10, &U::noCalls, 0, 9999999),
      Number(72, 11, &U::msgArea, 0, 200),
      Number(72, 12, &U::fileArea, 0, 65535),
      Number(72, 13, &U::fileGroup, 0, 65535),
      Number(72, 14, &U::msgGroup, 0, 65535),
      Plain(Kind::kCharacter, 72, 15, 1),
      Number(72, 16, &U::language, 0, 255),
  };
  return fields;
}

// The flags window's fields (index 0 is field 101): the bit of the
// attribute byte (second = false) or of the second attribute byte.
struct FlagBit {
  bool second;
  std::uint8_t mask;
};
constexpr std::array<FlagBit, 16> kFlagBits = {{
    {false, kAttrDeleted},
    {false, kAttrClearScreen},
    {false, kAttrPagePause},
    {false, kAttrAnsi},
    {true, kAttr2Avatar},
    {false, kAttrNoKill},
    {false, kAttrTransferPriority},
    {false, kAttrFullScreenEditor},
    {false, kAttrQuiet},
    {true, kAttr2HotKeys},
    {true, kAttr2FullScreenViewer},
    {true, kAttr2Hidden},
    {true, kAttr2PagePriority},
    {true, kAttr2NoEchoScan},
    {true, kAttr2Guest},
    {true, kAttr2PostBill},
}};
constexpr int kFlagValueColumn = 74;
constexpr int kFlagFirstRow = 3;

constexpr std::array<std::string_view, 3> kSexWords = {"Unknown", "Male   ", "Female "};
constexpr std::array<std::string_view, 4> kDateFormatWords = {"DD-MM-YY ", "MM-DD-YY ", "YY-MM-DD ",
                                                              "DD-Mmm-YY"};

bool Previous(std::uint8_t code) {
  return code == field::kUp || code == field::kShiftTab || code == field::kLeftEdge;
}
bool Next(std::uint8_t code) {
  return code == field::kDown || code == field::kRightEdge || code == field::kFull || code == kTab ||
         code == field::kEnter || code == 'Y' || code == 'N';
}
// The keys that end a field's edit: moving on, back, or leaving.
bool Navigation(std::uint8_t code) { return Previous(code) || Next(code) || code == field::kEscape; }

const CharSet& Terminators() {
  static const CharSet set = [] {
    CharSet s;
    for (std::uint8_t code : {field::kUp, field::kDown, field::kShiftTab, field::kLeftEdge, field::kRightEdge,
                              field::kFull, kTab, field::kEnter, field::kEscape})
      s.set(code);
    return s;
  }();
  return set;
}

// What the framework runs differently while the form is open, put back
// however the form ends (a lost carrier or the time limit ends the door from
// inside the form).
class FormMode {
 public:
  explicit FormMode(Door& door)
      : door_(door),
        remoteSuspended_(door.line.remoteSuspended),
        hold_(door.statusLine.hold),
        markup_(door.emulation.markupEnabled),
        up_(door.hooks.keys[pc::scan::kUp]),
        down_(door.hooks.keys[pc::scan::kDown]),
        colour_(door.out->CurrentColour()),
        remoteKeys_(std::move(door.input.remoteKeys)),
        remoteExtendedPending_(door.input.remoteExtendedPending) {
    door.out->Flush();
    door.line.remoteSuspended = true;
    door.statusLine.hold = true;
    door.emulation.markupEnabled = false;
    // The arrow keys move between fields here, whatever procedure they had.
    door.hooks.keys[pc::scan::kUp] = door.hooks.nullHook;
    door.hooks.keys[pc::scan::kDown] = door.hooks.nullHook;
    // Keys the caller typed before the form opened wait for the door; the
    // form reads the sysop's keys only.
    door.input.remoteKeys.clear();
    door.input.remoteExtendedPending = false;
  }
  ~FormMode() { Restore(); }
  FormMode(const FormMode&) = delete;
  FormMode& operator=(const FormMode&) = delete;

  void Restore() {
    if (restored_) return;
    restored_ = true;
    door_.line.remoteSuspended = remoteSuspended_;
    door_.statusLine.hold = hold_;
    door_.emulation.markupEnabled = markup_;
    door_.hooks.keys[pc::scan::kUp] = up_;
    door_.hooks.keys[pc::scan::kDown] = down_;
    door_.out->SetCurrentColour(colour_);
    door_.input.remoteKeys = remoteKeys_ + door_.input.remoteKeys;
    door_.input.remoteExtendedPending = remoteExtendedPending_ || door_.input.remoteExtendedPending;
  }

 private:
  Door& door_;
  bool remoteSuspended_;
  bool hold_;
  bool markup_;
  KeyHook up_;
  KeyHook down_;
  std::uint8_t colour_;
  std::string remoteKeys_;
  bool remoteExtendedPending_;
  bool restored_ = false;
};

using ScreenCells = std::array<pc::Cell, pc::kColumns * pc::kRows>;

class UserEditor {
 public:
  explicit UserEditor(Door& door) : door_(door), user_(door.exitInfo.user), video_(door.pc.video) {}

  void Run() {
    DrawScreenImage(video_, MainFormImage(), 1, 1);
    for (const FieldLayout& layout : MainFields()) ShowValue(layout, kValueColour);

    int current = kFirstUserField;
    ScreenCells underFlags{};
    for (;;) {
      if (current >= kFirstFlagField) {
        const std::uint8_t code = EditFlag(current);
        if (code == field::kEscape) {
          video_.Cells() = underFlags;
          current = kUploadsField;
        } else if (Previous(code)) {
          current = current == kFirstFlagField ? kLastFlagField : current - 1;
        } else if (Next(code)) {
          current = current == kLastFlagField ? kFirstFlagField : current + 1;
        }
        continue;
      }
      const std::uint8_t code = EditMain(current);
      if (code == field::kEscape) return;
      if (current == kFlagsButtonField && code == field::kEnter) {
        underFlags = video_.Cells();
        DrawScreenImage(video_, FlagsWindowImage(), kFlagsWindowColumn, kFlagsWindowRow);
        for (int n = kFirstFlagField; n <= kLastFlagField; ++n) ShowFlag(n, kValueColour);
        current = kFirstFlagField;
      } else if (Previous(code)) {
        current = current == kFirstUserField ? kLastUserField : current - 1;
      } else if (Next(code)) {
        current = current == kLastUserField ? kFirstUserField : current + 1;
      }
    }
  }

 private:
  void Put(int column, int row, std::string_view text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= pc::kColumns; ++i)
      video_.At(column + static_cast<int>(i), row) = pc::Cell{static_cast<std::uint8_t>(text[i]), attr};
  }

  // A field's value as text, cut to its cells.
  std::string ValueText(const FieldLayout& layout) const {
    std::string text;
    switch (layout.kind) {
      case Kind::kText: text = user_.*layout.text; break;
      case Kind::kNumber: text = std::to_string(GetNumber(layout.number)); break;
      case Kind::kFlagSet: text = FlagString(user_.flags[layout.part]); break;
      case Kind::kDatePart:
      case Kind::kTimePart: {
        const std::string& value = user_.*layout.text;
        const auto start = static_cast<std::size_t>(layout.part * 3);
        if (start < value.size()) text = value.substr(start, 2);
        break;
      }
      case Kind::kCharacter:
        if (user_.defaultProtocol != 0) text.assign(1, static_cast<char>(user_.defaultProtocol));
        break;
      case Kind::kSex: text = kSexWords[user_.sex <= 2 ? user_.sex : 0]; break;
      case Kind::kDateFormat:
        text = user_.dateFormat >= 1 && user_.dateFormat <= 4 ? kDateFormatWords[user_.dateFormat - 1]
                                                                : "Unknown  ";
        break;
      case Kind::kPassword: text = "Not visible"; break;
      case Kind::kFlagsButton: text = "<Enter>"; break;
    }
    if (text.size() > layout.length) text.resize(layout.length);
    // A control code in a stored string would act on the screen (clear it,
    // move the cursor, wait for Enter) when the field editor writes it; it
    // shows as a '?'. A field left as it was shown keeps its bytes.
    std::replace_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }, '?');
    return text;
  }

  void ShowValue(const FieldLayout& layout, std::uint8_t colour) {
    std::string text = ValueText(layout);
    text.resize(layout.length, static_cast<char>(kFill));
    Put(layout.column, layout.row, text, colour);
  }

  std::int64_t GetNumber(const NumberRef& ref) const {
    return std::visit(
        [this](const auto& member) -> std::int64_t {
          using T = std::decay_t<decltype(member)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            return 0;
          } else if constexpr (std::is_same_v<T, TimeLimit>) {
            return door_.exitInfo.timeLimit;
          } else {
            return user_.*member;
          }
        },
        ref);
  }

  void SetNumber(const NumberRef& ref, std::uint32_t value) {
    std::visit(
        [this, value](const auto& member) {
          using T = std::decay_t<decltype(member)>;
          if constexpr (std::is_same_v<T, TimeLimit>) {
            door_.exitInfo.timeLimit = static_cast<std::uint16_t>(value);
          } else if constexpr (!std::is_same_v<T, std::monostate>) {
            using Field = std::remove_reference_t<decltype(user_.*member)>;
            user_.*member = static_cast<Field>(value);
          }
        },
        ref);
  }

  // The output driver's cursor and colour for an edit of the field.
  void Enter(const FieldLayout& layout) {
    door_.out->SetCurrentColour(kEditColour);
    door_.out->MoveCursor(layout.column, layout.row);
  }

  std::uint8_t Edit(const FieldLayout& layout, std::string& text, const CharSet& accepted) {
    Enter(layout);
    return EditField(door_, text, layout.length, accepted, Terminators(), kFill);
  }

  std::uint8_t EditMain(int number) {
    const FieldLayout& layout = MainFields()[static_cast<std::size_t>(number - 1)];
    std::uint8_t code = 0;
    // A value the sysop leaves as it was shown stays in the record as it
    // is, even where the field shows less of it than the record holds (the
    // 80-character comment in 66 cells, a count above the field's bound).
    const std::string shown = ValueText(layout);
    switch (layout.kind) {
      case Kind::kText: {
        std::string text = shown;
        code = Edit(layout, text, CharRange(32, 255));
        if (text != shown) user_.*layout.text = text;
        break;
      }
      case Kind::kNumber: code = EditNumber(layout, shown); break;
      case Kind::kFlagSet: {
        std::string text = shown;
        code = Edit(layout, text, CharsOf("-Xx"));
        if (text != shown) {
          std::uint8_t flags = 0;
          for (std::size_t i = 0; i < text.size() && i < 8; ++i)
            if (text[i] == 'X' || text[i] == 'x') flags = static_cast<std::uint8_t>(flags | (1u << i));
          user_.flags[layout.part] = flags;
        }
        break;
      }
      case Kind::kDatePart:
      case Kind::kTimePart: {
        std::string text = shown;
        code = Edit(layout, text, CharRange('0', '9'));
        if (text != shown) StorePart(layout, text);
        break;
      }
      case Kind::kCharacter: {
        std::string text = shown;
        code = Edit(layout, text, CharRange(32, 255));
        if (text != shown) user_.defaultProtocol = text.empty() ? 0 : static_cast<std::uint8_t>(text[0]);
        break;
      }
      case Kind::kSex:
      case Kind::kDateFormat: code = ChooseValue(layout); break;
      case Kind::kPassword:
        ShowValue(layout, kEditColour);
        Enter(layout);
        code = ReadNavigationKey();
        if (code == field::kEnter) {
          AskNewPassword();
          code = kTab;
        }
        break;
      case Kind::kFlagsButton:
        ShowValue(layout, kEditColour);
        Enter(layout);
        code = ReadNavigationKey();
        break;
    }
    ShowValue(layout, kValueColour);
    return code;
  }

  // The entry is taken again until its value lies within the bounds; Escape
  // with a value outside them keeps the old one.
  std::uint8_t EditNumber(const FieldLayout& layout, const std::string& shown) {
    std::string text = shown;
    for (;;) {
      const std::uint8_t code = Edit(layout, text, CharRange('0', '9'));
      if (text == shown) return code;
      const std::optional<std::uint32_t> value = FieldNumber(text);
      if (value && *value >= layout.low && *value <= layout.high) {
        SetNumber(layout.number, *value);
        return code;
      }
      if (code == field::kEscape) return code;
    }
  }

  // Two digits into a date (MM-DD-YY) or a time (HH:MM): empty is "00", one
  // digit gets a leading "0". A shorter string is first filled out.
  void StorePart(const FieldLayout& layout, std::string digits) {
    if (digits.empty()) digits = "00";
    if (digits.size() == 1) digits.insert(0, 1, '0');
    std::string& value = user_.*layout.text;
    const std::string_view blank = layout.kind == Kind::kTimePart ? "00:00" : "00-00-00";
    if (value.size() < blank.size()) value += blank.substr(value.size());
    value.replace(static_cast<std::size_t>(layout.part * 3), 2, digits);
  }

  // Sex and date format: Space steps to the next value.
  std::uint8_t ChooseValue(const FieldLayout& layout) {
    for (;;) {
      ShowValue(layout, kEditColour);
      Enter(layout);
      const std::uint8_t code = ReadNavigationKey();
      if (code != kSpace) return code;
      if (layout.kind == Kind::kSex) {
        user_.sex = static_cast<std::uint8_t>(user_.sex == 1 ? 2 : user_.sex == 2 ? 0 : 1);
      } else {
        const std::uint8_t format = user_.dateFormat;
        user_.dateFormat = static_cast<std::uint8_t>(format >= 1 && format <= 3 ? format + 1 : 1);
      }
    }
  }

  // A key for a field that is not typed into: the navigation keys as the
  // field editor reports them, Space, Y and N (upper-cased); other keys
  // are passed over.
  std::uint8_t ReadNavigationKey() {
    for (;;) {
      const std::uint8_t key = InputKey(door_);
      if (key == 0) {
        switch (InputKey(door_)) {
          case pc::scan::kUp: return field::kUp;
          case pc::scan::kDown: return field::kDown;
          case pc::scan::kShiftTab: return field::kShiftTab;
          case pc::scan::kLeft: return field::kLeftEdge;
          case pc::scan::kRight: return field::kRightEdge;
          default: continue;
        }
      }
      const std::uint8_t upper = UpperChar(key);
      if (Navigation(upper) || upper == kSpace) return upper;
    }
  }

  void ShowFlag(int number, std::uint8_t colour) {
    const FlagBit& bit = kFlagBits[static_cast<std::size_t>(number - kFirstFlagField)];
    const std::uint8_t byte = bit.second ? user_.attribute2 : user_.attribute;
    Put(kFlagValueColumn, kFlagFirstRow + number - kFirstFlagField, (byte & bit.mask) ? "Y" : "N", colour);
  }

  std::uint8_t EditFlag(int number) {
    const FlagBit& bit = kFlagBits[static_cast<std::size_t>(number - kFirstFlagField)];
    std::uint8_t& byte = bit.second ? user_.attribute2 : user_.attribute;
    ShowFlag(number, kEditColour);
    door_.out->MoveCursor(kFlagValueColumn, kFlagFirstRow + number - kFirstFlagField);
    std::uint8_t code;
    do {
      code = ReadNavigationKey();
    } while (code == kSpace);
    if (code == 'Y') byte = static_cast<std::uint8_t>(byte | bit.mask);
    if (code == 'N') byte = static_cast<std::uint8_t>(byte & ~bit.mask);
    ShowFlag(number, kValueColour);
    return code;
  }

  // The password window: Y takes a new password, N, Enter or Escape leave
  // it. The entry is echoed as '*', so it never shows, and only its
  // checksum is kept.
  void AskNewPassword() {
    const ScreenCells under = video_.Cells();
    DrawScreenImage(video_, PasswordWindowImage(), kPasswordWindowColumn, kPasswordWindowRow);
    const int row = kPasswordWindowRow + 2;
    video_.SetCursor(kPasswordWindowColumn + 28, row);
    std::uint8_t answer;
    do {
      answer = ReadNavigationKey();
    } while (answer != 'Y' && answer != 'N' && answer != field::kEnter && answer != field::kEscape);
    if (answer == 'Y') {
      constexpr std::string_view prompt = "New password : ";
      const int column = kPasswordWindowColumn + 2;
      Put(column, row, std::string(kPasswordLength + prompt.size() + 2, ' '), kValueColour);
      Put(column, row, prompt, kLabelColour);
      const int entryColumn = column + static_cast<int>(prompt.size());
      std::string entry;
      for (;;) {
        std::string shown(entry.size(), '*');
        shown.resize(kPasswordLength, static_cast<char>(kFill));
        Put(entryColumn, row, shown, kEditColour);
        video_.SetCursor(entryColumn + static_cast<int>(entry.size()), row);
        const std::uint8_t key = InputKey(door_);
        if (key == 0) {
          InputKey(door_);  // the scan code of an extended key
          continue;
        }
        if (key == field::kEnter) {
          // Enter on an empty entry keeps the old password: an empty one
          // would let anyone log in with just Enter.
          if (!entry.empty()) user_.passwordCrc = NameCrc(entry);
          break;
        }
        if (key == field::kEscape) break;
        if (key == kBackspace) {
          if (!entry.empty()) entry.pop_back();
        } else if (key >= 32 && entry.size() < kPasswordLength) {
          entry.push_back(static_cast<char>(key));
        }
      }
      std::fill(entry.begin(), entry.end(), '\0');
    }
    video_.Cells() = under;
  }

  Door& door_;
  UserRecord& user_;
  pc::VideoMemory& video_;
};

// The sysop's answer to the save question from the local keyboard only
// (keys the sysop typed ahead first): Y, N or Enter, upper-cased. The
// caller's keys are only buffered meanwhile. When the wait cannot go on
// (the carrier dropped, a signal came) the changes are not kept, as N
// would have it: the sysop never confirmed them. The next key check ends
// the door.
std::uint8_t ReadSaveAnswer(Door& door) {
  std::string& typedAhead = door.input.localKeys;
  for (;;) {
    std::optional<std::uint8_t> key;
    if (!typedAhead.empty()) {
      key = static_cast<std::uint8_t>(typedAhead.front());
      typedAhead.erase(0, 1);
      if (*key == 0 && !typedAhead.empty()) typedAhead.erase(0, 1);
    } else {
      key = ReadLocalKey(door);
      if (!key) return 'N';
    }
    const std::uint8_t upper = UpperChar(*key);
    if (upper == 'Y' || upper == 'N' || upper == field::kEnter) return upper;
  }
}

}  // namespace

void EditUser(Door& door) {
  ExitInfoRecord& info = door.exitInfo;
  pc::VideoMemory& video = door.pc.video;
  UserRecord savedUser = info.user;
  const std::array<std::uint8_t, 200> savedExtension = info.extension;
  const ScreenCells savedScreen = video.Cells();
  const int savedColumn = video.CursorColumn();
  const int savedRow = video.CursorRow();
  const std::uint8_t savedPage = info.statusLinePage;
  // A call that ends while the form is open keeps what N keeps: the record
  // and the extension as they were, the minutes as the clock counted them,
  // and the time remaining (which lies outside both) as it now stands.
  // Meanwhile a crash writes the record as it was before the form.
  const pc::ScopedValue holdCrashImage(door.phase.crashImageHeld, true);
  pc::OnUnwind discard([&] {
    savedUser.elapsed = info.user.elapsed;
    info.user = savedUser;
    info.extension = savedExtension;
    info.statusLinePage = savedPage;  // the drop file keeps the sysop's page
  });

  {
    FormMode mode(door);
    ShowStatusPage(door, kEmptyStatusPage, PageShow::kRedraw);
    UserEditor(door).Run();
    video.Cells() = savedScreen;
    video.SetCursor(savedColumn, savedRow);
    mode.Restore();
  }

  // The minutes the call used meanwhile are the clock's, not the sysop's:
  // they neither count as a change nor go back with the discarded ones.
  savedUser.elapsed = info.user.elapsed;
  if (EncodeUserRecord(info.user) != EncodeUserRecord(savedUser) || info.extension != savedExtension) {
    StopSound(door.pc.speaker);
    const std::uint8_t colour = door.out->CurrentColour();
    door.out->SetCurrentColour(StatusColour(door.bbs.host));
    const std::size_t indent = (pc::kColumns - kSaveChangesQuestion.size()) / 2;
    DirectStatusWrite(door.pc.video, *door.out, 0, kSaveRow - 1,
                      PadTo(std::string(indent, ' ') + std::string(kSaveChangesQuestion), 80));
    DirectStatusWrite(door.pc.video, *door.out, 0, kSaveRow, std::string(80, ' '));
    door.out->SetCurrentColour(colour);
    if (ReadSaveAnswer(door) == 'N') {
      info.user = savedUser;
      info.extension = savedExtension;
    }
  }
  // Answered (or nothing to ask): what stands now is the sysop's choice.
  discard.Dismiss();

  // The question's row goes back to what the door showed there, and the
  // status line is drawn again (with the status line off, the door's own
  // rows 24 and 25 come back as they were).
  video.Cells() = savedScreen;
  const std::uint8_t page = savedPage == 0 ? 10 : savedPage;
  ShowStatusPage(door, page, PageShow::kRedraw);
  if (page == 10) {
    for (int row = 24; row <= pc::kRows; ++row)
      for (int column = 1; column <= pc::kColumns; ++column)
        video.At(column, row) = savedScreen[static_cast<std::size_t>((row - 1) * pc::kColumns + column - 1)];
  }
  info.statusLinePage = savedPage;
  video.SetCursor(savedColumn, savedRow);
}

}  // namespace kelmar
