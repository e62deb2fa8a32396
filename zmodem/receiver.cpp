// The Zmodem receiver, one function per protocol step (see receiver.h).
#include "zmodem/receiver.h"

#include <algorithm>

#include "zmodem/dos_time.h"

namespace kelmar::zmodem {

namespace {

// The DOS device names (in upper case), which name a device whatever the
// extension: no file can have one on DOS, and on Linux one reaches a device
// of the door's (NUL is /dev/null).
bool IsDeviceName(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CLOCK$"})
    if (base == device) return true;
  return base.size() == 4 && (base.substr(0, 3) == "COM" || base.substr(0, 3) == "LPT") &&
         base[3] >= '1' && base[3] <= '9';
}

// A name the sender gives chooses a path in the receive directory: after
// the directory part is removed it must still name a plain file there.
// Returns the reason when it does not.
const char* RefusedNameReason(std::string_view name) {
  if (name.empty()) return "Refused: empty file name";
  if (name == "." || name == "..") return "Refused: bad file name";
  for (char ch : name) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 32) return "Refused: control code in name";
    if (ch == '*' || ch == '?') return "Refused: wildcard in name";
  }
  if (IsDeviceName(name)) return "Refused: device name";
  return nullptr;
}

}  // namespace

// ---- The batch ----

void Receiver::ReceiveBatch(std::uint32_t sizeLimit) {
  sizeLimit_ = sizeLimit;
  line_.StartBatch(settings_.stopAtMs);
  line_.SetStreamNap(settings_.streamNapUs);
  writeBuffer_.assign(settings_.diskBufferSize == 0 ? 1024 : settings_.diskBufferSize, 0);
  window_.Open();
  normalAttr_ = window_.TextAttr();
  window_.DrawFileGrid();
  window_.SetCursor(1, 18);
  ReceiveFiles();
  line_.Flush();
  window_.Close();
  writeBuffer_.clear();
  writeBuffer_.shrink_to_fit();
}

void Receiver::ReceiveFiles() {
  Progress& shown = window_.progress();
  shown.receiveMode = true;
  shown.startOffset = 0;
  shown.crcText.clear();
  shown.statusText.clear();
  if (settings_.transferPort == 0) {
    window_.Status("No serial port");
    window_.Refresh();
    return;
  }
  line_.Open(settings_.transferPort, settings_.transferSpeed);

  receivePath_ = pc::JoinDirectory(settings_.receiveDirectory, pc::DirectoryEnd::kDosOrSlash);
  writeLength_ = 0;

  frames_.SetReceiveTimeout(180);
  nextHeaderType_ = FrameType::kZRINIT;
  const Init init = InitReceiver();
  shown.startTicks = clock_.Ticks();
  if (init == Init::kEnd) {
    AckBye();
  } else if (init != Init::kFile || !ReceiveLoop()) {
    frames_.SendCancel();
  }
  window_.Refresh();
}

// ---- ZRINIT and what the sender answers ----

Receiver::Init Receiver::InitReceiver() {
  frames_.attention().fill(0);
  // Ten tries, each a ZRINIT or a header answered in place (ZSINIT,
  // ZFREECNT, a broken offer or command), so that a sender that keeps
  // answering without offering a file or ending cannot keep it going.
  handshake_ = Countdown(kRetryBudget);
  while (handshake_.Spend()) {
    if (!line_.Carrier()) {
      window_.Status("Lost carrier");
      return Init::kFailed;
    }
    const auto flags = static_cast<std::uint8_t>(kCanFdx | kCanOvio | kCanBrk |
                                                 (settings_.allowCrc32 ? kCanFc32 : 0));
    frames_.SetHeaderData({0, 0, 0, flags});
    const FrameType sent = nextHeaderType_;
    frames_.SendHexHeader(sent);
    if (sent == FrameType::kZSKIP) nextHeaderType_ = FrameType::kZRINIT;
    if (const auto init = AnswerSender()) return *init;
  }
  window_.Status("Timeout");
  return Init::kFailed;
}

