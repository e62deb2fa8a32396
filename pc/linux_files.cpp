/*
 * Gives a DOS program its file calls on top of Linux system calls. A path first goes through
 * Resolve, which turns drive letter, separators and letter case into one Linux path; the call then
 * works on that path, or OpenResolved opens it, claims its sharing bytes and puts it in a slot of
 * handles_. Calls on an open file find that slot through Get. Drive roots, the current directory
 * of each drive and the attributes the disk could not store are kept in the object, so the
 * process's own working directory is never changed. Failures come back as DOS error codes, with
 * FromErrno translating errno.
 */
#include "pc/linux_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace pc {

namespace {

// Slot i of handles_ is handle i + 5: slot 0 is handle 5 and the last possible slot, 249, is
// handle 254.
constexpr Handle kFirstHandle = 5;       // 0-4 are the standard handles on DOS
constexpr std::size_t kMaxHandles = 250;  // as many as a DOS process can have
// One byte in a Linux extended attribute; ordinary processes may use the "user." namespace on
// regular files.
constexpr const char* kAttributeName = "user.dos.attrib";
// The bits with no place in the Linux mode. Read-only lives in the owner's write bit and directory
// in the file type, so neither is stored here.
constexpr std::uint8_t kStoredAttributes = attr::kHidden | attr::kSystem | attr::kArchive;

// The bytes that carry the sharing modes. Far beyond any offset a DOS program
// can name (32 bits), so they never meet a record lock.
constexpr off_t kShareBase = 0x7FFF'FFFF'0000'0000;
// A handle holds a shared lock on one byte for each thing it does and each thing it denies others.
// An open conflicts when another handle holds the opposite byte: one that denies writing holds 4
// and looks for holders of 2.
enum ShareByte : off_t { kReadAccess = 1, kWriteAccess = 2, kDenyRead = 3, kDenyWrite = 4 };

// ASCII only and independent of the locale; bytes above 0x7F pass unchanged and so compare
// exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = Upper(c);
  return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Adds no second slash after "/", so the root joined with "A" is "/A".
std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// An absolute, tidy Linux directory path (no trailing slash except "/").
std::string NormalizeDirectory(std::string dir) {
  // Works on the text alone: "." and ".." and symbolic links stay in the result, so comparing it
  // with a getcwd result needs realpath first.
  if (dir.empty()) dir = ".";
  if (dir.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) dir = Join(cwd, dir);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool Under(const std::string& path, const std::string& root) {
  // For other roots the byte after the prefix must be a slash, or "/home/ab" would count as lying
  // under "/home/a".
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// `pathPart` decides what ENOENT means. Calls that already know the file's state, or are about to
// create a name, pass true, because what is missing then is a directory on the way. An errno not
// listed becomes a general failure.
DosError FromErrno(int e, bool pathPart = false) {
  switch (e) {
    case ENOENT: return pathPart ? dos::kPathNotFound : dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY: return dos::kAccessDenied;
    case EEXIST: return dos::kFileExists;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EBADF: return dos::kInvalidHandle;
    case ENOMEM: return dos::kInsufficientMemory;
    case ENOSPC:
    case EDQUOT: return dos::kDiskFull;
    case EXDEV: return dos::kNotSameDevice;
    case EAGAIN: return dos::kLockViolation;
    default: return dos::kGeneralFailure;
  }
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// The DOS device NUL, which exists in every directory.
bool IsNulDevice(std::string_view name) {
  // Cuts at the first dot, so "nul.txt" is the device too. Split cuts at the last one.
  const std::size_t dot = name.find('.');
  return EqualNoCase(name.substr(0, dot), "NUL");
}

// One part (name or extension) of a DOS wildcard match: "*" takes the rest of
// the part (anything after it in the pattern is ignored, as DOS does), "?"
// takes one character or the end of the part.
bool PartMatches(std::string_view pattern, std::string_view text) {
  std::size_t t = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    const char c = pattern[p];
    if (c == '*') return true;
    if (c == '?') {
      if (t < text.size()) ++t;
      continue;
    }
    if (t >= text.size() || Upper(c) != Upper(text[t])) return false;
    ++t;
  }
  // Text left over is a mismatch: "AB" does not match "ABC".
  return t == text.size();
}

// Both views point into the string given to Split, which must outlive them.
struct NameParts {
  std::string_view base, ext;
};

// "a.b.c" gives "a.b" and "c". A name without a dot has an empty extension, and ".profile" has an
// empty base.
NameParts Split(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Sets or clears a lock without waiting; on false, errno tells why. These locks belong to the open
// file description, not the process: two handles of this process on one file conflict as two
// programs would, and closing one keeps the other's locks. fcntl takes length 0 as "to the end of
// the file and beyond", so callers must not pass a zero DOS length.
bool LockRange(int fd, short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;  // required for open-file-description locks
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// True when another open file description holds a lock on the share byte.
bool OthersHold(int fd, off_t byte) {
  // Asks about a write lock because any other lock conflicts with it; nothing is taken. The
  // descriptor's own locks are not reported, so a handle may hold the same byte itself. A failed
  // query counts as "nobody", which lets opens succeed on file systems without such locks.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + byte;
  fl.l_len = 1;
  fl.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace

// State of one open handle. `access` is what the caller asked for, `readable` and `writable` what
// the descriptor can do. They can differ: a write-only open normally gets a read-write descriptor,
// yet Read must still refuse it.
struct LinuxFiles::OpenFile {
  int fd = -1;
  Access access = Access::kRead;
  bool writable = false;  // the descriptor itself may write (record locks need it)
  bool readable = false;
  // Mirrors O_APPEND on the descriptor, so that Seek changes the flag only when it has to.
  bool appending = false;
  std::string native;
  struct Range {
    std::uint32_t offset, length;
  };
  // The ranges locked through this handle, none overlapping another. The kernel lets a description
  // lock again what it already holds, so Lock needs this list to refuse it.
  std::vector<Range> locks;
};

// Where a path leads. With kOk and `exists` false only the last component is missing: its
// directory is there and `native` is the path to create.
struct LinuxFiles::Resolved {
  std::string native;  // the Linux path
  std::string name;    // its last component as on disk (or as it will be created)
  bool exists = false;
  bool isDirectory = false;
  bool device = false;  // NUL
  char drive = 0;       // the DOS drive, 0 for a Linux absolute path
};

// --- conversions -------------------------------------------------------------

PackedTime PackDosTime(std::int64_t unixSeconds) {
  // Local time, because a DOS time stamp carries no zone.
  const time_t t = static_cast<time_t>(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (0u << 25 | 1u << 21 | 1u << 16);  // 1980-01-01 00:00:00
  // The year has 7 bits, so 1980 + 127 = 2107 is the last one. Later times become the last moment
  // the format can hold, instead of spilling out of the field.
  if (year > 2107) {
    year = 2107;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  // Example: 2024-03-15 10:30:45 gives the date 44 << 9 | 3 << 5 | 15 = 0x586F and the time 10 <<
  // 11 | 30 << 5 | 22 = 0x53D6, together 0x586F53D6. Seconds are stored halved, so 45 reads back
  // as 44. With the date in the high half, packed values sort by time.
  const std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 |
                                                        tm.tm_mday);
  // tm_sec can be 60 in a leap second; its half, 30, would be outside the DOS range of 0 to 29.
  const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  const std::uint32_t time =
      static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | sec / 2);
  return date << 16 | time;
}

// The reverse of PackDosTime, again in local time. Fields out of range are not refused, as mktime
// rolls them over: a packed 0 has month 0 and day 0 and becomes 30 November 1979.
std::int64_t UnpackDosTime(PackedTime packed) {
  const std::uint32_t date = packed >> 16, time = packed & 0xFFFF;
  std::tm tm{};
  tm.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
  tm.tm_mon = static_cast<int>(((date >> 5) & 0x0F)) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  // Lets mktime work out whether summer time applied on that date; 0 would shift summer stamps by
  // an hour.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(mktime(&tm));
}

// Base and extension are matched apart, so "*.*" also matches "README", while "*" alone does not
// match "A.TXT": its empty extension pattern leaves "TXT" over.
bool DosNameMatches(std::string_view pattern, std::string_view name) {
  const NameParts p = Split(pattern), n = Split(name);
  return PartMatches(p.base, n.base) && PartMatches(p.ext, n.ext);
}

// --- drive map ---------------------------------------------------------------

DriveMap DriveMapFromEnvironment(Environment& environment) {
  // Builds the map that the LinuxFiles constructor takes. A letter whose variable is unset or
  // empty stays unmapped.
  DriveMap map;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto dir = environment.Get(std::string("KELMAR_DRIVE_") + letter);
    if (dir && !dir->empty()) map.drives[letter] = NormalizeDirectory(*dir);
  }
  char cwdBuffer[PATH_MAX];
  const std::string cwd = getcwd(cwdBuffer, sizeof cwdBuffer) != nullptr ? cwdBuffer : "/";
  map.currentDrive = 'C';
  // Without a mapping for C the process's directory becomes the root of C and the current
  // directory. Other drives are then not searched, even if one holds that directory.
  if (map.drives.find('C') == map.drives.end()) {
    map.drives['C'] = cwd;
    map.currentDirectory = "\\";
    return map;
  }
  // The process's directory, named on the drive that holds it (the deepest
  // one when drives nest). getcwd gives the real path, so compare real paths.
  std::size_t best = 0;
  bool found = false;
  for (const auto& [letter, dir] : map.drives) {
    char real[PATH_MAX];
    const std::string root = realpath(dir.c_str(), real) != nullptr ? real : dir;
    // The longest root that holds the directory wins. With C = /home and D = /home/bbs, a process
    // in /home/bbs/door starts on D in "\door", though C holds it as well.
    if (Under(cwd, root) && (!found || root.size() > best)) {
      found = true;
      best = root.size();
      map.currentDrive = letter;
      std::string rel = root == "/" ? cwd : cwd.substr(root.size());
      std::replace(rel.begin(), rel.end(), '/', '\\');
      map.currentDirectory = rel.empty() ? "\\" : rel;
    }
  }
  // No drive holds the directory, so it is passed on as a Linux path; its leading "/" is how the
  // constructor tells it from a DOS one.
  if (!found) map.currentDirectory = cwd;
  return map;
}

// --- construction ------------------------------------------------------------

LinuxFiles::LinuxFiles(DriveMap map) : currentDrive_(Upper(map.currentDrive)) {
  // Must come first: MapDrive sets each drive's current directory to its root, and Resolve below
  // needs the drives in place.
  for (const auto& [letter, dir] : map.drives) MapDrive(letter, dir);
  // A current drive without a mapping is replaced by the first one mapped. With no drives at all
  // the letter stays, and paths other than Linux absolute ones fail with kInvalidDrive.
  if (drives_.find(currentDrive_) == drives_.end() && !drives_.empty()) {
    currentDrive_ = drives_.begin()->first;
  }
  // A Linux path is kept even when it lies outside the current drive's root; StartOf allows for
  // that.
  if (!map.currentDirectory.empty() && map.currentDirectory.front() == '/') {
    currentDirs_[currentDrive_] = NormalizeDirectory(map.currentDirectory);
  } else if (drives_.count(currentDrive_) != 0) {
    // Going through Resolve finds the directory's spelling on disk whatever the case given. "DOOR"
    // on drive D is looked up as "D:\DOOR"; if it is missing or no directory, the drive stays at
    // its root.
    std::string dos = std::string(1, currentDrive_) + ":";
    if (map.currentDirectory.empty() || !IsSeparator(map.currentDirectory.front())) dos += "\\";
    dos += map.currentDirectory;
    const Result<Resolved> where = Resolve(dos);
    if (where.ok() && where.value.exists && where.value.isDirectory) {
      currentDirs_[currentDrive_] = where.value.native;
    }
  }
}

LinuxFiles::~LinuxFiles() {
  for (auto& file : handles_) {
    if (file) close(file->fd);
  }
}

// Mapping a letter again also moves its current directory to the new root. Filling both maps
// together is what lets StartOf use currentDirs_.at() on any mapped drive.
void LinuxFiles::MapDrive(char letter, std::string directory) {
  const char drive = Upper(letter);
  drives_[drive] = NormalizeDirectory(std::move(directory));
  currentDirs_[drive] = drives_[drive];
}

std::string LinuxFiles::NativeCurrentDirectory() const {
  const auto it = currentDirs_.find(currentDrive_);
  return it == currentDirs_.end() ? std::string("/") : it->second;
}

// --- path mapping ------------------------------------------------------------

namespace {

// A DOS path's components, separators (either slash) dropped.
std::vector<std::string_view> PathComponents(std::string_view path) {
  // The views point into `path`. Repeated, leading and trailing separators give no empty parts:
  // "\A\\B/" gives "A" and "B".
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSeparator(path[i])) ++i;
    std::size_t j = i;
    while (j < path.size() && !IsSeparator(path[j])) ++j;
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j;
  }
  return parts;
}

// The name in `dir` that `part` stands for: an exact match wins; otherwise
// the first name (in byte order) that differs only in letter case; "" when
// there is none (a wildcard is never matched here).
std::string NameOnDisk(const std::string& dir, std::string_view part) {
  struct stat st {};
  // lstat, so a symbolic link whose target is gone still counts as a name that is there.
  if (lstat(Join(dir, part).c_str(), &st) == 0) return std::string(part);
  std::string found;
  if (HasWildcard(part)) return found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string_view name = e->d_name;
      // readdir returns names in no fixed order; keeping the smallest makes the choice repeatable.
      // With "Readme" and "README" on disk, "readme" finds "README".
      if (EqualNoCase(name, part) && (found.empty() || name < found)) found = name;
    }
    closedir(d);
  }
  return found;
}

}  // namespace

// What StartOf hands to the walk in Resolve. `base` lies at or under `floor`, so a walk up with
// ".." meets the floor before it can pass it.
struct LinuxFiles::PathStart {
  std::string base;   // where the components start
  std::string floor;  // ".." does not go above it
  char drive = 0;     // the DOS drive, 0 for a Linux absolute path
};

// Where a path's components start: its drive's root or current directory,
// or "/" for a Linux absolute path; the drive letter is taken off `path`.
Result<LinuxFiles::PathStart> LinuxFiles::StartOf(std::string_view& path) const {
  // Four forms: "C:\GAME" starts at the root of C, "C:GAME" in the current directory of C, "\GAME"
  // at the current drive's root, and "GAME" in its current directory. A leading "/" without a
  // drive letter means the Linux root, while "C:/GAME" is the same as "C:\GAME".
  PathStart start;
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    start.drive = Upper(path[0]);
    const auto root = drives_.find(start.drive);
    if (root == drives_.end()) return {start, dos::kInvalidDrive};
    // The caller's view loses the letter and colon, or "C:" would be taken as part of the first
    // component.
    path.remove_prefix(2);
    start.floor = root->second;
    start.base = (!path.empty() && IsSeparator(path.front())) ? root->second : currentDirs_.at(start.drive);
  } else if (!path.empty() && path.front() == '/') {
    start.base = start.floor = "/";
  } else {
    start.drive = currentDrive_;
    const auto root = drives_.find(currentDrive_);
    if (root == drives_.end()) return {start, dos::kInvalidDrive};
    start.floor = root->second;
    start.base = (!path.empty() && IsSeparator(path.front())) ? root->second : NativeCurrentDirectory();
  }
  if (!Under(start.base, start.floor)) start.floor = "/";  // a current directory off the drive
  return {start, dos::kOk};
}

