// The Zmodem receiver: a batch from the caller's sender into the receive
// directory, with resume of incomplete files, skip of complete ones, the
// announced date on every received file, and a size limit.
#include <algorithm>

#include "zmodem/dos_time.h"
#include "zmodem/engine.h"

namespace kelmar::zmodem {

namespace {

// A name the sender gives chooses a path in the receive directory: after
// the directory part is removed it must still name a plain file there.
// Returns the reason when it does not.
const char* RefusedNameReason(std::string_view name) {
  // Catches a name that was all directory: "DIR/" is cut to nothing before this check.
  if (name.empty()) return "Refused: empty file name";
  if (name == "." || name == "..") return "Refused: bad file name";
  for (char ch : name) {
    // Through unsigned char, names with bytes of 128 and up pass the control test; as signed
    // values they would be negative and count as below 32.
    auto b = static_cast<unsigned char>(ch);
    if (b < 32) return "Refused: control code in name";
    if (ch == '*' || ch == '?') return "Refused: wildcard in name";
  }
  return nullptr;
}

}  // namespace

void Engine::ReceiveBatch(std::uint32_t sizeLimit) {
  sizeLimit_ = sizeLimit;
  lineLost_ = false;
  OpenTransferScreen();
  normalAttr_ = screen_.TextAttr();
  DrawFileGrid();
  screen_.SetCursor(1, 18);
  bool success = false;
  ReceiveFiles(receiveDirectory, transferSpeed, transferPort, success);
  PortFlush();
  CloseTransferScreen();
}

// Runs one batch and sets success on every path. InitReceiver must return kZFILE before
// ReceiveLoop runs, as ReceiveLoop starts with the file information already in rxFileInfo_. A
// batch that ends at once with kZCOMPL counts as a success; any failure after the port check sends
// the cancel sequence.
void Engine::ReceiveFiles(std::string_view directory, std::uint32_t speed, std::uint16_t port,
                          bool& success) {
  receiveMode = true;
  startOffset = 0;
  crcText.clear();
  statusText.clear();
  if (port == 0) {
    statusText = "No serial port";
    success = false;
    RefreshTransferWindow();
    return;
  }
  // Speed 0 keeps the link speed already set.
  if (speed != 0) linkSpeed = speed;
  linkPort = static_cast<std::uint8_t>(port);
  PortDtr();
  PortTransmitter(true);

  // The file name is later appended directly, so "C:\IN" becomes "C:\IN\", while "C:" and an empty
  // directory stay as they are.
  receivePath_ = std::string(directory);
  if (!receivePath_.empty() && receivePath_.back() != '\\' && receivePath_.back() != ':' &&
      receivePath_.back() != '/')
    receivePath_ += '\\';

  // Allocated once and kept for later batches, so a changed diskBufferSize has no effect on a
  // buffer that exists.
  if (writeBuffer_.empty()) writeBuffer_.assign(diskBufferSize == 0 ? 1024 : diskBufferSize, 0);
  writeLength_ = 0;

  receiveTimeout = 180;
  nextHeaderType_ = kZRINIT;
  int r = InitReceiver();
  startTicks = clock_.Ticks();
  if (r == kZCOMPL) {
    AckBye();
    success = true;
  } else if (r == kZFILE) {
    if (ReceiveLoop() == 0) {
      success = true;
    } else {
      SendCancel();
      success = false;
    }
  } else {
    SendCancel();
    success = false;
  }
  RefreshTransferWindow();
}

// Announces the receiver and answers what comes before file data, until a file, the end of the
// batch or a failure. kZFILE means that rxFileInfo_ and conversion_ describe the next file. The
// header to send comes from nextHeaderType_, which is how ReceiveFileData and ReceiveLoop have a
// file skipped.
int Engine::InitReceiver() {
  attentionString.fill(0);
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!PortCarrier()) {
      statusText = "Lost carrier";
      return kError;
    }
    StorePosition(0);
    // The capability flags travel in the last header byte: 0x27 with CRC-32 allowed, 0x07 without.
    // StorePosition(0) must come first, as it writes all four bytes.
    txHeader[3] = static_cast<std::uint8_t>(kCanFdx | kCanOvio | kCanBrk | (allowCrc32 ? kCanFc32 : 0));
    int sent = nextHeaderType_;
    SendHexHeader(sent);
    // A skip is sent once; further attempts announce with ZRINIT again.
    if (sent == kZSKIP) nextHeaderType_ = kZRINIT;

