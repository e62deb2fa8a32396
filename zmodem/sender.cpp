// The Zmodem sender, one function per protocol step (see sender.h).
#include "zmodem/sender.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "zmodem/crc.h"
#include "zmodem/dos_time.h"

namespace kelmar::zmodem {

void BlockLength::Resent() {
  length_ = std::max(length_ / 4, 32);
  goodSent_ = 0;
  goodNeeded_ = std::min(2 * goodNeeded_ + 1, 0xFFFF);  // 1, 3, 7, 15 ... (bounded)
}

void BlockLength::Sent() {
  if (++goodSent_ > goodNeeded_ && length_ < longest_) {
    length_ = std::min(length_ * 2, longest_);
    goodSent_ = 0;
  }
}

// ---- The batch and one file ----

void Sender::SendBatch(int count) {
  count = std::clamp(count, 1, kTransferEntries);
  line_.StartBatch(settings_.stopAtMs);
  window_.Open();
  const std::uint8_t normalAttr = window_.TextAttr();
  window_.DrawFileGrid();
  for (int i = 1; i <= count; ++i) window_.WriteGridEntry(i, normalAttr);
  for (auto& entry : list_) entry.status = 0;
  stalled_ = false;
  for (int i = 1; i <= count; ++i) {
    auto& entry = list_[static_cast<std::size_t>(i - 1)];
    window_.WriteGridEntry(i, 0x70);
    entry.status = SendFile(entry.name, i == count);
    window_.WriteGridEntry(i, normalAttr);
    if (stalled_) {
      // A receiver that let a file stall gets no fresh budget with the
      // next one: the files after it are not offered.
      for (int j = i + 1; j <= count; ++j) list_[static_cast<std::size_t>(j - 1)].status = send_status::kBrokeOff;
      break;
    }
  }
  line_.Flush();
  window_.Close();
}

std::uint16_t Sender::SendFile(std::string_view path, bool isLast) {
  Progress& shown = window_.progress();
  shown.receiveMode = false;
  shown.startTicks = shown.startOffset = shown.bytesThisRun = shown.fileSize = 0;
  shown.fileName.clear();
  shown.crcText.clear();
  shown.statusText.clear();
  const std::uint16_t status = TrySendFile(path, isLast);
  window_.Refresh();
  return status;
}

std::uint16_t Sender::TrySendFile(std::string_view path, bool isLast) {
  if (const auto refused = OpenLine()) return *refused;
  auto found = files_.Find(path, pc::attr::kArchive);
  if (!found.ok() || found.value.empty()) {
    window_.Status("Unable to find/open file");
    return send_status::kNotFound;
  }
  const pc::DirEntry& entry = found.value.front();
  Announce(entry);
  StartReceiver();
  if (!AwaitReceiverInit()) return send_status::kNoReceiver;
  if (!OpenFile(path, entry)) {
    window_.Status("Failure to open file");
    frames_.SendCancel();
    return send_status::kOpenFailed;
  }
  stall_ = Countdown(kRetryBudget);
  confirmed_ = 0;
  const Outcome outcome = OfferFile();
  files_.Close(sendHandle_);
  sendHandle_ = -1;
  if (outcome == Outcome::kFailed) {
    frames_.SendCancel();
    return send_status::kBrokeOff;
  }
  if (isLast) EndBatch();
  return outcome == Outcome::kSkipped ? send_status::kSkipped : send_status::kDone;
}

// A status word when the line cannot be used.
std::optional<std::uint16_t> Sender::OpenLine() {
  if (settings_.transferPort == 0) {
    window_.Status("No serial port");
    return send_status::kNoPort;
  }
  line_.Open(settings_.transferPort, settings_.transferSpeed);
  if (!line_.Carrier()) {
    window_.Status("Lost carrier");
    return send_status::kNoCarrier;
  }
  return std::nullopt;
}

// The values shown, the file information and the receive timeout.
void Sender::Announce(const pc::DirEntry& entry) {
  const std::uint32_t speed = line_.speed();
  Progress& shown = window_.progress();
  shown.fileName = entry.name;
  shown.fileSize = entry.size;
  sendSize_ = entry.size;
  shown.estimatedSeconds = static_cast<std::uint16_t>(
      speed < 10 ? 0 : std::min<std::uint32_t>(entry.size / (speed / 10), 0xFFFF));

  // File information: name, NUL, size, space, "0" and the octal seconds
  // since 1970 UTC of the file's stored local date and time (the peer sets
  // its copy's date from them); all in lower case.
  std::string info = entry.name;
  info.push_back('\0');
  char tail[48];
  std::snprintf(tail, sizeof tail, "%u 0%llo", static_cast<unsigned>(entry.size),
                static_cast<unsigned long long>(PackedToWireSeconds(clock_, entry.time)));
  info += tail;
  for (char& ch : info)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  fileInfo_.fill(0);
  fileInfoLength_ = std::min(info.size(), fileInfo_.size());
  std::copy_n(info.begin(), fileInfoLength_, fileInfo_.begin());

  frames_.SetReceiveTimeout(static_cast<std::uint16_t>(
      speed == 0 ? 180 : std::max<std::uint32_t>(180, (614400 / speed) * 10 / 18)));
}

// "rz" CR starts the caller's receiver; ZRQINIT asks it for its ZRINIT.
void Sender::StartReceiver() {
  for (std::uint8_t b : {'r', 'z', '\r'}) line_.Send(b);
  line_.Flush();
  frames_.SetPosition(0);
  window_.progress().startTicks = clock_.Ticks();
  frames_.SendHexHeader(FrameType::kZRQINIT);
}

bool Sender::AwaitReceiverInit() {
  for (int i = 0; i < 10; ++i) {
    const HeaderRead read = ReadHeader();
    if (read.ended()) return false;
    if (!read.ok()) {
      frames_.SendHexHeader(FrameType::kZNAK);
      continue;
    }
    const Header& h = read.header;
    switch (h.type) {
      case FrameType::kZRINIT:
        TakeReceiverInit(h);
        return true;
      case FrameType::kZCHALLENGE:
        frames_.SetPosition(h.Position());
        frames_.SendHexHeader(FrameType::kZACK);
        break;
      case FrameType::kZCOMMAND:
        frames_.SetPosition(0);
        frames_.SendHexHeader(FrameType::kZRQINIT);
        break;
      case FrameType::kZRQINIT:
        if (h.data[3] == static_cast<std::uint8_t>(FrameType::kZCOMMAND)) break;
        frames_.SendHexHeader(FrameType::kZNAK);
        break;
      default:
        frames_.SendHexHeader(FrameType::kZNAK);
        break;
    }
  }
  return false;
}

void Sender::TakeReceiverInit(const Header& zrinit) {
  receiverBufferSize_ = static_cast<std::int16_t>(zrinit.data[0] | zrinit.data[1] << 8);
  const std::uint8_t flags = zrinit.data[3];
  frames_.SetCrc32(settings_.allowCrc32 && (flags & kCanFc32));
  // A receiver that asks for control characters escaped (ESCCTL) drops
  // every unescaped one, so it gets them escaped.
  frames_.escaper().EscapeControls((flags & kEscCtl) != 0);
  window_.progress().crcText = frames_.crc32() ? "CRC-32" : "CRC-16";
}

// Opens the file the search found, in the directory the path names.
bool Sender::OpenFile(std::string_view path, const pc::DirEntry& entry) {
  std::string openPath(path);
  auto cut = openPath.find_last_of("\\/:");
  openPath = (cut == std::string::npos ? std::string() : openPath.substr(0, cut + 1)) + entry.name;
  auto opened = files_.Open(openPath, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) return false;
  sendHandle_ = opened.value;
  readAheadPos_ = readAheadLen_ = 0;
  return true;
}

// ---- The offer ----

Sender::Outcome Sender::OfferFile() {
  window_.progress().bytesThisRun = 0;
  for (bool first = true;; first = false) {
    if (!first && Stalled()) return Outcome::kFailed;
    if (line_.EscapePressed()) {
      window_.Status("Aborted");
      return Outcome::kFailed;
    }
    if (!line_.Carrier()) {
      window_.Status("Lost carrier");
      return Outcome::kFailed;
    }
    frames_.SetHeaderData({0, 0, 0, kZcresum});
    frames_.SendBinaryHeader(FrameType::kZFILE);
    frames_.SendSubpacket(std::span<const std::uint8_t>(fileInfo_.data(), fileInfoLength_),
                          FrameEnd::kZcrcw);
    line_.Pause(500);
    if (const auto outcome = AnswerToOffer()) return *outcome;
  }
}

// What the receiver made of the offer; none: the offer goes out again.
std::optional<Sender::Outcome> Sender::AnswerToOffer() {
  for (;;) {
    const HeaderRead read = ReadHeader();
    if (read.ended()) return Outcome::kFailed;
    if (!read.ok()) return std::nullopt;
    switch (read.header.type) {
      case FrameType::kZRINIT:
        if (Stalled()) return Outcome::kFailed;
        continue;  // read the next header; the offer stands
      case FrameType::kZFIN:
      case FrameType::kZABORT:
        return Outcome::kFailed;
      case FrameType::kZCRC:
        frames_.SetPosition(FileCrc32());
        frames_.SendHexHeader(FrameType::kZCRC);
        return std::nullopt;
      case FrameType::kZSKIP:
        return Outcome::kSkipped;
      case FrameType::kZRPOS:
        return StartData(read.header.Position());
      default:
        return std::nullopt;
    }
  }
}

Sender::Outcome Sender::StartData(std::uint32_t position) {
  const auto at = static_cast<std::int32_t>(position);
  if (!SeekSendFile(at)) {
    window_.Status("File positioning error");
    frames_.SendHexHeader(FrameType::kZFERR);
    return Outcome::kFailed;
  }
  window_.progress().startOffset = position;
  window_.Draw();
  txPosition_ = at;
  // The receiver took the file: the budget starts again from where it
  // asked for the data.
  confirmed_ = position;
  stall_ = Countdown(kRetryBudget);
  return SendFileData();
}

// ---- The data phase ----

Sender::Outcome Sender::SendFileData() {
  const std::uint32_t speed = line_.speed();
  int longest = speed < 300 ? 128 : static_cast<int>(std::min<std::uint32_t>((speed / 300) * 256, 1024));
  if (receiverBufferSize_ > 0 && receiverBufferSize_ < longest) longest = receiverBufferSize_;
  blockLength_ = BlockLength(longest);
  Step step = Step::kMoreData;
  for (;;) {
    switch (step) {
      case Step::kMoreData:
        step = PeerSpoke() ? Step::kWait : Step::kNewFrame;
        break;
      case Step::kWait:
        step = AwaitAnswer();
        break;
      case Step::kDrain:
        step = Drain();
        break;
      case Step::kNewFrame:
        step = SendFrame();
        break;
      case Step::kEndOfFile:
        step = SendEndOfFile();
        break;
      case Step::kDone:
        return Outcome::kDone;
      case Step::kSkipped:
        return Outcome::kSkipped;
      case Step::kFailed:
        return Outcome::kFailed;
    }
  }
}

// Whether the receiver sent something other than flow control (which is
// dropped) before a frame.
bool Sender::PeerSpoke() {
  for (;;) {
    const std::optional<std::uint8_t> c = line_.Peek();
    if (c && (*c == kXon || *c == kXoff)) {
      line_.Skip();
      continue;
    }
    return c.has_value();
  }
}

Sender::Step Sender::AwaitAnswer() {
  switch (GetInSync()) {
    case Sync::kSkip:
      return Step::kSkipped;
    case Sync::kReady:
      return Step::kDone;
    case Sync::kAck:
      return Step::kDrain;
    case Sync::kResend:
      blockLength_.Resent();
      return Step::kDrain;
    case Sync::kFailed:
      break;
  }
  return Step::kFailed;
}

Sender::Step Sender::Drain() {
  switch (PeerInterrupts()) {
    case Interrupt::kPeer:
      return Step::kWait;
    case Interrupt::kCarrierLost:
      return Step::kFailed;
    case Interrupt::kNone:
      break;
  }
  return Step::kNewFrame;
}

// A ZDATA header and its subpackets, until one that waits for an answer,
// the end of the file, or the receiver interrupting.
Sender::Step Sender::SendFrame() {
  int window = receiverBufferSize_;
  frames_.SetPosition(static_cast<std::uint32_t>(txPosition_));
  frames_.SendBinaryHeader(FrameType::kZDATA);
  for (;;) {
    const std::optional<FrameEnd> end = SendNextSubpacket(window);
    if (!end) return Step::kFailed;
    if (*end == FrameEnd::kZcrcw) return Step::kWait;
    switch (PeerInterrupts()) {
      case Interrupt::kPeer:
        window_.Status("Trouble");
        frames_.SendSubpacket({}, FrameEnd::kZcrce);
        return Step::kWait;
      case Interrupt::kCarrierLost:
        return Step::kFailed;
      case Interrupt::kNone:
        break;
    }
    if (*end == FrameEnd::kZcrce) return Step::kEndOfFile;
  }
}

// The next subpacket of the file, and how it ended; none: the transfer
// broke off (Esc, carrier, disk).
std::optional<FrameEnd> Sender::SendNextSubpacket(int& window) {
  if (line_.EscapePressed()) {
    window_.Status("Aborted");
    return std::nullopt;
  }
  if (!line_.Carrier()) {
    window_.Status("Carrier lost");
    return std::nullopt;
  }
  const int length = blockLength_.length();
  auto got = ReadSendFile(std::span<std::uint8_t>(block_.data(), static_cast<std::size_t>(length)));
  if (!got.ok()) {
    window_.Status("Error reading disk");
    return std::nullopt;
  }
  const int n = static_cast<int>(got.value);
  FrameEnd end = FrameEnd::kZcrcg;
  if (n < length) {
    end = FrameEnd::kZcrce;
  } else if (receiverBufferSize_ > 0) {
    // A receiver with a limited buffer acknowledges each window.
    window -= n;
    if (window <= 0) end = FrameEnd::kZcrcw;
  }
  frames_.SendSubpacket(std::span<const std::uint8_t>(block_.data(), static_cast<std::size_t>(n)), end);
  txPosition_ += n;
  blockLength_.Sent();
  window_.progress().bytesThisRun = static_cast<std::uint32_t>(txPosition_) - window_.progress().startOffset;
  window_.RefreshWhileStreaming();
  return end;
}

Sender::Step Sender::SendEndOfFile() {
  frames_.SetPosition(static_cast<std::uint32_t>(txPosition_));
  frames_.SendBinaryHeader(FrameType::kZEOF);
  switch (GetInSync()) {
    case Sync::kAck:
      window_.Refresh();
      return Step::kEndOfFile;
    case Sync::kResend:
      return Step::kMoreData;
    case Sync::kReady:
      window_.Status("Transfer complete");
      window_.Refresh();
      return Step::kDone;
    case Sync::kSkip:
      window_.Status("Skip file");
      window_.Refresh();
      return Step::kSkipped;
    case Sync::kFailed:
      break;
  }
  window_.Refresh();
  return Step::kFailed;
}

// A byte from the receiver during the data phase: CAN or "*" means it is
// sending a header (the line is drained of anything else).
Sender::Interrupt Sender::PeerInterrupts() {
  while (line_.DataWaiting()) {
    const LineRead c = line_.Read(2);
    if (c.ok() && (c.byte == kCan || c.byte == kZpad)) return Interrupt::kPeer;
    if (c.status == LineStatus::kCarrierLost) return Interrupt::kCarrierLost;
  }
  return Interrupt::kNone;
}

// The receiver's answer to a ZCRCW subpacket, a ZEOF or an interruption;
// everything else on the line is purged.
Sender::Sync Sender::GetInSync() {
  Countdown timeouts(7);
  for (;;) {
    const HeaderRead read = ReadHeader();
    line_.PurgeOutput();
    line_.PurgeInput();
    if (read.outcome == HeaderOutcome::kTimeout) {
      if (!timeouts.Spend()) {
        window_.Status("Timeout");
        return Sync::kFailed;
      }
      if (Stalled()) return Sync::kFailed;
      continue;
    }
    if (read.ended()) {
      window_.Status("Aborted");
      return Sync::kFailed;
    }
    if (read.ok()) {
      if (const auto sync = TakeAnswer(read.header)) return *sync;
    }
    if (Stalled()) return Sync::kFailed;
    window_.Status("Unknown Error");
    frames_.SendBinaryHeader(FrameType::kZNAK);
  }
}

// What a header the receiver sent in the data phase means; none: nothing
// the sender expects.
std::optional<Sender::Sync> Sender::TakeAnswer(const Header& header) {
  switch (header.type) {
    case FrameType::kZABORT:
    case FrameType::kZFIN:
      window_.Status("Aborted");
      return Sync::kFailed;
    case FrameType::kZRPOS: {
      const auto position = static_cast<std::int32_t>(header.Position());
      if (!Confirms(header.Position()) && Stalled()) return Sync::kFailed;
      if (!SeekSendFile(position)) {
        window_.Status("File seek error");
        return Sync::kFailed;
      }
      window_.Status(std::to_string(position) + " : Bad CRC");
      txPosition_ = position;
      return Sync::kResend;
    }
    case FrameType::kZRINIT:
      window_.Status("Wait for file");
      return Sync::kReady;
    case FrameType::kZACK:
      if (!Confirms(header.Position()) && Stalled()) return Sync::kFailed;
      window_.Status("Wait for file");
      return Sync::kAck;
    case FrameType::kZSKIP:
      window_.Status("Wait for file");
      return Sync::kSkip;
    default:
      return std::nullopt;
  }
}

// ZFIN until the receiver answers with its own, then "OO"; a receiver that
// keeps answering something else is left after the retry budget.
void Sender::EndBatch() {
  Countdown tries(kRetryBudget);
  for (;;) {
    frames_.SetPosition(static_cast<std::uint32_t>(txPosition_));
    frames_.SendBinaryHeader(FrameType::kZFIN);
    const HeaderRead read = ReadHeader();
    if (read.ok() && read.header.type == FrameType::kZFIN) {
      line_.Send('O');
      line_.Send('O');
      line_.Pause(500);
      return;
    }
    if (read.ended() || (read.ok() && read.header.type == FrameType::kZFERR)) return;
    if (!tries.Spend()) return;
  }
}

// ---- Progress ----

// True when the receiver confirms data beyond what it had confirmed, and
// no further than what was sent; the budget then starts again.
bool Sender::Confirms(std::uint32_t position) {
  if (position <= confirmed_ || position > static_cast<std::uint32_t>(txPosition_)) return false;
  confirmed_ = position;
  stall_ = Countdown(kRetryBudget);
  return true;
}

// One more answer without progress; true once the budget is used up: the
// file has stalled and is given up.
bool Sender::Stalled() {
  if (stall_.Spend()) return false;
  window_.Status("No progress");
  stalled_ = true;
  return true;
}

HeaderRead Sender::ReadHeader() {
  const HeaderRead read = frames_.ReadHeader();
  window_.Note(read.outcome);
  return read;
}

// ---- The file ----

pc::Result<std::size_t> Sender::ReadSendFile(std::span<std::uint8_t> out) {
  if (readAhead_.empty()) readAhead_.resize(64 * 1024);
  std::size_t done = 0;
  while (done < out.size()) {
    if (readAheadPos_ == readAheadLen_) {
      auto got = files_.Read(sendHandle_, readAhead_);
      if (!got.ok()) return {0, got.error};
      readAheadPos_ = 0;
      readAheadLen_ = got.value;
      if (got.value == 0) break;
    }
    std::size_t n = std::min(out.size() - done, readAheadLen_ - readAheadPos_);
    std::copy_n(readAhead_.begin() + static_cast<long>(readAheadPos_), n, out.begin() + static_cast<long>(done));
    readAheadPos_ += n;
    done += n;
  }
  return {done, pc::dos::kOk};
}

// A position past the end of the file (or negative) cannot be reached.
bool Sender::SeekSendFile(std::int32_t position) {
  readAheadPos_ = readAheadLen_ = 0;
  if (position < 0 || static_cast<std::uint32_t>(position) > sendSize_) return false;
  return files_.Seek(sendHandle_, position, pc::Origin::kStart).ok();
}

// The CRC-32 of the whole file (not complemented), as ZCRC asks.
std::uint32_t Sender::FileCrc32() {
  std::uint32_t crc = kCrc32Start;
  files_.Seek(sendHandle_, 0, pc::Origin::kStart);
  std::array<std::uint8_t, 1024> block{};
  for (;;) {
    auto got = files_.Read(sendHandle_, block);
    if (!got.ok() || got.value == 0) break;
    crc = Crc32(std::span<const std::uint8_t>(block.data(), got.value), crc);
  }
  SeekSendFile(0);
  return crc;
}

}  // namespace kelmar::zmodem