Result<LinuxFiles::Resolved> LinuxFiles::Resolve(std::string_view path) const {
  // Walks the path one component at a time, keeping in `dir` the Linux directory reached so far.
  // Each name is looked up on disk without regard to case, so the result carries the real
  // spelling. A missing directory on the way is an error; a missing last name is not, since the
  // create and rename calls need its path.
  Resolved out;
  // System calls stop at a zero byte and would act on a shorter path than the one given.
  if (path.find('\0') != std::string_view::npos) return {out, dos::kPathNotFound};
  const Result<PathStart> start = StartOf(path);
  out.drive = start.value.drive;
  if (!start.ok()) return {out, start.error};

  // The path names the directory `dir` itself.
  const auto asDirectory = [&out](const std::string& dir) {
    // For "/" the name comes out empty.
    out.native = dir;
    out.name = dir.substr(dir.rfind('/') + 1);
    out.exists = out.isDirectory = true;
  };
  const std::vector<std::string_view> parts = PathComponents(path);
  std::string dir = start.value.base;
  struct stat st {};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    const bool last = k + 1 == parts.size();
    if (part == "..") {
      // Going above the root is an error, not a step that stays in place.
      if (dir == start.value.floor) return {out, dos::kPathNotFound};
      // Goes back by text, so after a symbolic link ".." returns to the directory the link was
      // found in, not to the parent of its target. "/a" becomes "" here and the next line makes it
      // "/".
      dir.erase(dir.rfind('/'));
      if (dir.empty()) dir = "/";
    }
    if (part == "." || part == "..") {
      if (!last) continue;
      asDirectory(dir);
      return {out, dos::kOk};
    }
    // Tested before the disk is searched, so a real file called "nul" is never reached.
    if (last && IsNulDevice(part)) {
      out.native = "/dev/null";
      out.name = std::string(part);
      out.exists = out.device = true;
      return {out, dos::kOk};
    }
    const std::string found = NameOnDisk(dir, part);
    // What a missing name means depends on its place: on the way it is a missing path, as the last
    // part with a wildcard a missing file. Otherwise it is a new name, spelled in capitals as DOS
    // would: "save.dat" would be created as "SAVE.DAT".
    if (found.empty()) {
      if (!last) return {out, dos::kPathNotFound};
      if (HasWildcard(part)) return {out, dos::kFileNotFound};
      out.native = Join(dir, UpperName(part));
      out.name = UpperName(part);
      out.exists = false;
      return {out, dos::kOk};
    }
    const std::string next = Join(dir, found);
    // stat follows links, so a link to a directory can be walked through like the directory
    // itself.
    const bool isDir = stat(next.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!last) {
      if (!isDir) return {out, dos::kPathNotFound};
      dir = next;
      continue;
    }
    out.native = next;
    out.name = found;
    out.exists = true;
    out.isDirectory = isDir;
    return {out, dos::kOk};
  }
  // No components: the directory itself ("C:\", "C:", "").
  asDirectory(dir);
  return {out, dos::kOk};
}