    bool nextTry = false;
    // A handled header leaves only the switch, so listening goes on without another announcement.
    // Timeouts, bad headers and unexpected types set nextTry and use up one of the ten attempts.
    while (!nextTry) {
      int r = ReceiveHeader();
      switch (r) {
        case kZFILE: {
          conversion_ = rxHeader[3];
          nextHeaderType_ = kZRINIT;
          // Without the clearing, digits left from a longer earlier entry could be read as this
          // file's size or date.
          rxFileInfo_.fill(0);
          int end = ReceiveDataSubpacket(rxFileInfo_);
          if (end == kGotCrcW) return kZFILE;
          SendHexHeader(kZNAK);
          break;
        }
        case kZSINIT: {
          attentionString.fill(0);
          int end = ReceiveDataSubpacket(std::span<std::uint8_t>(attentionString.data(), 1024));
          SendHexHeader(end == kGotCrcW ? kZACK : kZNAK);
          break;
        }
        case kZFREECNT: {
          // Free space that can't be read is reported as 0, and more than 32 bits can hold as
          // 0xFFFFFFFF.
          auto free = files_.FreeSpace(0);
          std::uint64_t bytes = free.ok() ? free.value : 0;
          StorePosition(static_cast<std::int32_t>(
              static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu))));
          SendHexHeader(kZACK);
          break;
        }
        case kZCOMMAND: {
          // A command is never carried out; the sender is told it is done.
          std::array<std::uint8_t, 1024> command{};
          int end = ReceiveDataSubpacket(command);
          if (end != kGotCrcW) {
            SendHexHeader(kZNAK);
            break;
          }
          StorePosition(0);
          bool fin = false;
          // Up to ten ZCOMPL headers wait for the sender's ZFIN, with one more if none came. The
          // caller then treats the session as finished.
          for (int i = 0; i < 10 && !fin; ++i) {
            SendHexHeader(kZCOMPL);
            fin = ReceiveHeader() == kZFIN;
          }
          if (!fin) SendHexHeader(kZCOMPL);
          return kZCOMPL;
        }
        case kZCOMPL:
        case kZFIN:
          return kZCOMPL;
        case kZCAN:
        case kCarrierLost:
          return r;
        default:
          nextTry = true;
          break;
      }
    }
  }
  statusText = "Timeout";
  return kError;
}

// Receives files until the sender ends the batch, and returns 0 only then. currentIndex_ counts
// from 1, so its list entry is one lower. Received and skipped files let the batch go on; any
// other result ends it.
int Engine::ReceiveLoop() {
  currentIndex_ = 1;
  for (;;) {
    if (!PortCarrier()) return kError;
    int r = ReceiveFileData();
    auto& entry = list_[static_cast<std::size_t>(currentIndex_ - 1)];
    entry.status = static_cast<std::uint16_t>(r);
    // Must come before the next InitReceiver, which overwrites the file information, and before
    // the next OpenReceivedFile, which resets overLimit_ and the path used here.
    CloseReceivedFile();
    if (overLimit_) entry.name.clear();
    if (r != receive_status::kReceived && r != receive_status::kSkipped) return r;

    // Repeats only while files are being refused; an accepted file leaves for the outer loop.
    for (;;) {
      int r2 = InitReceiver();
      if (r2 == kZFILE) {
        if (currentIndex_ >= kTransferEntries) {
          // The list holds 20 files: further files of the batch are refused.
          statusText = "Too many files";
          nextHeaderType_ = kZSKIP;
          RefreshTransferWindow();
          continue;
        }
        startOffset = bytesThisRun = 0;
        crcText.clear();
        statusText = "Wait for File";
        startTicks = clock_.Ticks();
        ++currentIndex_;
        RefreshTransferWindow();
        break;
      }
      if (r2 == kZCOMPL) {
        AckBye();
        statusText = "Transfer complete";
        return 0;
      }
      return kError;
    }
  }
}

