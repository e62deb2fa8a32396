/*
 * Reads, searches and appends to the five message base files through handles that other programs
 * may hold at the same time. OpenMessageBase fills the handle table, and the read and write
 * methods then reach the data files through ReadAt and WriteAt, which seek before they transfer.
 * Writing needs LockMessageBase first, which sets writeAllowed_; UnlockMessageBase and
 * CloseMessageBase clear it. SaveNewMessage rereads the counters, lets PlanSave choose number and
 * record, fills up short files, then stores text, header, recipient, index entry and counters in
 * that order. Failures pass through Fail, which remembers the first one.
 */
#include "msgbase/message_base.h"

#include <algorithm>
#include <array>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "framework/records/runtime_error.h"
#include "services/host/text_rules.h"

namespace kelmar {
namespace {

constexpr pc::DosError kDiskWrite = runerr::kDiskWrite;
constexpr pc::DosError kNotOpen = runerr::kFileNotOpen;

// Text blocks one message may name: FirstBlock and BlockCount are 16-bit.
constexpr std::uint32_t kMaxBlocks = 65535;
// Blocks read from MSGTXT.BBS in one call while loading a text.
constexpr std::uint32_t kTextChunkBlocks = 64;

}  // namespace

// Seconds are left out: 9:05:48 is stamped 09:05.
std::string PostTimeText(const pc::DosTime& time) {
  return TwoDigits(time.hour) + ":" + TwoDigits(time.minute);
}

// Only references are kept, and no file is touched before OpenMessageBase or LockMessageBase. The
// three objects must outlive this one, because the destructor still closes files through files_.
MessageBase::MessageBase(pc::Files& files, pc::Clock& clock, pc::Waiter& waiter)
    : files_(files), clock_(clock), waiter_(waiter) {}

MessageBase::~MessageBase() { CloseMessageBase(); }

// Returns its argument so that a caller can record and return in one statement. Later errors do
// not replace the first, and a successful operation does not clear it. A write refused for want of
// the lock is returned without coming through here, so RuntimeError() does not show it.
pc::DosError MessageBase::Fail(pc::DosError error) {
  if (error != pc::dos::kOk && firstError_ == pc::dos::kOk) firstError_ = error;
  return error;
}

void MessageBase::SetDirectory(std::string_view directory) {
  // Kept apart from the text so that LockMessageBase can tell a directory that was set from one
  // that was not, even when the text is empty.
  directoryKnown_ = true;
  directory_.assign(directory);
  if (directory_.size() > 3 && directory_.back() != '\\' && directory_.back() != '/')
    directory_ += '\\';
  if (directory_.size() > 80) directory_.resize(80);
}

pc::DosError MessageBase::OpenMessageBase(std::string_view directory) {
  // The argument is not looked at when the base is open: to change to another directory, close the
  // base first.
  if (open_) return pc::dos::kOk;
  SetDirectory(directory);

  // The order must be that of the File enum, because the loop index also selects the slot in
  // handles_.
  static constexpr std::string_view kNames[kFileCount] = {kMsgInfoName, kMsgIdxName, kMsgHdrName,
                                                          kMsgToIdxName, kMsgTxtName};
  for (int f = 0; f < kFileCount; ++f) {
    std::string path = PathOf(kNames[f]);
    auto opened = files_.Open(path, pc::Access::kReadWrite, pc::Share::kDenyNone);
    // Only a file that is not there is created: any other failure (access
    // denied, too many open files) must not truncate another program's data.
    // CreateNew keeps a file that another node created a moment ago.
    if (opened.error == pc::dos::kFileNotFound) {
      // Another node can create the file between the failed open and this call. CreateNew then
      // reports that it exists, and the second open joins that file instead of emptying it.
      opened = files_.CreateNew(path);
      if (opened.error == pc::dos::kFileExists)
        opened = files_.Open(path, pc::Access::kReadWrite, pc::Share::kDenyNone);
    }
    if (!opened.ok()) {
      // CloseMessageBase would do nothing here, as open_ is still false, so the handles opened so
      // far are closed by hand. With a failure at the third file, slots 0 and 1 are closed and
      // reset to -1.
      for (int g = 0; g < f; ++g) {
        files_.Close(handles_[g]);
        handles_[g] = -1;
      }
      return Fail(opened.error);
    }
    handles_[f] = opened.value;
  }
  // Must be set before the counters are read: ReadAt and WriteAt refuse to work, and
  // CloseMessageBase does nothing, while it is false.
  open_ = true;

  auto size = files_.Size(handles_[kInfo]);
  if (!size.ok()) {
    pc::DosError error = size.error;
    CloseMessageBase();
    return Fail(error);
  }
  if (size.value == 0) {
    // A new base: one all-zero counter record. Under the lock when it can be
    // had, so that a node saving its first message into the base at this
    // moment does not get its counters overwritten.
    info_ = MsgInfoRecord{};
    pc::DosError lock = files_.Lock(handles_[kInfo], kLockOffset, 1);
    // When another node holds the lock, the file is left to that node and the open still succeeds
    // with zero counters in memory. SaveNewMessage and CheckSave reread the record before they use
    // it. Any other lock result goes on, unlocked if need be.
    if (lock != pc::dos::kLockViolation) {
      // The size is asked again because another node may have written its counters between the
      // first look and the lock. If so, they are read instead of overwritten.
      auto again = files_.Size(handles_[kInfo]);
      pc::DosError error = again.error;
      if (error == pc::dos::kOk && again.value == 0) {
        auto bytes = EncodeMsgInfo(info_);
        error = WriteAt(kInfo, 0, bytes);
      } else if (error == pc::dos::kOk) {
        error = ReadMsgInfo();
      }
      // This short lock is taken directly, not through LockMessageBase, so locked_ and
      // writeAllowed_ stay false and opening alone permits no write.
      if (lock == pc::dos::kOk) files_.Unlock(handles_[kInfo], kLockOffset, 1);
      if (error != pc::dos::kOk) {
        CloseMessageBase();
        return Fail(error);
      }
    }
    return pc::dos::kOk;
  }
  pc::DosError error = ReadMsgInfo();
  if (error != pc::dos::kOk) {
    CloseMessageBase();
    return error;
  }
  return pc::dos::kOk;
}

void MessageBase::CloseMessageBase() {
  if (!open_) return;
  // Comes before the handles are closed and open_ is cleared, since the unlock needs both. The
  // directory is kept, so that a later LockMessageBase can open the base again.
  UnlockMessageBase();
  for (auto& handle : handles_) {
    if (handle >= 0) files_.Close(handle);
    handle = -1;
  }
  open_ = false;
  writeAllowed_ = false;
}

// A read that meets the end of the file succeeds with `got` below the buffer size, so callers must
// look at `got` and not only at the error.
pc::DosError MessageBase::ReadAt(File file, std::uint64_t offset, std::span<std::uint8_t> buffer,
                                 std::size_t& got) {
  got = 0;
  if (!open_) return Fail(kNotOpen);
  // All operations on a file share one handle and its file position, so nothing may be assumed
  // about where the last one left it.
  auto seek = files_.Seek(handles_[file], static_cast<std::int64_t>(offset), pc::Origin::kStart);
  if (!seek.ok()) return Fail(seek.error);
  const pc::Result<std::size_t> read = pc::ReadFull(files_, handles_[file], buffer);
  got = read.value;
  return read.ok() ? pc::dos::kOk : Fail(read.error);
}

pc::DosError MessageBase::WriteAt(File file, std::uint64_t offset,
                                  std::span<const std::uint8_t> bytes) {
  if (!open_) return Fail(kNotOpen);
  auto seek = files_.Seek(handles_[file], static_cast<std::int64_t>(offset), pc::Origin::kStart);
  if (!seek.ok()) return Fail(seek.error);
  auto written = files_.Write(handles_[file], bytes);
  if (!written.ok()) return Fail(written.error);
  if (written.value != bytes.size()) return Fail(kDiskWrite);  // disk full
  return pc::dos::kOk;
}

// The division drops an incomplete record at the end: 25 bytes of 10-byte records count as 2. A
// write at that count therefore goes over the incomplete tail and keeps the records aligned. The
// length is asked anew because other nodes may have appended.
pc::Result<std::uint32_t> MessageBase::RecordCount(File file, std::size_t recordSize) {
  if (!open_) return {0, Fail(kNotOpen)};
  auto size = files_.Size(handles_[file]);
  if (!size.ok()) return {0, Fail(size.error)};
  return {static_cast<std::uint32_t>(size.value / recordSize), pc::dos::kOk};
}

pc::DosError MessageBase::ReadMsgInfo() {
  std::array<std::uint8_t, kMsgInfoSize> bytes{};
  std::size_t got = 0;
  pc::DosError error = ReadAt(kInfo, 0, bytes, got);
  if (error != pc::dos::kOk) return error;
  // A record shorter than 406 bytes reads as if padded with zeros.
  info_ = DecodeMsgInfo(std::span<const std::uint8_t>(bytes.data(), got));
  return pc::dos::kOk;
}

pc::Result<MsgHdrRecord> MessageBase::ReadHeader(MessagePosition position) {
  auto count = RecordCount(kHdr, kMsgHdrSize);
  if (!count.ok()) return {MsgHdrRecord{}, count.error};
  // The sign is tested first: cast to unsigned, a negative position would become a very large one.
  // A position outside the file gives the default result, not an error.
  if (position < 0 || static_cast<std::uint32_t>(position) >= count.value) return {};
  std::array<std::uint8_t, kMsgHdrSize> bytes{};
  std::size_t got = 0;
  pc::DosError error =
      ReadAt(kHdr, static_cast<std::uint64_t>(position) * kMsgHdrSize, bytes, got);
  if (error != pc::dos::kOk) return {MsgHdrRecord{}, error};
  return {DecodeMsgHdr(std::span<const std::uint8_t>(bytes.data(), got)), pc::dos::kOk};
}

pc::Result<MessageText> MessageBase::ReadText(const MsgHdrRecord& header) {
  if (!open_) return {{}, Fail(kNotOpen)};
  auto size = files_.Size(handles_[kTxt]);
  if (!size.ok()) return {{}, Fail(size.error)};
  // Blocks that exist, a final partial block included; a header that names
  // blocks behind the end of the file gets only those that are there.
  std::uint64_t blocksInFile = (static_cast<std::uint64_t>(size.value) + kTextBlockSize - 1) /
                               kTextBlockSize;
  std::uint64_t first = header.firstBlock;
  std::uint64_t wanted = header.blockCount;
  if (first >= blocksInFile) wanted = 0;
  // With 10 blocks in the file, a header naming 5 from block 8 gets min(5, 10 - 8) = 2. The inner
  // minimum keeps the unsigned subtraction from wrapping when the first block lies behind the end.
  wanted = std::min(wanted, blocksInFile - std::min(first, blocksInFile));

  MessageText text;
  text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kTextChunkBlocks)) *
               kTextBlockChars);
  std::vector<std::uint8_t> buffer(kTextChunkBlocks * kTextBlockSize);
  std::uint64_t done = 0;
  while (done < wanted) {
    // A text of 150 blocks is read as 64, 64 and 22, with one buffer serving all the reads.
    std::uint64_t blocks = std::min<std::uint64_t>(wanted - done, kTextChunkBlocks);
    std::size_t got = 0;
    pc::DosError error =
        ReadAt(kTxt, (first + done) * kTextBlockSize,
               std::span<std::uint8_t>(buffer.data(), blocks * kTextBlockSize), got);
    if (error != pc::dos::kOk) return {{}, error};
    // Decoding goes by the bytes received, so the last slice may be shorter than a block when the
    // file ends inside one.
    for (std::size_t at = 0; at < got; at += kTextBlockSize) {
      std::size_t length = std::min<std::size_t>(kTextBlockSize, got - at);
      text += DecodeTextBlock(std::span<const std::uint8_t>(buffer.data() + at, length));
    }
    if (got < blocks * kTextBlockSize) break;  // the file shrank meanwhile
    done += blocks;
  }
  return {std::move(text), pc::dos::kOk};
}