namespace {
// For the calls where DOS reports an unknown drive as a missing path.
DosError PathError(DosError e) { return e == dos::kInvalidDrive ? dos::kPathNotFound : e; }
}  // namespace

// --- attributes --------------------------------------------------------------

std::uint8_t LinuxFiles::AttributesOf(const std::string& native, const std::string& name) const {
  // Puts the attribute byte together from the file type, the owner's write bit, a leading dot and
  // the stored bits. A file that cannot be examined gives 0.
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return 0;
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= attr::kDirectory;
  if ((st.st_mode & S_IWUSR) == 0) a |= attr::kReadOnly;
  if (!name.empty() && name.front() == '.') a |= attr::kHidden;
  unsigned char stored = 0;
  // The memory copy goes first: it exists only when the latest store failed on disk, so an
  // extended attribute still there would be older.
  const auto fallback = attributeFallback_.find(native);
  if (fallback != attributeFallback_.end()) {
    a |= fallback->second;
  } else if (getxattr(native.c_str(), kAttributeName, &stored, 1) == 1) {
    // A stored 0 counts as an answer, so a cleared archive bit stays cleared. Only a regular file
    // with nothing stored falls through to the default below.
    a |= static_cast<std::uint8_t>(stored & kStoredAttributes);
  } else if (S_ISREG(st.st_mode)) {
    a |= attr::kArchive;  // DOS marks every new or changed file for backup
  }
  return a;
}