// The sender's headers after a ZRINIT; none: it is sent again.
std::optional<Receiver::Init> Receiver::AnswerSender() {
  for (;;) {
    const HeaderRead read = ReadHeader();
    if (read.cancelled() || read.outcome == HeaderOutcome::kCarrierLost) return Init::kFailed;
    if (!read.ok()) return std::nullopt;
    switch (read.header.type) {
      case FrameType::kZFILE:
        if (TakeFileInfo()) return Init::kFile;
        break;
      case FrameType::kZSINIT:
        TakeAttention();
        break;
      case FrameType::kZFREECNT:
        AnswerFreeCount();
        break;
      case FrameType::kZCOMMAND:
        if (RefuseCommand()) return Init::kEnd;
        break;
      case FrameType::kZCOMPL:
      case FrameType::kZFIN:
        return Init::kEnd;
      default:
        return std::nullopt;
    }
    // Answered in place: that too is one of the tries.
    if (!handshake_.Spend()) {
      window_.Status("No progress");
      return Init::kFailed;
    }
  }
}

bool Receiver::TakeFileInfo() {
  nextHeaderType_ = FrameType::kZRINIT;
  rxFileInfo_.fill(0);
  if (ReadSubpacket(rxFileInfo_).endsWithAck()) return true;
  frames_.SendHexHeader(FrameType::kZNAK);
  return false;
}

// ZSINIT: the sender's attention string.
void Receiver::TakeAttention() {
  auto& attention = frames_.attention();
  attention.fill(0);
  const bool whole = ReadSubpacket(std::span<std::uint8_t>(attention.data(), 1024)).endsWithAck();
  frames_.SendHexHeader(whole ? FrameType::kZACK : FrameType::kZNAK);
}

void Receiver::AnswerFreeCount() {
  auto free = files_.FreeSpace(0);
  std::uint64_t bytes = free.ok() ? free.value : 0;
  frames_.SetPosition(static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu)));
  frames_.SendHexHeader(FrameType::kZACK);
}

// A command is never carried out; the sender is told it is done. False: the
// command did not arrive whole.
bool Receiver::RefuseCommand() {
  std::array<std::uint8_t, 1024> command{};
  if (!ReadSubpacket(command).endsWithAck()) {
    frames_.SendHexHeader(FrameType::kZNAK);
    return false;
  }
  frames_.SetPosition(0);
  bool fin = false;
  for (int i = 0; i < 10 && !fin; ++i) {
    frames_.SendHexHeader(FrameType::kZCOMPL);
    const HeaderRead read = ReadHeader();
    fin = read.ok() && read.header.type == FrameType::kZFIN;
  }
  if (!fin) frames_.SendHexHeader(FrameType::kZCOMPL);
  return true;
}

// ---- One file after another ----

// True when the batch ended as the protocol says.
bool Receiver::ReceiveLoop() {
  currentIndex_ = 1;
  // Files refused or skipped in a row: a sender that only offers files
  // that cannot be taken gets the retry budget, not the whole call.
  Countdown refused(kRetryBudget);
  for (;;) {
    if (!line_.Carrier()) return false;
    Outcome outcome = ReceiveFile();
    // A file's last data goes to disk as it is closed, before the sender
    // hears that it arrived.
    if (!CloseReceivedFile(outcome == Outcome::kReceived) && outcome == Outcome::kReceived)
      outcome = Outcome::kFailed;
    TransferEntry& entry = Entry();
    entry.status = outcome == Outcome::kReceived  ? receive_status::kReceived
                   : outcome == Outcome::kSkipped ? receive_status::kSkipped
                                                  : receive_status::kFailed;
    if (overLimit_) entry.name.clear();
    if (outcome == Outcome::kFailed) return false;
    if (outcome == Outcome::kReceived) {
      refused = Countdown(kRetryBudget);
    } else if (!refused.Spend()) {
      window_.Status("No progress");
      return false;
    }
    const Init next = NextFile(refused);
    if (next != Init::kFile) return next == Init::kEnd;
  }
}