pc::Result<std::uint32_t> MessageBase::IndexCount() { return RecordCount(kIdx, kMsgIdxSize); }

// Delivers whole entries only, and fewer than `count` at the end of the file; callers take a short
// or empty result as a sign that the file shrank. After a failed read `out` is empty. The buffer
// is sized from `count` before anything is read, so the searches here ask for one entry or at most
// kScanChunk.
pc::DosError MessageBase::ReadIndexRange(std::uint32_t first, std::uint32_t count,
                                         std::vector<MsgIdxRecord>& out) {
  out.clear();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kMsgIdxSize);
  std::size_t got = 0;
  pc::DosError error = ReadAt(kIdx, static_cast<std::uint64_t>(first) * kMsgIdxSize, bytes, got);
  if (error != pc::dos::kOk) return error;
  out.reserve(got / kMsgIdxSize);
  for (std::size_t at = 0; at + kMsgIdxSize <= got; at += kMsgIdxSize)
    out.push_back(DecodeMsgIdx(std::span<const std::uint8_t>(bytes.data() + at, kMsgIdxSize)));
  return pc::dos::kOk;
}

// -1 comes back for a position outside the index, for a deleted entry and with an error; only the
// error field sets the last case apart.
pc::Result<std::int16_t> MessageBase::NumberAt(MessagePosition position) {
  auto count = IndexCount();
  if (!count.ok()) return {-1, count.error};
  if (position < 0 || static_cast<std::uint32_t>(position) >= count.value) return {-1, pc::dos::kOk};
  std::vector<MsgIdxRecord> entry;
  pc::DosError error = ReadIndexRange(static_cast<std::uint32_t>(position), 1, entry);
  if (error != pc::dos::kOk) return {-1, error};
  return {entry.empty() ? std::int16_t{-1} : entry[0].number, pc::dos::kOk};
}

