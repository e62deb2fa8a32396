/*
 * Reads and writes text files as whole byte buffers. ReadTextLines gathers blocks up to the limit,
 * closes the file and only then lets SplitLines cut the bytes into lines; WriteTextLines joins its
 * lines and writes them in one call. Read errors go back to the caller, while a failed write ends
 * in IoFailure.
 */
#include "messages/exchange_files.h"

#include <array>
#include <span>

#include "framework/records/runtime_error.h"

namespace kelmar {

namespace {

// The lines of `bytes` as ReadTextLines gives them.
std::vector<std::string> SplitLines(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::uint8_t b : bytes) {
    if (b == 0x1A) break;
    if (b == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      continue;
    }
    line.push_back(static_cast<char>(b));
    open = true;
    // The split waits for the 256th character because it may be the CR of the line end: 255
    // characters plus CR LF stay one line, while 256 of text give lines of 255 and 1.
    if (line.size() == 256 && line.back() != '\r') {
      lines.push_back(line.substr(0, 255));
      line.erase(0, 255);
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // open is false right after an LF, so a file that ends in one gets no extra empty line.
  if (open) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

pc::Result<std::vector<std::string>> ReadTextLines(pc::Files& files, std::string_view path, std::size_t limit,
                                                   bool* cut) {
  if (cut) *cut = false;
  auto opened = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) return {{}, opened.error};
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 8192> block;
  for (;;) {
    auto got = pc::ReadFull(files, opened.value, block);
    if (!got.ok()) {
      files.Close(opened.value);
      return {{}, got.error};
    }
    // bytes never outgrows the limit, so this cannot wrap. With a limit of 65536, a file of that
    // size fills eight blocks and the ninth read gives 0, so cut stays false.
    const std::size_t room = limit - bytes.size();
    if (got.value > room) {
      bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<long>(room));
      if (cut) *cut = true;
      break;
    }
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<long>(got.value));
    if (got.value < block.size()) break;
  }
  files.Close(opened.value);
  return {SplitLines(bytes), pc::dos::kOk};
}

void WriteTextLines(pc::Files& files, std::string_view path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  const auto error = pc::WriteWholeFile(
      files, path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (error != pc::dos::kOk) IoFailure(IoOperation::kWrite, error, site::kExchangeFile);
}

void RemoveStaleMessageText(pc::Files& files) { files.Delete(kMsgTmpName); }

}  // namespace kelmar