Receiver::Init Receiver::NextFile(Countdown& refused) {
  for (;;) {
    const Init init = InitReceiver();
    if (init == Init::kEnd) {
      AckBye();
      window_.Status("Transfer complete");
      return init;
    }
    if (init == Init::kFailed) return init;
    if (currentIndex_ >= kTransferEntries) {
      // The list holds 20 files: further files of the batch are refused.
      if (!refused.Spend()) {
        window_.Status("No progress");
        return Init::kFailed;
      }
      window_.Status("Too many files");
      nextHeaderType_ = FrameType::kZSKIP;
      window_.Refresh();
      continue;
    }
    Progress& shown = window_.progress();
    shown.startOffset = shown.bytesThisRun = 0;
    shown.crcText.clear();
    window_.Status("Wait for File");
    shown.startTicks = clock_.Ticks();
    ++currentIndex_;
    window_.Refresh();
    return init;
  }
}

Receiver::Outcome Receiver::ReceiveFile() {
  const Opened opened = OpenReceivedFile();
  if (opened != Opened::kOpened) {
    if (opened == Opened::kSkipped) nextHeaderType_ = FrameType::kZSKIP;
    window_.Draw();
    return opened == Opened::kSkipped ? Outcome::kSkipped : Outcome::kFailed;
  }
  const std::uint32_t speed = line_.speed();
  Progress& shown = window_.progress();
  retries_ = Countdown(kRetryBudget);
  position_ = 0;
  shown.startOffset = 0;
  shown.bytesThisRun = 0;
  shown.estimatedSeconds = static_cast<std::uint16_t>(
      speed < 10 ? 0 : std::min<std::uint32_t>(announcedSize_ / (speed / 10), 0xFFFF));
  shown.statusText.clear();
  window_.Draw();
  line_.StartStream();
  return ReceiveData();
}

// ---- Opening the file ----

Receiver::Opened Receiver::OpenReceivedFile() {
  receivedFileOpened_ = false;
  overLimit_ = false;
  TransferEntry& entry = Entry();
  const std::string name = ParseFileInfo();
  window_.progress().statusText.clear();
  if (const char* reason = RefusedNameReason(name)) {
    // Nothing is created; the file is skipped.
    window_.progress().fileName.clear();
    entry.name.clear();
    window_.Status(reason);
    return Opened::kSkipped;
  }
  window_.progress().fileName = name;
  entry.name = name;
  window_.WriteGridEntry(currentIndex_, 0x70);

  receivedPath_ = receivePath_ + name;
  writeLength_ = 0;
  return Create(name);
}

// The file information: the name (up to the first NUL, upper case, without
// a directory part), the size, and (after one separator) the octal seconds
// since 1970 UTC; the file gets the local date and time of that moment.
std::string Receiver::ParseFileInfo() {
  std::size_t nul = 0;
  while (nul < rxFileInfo_.size() && rxFileInfo_[nul] != 0) ++nul;
  std::string name(rxFileInfo_.begin(), rxFileInfo_.begin() + static_cast<long>(std::min<std::size_t>(nul, 255)));
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  auto cut = name.find_last_of(":\\/");
  if (cut != std::string::npos) name.erase(0, cut + 1);

  std::size_t i = nul + 1;
  std::uint64_t size = 0;
  while (i < rxFileInfo_.size() && rxFileInfo_[i] >= '0' && rxFileInfo_[i] <= '9') {
    size = std::min<std::uint64_t>(size * 10 + (rxFileInfo_[i] - '0'), 0xFFFFFFFFu);
    ++i;
  }
  if (i < rxFileInfo_.size() && rxFileInfo_[i] != 0) ++i;
  std::uint64_t seconds = 0;
  while (i < rxFileInfo_.size() && rxFileInfo_[i] >= '0' && rxFileInfo_[i] <= '7') {
    seconds = std::min<std::uint64_t>(seconds * 8 + (rxFileInfo_[i] - '0'), 1ull << 40);
    ++i;
  }
  announcedSize_ = static_cast<std::uint32_t>(size);
  window_.progress().fileSize = announcedSize_;
  announcedDate_ = WireSecondsToPacked(clock_, seconds);
  return name;
}