pc::Result<MessagePosition> MessageBase::FindNumber(std::uint16_t number) {
  auto count = IndexCount();
  if (!count.ok()) return {NoPosition, count.error};
  if (number == 0 || count.value == 0) return {NoPosition, pc::dos::kOk};
  // Compared as 32 bits so that large values do not wrap: as a signed 16-bit number, 65535 would
  // be -1 and match the first deleted entry.
  const std::int32_t wanted = number;
  // Signed, because `high` falls to -1 when the entry at position 0 is already too large; with an
  // unsigned type the loop would not end there.
  std::int64_t low = 0, high = static_cast<std::int64_t>(count.value) - 1;
  std::vector<MsgIdxRecord> entries;
  while (low <= high) {
    std::int64_t mid = low + (high - low) / 2;
    pc::DosError error = ReadIndexRange(static_cast<std::uint32_t>(mid), 1, entries);
    if (error != pc::dos::kOk) return {NoPosition, error};
    if (entries.empty()) return {NoPosition, pc::dos::kOk};  // the file shrank meanwhile
    std::int32_t at = entries[0].number;
    // With the numbers 1, 2, -1, 4, 5 and 4 wanted, the middle entry at position 2 is deleted, so
    // positions 0 to 4 are read in turn and 3 is returned. Ranges that earlier steps ruled out are
    // not read again.
    if (at == -1) {
      // A deleted entry says nothing about the order: look through what is
      // left of the range one entry after the other, a chunk at a time.
      for (std::int64_t from = low; from <= high; from += kScanChunk) {
        auto chunk = static_cast<std::uint32_t>(std::min<std::int64_t>(kScanChunk, high - from + 1));
        error = ReadIndexRange(static_cast<std::uint32_t>(from), chunk, entries);
        if (error != pc::dos::kOk) return {NoPosition, error};
        for (std::size_t i = 0; i < entries.size(); ++i)
          if (entries[i].number == wanted)
            return {static_cast<MessagePosition>(from + static_cast<std::int64_t>(i)), pc::dos::kOk};
        if (entries.size() < chunk) break;
      }
      return {NoPosition, pc::dos::kOk};
    }
    if (at == wanted) return {static_cast<MessagePosition>(mid), pc::dos::kOk};
    if (at > wanted)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return {NoPosition, pc::dos::kOk};
}

// Looks at `from` itself first. The count is taken once, so messages appended during the scan are
// not seen. Asking for a number above 0 passes over deleted entries, which hold -1.
pc::Result<MessagePosition> MessageBase::ScanForward(std::uint32_t from, int board) {
  auto count = IndexCount();
  if (!count.ok()) return {NoPosition, count.error};
  std::vector<MsgIdxRecord> entries;
  for (std::uint32_t start = from; start < count.value; start += kScanChunk) {
    std::uint32_t chunk = std::min(kScanChunk, count.value - start);
    pc::DosError error = ReadIndexRange(start, chunk, entries);
    if (error != pc::dos::kOk) return {NoPosition, error};
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].board == board && entries[i].number > 0)
        return {static_cast<MessagePosition>(start + i), pc::dos::kOk};
    if (entries.size() < chunk) break;
  }
  return {NoPosition, pc::dos::kOk};
}

