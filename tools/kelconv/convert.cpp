#include "tools/kelconv/convert.h"

#include <array>
#include <string>

#include "config/door_config.h"
#include "pc/tool_terminal.h"

namespace kelconv {
namespace {

constexpr std::string_view kFileName = "KELMAR.CFG";
// The new record is written under this name in the same directory and then
// renamed over the old file, so a failure before the rename leaves the old
// settings as they were.
constexpr std::string_view kTempName = "KELCONV.$$$";

// "\xFE" is the block character of code page 437 that marks each step.
constexpr std::string_view kMark = "\xFE ";

std::string Describe(int error) {
  switch (error) {
    case pc::dos::kFileNotFound: return "file not found";
    case pc::dos::kPathNotFound: return "path not found";
    case pc::dos::kTooManyOpenFiles: return "too many open files";
    case pc::dos::kAccessDenied: return "file access denied";
    case pc::dos::kInvalidHandle: return "invalid file handle";
    case pc::dos::kWriteFault: return "write fault";
    case pc::dos::kReadFault: return "read fault";
    case pc::dos::kSharingViolation: return "sharing violation";
    case pc::dos::kLockViolation: return "lock violation";
    case pc::dos::kDiskFull: return "disk full";
    case kDiskReadError: return "disk read error";
    case kDiskWriteError: return "disk write error";
    default: return "I/O error";
  }
}

class Conversion {
 public:
  Conversion(pc::Files& files, const Console& console) : files_(files), out_(console) {}

  int Run() {
    out_.setForeground(7);
    out_.clearScreen();
    Line("Kelmar conversion program v1.20 -> v1.30");
    Line("Converts the door's setup file KELMAR.CFG to the new layout.");
    Line("");
    out_.setForeground(15);
    out_.write("Continue conversion ? [Y/n] :");
    out_.setForeground(7);

    const std::optional<bool> yes = Answer();
    if (!yes.value_or(false)) {
      // At the end of the input no answer can come: that counts as a no.
      Line(yes.has_value() ? "No" : "");
      Line("");
      Line(std::string(kMark) + "Nothing done !!!");
      return 0;
    }
    Line("Yes");
    Line("");
    Line("");

    const pc::Result<pc::Handle> opened = files_.Open(kFileName, pc::Access::kReadWrite, pc::Share::kCompatibility);
    if (!opened.ok()) {
      Line(std::string(kMark) + "Error !!!, current setup file KELMAR.CFG not found.");
      Line("");
      return 0;
    }

    Line(std::string(kMark) + "Reading setup file.");
    std::array<std::uint8_t, kelmar::kDoorConfig120Size> old{};
    const int readError = ReadRecord(opened.value, old);
    const pc::DosError closeError = files_.Close(opened.value);
    if (readError != 0) return Fail(readError, "reading the setup file; KELMAR.CFG is unchanged");
    if (closeError != pc::dos::kOk) return Fail(closeError, "closing the setup file; KELMAR.CFG is unchanged");

    Line(std::string(kMark) + "Converting from 1.20 to 1.30 format.");
    const auto record = kelmar::EncodeDoorConfig(kelmar::ConvertDoorConfig(kelmar::DecodeDoorConfig120(old)));

    Line(std::string(kMark) + "Writing new setup file");
    if (const int error = Replace(record); error != 0) return error;

    Line("");
    Line("Conversion completed, run KELSET.EXE to adjust new settings...");
    return 0;
  }

 private:
  void Line(std::string_view text) {
    out_.write(text);
    out_.write("\n");
  }

  // Enter, Y or y: yes; N or n: no; other keys are ignored without output.
  std::optional<bool> Answer() {
    for (;;) {
      const std::optional<std::uint8_t> key = out_.readKey();
      if (!key) return std::nullopt;
      switch (*key) {
        case '\r':
        case '\n':  // Enter as a Linux terminal delivers it
        case 'Y':
        case 'y':
          return true;
        case 'N':
        case 'n':
          return false;
        default:
          break;
      }
    }
  }

  int ReadRecord(pc::Handle handle, std::span<std::uint8_t> record) {
    const pc::Result<std::size_t> got = pc::ReadFull(files_, handle, record);
    if (!got.ok()) return got.error;
    if (got.value < record.size()) return kDiskReadError;  // the file ends before the whole record
    return 0;
  }

  int Replace(std::span<const std::uint8_t> record) {
    const pc::Result<pc::Handle> created = files_.Create(kTempName);
    if (!created.ok()) return Fail(created.error, "creating the new setup file; KELMAR.CFG is unchanged");
    int error = 0;
    const pc::Result<std::size_t> written = files_.Write(created.value, record);
    if (!written.ok()) error = written.error;
    else if (written.value != record.size()) error = kDiskWriteError;
    if (error == 0) error = files_.Commit(created.value);
    const pc::DosError closeError = files_.Close(created.value);
    if (error == 0) error = closeError;
    if (error != 0) {
      files_.Delete(kTempName);
      return Fail(error, "writing the new setup file; KELMAR.CFG is unchanged");
    }
    error = files_.RenameOver(kTempName, kFileName);
    if (error != 0) {
      if (files_.GetAttributes(kFileName).ok()) {
        files_.Delete(kTempName);
        return Fail(error, "replacing the setup file; KELMAR.CFG is unchanged");
      }
      return Fail(error, "replacing KELMAR.CFG; the new setup is kept as KELCONV.$$$, rename it to KELMAR.CFG");
    }
    return 0;
  }

  int Fail(int error, std::string_view during) {
    Line("");
    Line(std::string(kMark) + "I/O error " + std::to_string(error) + " (" + Describe(error) + ") while " +
         std::string(during) + ".");
    return error;
  }

  pc::Files& files_;
  const Console& out_;
};

}  // namespace

int Run(pc::Files& files, const Console& console) { return Conversion(files, console).Run(); }

}  // namespace kelconv
