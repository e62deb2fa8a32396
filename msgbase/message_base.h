// The Hudson message base: the five data files in one directory, shared with
// the host, its mail tools and every other node.
//
// A message is addressed by its position, the record index (from 0) of its
// entry in MSGIDX.BBS; the same index selects its header in MSGHDR.BBS and
// its recipient in MSGTOIDX.BBS. Reading takes no lock. Every write needs the
// base open and the lock byte (offset 407 of MSGINFO.BBS) held through
// LockMessageBase; a write without it is refused with error 33.
//
// Errors are values. A data file that cannot be opened or created, and a
// failed read or write after a successful open, come back as a DOS error:
// the PC layer's code, 101 for a write that stored fewer bytes than asked
// (disk full), 103 for a base that is not open. A read that finds fewer
// bytes than a record is not an error: the record reads as zero-padded (or
// is not there), as described below. The door turns an error into its
// run-time error (framework/records/runtime_error.h, IoFailure). The first error is
// also kept (RuntimeError()).
//
// Damaged or foreign bases: record counts are taken from each file's own
// length at every call, positions outside a file read as "nothing there"
// (a zero header, -1, NoPosition), a text reads only the blocks that exist,
// and no buffer is larger than one chunk of 5000 index entries or the text
// actually present.
//
// The door's exit chain must close the base however the door ends, which also
// releases a lock still held. The door's instance is registered once, when
// it is created:
//   door.exitChain.Register("message base", [&base](Door&) { base.CloseMessageBase(); });
// (The destructor closes the base too, for plain programs such as the
// sample-BBS generator.)
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/records.h"
#include "pc/clock.h"
#include "pc/files.h"
#include "pc/pc.h"
#include "pc/types.h"
#include "pc/wait.h"

namespace kelmar {

struct ExitInfoRecord;

// A message's record index in MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS.
using MessagePosition = std::int32_t;
inline constexpr MessagePosition NoPosition = -1;

// A message's text in memory: the characters of its blocks in order (code
// page 437, lines ending in CR).
using MessageText = std::string;

// Names of the files, as the door spells them when it builds paths.
inline constexpr std::string_view kMsgInfoName = "MsgInfo.Bbs";
inline constexpr std::string_view kMsgIdxName = "MsgIdx.Bbs";
inline constexpr std::string_view kMsgHdrName = "MsgHdr.Bbs";
inline constexpr std::string_view kMsgToIdxName = "MsgToIdx.Bbs";
inline constexpr std::string_view kMsgTxtName = "MsgTxt.Bbs";
inline constexpr std::string_view kUnlockRequestName = "MbUnLock.Now";
inline constexpr std::string_view kNetMailFlagName = "NETMAIL.BBS";
inline constexpr std::string_view kEchoMailFlagName = "ECHOMAIL.BBS";

// The lock byte that the host and its tools use for the whole base.
inline constexpr std::uint32_t kLockOffset = 407;
// How long LockMessageBase waits for another holder: 273 BIOS ticks, 15 s.
inline constexpr std::uint32_t kLockWaitTicks = 273;
// The pause between two lock attempts.
inline constexpr std::uint32_t kLockRetryMs = 20;
// Index entries per read of a board scan.
inline constexpr std::uint32_t kScanChunk = 5000;

// Why a save is refused. A refused save leaves every file of the base as it
// was; the caller is told (RefusalText) and the call goes on.
enum class SaveRefusal : std::uint8_t {
  kNone,
  kNoNumberLeft,  // the next number would pass 32 767 (numbers are 16-bit signed)
  kNoBlockLeft,   // the text would need a block beyond number 65 535 (FirstBlock is 16-bit)
  kDamaged,       // MSGINFO.BBS holds a HighNumber below zero
};

// What a save, or the check before it, found.
struct SaveReport {
  SaveRefusal refusal = SaveRefusal::kNone;
  // Lines for the host's log ("KM: ..."): why the save was refused, or that
  // MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS held different record counts
  // and the message went behind the longest of them.
  std::vector<std::string> logLines;
  bool Refused() const { return refusal != SaveRefusal::kNone; }
};

// What the caller is shown when a save is refused (markup codes included).
std::string_view RefusalText(SaveRefusal refusal);

// SaveNewMessage's result for a refused save: not a DOS error, nothing was
// written; the SaveReport says why.
inline constexpr pc::DosError kSaveRefused = 0xFFFF;

// The byte sizes of the five data files.
struct BaseFileSizes {
  std::uint64_t info = 0, idx = 0, hdr = 0, toIdx = 0, txt = 0;
};

class MessageBase {
 public:
  MessageBase(pc::Files& files, pc::Clock& clock, pc::Waiter& waiter);
  explicit MessageBase(pc::Pc& machine) : MessageBase(machine.files, machine.clock, machine.waiter) {}
  ~MessageBase();
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // Opens the five data files with read/write, deny none; does nothing when
  // the base is open. A directory longer than three characters gets a
  // trailing backslash. A missing file is created empty; an empty MSGINFO.BBS
  // gets one all-zero record. Errors: the PC layer's (3 for a missing
  // directory), after which the base stays closed.
  pc::DosError OpenMessageBase(std::string_view directory);
  // Releases the lock if held, closes the files. Nothing when not open.
  void CloseMessageBase();