void LinuxFiles::StoreAttributes(const std::string& native, int fd, std::uint8_t attributes) {
  // Read-only is not kept here; callers change the file mode for it. `fd` is used when it is not
  // negative, else the path.
  const unsigned char stored = static_cast<unsigned char>(attributes & kStoredAttributes);
  const int r = fd >= 0 ? fsetxattr(fd, kAttributeName, &stored, 1, 0)
                        : setxattr(native.c_str(), kAttributeName, &stored, 1, 0);
  if (r == 0) {
    attributeFallback_.erase(native);
  } else {
    // For file systems that refuse the extended attribute. This copy is keyed by Linux path and
    // lives as long as the object, so Delete, Rename and RenameOver must keep the key in step with
    // the file.
    attributeFallback_[native] = stored;
  }
}

// --- handles -----------------------------------------------------------------

LinuxFiles::OpenFile* LinuxFiles::Get(Handle handle) {
  // Signed, so that handles 0 to 4 become negative and are refused instead of wrapping round. A
  // closed slot gives nullptr as well. The pointer is good until Close empties the slot.
  const long index = static_cast<long>(handle) - kFirstHandle;
  if (index < 0 || static_cast<std::size_t>(index) >= handles_.size()) return nullptr;
  return handles_[static_cast<std::size_t>(index)].get();
}