// The entry at `before` is not looked at. From 12000 the chunks are [7000, 12000), [2000, 7000)
// and [0, 2000), each searched from its end, so the first match is the nearest.
pc::Result<MessagePosition> MessageBase::ScanBackward(std::uint32_t before, int board) {
  std::vector<MsgIdxRecord> entries;
  std::uint32_t end = before;  // the chunk is [start, end)
  while (end > 0) {
    std::uint32_t start = end > kScanChunk ? end - kScanChunk : 0;
    pc::DosError error = ReadIndexRange(start, end - start, entries);
    if (error != pc::dos::kOk) return {NoPosition, error};
    for (std::size_t i = entries.size(); i-- > 0;)
      if (entries[i].board == board && entries[i].number > 0)
        return {static_cast<MessagePosition>(start + i), pc::dos::kOk};
    // A short read does not end this scan, unlike the forward one: if the file shrank, the entries
    // lower down may still be there.
    end = start;
  }
  return {NoPosition, pc::dos::kOk};
}

pc::Result<MessagePosition> MessageBase::FirstInArea(int board) {
  // A board number out of range is answered without reading, but a closed base is still reported
  // as an error.
  if (board < 1 || board > kBoardCount) return {NoPosition, open_ ? pc::dos::kOk : Fail(kNotOpen)};
  return ScanForward(0, board);
}

pc::Result<MessagePosition> MessageBase::LastInArea(int board) {
  if (board < 1 || board > kBoardCount) return {NoPosition, open_ ? pc::dos::kOk : Fail(kNotOpen)};
  auto count = IndexCount();
  if (!count.ok()) return {NoPosition, count.error};
  // The count serves as the excluded end, so the last entry is the first one looked at.
  return ScanBackward(count.value, board);
}

pc::Result<MessagePosition> MessageBase::NextInArea(MessagePosition position) {
  auto count = IndexCount();
  if (!count.ok()) return {NoPosition, count.error};
  if (position < 0 || static_cast<std::uint32_t>(position) >= count.value) return {NoPosition, pc::dos::kOk};
  std::vector<MsgIdxRecord> entry;
  pc::DosError error = ReadIndexRange(static_cast<std::uint32_t>(position), 1, entry);
  if (error != pc::dos::kOk) return {NoPosition, error};
  if (entry.empty()) return {NoPosition, pc::dos::kOk};
  // Only the board of the starting entry is used, not its number, so a reader can step on from a
  // message that has been deleted meanwhile.
  return ScanForward(static_cast<std::uint32_t>(position) + 1, entry[0].board);
}

pc::Result<MessagePosition> MessageBase::PreviousInArea(MessagePosition position) {
  auto count = IndexCount();
  if (!count.ok()) return {NoPosition, count.error};
  if (position < 0 || static_cast<std::uint32_t>(position) >= count.value) return {NoPosition, pc::dos::kOk};
  std::vector<MsgIdxRecord> entry;
  pc::DosError error = ReadIndexRange(static_cast<std::uint32_t>(position), 1, entry);
  if (error != pc::dos::kOk) return {NoPosition, error};
  if (entry.empty()) return {NoPosition, pc::dos::kOk};
  // The position is the excluded end, so the starting entry is not found again, and from position
  // 0 the scan ends at once.
  return ScanBackward(static_cast<std::uint32_t>(position), entry[0].board);
}