  bool IsOpen() const { return open_; }
  bool IsLocked() const { return locked_; }
  // The base directory as last opened (with its trailing backslash).
  const std::string& Directory() const { return directory_; }
  // The in-memory MSGINFO.BBS record (as last read or written).
  const MsgInfoRecord& MsgInfo() const { return info_; }
  MsgInfoRecord& MsgInfo() { return info_; }

  // Rereads MSGINFO.BBS (a file shorter than 406 bytes reads as padded with
  // zeros).
  pc::DosError ReadMsgInfo();
  // The header at `position`; all zeros outside MSGHDR.BBS.
  pc::Result<MsgHdrRecord> ReadHeader(MessagePosition position);
  // The text that the header's FirstBlock and BlockCount describe; blocks
  // past the end of MSGTXT.BBS are not there (the text is shorter).
  pc::Result<MessageText> ReadText(const MsgHdrRecord& header);
  // The Number of the index entry at `position`; -1 outside MSGIDX.BBS.
  pc::Result<std::int16_t> NumberAt(MessagePosition position);
  // The number of entries in MSGIDX.BBS now.
  pc::Result<std::uint32_t> IndexCount();
  // The position of the message numbered `number` (binary search over the
  // ascending index; a deleted entry met on the way turns the rest of the
  // search into a linear scan), or NoPosition. 0 is no message number.
  pc::Result<MessagePosition> FindNumber(std::uint16_t number);
  // First / last live message (number > 0) of `board`, or NoPosition.
  pc::Result<MessagePosition> FirstInArea(int board);
  pc::Result<MessagePosition> LastInArea(int board);
  // Nearest live message after / before `position` on the board of the
  // entry at `position`, or NoPosition.
  pc::Result<MessagePosition> NextInArea(MessagePosition position);
  pc::Result<MessagePosition> PreviousInArea(MessagePosition position);

  // Takes the lock byte. True when the door may go on (the lock is held, was
  // held already, or locking is not available here); false when another
  // process held it for the whole wait of about 15 seconds. On the first
  // conflict the unlock request file "MbUnLock.Now" is created for the
  // holder. The attempts are spaced by a short pause in the Waiter. When the
  // base is not open, it is opened first in the directory of the last open
  // (or `SetDirectory`).
  bool LockMessageBase();
  // Releases the lock if held.
  void UnlockMessageBase();
  // How LockMessageBase pauses between two attempts. By default a pause in
  // the Waiter that only a signal cuts short, so waiting input never makes
  // the retries spin.
  void SetLockPause(std::function<void(std::uint32_t ms)> pause) { pause_ = std::move(pause); }
  // Run after every pause between two attempts: the door's watch for the
  // signals and the carrier, which may end the wait (and the door) by
  // throwing; the base stays as it was, unlocked.
  void SetLockWatch(std::function<void()> watch) { watch_ = std::move(watch); }
  // The directory that LockMessageBase opens a closed base in; the door sets
  // it to HostConfig.MsgBasePath at start (OpenMessageBase sets it too).
  // Without one, LockMessageBase cannot open the base: it records error 103
  // and every write is refused.
  void SetDirectory(std::string_view directory);