// Turns rxFileInfo_ into a name, size and date and opens the target. Returns 0 with receiveHandle_
// standing at resumePosition_, kSkipped when no data is wanted, or kError.
int Engine::OpenReceivedFile() {
  receivedFileOpened_ = false;
  overLimit_ = false;
  auto& entry = list_[static_cast<std::size_t>(currentIndex_ - 1)];

  // The name: up to the first NUL, upper case, without a directory part.
  std::size_t nul = 0;
  while (nul < rxFileInfo_.size() && rxFileInfo_[nul] != 0) ++nul;
  std::string name(rxFileInfo_.begin(), rxFileInfo_.begin() + static_cast<long>(std::min<std::size_t>(nul, 255)));
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  auto cut = name.find_last_of(":\\/");
  if (cut != std::string::npos) name.erase(0, cut + 1);

  // Size, then (after one separator) the octal seconds since 1970 UTC; the
  // file gets the local date and time of that moment.
  std::size_t i = nul + 1;
  // Clamping at each digit keeps the sum from wrapping: "5000000000" ends as 4294967295. Without a
  // NUL in the buffer, i starts past its end and size and date stay 0.
  std::uint64_t size = 0;
  while (i < rxFileInfo_.size() && rxFileInfo_[i] >= '0' && rxFileInfo_[i] <= '9') {
    size = std::min<std::uint64_t>(size * 10 + (rxFileInfo_[i] - '0'), 0xFFFFFFFFu);
    ++i;
  }
  if (i < rxFileInfo_.size() && rxFileInfo_[i] != 0) ++i;
  // Octal, so "17" gives 1 * 8 + 7 = 15. The clamp at 2^40 leaves room for the next multiplication
  // in 64 bits.
  std::uint64_t seconds = 0;
  while (i < rxFileInfo_.size() && rxFileInfo_[i] >= '0' && rxFileInfo_[i] <= '7') {
    seconds = std::min<std::uint64_t>(seconds * 8 + (rxFileInfo_[i] - '0'), 1ull << 40);
    ++i;
  }
  fileSize = static_cast<std::uint32_t>(size);
  announcedDate_ = WireSecondsToPacked(clock_, seconds);
  statusText.clear();

  if (const char* reason = RefusedNameReason(name)) {
    // Nothing is created; the file is skipped.
    shownFileName.clear();
    entry.name.clear();
    statusText = reason;
    return receive_status::kSkipped;
  }
  shownFileName = name;
  entry.name = name;
  WriteGridEntry(currentIndex_, 0x70);

  receivedPath_ = receivePath_ + name;
  writeLength_ = 0;
  if (allowResume) {
    auto found = files_.Find(receivedPath_, pc::attr::kArchive);
    if (found.ok() && !found.value.empty()) {
      const pc::DirEntry& existing = found.value.front();
      // Same date and size count as complete only if the sender asked for resume; otherwise the
      // file is created anew below.
      if (existing.time == announcedDate_ && conversion_ == kZcresum &&
          existing.size == fileSize) {
        startOffset = fileSize;
        statusText = "File complete";
        return receive_status::kSkipped;
      }
      // A shorter file with the announced date is taken as the start of this one: with 40000 of
      // 100000 bytes present, the transfer asks for position 40000. This needs no resume request
      // from the sender.
      if (existing.time == announcedDate_ && fileSize > existing.size) {
        resumePosition_ = existing.size;
        startOffset = existing.size;
        auto opened = files_.Open(receivedPath_, pc::Access::kReadWrite, pc::Share::kDenyWrite);
        if (!opened.ok()) {
          statusText = "Error opening " + name;
          return kError;
        }
        receiveHandle_ = opened.value;
        receivedFileOpened_ = true;
        if (!files_.Seek(receiveHandle_, 0, pc::Origin::kEnd).ok()) {
          statusText = "Error positioning file";
          return kError;
        }
        return 0;
      }
    }
  }
  resumePosition_ = 0;
  startOffset = 0;
  auto created = files_.Create(receivedPath_);
  if (!created.ok()) {
    statusText = "Unable to create " + name;
    return kError;
  }
  receiveHandle_ = created.value;
  receivedFileOpened_ = true;
  return 0;
}