bool MessageBase::LockMessageBase() {
  // The lock is not counted: a second call takes nothing more, and one UnlockMessageBase releases
  // it for both callers.
  if (locked_) return true;
  if (!open_) {
    // The lock byte lives in MSGINFO.BBS: a caller that locks first and
    // opens afterwards gets the base opened here. A base that cannot be
    // opened is not a lock conflict: the caller's own open reports it, and
    // no write is allowed.
    if (!directoryKnown_) {
      Fail(kNotOpen);
      return true;
    }
    if (OpenMessageBase(directory_) != pc::dos::kOk) return true;
  }
  const std::uint32_t start = clock_.Ticks();
  bool requested = false;
  pc::DosError result;
  for (;;) {
    result = files_.Lock(handles_[kInfo], kLockOffset, 1);
    if (result != pc::dos::kLockViolation) break;
    // Asked once for each call of LockMessageBase, however many attempts follow.
    if (!requested && askHolder_) {
      // Ask the holder to let go; the request file stays behind.
      requested = true;
      auto request = files_.Create(PathOf(kUnlockRequestName));
      if (request.ok()) files_.Close(request.value);
    }
    std::uint32_t now = clock_.Ticks();
    // From tick 1000 the wait ends at 1273. The tick counter returns to 0 at midnight, after about
    // 1,573,040 ticks: a wait begun at 1,573,000 would have its limit at 1,573,273, which is not
    // reached, so a value below the start also ends it.
    if (now >= start + kLockWaitTicks || now < start) break;  // 15 s, or midnight passed
    if (pause_)
      pause_(kLockRetryMs);
    else
      waiter_.Sleep(kLockRetryMs);
    if (watch_) watch_();
  }
  if (result == pc::dos::kLockViolation) return false;
  // Set only for a lock really taken, so that UnlockMessageBase does not release one that was
  // never granted. The write methods ask writeAllowed_ instead, which is also true where locking
  // is not available.
  locked_ = result == pc::dos::kOk;
  // Without locking on this system (another error), the door goes on unlocked.
  writeAllowed_ = true;
  return true;
}

void MessageBase::UnlockMessageBase() {
  if (locked_ && open_) files_.Unlock(handles_[kInfo], kLockOffset, 1);
  locked_ = false;
  // Cleared even when no lock was held, so permission to write ends here on systems without
  // locking too.
  writeAllowed_ = false;
}

// A position outside the file returns success although nothing is written, so a caller that must
// know has to check the position itself.
pc::DosError MessageBase::WriteHeader(MessagePosition position, const MsgHdrRecord& header) {
  if (!open_) return Fail(kNotOpen);
  if (!writeAllowed_) return pc::dos::kLockViolation;
  auto count = RecordCount(kHdr, kMsgHdrSize);
  if (!count.ok()) return count.error;
  // Only existing headers are rewritten: a header written behind the end
  // would no longer line up with MSGIDX.BBS.
  if (position < 0 || static_cast<std::uint32_t>(position) >= count.value) return pc::dos::kOk;
  auto bytes = EncodeMsgHdr(header);
  return WriteAt(kHdr, static_cast<std::uint64_t>(position) * kMsgHdrSize, bytes);
}

// Writes whatever is in memory. A caller that changes counters should take the lock and call
// ReadMsgInfo first, or it puts old values over those another node has saved since.
pc::DosError MessageBase::WriteMsgInfo() {
  if (!open_) return Fail(kNotOpen);
  if (!writeAllowed_) return pc::dos::kLockViolation;
  auto bytes = EncodeMsgInfo(info_);
  return WriteAt(kInfo, 0, bytes);
}

// Changes the header in memory only, and only after the text is stored, so a failure leaves it
// naming the old blocks. For an existing message the caller must then store the header with
// WriteHeader.
pc::DosError MessageBase::WriteText(MsgHdrRecord& header, std::string_view text) {
  if (!open_) return Fail(kNotOpen);
  if (!writeAllowed_) return pc::dos::kLockViolation;
  // Rounds up: 255 characters take 1 block, 256 take 2, and an empty text takes none.
  const std::size_t pieces = (text.size() + kTextBlockChars - 1) / kTextBlockChars;
  if (pieces > kMaxBlocks) return Fail(kDiskWrite);
  std::uint32_t first = header.firstBlock;
  // A text that has outgrown its blocks moves to the end of the file, since the blocks behind its
  // own may belong to another message. FirstBlock 0 is treated as no place yet, so such a text is
  // appended too.
  if (pieces > header.blockCount) first = 0;
  if (first == 0) {
    auto size = files_.Size(handles_[kTxt]);
    if (!size.ok()) return Fail(size.error);
    // Behind every byte there is, a partial last block included, so that no
    // block of another message is overwritten.
    std::uint64_t blocks = (static_cast<std::uint64_t>(size.value) + kTextBlockSize - 1) /
                           kTextBlockSize;
    // The last block's number must fit in 16 bits: with 65534 blocks present, 2 more end at 65535
    // and fit, but 3 do not. An empty text still needs a first number that fits.
    if (blocks > kMaxBlocks || (pieces > 0 && blocks + pieces - 1 > kMaxBlocks))
      return Fail(kDiskWrite);  // no block numbers left for this text
    first = static_cast<std::uint32_t>(blocks);
  }
  std::vector<std::uint8_t> bytes(pieces * kTextBlockSize, 0);
  for (std::size_t i = 0; i < pieces; ++i) {
    auto block = EncodeTextBlock(text.substr(i * kTextBlockChars, kTextBlockChars));
    std::copy(block.begin(), block.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * kTextBlockSize));
  }
  if (!bytes.empty()) {
    pc::DosError error = WriteAt(kTxt, static_cast<std::uint64_t>(first) * kTextBlockSize, bytes);
    if (error != pc::dos::kOk) return error;
  }
  // Both casts keep the value, because the checks above hold the two numbers to 65535.
  header.firstBlock = static_cast<std::uint16_t>(first);
  header.blockCount = static_cast<std::uint16_t>(pieces);
  return pc::dos::kOk;
}

