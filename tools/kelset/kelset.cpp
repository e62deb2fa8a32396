/*
 * Shows or changes the settings in the door's setup file, or makes a new door directory by copying
 * the installed files. Run parses the arguments and hands over to Show, Change or
 * MakeDoorDirectory; all text is gathered in an Output, and the return value is the exit code,
 * with 1 for failed work and 2 for bad usage. Show and Change both start with ReadRecord, which
 * accepts only a complete record of the current layout. Change edits the decoded record in memory
 * and reaches the disk through Replace, first for the backup and then for the file itself.
 */
#include "tools/kelset/kelset.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <system_error>

#include "config/door_config.h"
#include "config/door_config_file.h"

namespace kelset {
namespace {

namespace fs = std::filesystem;

// The new record, and the copy of the old one, are written under this name
// beside the file and renamed over their target: a reader always finds the
// old file or the new one, whole.
constexpr std::string_view kTempName = "KELSET.$$$";

// The list of settings comes from FieldNames, so the help follows that table without a second list
// to maintain.
std::string Usage() {
  // The names, wrapped to the terminal's 80 columns.
  std::string fields = "Settings:";
  // Where the current output line begins within `fields`; the difference from fields.size() is the
  // line's length so far.
  std::size_t lineStart = 0;
  const std::vector<std::string_view> names = FieldNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string word = " " + std::string(names[i]) + (i + 1 < names.size() ? "," : ".");
    // The comma or full stop is part of the word, so it is counted too. "Settings:" takes 9
    // columns and " PrintFrom," another 11, giving 20; a word that would bring the line past 78
    // starts a new one, indented by its own leading space.
    if (fields.size() - lineStart + word.size() > 78) {
      fields += "\n";
      lineStart = fields.size();
    }
    fields += word;
  }
  return "usage: kelset [-f FILE]                  show every setting of KELMAR.CFG\n"
         "       kelset [-f FILE] Name=value ...   change settings\n"
         "       kelset --new DIR [--from DIR]     make a door directory from the door files\n"
         "       kelset --help | --version\n"
         "\n"
         "Reads KELMAR.CFG, the door's setup file (the 406-byte 1.30 layout), in the\n"
         "current directory, or FILE. A change writes the new file beside the old one\n"
         "and renames it over it; the old file is kept as KELMAR.BAK. A 1.20 file is\n"
         "converted with kelconv first.\n"
         + fields + "\n"
         "The weekday settings take seven hours, Sunday first: PrintFrom=0,9,9,9,9,9,0.\n"
         "Strings are code page 437 in the file; a UTF-8 locale (LC_ALL, LC_CTYPE, LANG)\n"
         "shows and takes them as UTF-8. Paths may be DOS paths on a drive that\n"
         "KELMAR_DRIVE_<letter> maps.\n"
         "See kelset(1).\n";
}

// Codes without a text here keep their number, so the message still tells them apart.
std::string Describe(pc::DosError error) {
  switch (error) {
    case pc::dos::kFileNotFound: return "file not found";
    case pc::dos::kPathNotFound: return "path not found";
    case pc::dos::kAccessDenied: return "access denied";
    case pc::dos::kSharingViolation: return "in use by another program";
    case pc::dos::kDiskFull: return "disk full";
    case pc::dos::kWriteFault: return "write fault";
    case pc::dos::kReadFault: return "read fault";
    default: return "DOS error " + std::to_string(error);
  }
}

// The directory part of a path ("" for a bare name), ending in its separator.
std::string DirectoryOf(const std::string& path) {
  // The colon counts as a separator for DOS paths: "C:KELMAR.CFG" gives "C:", and
  // "/srv/door/KELMAR.CFG" gives "/srv/door/". As the separator is kept, a file name can be
  // appended directly.
  const std::size_t end = path.find_last_of("/\\:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// KELMAR.CFG's backup name: the same name with the extension BAK.
std::string BackupOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  std::string name = path.substr(directory.size());
  // Looks for the dot in the name alone, so one in a directory name does no harm. "KELMAR.CFG"
  // becomes "KELMAR.BAK"; a name whose only dot is its first character keeps it, so ".cfg" becomes
  // ".cfg.BAK".
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return directory + name + ".BAK";
}

// Reads the whole record, or says on `err` why the file is not one.
std::optional<std::array<std::uint8_t, kelmar::kDoorConfigSize>> ReadRecord(pc::Files& files, const std::string& path,
                                                                           std::string& err) {
  const pc::Result<pc::Handle> opened = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) {
    err += "kelset: cannot open " + path + ": " + Describe(opened.error) +
           (opened.error == pc::dos::kFileNotFound ? " (kelset --new DIR makes a door directory)" : "") + "\n";
    return std::nullopt;
  }
  const pc::Result<std::uint32_t> size = files.Size(opened.value);
  // Reads no more than one record, however large the file is; the size taken above is what exposes
  // a longer file.
  pc::Result<std::vector<std::uint8_t>> bytes = pc::ReadUpTo(files, opened.value, kelmar::kDoorConfigSize);
  files.Close(opened.value);
  // The handle is already closed here, so both error returns and the layout checks below can leave
  // without cleaning up.
  const pc::DosError error = !size.ok() ? size.error : bytes.error;
  if (error != pc::dos::kOk) {
    err += "kelset: cannot read " + path + ": " + Describe(error) + "\n";
    return std::nullopt;
  }
  // Tested before the general size check, which would also refuse this file but without pointing
  // to kelconv.
  if (size.value == kelmar::kDoorConfig120Size) {
    err += "kelset: " + path + " is in the 1.20 layout (399 bytes): convert it with kelconv first, "
           "in its directory\n";
    return std::nullopt;
  }
  if (size.value != kelmar::kDoorConfigSize || bytes.value.size() != kelmar::kDoorConfigSize) {
    err += "kelset: " + path + " is not a KELMAR.CFG of the 1.30 layout: " + std::to_string(size.value) +
           " bytes, expected 406\n";
    return std::nullopt;
  }
  // Both sizes have been checked, so the copy fills the array exactly.
  std::array<std::uint8_t, kelmar::kDoorConfigSize> record{};
  std::copy(bytes.value.begin(), bytes.value.end(), record.begin());
  return record;
}

// Writes `bytes` as the whole file `target`: into the temporary file beside
// it, then renamed over it. A failure removes the temporary file.
pc::DosError Replace(pc::Files& files, const std::string& target, std::span<const std::uint8_t> bytes) {
  // The temporary file has to be in the target's own directory, because a rename replaces a file
  // in one step only within one file system.
  const std::string temp = DirectoryOf(target) + std::string(kTempName);
  const pc::Result<pc::Handle> created = files.Create(temp);
  if (!created.ok()) return created.error;
  const pc::Result<std::size_t> written = files.Write(created.value, bytes);
  // A write that stores fewer bytes than asked without an error is treated as a full disk;
  // otherwise a truncated record could be renamed over the target.
  pc::DosError error = !written.ok() ? written.error : written.value != bytes.size() ? pc::dos::kDiskFull : 0;
  // Each step runs only while there is no error, except the close, which must happen either way.
  // The rename comes last, so the target keeps its old content if the write, commit or close
  // fails.
  if (error == pc::dos::kOk) error = files.Commit(created.value);
  const pc::DosError closed = files.Close(created.value);
  if (error == pc::dos::kOk) error = closed;
  if (error == pc::dos::kOk) error = files.RenameOver(temp, target);
  if (error != pc::dos::kOk) files.Delete(temp);
  return error;
}

// All or nothing: every setting is applied to the decoded record first, and a single refusal means
// that neither the backup nor the file is written.
int Change(const Context& context, const std::string& path, const std::vector<std::string>& settings,
           Output& output) {
  const auto old = ReadRecord(context.files, path, output.err);
  if (!old) return 1;
  kelmar::DoorConfig config = kelmar::DecodeDoorConfig(*old);
  bool refused = false;
  for (const std::string& setting : settings) {
    // Goes on after a refusal, so that one run reports every bad setting. Settings apply from left
    // to right to the same record.
    if (auto reason = ApplySetting(config, setting, context.charset)) {
      output.err += "kelset: " + *reason + "\n";
      refused = true;
    }
  }
  if (refused) {
    output.err += "kelset: nothing changed in " + path + "\n";
    return 1;
  }
  const auto record = kelmar::EncodeDoorConfig(config);
  const std::string backup = BackupOf(path);
  // The backup gets the bytes as they were read, not a new encoding of them, and is written before
  // the file is touched. If this fails, the run ends with the setup file as it was. Each later
  // change replaces the backup, so it holds the state before the latest run that wrote it.
  if (const pc::DosError error = Replace(context.files, backup, *old); error != pc::dos::kOk) {
    output.err += "kelset: cannot write " + backup + ": " + Describe(error) + "; nothing changed in " + path + "\n";
    return 1;
  }
  if (const pc::DosError error = Replace(context.files, path, record); error != pc::dos::kOk) {
    output.err += "kelset: cannot write " + path + ": " + Describe(error) + "; it is unchanged\n";
    return 1;
  }
  return 0;
}

int Show(const Context& context, const std::string& path, Output& output) {
  const auto record = ReadRecord(context.files, path, output.err);
  if (!record) return 1;
  output.out += ShowConfig(kelmar::DecodeDoorConfig(*record), context.charset);
  return 0;
}

// Copies every file of the installed door directory into `target` (made
// when missing); refused, with nothing copied, when one of them is there.
int MakeDoorDirectory(const std::string& share, const std::string& target, Output& output) {
  std::error_code error;
  std::vector<fs::path> sources;
  // Looks at the top level only; subdirectories and other entries that are not regular files are
  // left out.
  for (const auto& entry : fs::directory_iterator(share, error)) {
    if (entry.is_regular_file()) sources.push_back(entry.path());
  }
  if (error || sources.empty()) {
    output.err += "kelset: no door files in " + share + (error ? ": " + error.message() : "") +
                  " (--from DIR names where they are)\n";
    return 1;
  }
  // Directory iteration has no fixed order. Sorting makes the copy order, the names in the final
  // message and the first conflict reported the same on each run.
  std::sort(sources.begin(), sources.end());
  // A full pass over the names comes before the directory is made or anything is copied, so a
  // conflict with the last file is found before the first one is written.
  for (const fs::path& source : sources) {
    if (fs::exists(fs::path(target) / source.filename(), error)) {
      output.err += "kelset: " + (fs::path(target) / source.filename()).string() +
                    " is already there; nothing copied\n";
      return 1;
    }
  }
  fs::create_directories(target, error);
  if (error) {
    output.err += "kelset: cannot make " + target + ": " + error.message() + "\n";
    return 1;
  }
  std::string names;
  for (const fs::path& source : sources) {
    const fs::path copy = fs::path(target) / source.filename();
    // With copy_options::none an existing file is an error, so one that appears after the check
    // above is not overwritten. Files copied before a failure stay in the target.
    if (!fs::copy_file(source, copy, fs::copy_options::none, error)) {
      output.err += "kelset: cannot copy " + source.string() + " to " + copy.string() + ": " + error.message() + "\n";
      return 1;
    }
    // Installed files are read-only for others; the door directory's are the sysop's to change.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add, error);
    names += (names.empty() ? "" : ", ") + source.filename().string();
  }
  // The door is started elsewhere (in each node's directory): name the directory whole.
  const fs::path whole = fs::absolute(target, error).lexically_normal();
  output.out += "kelset: made the door directory " + whole.string() + " (" + names + ").\n"
                "Start the door with KELMAR_DOOR_DIR=" + whole.string() + "; change its settings with\n"
                "kelset -f " + (whole / "KELMAR.CFG").string() + " Name=value.\n";
  return 0;
}

}  // namespace