// Writes out what is pending; a short write is a failure. The buffer counts as empty afterwards
// even then, so the flush in CloseReceivedFile doesn't write the same bytes again.
bool Engine::FlushWriteBuffer() {
  if (writeLength_ == 0) return true;
  if (receiveHandle_ < 0) return false;
  auto wrote = files_.Write(receiveHandle_, std::span<const std::uint8_t>(writeBuffer_.data(), writeLength_));
  bool ok = wrote.ok() && wrote.value == writeLength_;
  writeLength_ = 0;
  return ok;
}

bool Engine::StoreData(std::span<const std::uint8_t> data) {
  PortTransmitter(false);
  bool ok = true;
  // Flushing before the new data is added keeps the file in order. With a 4096-byte buffer, four
  // subpackets of 1024 fill it and the fifth causes the write.
  if (writeLength_ + data.size() > writeBuffer_.size()) ok = FlushWriteBuffer();
  if (ok) {
    // Data larger than the whole buffer goes straight to disk; the flush above has already run in
    // that case.
    if (data.size() > writeBuffer_.size()) {
      auto wrote = files_.Write(receiveHandle_, data);
      ok = wrote.ok() && wrote.value == data.size();
    } else {
      std::copy(data.begin(), data.end(), writeBuffer_.begin() + static_cast<long>(writeLength_));
      writeLength_ += data.size();
    }
  }
  PortTransmitter(true);
  if (!ok) statusText = "Disk write error";
  return ok;
}

void Engine::CloseReceivedFile() {
  if (receiveHandle_ >= 0) {
    FlushWriteBuffer();
    files_.Close(receiveHandle_);
    receiveHandle_ = -1;
  }
  if (!receivedFileOpened_) return;
  receivedFileOpened_ = false;
  if (overLimit_) {
    // What arrived of a file over the limit is not kept.
    files_.Delete(receivedPath_);
    return;
  }
  // The date is set after the data handle is closed, so no buffered write follows it. Interrupted
  // files get it too, which lets OpenReceivedFile recognise them for resume by their date.
  auto opened = files_.Open(receivedPath_, pc::Access::kReadWrite, pc::Share::kDenyWrite);
  if (opened.ok()) {
    files_.SetTime(opened.value, announcedDate_);
    files_.Close(opened.value);
  }
}