std::string_view RefusalText(SaveRefusal refusal) {
  switch (refusal) {
    case SaveRefusal::kNoNumberLeft:
    case SaveRefusal::kNoBlockLeft:
      return "`f3:The message base is full: the message cannot be saved. Please tell the sysop.";
    case SaveRefusal::kDamaged:
      return "`f3:The message base is damaged: the message cannot be saved. Please tell the sysop.";
    case SaveRefusal::kNone: break;
  }
  // Reached for kNone: a save that was not refused has nothing to show.
  return {};
}

// What a save will do, as PlanSave found the base.
struct MessageBase::SavePlan {
  std::uint32_t idx = 0, hdr = 0, toIdx = 0;  // record counts
  std::uint32_t record = 0;                   // the new message's record: the longest count
  std::uint64_t textBlocks = 0;               // blocks in MSGTXT.BBS, a partial last one included
  std::int16_t number = 0;                    // the new message's number
};

// The files are asked one after the other, so the five sizes belong together only while the lock
// keeps other nodes from saving.
pc::Result<BaseFileSizes> MessageBase::FileSizes() {
  if (!open_) return {{}, Fail(kNotOpen)};
  std::uint64_t sizes[kFileCount] = {};
  for (int f = 0; f < kFileCount; ++f) {
    auto size = files_.Size(handles_[f]);
    if (!size.ok()) return {{}, Fail(size.error)};
    sizes[f] = static_cast<std::uint64_t>(size.value);
  }
  return {{sizes[kInfo], sizes[kIdx], sizes[kHdr], sizes[kToIdx], sizes[kTxt]}, pc::dos::kOk};
}

// Reads the counts of the files and the whole index (a chunk at a time),
// counts in the entries a cut save left above HighNumber, and refuses what
// the base cannot hold. Changes only the in-memory MsgInfoRecord.
pc::DosError MessageBase::PlanSave(std::size_t pieces, SavePlan& plan, SaveReport& report) {
  // A refusal is returned as kOk with report.refusal set; an error code means that the base could
  // not be read. Callers must check both, and must have called ReadMsgInfo just before, as the
  // counting starts from info_.
  report = {};
  // The new number is one above the highest, so a negative start could give one of 0 or less,
  // which the board scans pass over.
  if (info_.highNumber < 0) {
    report.refusal = SaveRefusal::kDamaged;
    report.logLines.push_back("KM: Message base damaged: HighNumber " + std::to_string(info_.highNumber) +
                              " in MSGINFO.BBS, message not saved");
    return pc::dos::kOk;
  }
  auto sizes = FileSizes();
  if (!sizes.ok()) return sizes.error;
  plan.idx = static_cast<std::uint32_t>(sizes.value.idx / kMsgIdxSize);
  plan.hdr = static_cast<std::uint32_t>(sizes.value.hdr / kMsgHdrSize);
  plan.toIdx = static_cast<std::uint32_t>(sizes.value.toIdx / kMsgToIdxSize);
  // With 100, 102 and 101 records the new message becomes record 102, free in all three files.
  plan.record = std::max({plan.idx, plan.hdr, plan.toIdx});
  // Rounded up, unlike the record counts, because ReadText still delivers a partial last block as
  // part of a message.
  plan.textBlocks = (sizes.value.txt + kTextBlockSize - 1) / kTextBlockSize;

  // Every entry above what MSGINFO.BBS counted is counted in once; the
  // highest number of all (deleted entries hold -1 and raise nothing) bounds
  // the next one.
  const std::int16_t counted = info_.highNumber;
  std::int16_t highest = counted;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kScanChunk) * kMsgIdxSize);
  for (std::uint32_t start = 0; start < plan.idx; start += kScanChunk) {
    const std::uint32_t chunk = std::min(kScanChunk, plan.idx - start);
    std::size_t got = 0;
    pc::DosError error = ReadAt(kIdx, static_cast<std::uint64_t>(start) * kMsgIdxSize,
                                std::span<std::uint8_t>(bytes.data(), chunk * kMsgIdxSize), got);
    if (error != pc::dos::kOk) return error;
    for (std::size_t at = 0; at + kMsgIdxSize <= got; at += kMsgIdxSize) {
      const MsgIdxRecord entry = DecodeMsgIdx(std::span<const std::uint8_t>(bytes.data() + at, kMsgIdxSize));
      // Compared with the fixed starting value, not with the rising highest: above 10, the entries
      // 12 and 11 both count, whereas a test against 12 would lose the 11.
      if (entry.number <= counted) continue;
      highest = std::max(highest, entry.number);
      ++info_.activeCount;
      if (entry.board >= 1 && entry.board <= kBoardCount) ++info_.boardCount[entry.board - 1];
      // The count has just been raised, so 1 means that there was no live message before and this
      // entry is the lowest.
      if (info_.activeCount == 1 || info_.lowNumber == 0) info_.lowNumber = entry.number;
    }
    if (got < static_cast<std::size_t>(chunk) * kMsgIdxSize) break;  // the file shrank meanwhile
  }
  info_.highNumber = highest;

  // 32766 still allows one more message; after 32767 the sum would no longer fit the signed 16-bit
  // number.
  if (highest >= 32767) {
    report.refusal = SaveRefusal::kNoNumberLeft;
    report.logLines.push_back("KM: Message base full: message number 32767 reached, message not saved");
    return pc::dos::kOk;
  }
  // An empty text is reckoned as one block because its header still stores a first block number,
  // which must fit in 16 bits.
  const std::uint64_t needed = std::max<std::size_t>(pieces, 1);
  // The same limit as in WriteText, tested here before FillUpRecords has written anything. With
  // 65530 blocks present, 6 more end at 65535 and pass, and 7 are refused.
  if (needed > kMaxBlocks || plan.textBlocks + needed - 1 > kMaxBlocks) {
    report.refusal = SaveRefusal::kNoBlockLeft;
    report.logLines.push_back("KM: Message base full: MSGTXT.BBS holds " + std::to_string(plan.textBlocks) +
                              " blocks, the text needs " + std::to_string(needed) +
                              " more of the 65536 it may have, message not saved");
    return pc::dos::kOk;
  }
  plan.number = static_cast<std::int16_t>(highest + 1);
  if (plan.idx != plan.hdr || plan.idx != plan.toIdx)
    report.logLines.push_back("KM: Message base files disagree: MSGIDX.BBS " + std::to_string(plan.idx) +
                              ", MSGHDR.BBS " + std::to_string(plan.hdr) + ", MSGTOIDX.BBS " +
                              std::to_string(plan.toIdx) + " records; message #" +
                              std::to_string(plan.number) + " saved at record " +
                              std::to_string(plan.record));
  return pc::dos::kOk;
}