// The file is made new: a name that is taken in the receive directory
// (an earlier upload, a file of the node's) is never appended to, resumed
// or replaced, and the file is skipped. The file is made only when the name
// is free at that moment, so nothing can slip in between a look and the
// making, and a link of that name is never followed.
Receiver::Opened Receiver::Create(const std::string& name) {
  window_.progress().startOffset = 0;
  auto created = files_.CreateNew(receivedPath_);
  if (created.error == pc::dos::kFileExists) {
    window_.Status("File exists");
    return Opened::kSkipped;
  }
  if (!created.ok()) {
    window_.Status("Unable to create " + name);
    return Opened::kFailed;
  }
  receiveHandle_ = created.value;
  receivedFileOpened_ = true;
  return Opened::kOpened;
}

// ---- The file's data ----

Receiver::Outcome Receiver::ReceiveData() {
  Step step = Step::kAsk;
  for (;;) {
    switch (step) {
      case Step::kAsk:
        frames_.SetPosition(position_);
        frames_.SendHexHeader(FrameType::kZRPOS);
        step = Step::kHeader;
        break;
      case Step::kHeader:
        step = AwaitData();
        break;
      case Step::kData:
        step = ReceiveSubpacket();
        break;
      case Step::kReceived:
        return Outcome::kReceived;
      case Step::kFailed:
        window_.Refresh();
        return Outcome::kFailed;
    }
  }
}

// The header after a ZRPOS or the end of a frame.
Receiver::Step Receiver::AwaitData() {
  const HeaderRead read = ReadHeader();
  switch (read.outcome) {
    case HeaderOutcome::kHeader:
      break;
    case HeaderOutcome::kTimeout:
      return AskAgain(nullptr, false);
    case HeaderOutcome::kGarbage:
    case HeaderOutcome::kBad:
      return AskAgain(nullptr, true);
    default:
      return Step::kFailed;
  }
  const bool atPosition = read.header.Position() == position_;
  switch (read.header.type) {
    case FrameType::kZDATA:
      return atPosition ? Step::kData : AskAgain("Bad position", true);
    case FrameType::kZNAK:
      return AskAgain(nullptr, false);
    case FrameType::kZFILE:
      // The sender did not hear the ZRPOS: its offer again.
      ReadSubpacket(data_);
      if (!retries_.Spend()) return Step::kFailed;
      window_.Refresh();
      return Step::kAsk;
    case FrameType::kZEOF:
      if (!atPosition) return retries_.Spend() ? Step::kHeader : Step::kFailed;
      window_.WriteGridEntry(currentIndex_, normalAttr_);
      return Step::kReceived;
    default:
      return Step::kFailed;
  }
}

// Asks for the data again from the position (after sending the attention
// string when `attention`); a failure once the retries are used up.
Receiver::Step Receiver::AskAgain(const char* status, bool attention) {
  if (!retries_.Spend()) return Step::kFailed;
  Progress& shown = window_.progress();
  shown.bytesThisRun = position_ - shown.startOffset;
  if (status) window_.Status(status);
  if (attention) frames_.SendAttention();
  window_.Refresh();
  return Step::kAsk;
}

Receiver::Step Receiver::ReceiveSubpacket() {
  window_.RefreshWhileStreaming();
  const SubpacketRead read = ReadSubpacket(data_, Nap::kStream);
  switch (read.outcome) {
    case SubpacketOutcome::kSubpacket:
      return Store(read);
    case SubpacketOutcome::kCancelled:
    case SubpacketOutcome::kCancelledHere:
    case SubpacketOutcome::kCarrierLost:
      return Step::kFailed;
    case SubpacketOutcome::kBadCrc:
    case SubpacketOutcome::kLongPacket:
    case SubpacketOutcome::kDebris:
    case SubpacketOutcome::kTimeout:
      break;
  }
  const bool more = retries_.Spend();
  const Progress& shown = window_.progress();
  window_.Status(std::to_string(shown.startOffset + shown.bytesThisRun) +
                 (read.outcome == SubpacketOutcome::kTimeout ? " : Timeout" : " : Bad CRC"));
  if (!more) return Step::kFailed;
  window_.Refresh();
  return Step::kAsk;
}