// Receives one file as a cycle of asking for a position, waiting for a header and reading data.
// position is the next byte wanted and moves only after StoreData succeeds, so asking again after
// an error repeats or loses nothing.
int Engine::ReceiveFileData() {
  int r = OpenReceivedFile();
  if (r != 0) {
    // The skip itself goes out as the first header of the next InitReceiver.
    if (r == receive_status::kSkipped) nextHeaderType_ = kZSKIP;
    DrawTransferWindow();
    return r;
  }
  // Ten failures in a row are tolerated and the eleventh ends the file; each good subpacket
  // restores the count.
  int retries = 10;
  std::uint32_t position = resumePosition_;
  startOffset = position;
  bytesThisRun = 0;
  // Ten line bits per byte: 96000 bytes at 9600 take 96000 / 960 = 100 seconds. Speeds below 10
  // would divide by zero, and the result is capped to fit 16 bits.
  estimatedSeconds = static_cast<std::uint16_t>(
      linkSpeed < 10 ? 0
                     : std::min<std::uint32_t>((fileSize - std::min(fileSize, resumePosition_)) /
                                                   (linkSpeed / 10),
                                               0xFFFF));
  statusText.clear();
  DrawTransferWindow();

  std::array<std::uint8_t, 1024> data{};
  napUs_ = 0;  // each file's stream starts with the longest nap
  auto fail = [this] {
    RefreshTransferWindow();
    return kError;
  };
  enum class Step { kAsk, kHeader, kData } step = Step::kAsk;
  for (;;) {
    if (step == Step::kAsk) {
      StorePosition(static_cast<std::int32_t>(position));
      SendHexHeader(kZRPOS);
      step = Step::kHeader;
    }
    if (step == Step::kHeader) {
      int h = ReceiveHeader();
      const bool atPosition = static_cast<std::uint32_t>(headerPosition) == position;
      switch (h) {
        case kZDATA:
          if (atPosition) {
            step = Step::kData;
            break;
          }
          if (--retries < 0) return fail();
          statusText = "Bad position";
          SendAttention();
          RefreshTransferWindow();
          step = Step::kAsk;
          continue;
        case kZNAK:
        case kTimeout:
          if (--retries < 0) return fail();
          bytesThisRun = position - startOffset;
          RefreshTransferWindow();
          step = Step::kAsk;
          continue;
        // The sender is repeating its file header, so the subpacket behind it is read away and the
        // position asked for again.
        case kZFILE:
          ReceiveDataSubpacket(data);
          RefreshTransferWindow();
          step = Step::kAsk;
          continue;
        // An end at another position doesn't finish the file; the wait for a header simply goes
        // on.
        case kZEOF:
          if (atPosition) {
            WriteGridEntry(currentIndex_, normalAttr_);
            return receive_status::kReceived;
          }
          continue;
        case kError:
          if (--retries < 0) return fail();
          bytesThisRun = position - startOffset;
          SendAttention();
          RefreshTransferWindow();
          step = Step::kAsk;
          continue;
        default:
          return fail();
      }
    }
    // Step::kData
    RefreshWhileStreaming();
    inDataStream_ = true;
    int end = ReceiveDataSubpacket(data);
    inDataStream_ = false;
    switch (end) {
      case kZCAN:
      case kCarrierLost:
        return fail();
      case kError:
      case kTimeout:
        --retries;
        statusText = std::to_string(startOffset + bytesThisRun) +
                     (end == kError ? " : Bad CRC" : " : Timeout");
        if (retries < 0) return fail();
        RefreshTransferWindow();
        step = Step::kAsk;
        continue;
      case kGotCrcW:
      case kGotCrcQ:
      case kGotCrcG:
      case kGotCrcE:
        break;
      default:
        return fail();
    }
    // Store the data.
    retries = 10;
    // The sum is made in 64 bits so it can't wrap near 4 GB. A file of exactly the limit passes,
    // and 0 means no limit.
    if (sizeLimit_ != 0 && static_cast<std::uint64_t>(position) + receivedCount > sizeLimit_) {
      statusText = "File too large";
      overLimit_ = true;
      return fail();
    }
    if (!StoreData(std::span<const std::uint8_t>(data.data(), receivedCount))) return fail();
    position += receivedCount;
    bytesThisRun = position - startOffset;
    if (end == kGotCrcW || end == kGotCrcQ) {
      StorePosition(static_cast<std::int32_t>(position));
      SendHexHeader(kZACK);
    }
    // ZCRCW and ZCRCE end the frame, so a header must follow; after ZCRCG and ZCRCQ the next
    // subpacket comes directly.
    step = (end == kGotCrcW || end == kGotCrcE) ? Step::kHeader : Step::kData;
  }
}

// Answers the sender's ZFIN up to four times, until an "O" arrives or the line stays silent or is
// lost. Any other byte is purged with the rest of the input and ZFIN is sent again.
void Engine::AckBye() {
  for (int i = 0; i < 4; ++i) {
    PortPurgeOutput();
    PortPurgeInput();
    StorePosition(headerPosition);
    SendHexHeader(kZFIN);
    int c = PortReadTimed(2);
    if (c == kTimeout || c == kCarrierLost) return;
    PortPurgeOutput();
    PortPurgeInput();
    if (c == 'O') return;
  }
}

}  // namespace kelmar::zmodem