// Brings the shorter files up to the new message's record: a deleted index
// entry, an all-zero header and recipient for each record that is missing,
// so the three files line up again and no existing record is overwritten.
pc::DosError MessageBase::FillUpRecords(const SavePlan& plan) {
  struct Fill {
    File file;
    std::uint32_t count;
    std::size_t size;
  };
  for (const Fill& fill : {Fill{kIdx, plan.idx, kMsgIdxSize}, Fill{kHdr, plan.hdr, kMsgHdrSize},
                           Fill{kToIdx, plan.toIdx, kMsgToIdxSize}}) {
    // The longest file already reaches the record and is left alone; when all three agree, nothing
    // is written.
    if (fill.count >= plan.record) continue;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(plan.record - fill.count) * fill.size, 0);
    if (fill.file == kIdx) {
      // Zero bytes would not do for the index: FindNumber would take number 0 as a small one and
      // drop the lower half of its range, while -1 makes it search entry by entry.
      const auto deleted = EncodeMsgIdx({-1, 0});
      for (std::size_t at = 0; at < bytes.size(); at += kMsgIdxSize)
        std::copy(deleted.begin(), deleted.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Starts behind the last whole record: with 100 entries and record 103 planned, entries 100 to
    // 102 are written.
    pc::DosError error = WriteAt(fill.file, static_cast<std::uint64_t>(fill.count) * fill.size, bytes);
    if (error != pc::dos::kOk) return error;
  }
  return pc::dos::kOk;
}

// Needs no lock, so the answer can be out of date by the time of the save, which checks again. The
// counters in memory may afterwards include entries that MSGINFO.BBS does not count yet; nothing
// is written to the file.
pc::DosError MessageBase::CheckSave(std::size_t textChars, SaveReport& report) {
  report = {};
  if (!open_) return Fail(kNotOpen);
  pc::DosError error = ReadMsgInfo();
  if (error != pc::dos::kOk) return error;
  SavePlan plan;
  return PlanSave((textChars + kTextBlockChars - 1) / kTextBlockChars, plan, report);
}

// Needs LockMessageBase beforehand. After a refusal the header is unchanged; after a later error
// it may already hold the new number, date and blocks, although the message is not complete on
// disk.
pc::DosError MessageBase::SaveNewMessage(MsgHdrRecord& header, std::string_view text,
                                         SaveReport* report) {
  SaveReport local;
  SaveReport& found = report != nullptr ? *report : local;
  found = {};
  if (!open_) return Fail(kNotOpen);
  if (!writeAllowed_) return pc::dos::kLockViolation;
  // Another node may have saved since the record was last read, and the counters written at the
  // end must build on its values.
  pc::DosError error = ReadMsgInfo();
  if (error != pc::dos::kOk) return error;
  const pc::DosDate date = clock_.Date();
  const pc::DosTime time = clock_.Time();
  SavePlan plan;
  error = PlanSave((text.size() + kTextBlockChars - 1) / kTextBlockChars, plan, found);
  if (error != pc::dos::kOk) return error;
  if (found.Refused()) return kSaveRefused;

  const std::int16_t number = plan.number;
  const std::uint32_t n = plan.record;
  header.number = static_cast<std::uint16_t>(number);
  // Makes WriteText append. Values left from a reused header could otherwise send the new text
  // into the blocks of an older message.
  header.firstBlock = 0;
  header.blockCount = 0;
  header.postDate = MmDdYy(date);
  header.postTime = PostTimeText(time);
  const MsgIdxRecord index{number, header.board};
  const MsgToIdxRecord recipient{header.toName};

  // Comes before anything is written at record n, so that the records below n have defined
  // contents in all three files.
  error = FillUpRecords(plan);
  if (error != pc::dos::kOk) return error;
  error = WriteText(header, text);
  if (error != pc::dos::kOk) return error;
  // The three entries share record n. The index entry goes last: until it
  // is there the message does not exist for any reader, and the next save
  // puts its own record behind what a cut save left.
  auto headerBytes = EncodeMsgHdr(header);
  error = WriteAt(kHdr, static_cast<std::uint64_t>(n) * kMsgHdrSize, headerBytes);
  if (error != pc::dos::kOk) return error;
  auto recipientBytes = EncodeMsgToIdx(recipient);
  error = WriteAt(kToIdx, static_cast<std::uint64_t>(n) * kMsgToIdxSize, recipientBytes);
  if (error != pc::dos::kOk) return error;
  auto indexBytes = EncodeMsgIdx(index);
  error = WriteAt(kIdx, static_cast<std::uint64_t>(n) * kMsgIdxSize, indexBytes);
  if (error != pc::dos::kOk) return error;

  // The counters follow the index entry. If the save is cut between them, HighNumber may say 41
  // while the index holds 42; the next PlanSave counts 42 in and gives out 43. The board test is
  // the same in both places, so the two ways reach the same counts.
  if (header.board >= 1 && header.board <= kBoardCount) ++info_.boardCount[header.board - 1];
  ++info_.activeCount;
  info_.highNumber = number;
  if (info_.activeCount == 1 || info_.lowNumber == 0) info_.lowNumber = number;
  error = WriteMsgInfo();
  if (error != pc::dos::kOk) return error;

  // Done last, so the flag file names a message that is completely stored. A message with both
  // attributes is entered for NetMail only.
  if (header.attributes & msg_attr::kNetMail)
    WriteFlagFile(kNetMailFlagName, header.number);
  else if (header.attributes & msg_attr::kEchoMail)
    WriteFlagFile(kEchoMailFlagName, header.number);
  return pc::dos::kOk;
}

// The host's mail tools look at record 128 (2-byte records) of the flag
// file; the number is always written there, a shorter file is extended.
// A flag file that cannot be written is no reason to fail the save.
void MessageBase::WriteFlagFile(std::string_view name, std::uint16_t number) {
  std::string path = PathOf(name);
  auto opened = files_.Open(path, pc::Access::kReadWrite, pc::Share::kDenyNone);
  // Created only when it is missing; any other failure gives up quietly and does not reach
  // RuntimeError().
  if (opened.error == pc::dos::kFileNotFound) opened = files_.Create(path);
  if (!opened.ok()) return;
  // Low byte first: number 300 is stored as 0x2C, 0x01.
  std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(number),
                                    static_cast<std::uint8_t>(number >> 8)};
  if (files_.Seek(opened.value, 256, pc::Origin::kStart).ok()) files_.Write(opened.value, bytes);
  files_.Close(opened.value);
}

