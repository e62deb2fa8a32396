#include "services/host/language.h"

#include <span>

#include "framework/records/runtime_error.h"
#include "services/host/bbs.h"

namespace kelmar {

namespace {

constexpr const char* kLanguageTable = "Language.Ra";

struct DefaultEntry {
  std::uint16_t number;
  std::string_view text;
};

constexpr DefaultEntry kDefaults[] = {
    {1, "Y Yes"},
    {2, "N No"},
    {37, "Sorry, but your access to this system has been suspended by the sysop."},
    {40, "minutes"},
    {64, "Sorry, daily time limit exceeded -- call back tomorrow."},
    {65, "WARNING -- Time remaining:"},
    {66, "* User Inactivity Timeout, Disconnecting *"},
    {67, "You are about to be disconnected for inactivity!"},
    {68, "YN= Continue? [Yes/no/=]"},
    {69, "Sysop breaking in for a chat:"},
    {71, "Sysop chat mode ended"},
    {98, "Choose a user (enter the line number): "},
    {99, "Sorry, there isn't anyone on that line"},
    {100, "doesn't wish to be disturbed."},
    {102, "Message to"},
    {104, "Aborted."},
    {105, "Processing..."},
    {106, "Message sent"},
    {117, "ON "},
    {118, "OFF"},
    {168, "Callers On-Line to"},
    {169, "Name                         Line   BaudRate   Status     Location"},
    {170, "Browsing"},
    {171, "File Xfer"},
    {172, "Messages"},
    {173, "Door"},
    {174, "Sysop Chat"},
    {175, "Quest'naire"},
    {251, "Sunday"},
    {252, "Monday"},
    {253, "Tuesday"},
    {254, "Wednesday"},
    {255, "Thursday"},
    {256, "Friday"},
    {257, "Saturday"},
    {258, "Press (Enter) to continue:"},
    {384, "Jan"},
    {385, "Feb"},
    {386, "Mar"},
    {387, "Apr"},
    {388, "May"},
    {389, "Jun"},
    {390, "Jul"},
    {391, "Aug"},
    {392, "Sep"},
    {393, "Oct"},
    {394, "Nov"},
    {395, "Dec"},
    {477, "DD-MM-YY"},
    {478, "MM-DD-YY"},
    {479, "YY-MM-DD"},
    {480, "DD-Mmm-YY"},
    {489, "Nobody"},
};

bool ReadExact(pc::Files& files, pc::Handle handle, std::span<std::uint8_t> buffer) {
  auto got = files.Read(handle, buffer);
  return got.ok() && got.value == buffer.size();
}

std::optional<std::uint16_t> ReadWordAt(pc::Files& files, pc::Handle handle, std::uint32_t at) {
  if (!files.Seek(handle, at, pc::Origin::kStart).ok()) return std::nullopt;
  std::uint8_t word[2];
  if (!ReadExact(files, handle, word)) return std::nullopt;
  return static_cast<std::uint16_t>(word[0] | (word[1] << 8));
}

}  // namespace

std::string_view DefaultText(std::uint16_t number) {
  for (const auto& entry : kDefaults)
    if (entry.number == number) return entry.text;
  return {};
}

bool SelectLanguage(Bbs& bbs, std::uint8_t k) {
  pc::Files& files = bbs.pc.files;
  auto table = files.Open(kLanguageTable, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!table.ok())
    table = files.Open(bbs.raDirectory + kLanguageTable, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!table.ok()) return false;

  auto size = files.Size(table.value);
  if (!size.ok()) {
    files.Close(table.value);
    IoFailure(IoOperation::kOther, size.error, site::kLanguageTable);
  }
  if (k == 0 || size.value / kLanguageRecordSize < k) {
    files.Close(table.value);
    return false;
  }
  std::array<std::uint8_t, kLanguageRecordSize> record{};
  auto seek = files.Seek(table.value, static_cast<std::int64_t>(k - 1) * kLanguageRecordSize,
                         pc::Origin::kStart);
  auto got = seek.ok() ? files.Read(table.value, record) : pc::Result<std::size_t>{0, seek.error};
  if (!got.ok() || got.value != record.size()) {
    files.Close(table.value);
    IoFailure(IoOperation::kRead, got.ok() ? pc::dos::kReadFault : got.error,
              site::kLanguageTable);
  }
  files.Close(table.value);
  bbs.language = DecodeLanguageRecord(record);

  return RalFileUsable(files, bbs.language.ralPath);
}

bool RalFileUsable(pc::Files& files, std::string_view path) {
  auto ral = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!ral.ok()) return false;
  // The number of texts, then one index word for each.
  const auto size = files.Size(ral.value);
  const auto count = ReadWordAt(files, ral.value, 0);
  files.Close(ral.value);
  return size.ok() && count && size.value >= 2u * (static_cast<std::uint32_t>(*count) + 1);
}

void OpenLanguageFile(Bbs& bbs) {
  pc::Files& files = bbs.pc.files;
  auto opened = files.Open(bbs.language.ralPath, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) IoFailure(IoOperation::kOther, opened.error, site::kLanguageOpen);
  auto size = files.Size(opened.value);
  std::uint8_t word[2];
  if (!size.ok() || !ReadExact(files, opened.value, word)) {
    files.Close(opened.value);
    IoFailure(IoOperation::kRead, size.ok() ? pc::dos::kReadFault : size.error,
              site::kLanguageOpen);
  }
  bbs.languageFile.handle = opened.value;
  bbs.languageFile.size = size.value;
  bbs.languageFile.count = static_cast<std::uint16_t>(word[0] | (word[1] << 8));
}

std::string GetText(Bbs& bbs, std::uint16_t number) {
  LanguageFile& ral = bbs.languageFile;
  if (ral.handle >= 0 && number >= 1 && number <= ral.count) {
    pc::Files& files = bbs.pc.files;
    auto word = ReadWordAt(files, ral.handle, 2u * number);
    if (!word) return {};
    std::uint32_t start = RalTextStart(*word);
    std::size_t length;
    if (number < ral.count) {
      auto next = ReadWordAt(files, ral.handle, 2u * number + 2);
      if (!next) return {};
      length = (RalTextStart(*next) - start - 1) & 0xFFu;
    } else {
      if (start > ral.size) return {};
      length = std::min<std::size_t>(ral.size - start, 255);
    }
    std::string text(length, '\0');
    if (!files.Seek(ral.handle, start, pc::Origin::kStart).ok()) return {};
    if (length > 0 &&
        !ReadExact(files, ral.handle,
                   {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}))
      return {};
    while (!text.empty() && (text.back() == '\0' || static_cast<std::uint8_t>(text.back()) == 0xFF))
      text.pop_back();
    if (!text.empty()) return text;
  }
  return std::string(DefaultText(number));
}

void CloseLanguage(Bbs& bbs) {
  if (bbs.languageFile.handle >= 0) bbs.pc.files.Close(bbs.languageFile.handle);
  bbs.languageFile = LanguageFile{};
}

}  // namespace kelmar