// The common end of Open, Create and CreateNew. The order matters: checks that need no descriptor
// come first, then the open, the sharing bytes, the truncation and the attributes. The slot is
// filled last, so a failure at an earlier step leaves no handle behind.
Result<Handle> LinuxFiles::OpenResolved(const Resolved& where, int flags, Access access,
                                        Share share, bool truncate, std::uint8_t attributes) {
  if (where.isDirectory) return {-1, dos::kAccessDenied};
  const bool wantsWrite = access != Access::kRead;
  const bool wantsRead = access != Access::kWrite;
  if (where.exists && !where.device && wantsWrite) {
    struct stat st {};
    if (stat(where.native.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
      return {-1, dos::kAccessDenied};  // read-only attribute, also for root
    }
  }
  // The lowest free slot is used again, as DOS does with handles. The limit is tested before
  // open(), so that a full table cannot leave a newly created file.
  std::size_t slot = 0;
  while (slot < handles_.size() && handles_[slot]) ++slot;
  if (slot >= kMaxHandles) return {-1, dos::kTooManyOpenFiles};

  // A handle that writes is opened read-write when the file allows it: the
  // sharing bytes need a descriptor that can read (shared locks) and record
  // locks one that can write. A reading handle opens read-only, so that
  // reading a host file never looks like a write to tools that watch it.
  flags |= O_CLOEXEC | O_NOCTTY;
  int fd = open(where.native.c_str(), flags | (wantsWrite ? O_RDWR : O_RDONLY), 0666);
  bool readable = true, writable = wantsWrite;
  // A file its user may write but not read can still be opened for writing. It then takes no
  // sharing bytes, because a shared lock needs a descriptor that can read.
  if (fd < 0 && errno == EACCES && access == Access::kWrite) {
    fd = open(where.native.c_str(), flags | O_WRONLY, 0666);
    readable = false;
  }
  if (fd < 0) return {-1, FromErrno(errno)};
  struct stat st {};
  // The path may have become a directory since Resolve looked. `st` also serves the checks further
  // down.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return {-1, dos::kAccessDenied};
  }

  if (!where.device && S_ISREG(st.st_mode) && readable) {
    // Take this handle's own bytes first, then look for another handle's:
    // of two opens that race, at least one sees the other.
    const bool denyRead = share == Share::kDenyAll || share == Share::kDenyRead;
    // Example: a handle that reads and denies writing holds bytes 1 and 4. A later read-write open
    // takes 1 and 2, finds 4 held by the other and fails. An open in compatibility mode denies
    // nothing but still gives way to what others deny.
    const bool denyWrite = share == Share::kDenyAll || share == Share::kDenyWrite;
    // Shared locks, so any number of handles can hold the same byte. The results are not checked:
    // where the file system has no such locks, OthersHold finds nothing either and the open goes
    // ahead.
    if (wantsRead) LockRange(fd, F_RDLCK, kShareBase + kReadAccess, 1);
    if (wantsWrite) LockRange(fd, F_RDLCK, kShareBase + kWriteAccess, 1);
    if (denyRead) LockRange(fd, F_RDLCK, kShareBase + kDenyRead, 1);
    if (denyWrite) LockRange(fd, F_RDLCK, kShareBase + kDenyWrite, 1);
    const bool conflict = (wantsRead && OthersHold(fd, kDenyRead)) ||
                          (wantsWrite && OthersHold(fd, kDenyWrite)) ||
                          (denyRead && OthersHold(fd, kReadAccess)) ||
                          (denyWrite && OthersHold(fd, kWriteAccess));
    if (conflict) {
      close(fd);  // also drops the bytes just taken
      return {-1, dos::kSharingViolation};
    }
  }
  // Done here and not with O_TRUNC, which would empty the file before the sharing check could
  // refuse the open.
  if (truncate && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    // close() may change errno.
    const int e = errno;
    close(fd);
    return {-1, FromErrno(e)};
  }
  // Only a file made by this call gets the attributes; Create on an existing file leaves its own
  // in place.
  if ((flags & O_CREAT) != 0 && !where.exists) {
    // Before the mode change: writing a "user." attribute needs write permission on the file,
    // which the next step may take away.
    if ((attributes & kStoredAttributes) != 0) StoreAttributes(where.native, fd, attributes);
    // Clears all three write bits, 0644 to 0444. The descriptor is already open and keeps its
    // right to write, so the creator can still fill the file.
    if ((attributes & attr::kReadOnly) != 0) fchmod(fd, st.st_mode & 07555);
  }

  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->access = access;
  file->readable = readable;
  file->writable = writable;
  file->native = where.native;
  if (slot == handles_.size()) handles_.emplace_back();
  handles_[slot] = std::move(file);
  return {static_cast<Handle>(slot) + kFirstHandle, dos::kOk};
}

Result<Handle> LinuxFiles::Open(std::string_view path, Access access, Share share) {
  // Resolve would take an empty path for the current directory, and the answer would be access
  // denied.
  if (path.empty()) return {-1, dos::kFileNotFound};
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return {-1, PathError(where.error)};
  if (!where.value.exists) return {-1, dos::kFileNotFound};
  return OpenResolved(where.value, 0, access, share, false, 0);
}

// Makes the file, or empties one that is there. The handle can both read and write.
Result<Handle> LinuxFiles::Create(std::string_view path, std::uint8_t attributes) {
  if (path.empty()) return {-1, dos::kPathNotFound};
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return {-1, PathError(where.error)};
  return OpenResolved(where.value, O_CREAT, Access::kReadWrite, Share::kCompatibility, true,
                      attributes);
}

Result<Handle> LinuxFiles::CreateNew(std::string_view path, std::uint8_t attributes) {
  if (path.empty()) return {-1, dos::kPathNotFound};
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return {-1, PathError(where.error)};
  if (where.value.exists) return {-1, dos::kFileExists};
  // O_EXCL covers the time since Resolve looked: if another process made the file meanwhile, open
  // fails with EEXIST and the answer is still kFileExists. A new file is empty, so no truncation
  // is asked for.
  return OpenResolved(where.value, O_CREAT | O_EXCL, Access::kReadWrite, Share::kCompatibility,
                      false, attributes);
}

DosError LinuxFiles::Close(Handle handle) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return dos::kInvalidHandle;
  // The slot is given up whatever close() returns, since Linux has released the descriptor even on
  // an error. An interrupted close counts as done for the same reason.
  const int r = close(file->fd);  // releases the handle's locks and sharing bytes
  handles_[static_cast<std::size_t>(handle - kFirstHandle)].reset();
  return r == 0 || errno == EINTR ? dos::kOk : FromErrno(errno);
}

