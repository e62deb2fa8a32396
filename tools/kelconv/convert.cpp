#include "tools/kelconv/convert.h"

#include <array>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "pc/tool_terminal.h"

namespace kelconv {
namespace {

constexpr std::string_view kFileName = "KELMAR.CFG";
// The new record is written under this name in the same directory and then
// renamed over the old file, so a failure before the rename leaves the old
// settings as they were.
constexpr std::string_view kTempName = "KELCONV.$$$";
// The old file's copy, kept beside the converted one.
constexpr std::string_view kKeptName = "KELMAR.120";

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
    case pc::dos::kFileExists: return "file exists";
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

    // A file in the 1.30 layout already is left alone: read as a 1.20
    // record it would lose its MenuFile setting.
    const pc::Result<std::uint32_t> size = files_.Size(opened.value);
    if (size.ok() && size.value == kelmar::kDoorConfigSize) {
      files_.Close(opened.value);
      Line(std::string(kMark) + "KELMAR.CFG is already in the 1.30 layout, nothing done !!!");
      Line("");
      return 0;
    }
    // The old file is kept as KELMAR.120; a file of that name is not replaced.
    if (files_.GetAttributes(kKeptName).ok()) {
      files_.Close(opened.value);
      Line(std::string(kMark) + "KELMAR.120 already exists, it would hold the old setup file: "
                                "nothing done !!!");
      Line("");
      return pc::dos::kFileExists;
    }

    Line(std::string(kMark) + "Reading setup file.");
    std::vector<std::uint8_t> whole;
    const int readError = ReadRecord(opened.value, size, whole);
    const pc::DosError closeError = files_.Close(opened.value);
    if (readError != 0) return Fail(readError, "reading the setup file; KELMAR.CFG is unchanged");
    if (closeError != pc::dos::kOk) return Fail(closeError, "closing the setup file; KELMAR.CFG is unchanged");

    Line(std::string(kMark) + "Converting from 1.20 to 1.30 format.");
    const auto record = kelmar::EncodeDoorConfig(kelmar::ConvertDoorConfig(kelmar::DecodeDoorConfig120(whole)));

    Line(std::string(kMark) + "Writing new setup file");
    if (const int error = Replace(whole, record); error != 0) return error;

    Line("");
    Line("Conversion completed, run kelset to adjust new settings...");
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

  // The whole file (kept as KELMAR.120), of which the first 399 bytes are
  // the old record.
  int ReadRecord(pc::Handle handle, const pc::Result<std::uint32_t>& size, std::vector<std::uint8_t>& whole) {
    if (!size.ok()) return size.error;
    whole.assign(size.value, 0);
    const pc::Result<std::size_t> got = pc::ReadFull(files_, handle, whole);
    if (!got.ok()) return got.error;
    whole.resize(got.value);
    if (got.value < kelmar::kDoorConfig120Size) return kDiskReadError;  // the file ends before the whole record
    return 0;
  }

  // Writes `bytes` as a file of its own: as `name` when `onlyNew` (which
  // fails when it exists), else as the temporary file.
  int WriteNew(std::string_view name, std::span<const std::uint8_t> bytes, bool onlyNew) {
    const pc::Result<pc::Handle> created = onlyNew ? files_.CreateNew(name) : files_.Create(name);
    if (!created.ok()) return created.error;
    int error = 0;
    const pc::Result<std::size_t> written = files_.Write(created.value, bytes);
    if (!written.ok()) error = written.error;
    else if (written.value != bytes.size()) error = kDiskWriteError;
    if (error == 0) error = files_.Commit(created.value);
    const pc::DosError closeError = files_.Close(created.value);
    if (error == 0) error = closeError;
    if (error != 0) files_.Delete(name);
    return error;
  }

  // The new record beside the old file, the old file's copy as KELMAR.120,
  // then the new record renamed over KELMAR.CFG: a door that starts at any
  // moment reads the old setup or the new one.
  int Replace(std::span<const std::uint8_t> old, std::span<const std::uint8_t> record) {
    if (const int error = WriteNew(kTempName, record, false); error != 0)
      return Fail(error, "writing the new setup file; KELMAR.CFG is unchanged");
    if (const int error = WriteNew(kKeptName, old, true); error != 0) {
      files_.Delete(kTempName);
      return Fail(error, "keeping the old setup file as KELMAR.120; KELMAR.CFG is unchanged");
    }
    const int error = files_.RenameOver(kTempName, kFileName);
    if (error != 0) {
      if (files_.GetAttributes(kFileName).ok()) {
        files_.Delete(kTempName);
        files_.Delete(kKeptName);
        return Fail(error, "replacing the setup file; KELMAR.CFG is unchanged");
      }
      return Fail(error, "replacing KELMAR.CFG; the new setup is kept as KELCONV.$$$, rename it to KELMAR.CFG");
    }
    return 0;
  }

  // Hands the error back unchanged so that callers can return it directly. Error 100 prints as
  // "I/O error 100 (disk read error) while ...".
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