void ForEachLine(std::string_view text, int width, bool includeKludges,
                 const std::function<bool(std::string_view line)>& handler) {
  // At least 1, because with a width of 0 a text without spaces would be cut into empty pieces and
  // the loop would not move on.
  const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
  std::size_t cursor = 0;
  std::string line;
  for (;;) {
    // One character more than the width is taken, so that a space right behind a full line can end
    // it: at width 11, "hello world again" gives "hello world" and "again".
    std::string_view piece = text.substr(cursor, w + 1);
    if (std::size_t cr = piece.find('\r'); cr != std::string_view::npos) piece = piece.substr(0, cr + 1);
    // A shorter piece ends at a CR or at the end of the text and needs no break.
    if (piece.size() == w + 1) {
      std::size_t space = piece.rfind(' ');
      piece = space != std::string_view::npos ? piece.substr(0, space + 1) : piece.substr(0, w);
    }
    // Advances by the piece before its ending is dropped, so the CR or space is used up and does
    // not begin the next line.
    cursor += piece.size();
    // Only one character goes: of two spaces at a break, the first stays at the end of the line.
    if (!piece.empty() && (piece.back() == '\r' || piece.back() == ' ')) piece.remove_suffix(1);
    // The buffer is reused, so the view given to the handler is valid only during that call. LF
    // and 0x8D are removed after the cut and so still count towards the width.
    line.clear();
    for (char c : piece)
      if (c != '\n' && static_cast<unsigned char>(c) != 0x8D) line.push_back(c);
    if (includeKludges || line.empty() || line[0] != '\x01') {
      if (handler(line)) return;
    }
    // Tested after the handler has run, so an empty text gives one empty line, while a CR at the
    // very end adds no further one.
    if (cursor >= text.size()) return;
  }
}

bool IsCallerName(std::string_view name, std::string_view callerName, std::string_view callerAlias) {
  // A caller without an alias is not the addressee of every message that
  // names nobody.
  if (name.empty()) return false;
  return name == callerName || name == callerAlias;
}

bool IsCallerName(const ExitInfoRecord& exitInfo, std::string_view name) {
  return IsCallerName(name, exitInfo.user.name, exitInfo.user.handle);
}

}  // namespace kelmar