// A good subpacket to the file (unless it goes past the size limit), and
// the acknowledgement it asks for.
Receiver::Step Receiver::Store(const SubpacketRead& read) {
  // Only new data gives the retries back: a sender of empty subpackets
  // makes no progress.
  if (read.count > 0) {
    retries_ = Countdown(kRetryBudget);
  } else if (!retries_.Spend()) {
    window_.Status("No progress");
    return Step::kFailed;
  }
  if (sizeLimit_ != 0 && static_cast<std::uint64_t>(position_) + read.count > sizeLimit_) {
    window_.Status("File too large");
    overLimit_ = true;
    return Step::kFailed;
  }
  if (!StoreData(std::span<const std::uint8_t>(data_.data(), read.count))) return Step::kFailed;
  position_ += static_cast<std::uint32_t>(read.count);
  window_.progress().bytesThisRun = position_ - window_.progress().startOffset;
  if (read.end == FrameEnd::kZcrcw || read.end == FrameEnd::kZcrcq) {
    frames_.SetPosition(position_);
    frames_.SendHexHeader(FrameType::kZACK);
  }
  return (read.end == FrameEnd::kZcrcw || read.end == FrameEnd::kZcrce) ? Step::kHeader : Step::kData;
}

bool Receiver::StoreData(std::span<const std::uint8_t> data) {
  line_.Transmitter(false);
  bool ok = true;
  if (writeLength_ + data.size() > writeBuffer_.size()) ok = FlushWriteBuffer();
  if (ok) {
    if (data.size() > writeBuffer_.size()) {
      auto wrote = files_.Write(receiveHandle_, data);
      ok = wrote.ok() && wrote.value == data.size();
    } else {
      std::copy(data.begin(), data.end(), writeBuffer_.begin() + static_cast<long>(writeLength_));
      writeLength_ += data.size();
    }
  }
  line_.Transmitter(true);
  if (!ok) window_.Status("Disk write error");
  return ok;
}

bool Receiver::FlushWriteBuffer() {
  if (writeLength_ == 0) return true;
  if (receiveHandle_ < 0) return false;
  auto wrote = files_.Write(receiveHandle_, std::span<const std::uint8_t>(writeBuffer_.data(), writeLength_));
  bool ok = wrote.ok() && wrote.value == writeLength_;
  writeLength_ = 0;
  return ok;
}

// Closes the file and gives it the announced date; false when the last of
// its data could not be written. A file that did not arrive whole (over the
// limit, failed, not written) is not kept: this transfer made it, and
// nothing resumes it, so a part would only take the name from the next
// offer of the file.
bool Receiver::CloseReceivedFile(bool whole) {
  if (receiveHandle_ >= 0) {
    if (!FlushWriteBuffer() && whole) {
      window_.Status("Disk write error");
      whole = false;
    }
    files_.Close(receiveHandle_);
    receiveHandle_ = -1;
  }
  if (!receivedFileOpened_) return whole;
  receivedFileOpened_ = false;
  if (!whole) {
    files_.Delete(receivedPath_);
    return false;
  }
  auto opened = files_.Open(receivedPath_, pc::Access::kReadWrite, pc::Share::kDenyWrite);
  if (opened.ok()) {
    files_.SetTime(opened.value, announcedDate_);
    files_.Close(opened.value);
  }
  return true;
}

// ---- The end of the batch ----

// ZFIN answered, until the sender's "O" (which need not come: sz's last
// bytes are sometimes lost on a pty).
void Receiver::AckBye() {
  for (int i = 0; i < 4; ++i) {
    line_.PurgeOutput();
    line_.PurgeInput();
    frames_.SetPosition(frames_.lastHeader().Position());
    frames_.SendHexHeader(FrameType::kZFIN);
    const LineRead c = line_.Read(2);
    if (!c.ok()) return;
    line_.PurgeOutput();
    line_.PurgeInput();
    if (c.byte == 'O') return;
  }
}

HeaderRead Receiver::ReadHeader() {
  const HeaderRead read = frames_.ReadHeader();
  window_.Note(read.outcome);
  return read;
}

SubpacketRead Receiver::ReadSubpacket(std::span<std::uint8_t> buffer, Nap nap) {
  window_.progress().crcText = frames_.receivingCrc32() ? "CRC-32" : "CRC-16";
  const SubpacketRead read = frames_.ReadSubpacket(buffer, nap);
  window_.Note(read.outcome);
  return read;
}

}  // namespace kelmar::zmodem