Result<std::size_t> LinuxFiles::Read(Handle handle, std::span<std::uint8_t> buffer) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return {0, dos::kInvalidHandle};
  if (file->access == Access::kWrite || !file->readable) return {0, dos::kAccessDenied};
  std::size_t done = 0;
  // Reads on until the buffer is full, so a short count means the end of the file or an error
  // after some bytes. At the end of the file the result is 0 bytes with kOk.
  while (done < buffer.size()) {
    const ssize_t n = read(file->fd, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      return {0, errno == EIO ? dos::kReadFault : FromErrno(errno)};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {done, dos::kOk};
}

Result<std::size_t> LinuxFiles::Write(Handle handle, std::span<const std::uint8_t> bytes) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return {0, dos::kInvalidHandle};
  if (file->access == Access::kRead || !file->writable) return {0, dos::kAccessDenied};
  // One write() carries the whole buffer; a regular file takes it all unless
  // the disk is full, and then the short count is the answer.
  std::size_t done = 0;
  // If 600 of 1000 bytes fit, the first write returns 600, the second fails with ENOSPC, and the
  // answer is 600 with kOk. kDiskFull is returned only when nothing was written. An empty buffer
  // writes nothing; cutting a file short is left to Truncate.
  while (done < bytes.size()) {
    const ssize_t n = write(file->fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) break;
      return {0, errno == EIO ? dos::kWriteFault : FromErrno(errno)};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {done, dos::kOk};
}

Result<std::uint32_t> LinuxFiles::Seek(Handle handle, std::int64_t offset, Origin origin) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return {0, dos::kInvalidHandle};
  const int whence = origin == Origin::kStart ? SEEK_SET
                     : origin == Origin::kCurrent ? SEEK_CUR
                                                  : SEEK_END;
  // With the position at the end, writes go to the end as it is when they
  // happen (O_APPEND), so several appenders never overwrite each other.
  // Asking for the position (0 from the current one) keeps the mode.
  const bool append = origin == Origin::kEnd && offset == 0 && file->writable;
  // A query leaves the mode alone, so asking for the position between two appends does not end
  // appending.
  const bool query = origin == Origin::kCurrent && offset == 0;
  // Any other seek turns appending off again; otherwise O_APPEND would send the next write to the
  // end whatever the position. If fcntl fails, `appending` keeps its old value and the next seek
  // tries again.
  if (!query && append != file->appending) {
    const int fl = fcntl(file->fd, F_GETFL);
    if (fl >= 0 && fcntl(file->fd, F_SETFL, append ? (fl | O_APPEND) : (fl & ~O_APPEND)) == 0) {
      file->appending = append;
    }
  }
  const off_t pos = lseek(file->fd, static_cast<off_t>(offset), whence);
  // EINVAL is what lseek gives for a position before the start of the file.
  if (pos < 0) return {0, errno == EINVAL ? dos::kSeekError : FromErrno(errno)};
  // DOS positions have 32 bits. A larger one is reported as 0xFFFFFFFF instead of wrapping to a
  // small number, and Size does the same.
  return {static_cast<std::uint32_t>(std::min<off_t>(pos, 0xFFFFFFFF)), dos::kOk};
}

Result<std::uint32_t> LinuxFiles::Size(Handle handle) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return {0, dos::kInvalidHandle};
  struct stat st {};
  if (fstat(file->fd, &st) != 0) return {0, FromErrno(errno)};
  return {static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF)), dos::kOk};
}

DosError LinuxFiles::Truncate(Handle handle) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return dos::kInvalidHandle;
  if (file->access == Access::kRead || !file->writable) return dos::kAccessDenied;
  // The file ends at the current position afterwards; if that lies past the end, the file grows
  // with zero bytes.
  const off_t pos = lseek(file->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(file->fd, pos) != 0) return FromErrno(errno);
  return dos::kOk;
}

DosError LinuxFiles::Commit(Handle handle) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return dos::kInvalidHandle;
  // EINVAL and EROFS mean that the descriptor has nothing that can be synced, as with /dev/null,
  // so they count as success.
  if (fsync(file->fd) != 0 && errno != EINVAL && errno != EROFS) {
    return errno == EIO ? dos::kWriteFault : FromErrno(errno);
  }
  return dos::kOk;
}

DosError LinuxFiles::Lock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;  // an empty range locks nothing
  // 64 bits, because offset plus length can pass 32: 0xFFFFFFF0 + 0x20 would wrap to 0x10 and miss
  // overlaps.
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  for (const OpenFile::Range& r : file->locks) {
    // The ranges are half open. With 100 to 109 held, a lock of 10 bytes at 105 is refused (105 <
    // 110 and 100 < 115), while one at 110 only touches it and is allowed.
    if (offset < static_cast<std::uint64_t>(r.offset) + r.length && r.offset < end) {
      return dos::kLockViolation;
    }
  }
  // A descriptor that cannot write can only take a shared lock; the files
  // the door locks are opened read-write.
  if (!LockRange(file->fd, file->writable ? F_WRLCK : F_RDLCK, offset, length)) {
    if (errno == EAGAIN || errno == EACCES) return dos::kLockViolation;
    return dos::kInvalidFunction;  // no locking on this file system, as DOS without SHARE
  }
  file->locks.push_back({offset, length});
  return dos::kOk;
}

DosError LinuxFiles::Unlock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  // Only a range given exactly as it was locked can be released, not a part of it or two
  // neighbours at once. Held ranges never overlap, so at most one matches.
  const auto it = std::find_if(file->locks.begin(), file->locks.end(), [&](const auto& r) {
    return r.offset == offset && r.length == length;
  });
  if (it == file->locks.end()) return dos::kLockViolation;
  LockRange(file->fd, F_UNLCK, offset, length);
  file->locks.erase(it);
  return dos::kOk;
}

Result<PackedTime> LinuxFiles::GetTime(Handle handle) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return {0, dos::kInvalidHandle};
  struct stat st {};
  if (fstat(file->fd, &st) != 0) return {0, FromErrno(errno)};
  return {PackDosTime(st.st_mtime), dos::kOk};
}

DosError LinuxFiles::SetTime(Handle handle, PackedTime time) {
  OpenFile* file = Get(handle);
  if (file == nullptr) return dos::kInvalidHandle;
  timespec times[2]{};
  // Leaves the access time as it is; only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(UnpackDosTime(time));
  if (futimens(file->fd, times) != 0) return FromErrno(errno);
  return dos::kOk;
}

// --- names -------------------------------------------------------------------

DosError LinuxFiles::Delete(std::string_view path) {
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return PathError(where.error);
  if (!where.value.exists) return dos::kFileNotFound;
  if (where.value.isDirectory || where.value.device) return dos::kAccessDenied;
  struct stat st {};
  // unlink looks at the directory's permissions and not the file's, so the read-only attribute has
  // to be checked here. With lstat a symbolic link is judged as a link, and removing it leaves its
  // target.
  if (lstat(where.value.native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & S_IWUSR) == 0) {
    return dos::kAccessDenied;  // read-only attribute
  }
  if (unlink(where.value.native.c_str()) != 0) return FromErrno(errno);
  // Otherwise a later file of the same name would inherit the attributes.
  attributeFallback_.erase(where.value.native);
  return dos::kOk;
}