// Works on the path's text without asking the file system. With program "/usr/bin/kelset" and
// "../share/kelmar" the steps are "/usr/bin", "/usr", "/usr/share" and "/usr/share/kelmar/".
std::string ShareDirectory(const std::string& programPath, const std::string& shareFromBin) {
  fs::path directory = fs::path(programPath).parent_path();
  for (const fs::path& part : fs::path(shareFromBin)) {
    // Each ".." removes a component at once instead of being appended, so the result stays short
    // enough to show in messages.
    if (part == "..") directory = directory.parent_path();
    else if (part != "." && !part.empty()) directory /= part;
  }
  std::string text = directory.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// Collects all arguments before acting, so options and settings may come in any order and a usage
// error is found before any file is touched.
int Run(const Context& context, const std::vector<std::string>& args, Output& output) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    output.out += Usage();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    output.out += std::string("kelset ") + kVersion + "\n";
    return 0;
  }
  // Puts the reason ahead of the whole usage text and returns 2, so that a caller can report and
  // leave in one statement.
  auto usageError = [&](const std::string& why) {
    output.err += "kelset: " + why + "\n" + Usage();
    return 2;
  };
  std::string path = kelmar::kDoorConfigFileName;
  std::optional<std::string> newDirectory, share;
  std::vector<std::string> settings;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "-f" || arg == "--new" || arg == "--from";
    // This check is what allows the `++i` below to take the next argument without running past the
    // end. That argument is taken as it stands, even if it begins with a dash; when an option is
    // repeated, the last value counts.
    if (takesValue && i + 1 == args.size()) return usageError(arg + " needs a value");
    if (arg == "-f") path = args[++i];
    else if (arg == "--new") newDirectory = args[++i];
    else if (arg == "--from") share = args[++i];
    else if (arg.starts_with("-")) return usageError("unknown option " + arg);
    else settings.push_back(arg);
  }
  // Making a directory excludes showing or changing settings, so leftover settings are refused
  // instead of being dropped without notice.
  if (newDirectory) {
    if (!settings.empty() || path != kelmar::kDoorConfigFileName) return usageError("--new takes no other arguments");
    return MakeDoorDirectory(share.value_or(ShareDirectory(context.programPath, context.shareFromBin)),
                             *newDirectory, output);
  }
  if (share) return usageError("--from goes with --new");
  // With no settings the file is only shown. Whether the arguments are proper Name=value pairs is
  // left to ApplySetting, so a malformed one ends with exit code 1, not 2.
  return settings.empty() ? Show(context, path, output) : Change(context, path, settings, output);
}

}  // namespace kelset