  // Rewrites the header of an existing message at `position` (a position
  // outside MSGHDR.BBS writes nothing).
  pc::DosError WriteHeader(MessagePosition position, const MsgHdrRecord& header);
  // Writes the in-memory MsgInfoRecord as record 0 of MSGINFO.BBS.
  pc::DosError WriteMsgInfo();
  // Stores `text` in 255-character blocks and sets the header's FirstBlock
  // and BlockCount: in place when it fits in the blocks the header already
  // names (FirstBlock not 0), else appended behind the last block. Error 101
  // when the text would need blocks beyond number 65 535.
  pc::DosError WriteText(MsgHdrRecord& header, std::string_view text);
  // Appends a new message. The header comes filled in except for Number,
  // PostDate, PostTime, FirstBlock and BlockCount, which are set here (and
  // are in `header` afterwards). Updates the counters of MSGINFO.BBS and, for
  // NetMail and EchoMail, writes the number at record 128 of NETMAIL.BBS or
  // ECHOMAIL.BBS.
  //
  // The number is one above the larger of HighNumber and the highest number
  // the index holds, so no number is given twice. Index entries above
  // HighNumber (a save cut off before its counters) are counted in once
  // each, ActiveCount and their boards. The record goes behind the longest
  // of MSGIDX.BBS, MSGHDR.BBS and MSGTOIDX.BBS, the shorter ones filled up
  // to it (a deleted index entry, an all-zero header and recipient), and
  // the text behind every block of MSGTXT.BBS, a partial last block
  // included, so no record or block another message names is overwritten.
  //
  // A save that cannot be made (no number or block left, a HighNumber below
  // zero) returns kSaveRefused and writes nothing; `report`, when given,
  // says why and carries the log lines.
  pc::DosError SaveNewMessage(MsgHdrRecord& header, std::string_view text,
                              SaveReport* report = nullptr);
  // The same checks without saving, for a text of `textChars` characters
  // (at least one block is assumed): the writer asks before the caller types
  // the text. Rereads MSGINFO.BBS. `report.refusal` is kNone when a save
  // would go ahead. The base must be open.
  pc::DosError CheckSave(std::size_t textChars, SaveReport& report);

  // The byte sizes of the five files now.
  pc::Result<BaseFileSizes> FileSizes();
  // Up to `count` index entries from `first` (fewer at the end of the file).
  pc::DosError ReadIndexEntries(std::uint32_t first, std::uint32_t count,
                                std::vector<MsgIdxRecord>& out) {
    return ReadIndexRange(first, count, out);
  }
  // Whether LockMessageBase creates the unlock request file on a conflict
  // (yes by default; a program that only reads the base says no).
  void SetAskHolderToUnlock(bool ask) { askHolder_ = ask; }

  // The first error that any operation reported since construction; 0 none.
  pc::DosError RuntimeError() const { return firstError_; }

 private:
  enum File { kInfo, kIdx, kHdr, kToIdx, kTxt, kFileCount };

  pc::DosError Fail(pc::DosError error);
  pc::DosError ReadAt(File file, std::uint64_t offset, std::span<std::uint8_t> buffer,
                      std::size_t& got);
  pc::DosError WriteAt(File file, std::uint64_t offset, std::span<const std::uint8_t> bytes);
  pc::Result<std::uint32_t> RecordCount(File file, std::size_t recordSize);
  pc::DosError ReadIndexRange(std::uint32_t first, std::uint32_t count,
                              std::vector<MsgIdxRecord>& out);
  pc::Result<MessagePosition> ScanForward(std::uint32_t from, int board);
  pc::Result<MessagePosition> ScanBackward(std::uint32_t before, int board);
  struct SavePlan;
  pc::DosError PlanSave(std::size_t pieces, SavePlan& plan, SaveReport& report);
  pc::DosError FillUpRecords(const SavePlan& plan);
  void WriteFlagFile(std::string_view name, std::uint16_t number);
  std::string PathOf(std::string_view name) const { return directory_ + std::string(name); }

  pc::Files& files_;
  pc::Clock& clock_;
  pc::Waiter& waiter_;
  std::function<void(std::uint32_t ms)> pause_;
  std::function<void()> watch_;
  pc::Handle handles_[kFileCount] = {-1, -1, -1, -1, -1};
  MsgInfoRecord info_{};
  std::string directory_;
  bool directoryKnown_ = false;
  bool open_ = false;
  bool locked_ = false;
  bool askHolder_ = true;
  bool writeAllowed_ = false;  // LockMessageBase said yes (held, or locks not available)
  pc::DosError firstError_ = pc::dos::kOk;
};

// Cuts `text` into display lines of at most `width` characters and passes
// each to `handler` (which returns true to stop). A line breaks at its first
// CR, else at its last space, else after `width` characters; the CR or space
// that ends a line is dropped, LF and soft breaks (0x8D) are removed. Kludge
// lines (first character 0x01) are passed only when `includeKludges` is set.
void ForEachLine(std::string_view text, int width, bool includeKludges,
                 const std::function<bool(std::string_view line)>& handler);

// True when `name` is exactly (byte for byte, letter case counting) the
// caller's name or alias.
bool IsCallerName(std::string_view name, std::string_view callerName, std::string_view callerAlias);
bool IsCallerName(const ExitInfoRecord& exitInfo, std::string_view name);

// "HH:MM", as new messages are stamped (with the date as MmDdYy gives it).
std::string PostTimeText(const pc::DosTime& time);

}  // namespace kelmar