DosError LinuxFiles::Rename(std::string_view from, std::string_view to) {
  const Result<Resolved> source = Resolve(from);
  if (!source.ok()) return PathError(source.error);
  if (!source.value.exists) return dos::kFileNotFound;
  if (source.value.device) return dos::kAccessDenied;
  const Result<Resolved> target = Resolve(to);
  if (!target.ok()) return PathError(target.error);
  // A Linux absolute path has drive 0, so renaming between such a path and a drive letter is
  // refused even when both are on one disk.
  if (source.value.drive != target.value.drive) return dos::kNotSameDevice;
  std::string destination = target.value.native;
  if (target.value.exists) {
    struct stat a {}, b {};
    // Device and inode tell whether the target is the source itself, found again under another
    // spelling.
    const bool same = lstat(source.value.native.c_str(), &a) == 0 &&
                      lstat(target.value.native.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino;
    if (!same) return dos::kAccessDenied;  // DOS never replaces a file by renaming
    // Only the letter case changes: the new spelling is the DOS one.
    destination = destination.substr(0, destination.rfind('/') + 1) +
                  UpperName(to.substr(to.find_last_of("\\/:") + 1));
    if (destination == source.value.native) return dos::kOk;
  }
  // For a new name RENAME_NOREPLACE makes the kernel refuse, in the same step as the rename, a
  // target that appeared after Resolve looked.
  if (renameat2(AT_FDCWD, source.value.native.c_str(), AT_FDCWD, destination.c_str(),
                target.value.exists ? 0 : RENAME_NOREPLACE) != 0) {
    // EEXIST gives the same answer as the check above for a target that exists. Both names were
    // resolved just before, so ENOENT is reported as a missing path.
    return errno == EEXIST ? dos::kAccessDenied : FromErrno(errno, true);
  }
  // The extended attribute moves with the file; the copy in memory must be moved by hand.
  const auto stored = attributeFallback_.find(source.value.native);
  if (stored != attributeFallback_.end()) {
    attributeFallback_[destination] = stored->second;
    attributeFallback_.erase(source.value.native);
  }
  return dos::kOk;
}

// Like Rename, but an existing file at the target is replaced. Directories and the NUL device are
// refused on either side.
DosError LinuxFiles::RenameOver(std::string_view from, std::string_view to) {
  const Result<Resolved> source = Resolve(from);
  if (!source.ok()) return PathError(source.error);
  if (!source.value.exists) return dos::kFileNotFound;
  if (source.value.isDirectory || source.value.device) return dos::kAccessDenied;
  const Result<Resolved> target = Resolve(to);
  if (!target.ok()) return PathError(target.error);
  if (source.value.drive != target.value.drive) return dos::kNotSameDevice;
  if (target.value.exists) {
    if (target.value.isDirectory || target.value.device) return dos::kAccessDenied;
    struct stat a {}, b {};
    if (lstat(source.value.native.c_str(), &a) == 0 &&
        lstat(target.value.native.c_str(), &b) == 0) {
      // One file under two spellings: only the letter case changes.
      if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return Rename(from, to);
      if (S_ISREG(b.st_mode) && (b.st_mode & S_IWUSR) == 0) {
        return dos::kAccessDenied;  // a read-only file is not replaced, as it is not deleted
      }
    }
  }
  // rename(2) swaps the directory entry in one step; the old file's data
  // stays readable through handles other processes still hold on it.
  if (::rename(source.value.native.c_str(), target.value.native.c_str()) != 0) {
    return FromErrno(errno, true);
  }
  // The old target's attributes go first: if the source has none in memory, its own are on disk
  // and a leftover entry would hide them.
  attributeFallback_.erase(target.value.native);
  const auto stored = attributeFallback_.find(source.value.native);
  if (stored != attributeFallback_.end()) {
    attributeFallback_[target.value.native] = stored->second;
    attributeFallback_.erase(stored);
  }
  return dos::kOk;
}

DosError LinuxFiles::MakeDirectory(std::string_view path) {
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return PathError(where.error);
  // Any existing name is refused, whether file, directory or NUL. This includes a drive's root,
  // which Resolve reports as existing.
  if (where.value.exists) return dos::kAccessDenied;
  if (mkdir(where.value.native.c_str(), 0777) != 0) return FromErrno(errno, true);
  return dos::kOk;
}

DosError LinuxFiles::RemoveDirectory(std::string_view path) {
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return PathError(where.error);
  if (!where.value.exists || !where.value.isDirectory) return dos::kPathNotFound;
  // Looks at every drive's current directory, and at those below the one to remove: with C in
  // /srv/c/A/B, removing C:\A is refused. rmdir knows nothing of these directories, since they are
  // not the process's own.
  for (const auto& [drive, dir] : currentDirs_) {
    if (Under(dir, where.value.native)) return dos::kCurrentDirectory;
  }
  if (rmdir(where.value.native.c_str()) != 0) {
    return errno == ENOTEMPTY || errno == EEXIST || errno == EBUSY ? dos::kAccessDenied
                                                                   : FromErrno(errno, true);
  }
  return dos::kOk;
}

DosError LinuxFiles::ChangeDirectory(std::string_view path) {
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return where.error;  // an unknown drive is 15 here
  if (!where.value.exists || !where.value.isDirectory) return dos::kPathNotFound;
  // As the Pascal ChDir: a path with a drive letter also makes that drive current.
  const char drive = where.value.drive != 0 ? where.value.drive : currentDrive_;
  // A Linux path is stored under the current drive's letter even when it lies outside that drive's
  // root; CurrentDirectory then answers with the Linux path. The process's working directory stays
  // where it was.
  currentDirs_[drive] = where.value.native;
  currentDrive_ = drive;
  return dos::kOk;
}

Result<std::string> LinuxFiles::CurrentDirectory() {
  const std::string native = NativeCurrentDirectory();
  const auto root = drives_.find(currentDrive_);
  if (root == drives_.end() || !Under(native, root->second)) {
    // Off every drive: the Linux path (slashes separate as well as backslashes).
    return {native == "/" ? native : native + "/", dos::kOk};
  }
  // The result ends in a separator, so a file name can be added directly. With C at /home/bbs, the
  // directory /home/bbs/door gives "C:\door\" and the root itself "C:\".
  std::string dos = std::string(1, currentDrive_) + ":\\";
  std::string rel = root->second == "/" ? native.substr(1) : native.substr(root->second.size());
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  std::replace(rel.begin(), rel.end(), '/', '\\');
  if (!rel.empty()) dos += rel + "\\";
  return {dos, dos::kOk};
}

Result<std::uint8_t> LinuxFiles::GetAttributes(std::string_view path) {
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return {0, PathError(where.error)};
  if (!where.value.exists) return {0, dos::kFileNotFound};
  if (where.value.device) return {0, dos::kOk};
  return {AttributesOf(where.value.native, where.value.name), dos::kOk};
}

DosError LinuxFiles::SetAttributes(std::string_view path, std::uint8_t attributes) {
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return PathError(where.error);
  if (!where.value.exists) return dos::kFileNotFound;
  if (where.value.device) return dos::kOk;
  if ((attributes & (attr::kVolume | attr::kDirectory)) != 0) return dos::kAccessDenied;
  if (where.value.isDirectory) return dos::kAccessDenied;
  struct stat st {};
  if (stat(where.value.native.c_str(), &st) != 0) return FromErrno(errno);
  // Setting read-only clears all write bits (0644 to 0444), while clearing it gives back only the
  // owner's (0444 to 0644), so that group and others gain no rights.
  const mode_t mode = (attributes & attr::kReadOnly) != 0 ? (st.st_mode & 07555)
                                                          : (st.st_mode | S_IWUSR);
  // No chmod when the mode already fits, because chmod fails for anyone but the owner or root. The
  // mask drops the file type bits that st_mode carries.
  if (mode != st.st_mode && chmod(where.value.native.c_str(), mode & 07777) != 0) {
    return FromErrno(errno);
  }
  StoreAttributes(where.value.native, -1, attributes);
  return dos::kOk;
}

Result<std::vector<DirEntry>> LinuxFiles::Find(std::string_view pattern,
                                               std::uint8_t attributes) {
  std::vector<DirEntry> found;
  // "C:\GAME\*.DAT" is cut into "C:\GAME\" and "*.DAT", and "C:*.DAT" into "C:", the current
  // directory of C. Without a separator the directory part is empty, which Resolve takes as the
  // current directory.
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string_view dirPart = cut == std::string_view::npos ? std::string_view()
                                                                 : pattern.substr(0, cut + 1);
  const std::string_view namePart =
      cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  // A pattern that ends in a separator names nothing to look for.
  if (namePart.empty()) return {found, dos::kNoMoreFiles};
  const Result<Resolved> where = Resolve(dirPart);
  if (!where.ok() || !where.value.exists || !where.value.isDirectory) {
    return {found, dos::kFileNotFound};
  }
  // Hidden, system and directory entries only when the search asks for them.
  const std::uint8_t special = attr::kHidden | attr::kSystem | attr::kDirectory;
  DIR* d = opendir(where.value.native.c_str());
  if (d == nullptr) return {found, FromErrno(errno)};
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !DosNameMatches(namePart, name)) continue;
    const std::string native = Join(where.value.native, name);
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) continue;  // a dangling link
    DirEntry entry;
    entry.name = name;
    entry.attributes = AttributesOf(native, name);
    // Drops an entry that has a special bit the search did not ask for: with `attributes` 0 a
    // subdirectory is left out. Read-only and archive never keep an entry out.
    if ((entry.attributes & special & ~attributes) != 0) continue;
    entry.size = static_cast<std::uint32_t>(
        S_ISDIR(st.st_mode) ? 0 : std::min<off_t>(st.st_size, 0xFFFFFFFF));
    entry.time = PackDosTime(st.st_mtime);
    found.push_back(std::move(entry));
  }
  closedir(d);
  // A directory without a match gives kNoMoreFiles, a missing directory kFileNotFound above.
  if (found.empty()) return {found, dos::kNoMoreFiles};
  // readdir has no fixed order; sorting by bytes gives the same list each time, with capitals
  // before small letters.
  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {found, dos::kOk};
}

Result<std::uint64_t> LinuxFiles::FreeSpace(std::uint8_t drive) {
  // DOS numbers drives from 1 with 0 for the current one, so 3 is 'A' + 3 - 1 = 'C'. Numbers above
  // 26 are refused on the next line.
  const char letter = drive == 0 ? currentDrive_ : static_cast<char>('A' + drive - 1);
  const auto root = drive > 26 ? drives_.end() : drives_.find(letter);
  if (root == drives_.end()) return {0, dos::kInvalidDrive};
  struct statvfs vfs {};
  if (statvfs(root->second.c_str(), &vfs) != 0) return {0, dos::kInvalidDrive};
  // Counts the space open to ordinary users, without the blocks kept for root. The cast makes the
  // product 64 bits wide.
  return {static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize, dos::kOk};
}

Result<std::string> LinuxFiles::NativePath(std::string_view path) {
  // The last component need not exist; its path is then the one a create would use, in capitals.
  // LinuxPrograms::Run passes "." to get the directory a child starts in.
  const Result<Resolved> where = Resolve(path);
  if (!where.ok()) return {{}, PathError(where.error)};
  return {where.value.native, dos::kOk};
}

}  // namespace pc
