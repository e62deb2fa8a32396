// The Zmodem sender: a batch of up to 20 files to the caller's receiver,
// with the remote receiver started by "rz" CR, the ZRQINIT/ZRINIT handshake,
// the ZFILE offer, the data phase with an adaptive block length, and the
// ZEOF and ZFIN exchanges.
#include <algorithm>
#include <cstdio>

#include "zmodem/crc.h"
#include "zmodem/dos_time.h"
#include "zmodem/engine.h"

namespace kelmar::zmodem {

// Sends the first count entries of list_ one after another and leaves each outcome in the entry's
// status. SendFile does the work for one file: it checks the port and the file, runs the handshake
// in AwaitReceiverInit, opens the file and passes control to SendFileHeader, which makes the offer
// and continues into SendFileData. These steps share sendHandle_, the read-ahead buffer and
// txPosition_, so only one file can be in progress at a time.
void Engine::SendBatch(int count) {
  // A count of 0 or less still sends one entry, and a larger count than the list holds is cut to
  // kTransferEntries, which keeps the i - 1 index below in range.
  count = std::clamp(count, 1, kTransferEntries);
  // Cleared here and not in SendFile: once a wait has seen a terminate request, PortCarrier stays
  // false and the remaining files of the batch end with kNoCarrier.
  lineLost_ = false;
  OpenTransferScreen();
  normalAttr_ = screen_.TextAttr();
  DrawFileGrid();
  for (int i = 1; i <= count; ++i) WriteGridEntry(i, normalAttr_);
  for (auto& entry : list_) entry.status = 0;
  for (int i = 1; i <= count; ++i) {
    auto& entry = list_[static_cast<std::size_t>(i - 1)];
    WriteGridEntry(i, 0x70);
    SendFile(entry.name, transferSpeed, transferPort, i == count, entry.status);
    WriteGridEntry(i, normalAttr_);
  }
  // Sending only queues bytes, so what the last exchange left in the transmit buffer is handed to
  // the driver before the screen closes.
  PortFlush();
  CloseTransferScreen();
}

// Each exit path sets status and goes through finish, so the window shows the final statusText.
// Failures before the handshake send nothing to the peer.
void Engine::SendFile(std::string_view path, std::uint32_t speed, std::uint16_t port, bool isLast,
                      std::uint16_t& status) {
  receiveMode = false;
  startTicks = startOffset = bytesThisRun = fileSize = 0;
  shownFileName.clear();
  crcText.clear();
  statusText.clear();

  auto finish = [this] { RefreshTransferWindow(); };

  if (port == 0) {
    statusText = "No serial port";
    status = send_status::kNoPort;
    return finish();
  }
  if (speed != 0) linkSpeed = speed;
  // Must be set before the calls below, because the port routines do nothing while linkPort is 0.
  linkPort = static_cast<std::uint8_t>(port);
  PortDtr();
  PortTransmitter(true);
  if (!PortCarrier()) {
    statusText = "Lost carrier";
    status = send_status::kNoCarrier;
    return finish();
  }

  auto found = files_.Find(path, pc::attr::kArchive);
  if (!found.ok() || found.value.empty()) {
    statusText = "Unable to find/open file";
    status = send_status::kNotFound;
    return finish();
  }
  // A reference into found, which therefore has to live until the open further down has used
  // entry.name.
  const pc::DirEntry& entry = found.value.front();
  shownFileName = entry.name;
  fileSize = entry.size;
  sendSize_ = entry.size;
  // Ten bits on the line per byte: 38400 gives 3840 bytes a second, so a file of 384000 bytes
  // shows 100 seconds. Below speed 10 the divisor would be 0, and the result is capped to fit 16
  // bits.
  estimatedSeconds = static_cast<std::uint16_t>(
      linkSpeed < 10 ? 0 : std::min<std::uint32_t>(entry.size / (linkSpeed / 10), 0xFFFF));

  // File information: name, NUL, size, space, "0" and the octal seconds
  // since 1970 UTC of the file's stored local date and time (the peer sets
  // its copy's date from them); all in lower case.
  std::string info = entry.name;
  info.push_back('\0');
  // The longest text is 10 digits, a space, "0", 22 octal digits and the NUL, 35 bytes in all.
  char tail[48];
  std::snprintf(tail, sizeof tail, "%u 0%llo", static_cast<unsigned>(entry.size),
                static_cast<unsigned long long>(PackedToWireSeconds(clock_, entry.time)));
  info += tail;
  for (char& ch : info)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  fileInfo_.fill(0);
  fileInfoLength_ = std::min(info.size(), fileInfo_.size());
  std::copy_n(info.begin(), fileInfoLength_, fileInfo_.begin());

  // Counted in BIOS ticks, with a floor of 180, about 10 seconds. A slow line gets longer: at 300
  // the sum is 2048 * 10 / 18 = 1137 ticks, while at 2400 it is 142 and the floor applies.
  receiveTimeout = static_cast<std::uint16_t>(
      linkSpeed == 0 ? 180 : std::max<std::uint32_t>(180, (614400 / linkSpeed) * 10 / 18));

  attentionString.fill(0);
  attentionString[0] = 'r';
  attentionString[1] = 'z';
  attentionString[2] = '\r';
  SendAttention();
  attentionString.fill(0);

  StorePosition(0);
  startTicks = clock_.Ticks();
  SendHexHeader(kZRQINIT);

  // The file is opened only after a receiver has answered, so this exit has no handle to close.
  if (AwaitReceiverInit() != 0) {
    status = send_status::kNoReceiver;
    return finish();
  }

  // Open the file the search found, in the directory the path names.
  std::string openPath(path);
  // Keeps the directory part with its separator: "C:\DOOR\A.TXT" gives "C:\DOOR\" and "C:A.TXT"
  // gives "C:". A bare name has no cut and stays relative to the current directory.
  auto cut = openPath.find_last_of("\\/:");
  openPath = (cut == std::string::npos ? std::string() : openPath.substr(0, cut + 1)) + entry.name;
  auto opened = files_.Open(openPath, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) {
    statusText = "Failure to open file";
    SendCancel();
    status = send_status::kOpenFailed;
    return finish();
  }
  sendHandle_ = opened.value;
  // The buffer outlives a single file, so leftovers of the previous one must be dropped before the
  // first read.
  readAheadPos_ = readAheadLen_ = 0;
  int r = SendFileHeader();
  files_.Close(sendHandle_);
  sendHandle_ = -1;
  if (r == kZSKIP) status = send_status::kSkipped;
  else if (r == 0) status = send_status::kDone;
  else {
    status = send_status::kBrokeOff;
    SendCancel();
  }
  // The closing exchange ends the whole session, so it waits for the last file. A skipped last
  // file still gets it; a broken-off one has been sent the cancel instead.
  if (r != -1 && isLast) EndBatch();
  finish();
}

// Returns 0 once a ZRINIT has set the buffer size, CRC width and escaping for the data that
// follows, otherwise -1. Each header received uses up one of ten tries, whatever its type.
int Engine::AwaitReceiverInit() {
  for (int i = 0; i < 10; ++i) {
    int r = ReceiveHeader();
    switch (r) {
      case kZRINIT: {
        // Low byte first: 0x00 0x04 is 1024. The sender treats 0 as no window limit.
        receiverBufferSize_ = static_cast<std::int16_t>(rxHeader[0] | rxHeader[1] << 8);
        useCrc32 = allowCrc32 && (rxHeader[3] & kCanFc32);
        // A receiver that asks for control characters escaped (ESCCTL)
        // drops every unescaped one, so it gets them escaped.
        escapeControls = (rxHeader[3] & kEscCtl) != 0;
        crcText = useCrc32 ? "CRC-32" : "CRC-16";
        return 0;
      }
      case kZCHALLENGE:
        StorePosition(headerPosition);
        SendHexHeader(kZACK);
        break;
      case kZCOMMAND:
        StorePosition(0);
        SendHexHeader(kZRQINIT);
        break;
      case kZCAN:
      case kTimeout:
      case kCarrierLost:
        return -1;
      case kZRQINIT:
        // Leaves only the switch: the header is passed over without a reply, but it still costs a
        // try.
        if (rxHeader[3] == kZCOMMAND) break;
        SendHexHeader(kZNAK);
        break;
      default:
        SendHexHeader(kZNAK);
        break;
    }
  }
  return -1;
}

// Fills out completely unless the file ends, because the loop goes on over short reads until one
// returns 0 bytes. SendFileData relies on this and takes a short block as the end of the file.
// After a read error the count is 0, even if some bytes were already copied.
pc::Result<std::size_t> Engine::ReadSendFile(std::span<std::uint8_t> out) {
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
bool Engine::SeekSendFile(std::int32_t position) {
  // Buffered bytes belong to the old position. A position equal to sendSize_ is accepted, so a
  // receiver that already has the whole file goes straight to the end-of-file exchange.
  readAheadPos_ = readAheadLen_ = 0;
  if (position < 0 || static_cast<std::uint32_t>(position) > sendSize_) return false;
  return files_.Seek(sendHandle_, position, pc::Origin::kStart).ok();
}

std::uint32_t Engine::FileCrc32() {
  std::uint32_t crc = kCrc32Start;
  files_.Seek(sendHandle_, 0, pc::Origin::kStart);
  std::array<std::uint8_t, 1024> block{};
  for (;;) {
    auto got = files_.Read(sendHandle_, block);
    if (!got.ok() || got.value == 0) break;
    crc = Crc32(std::span<const std::uint8_t>(block.data(), got.value), crc);
  }
  // The loop above read past the read-ahead buffer and moved the file position; this rewinds the
  // file and empties the buffer together.
  SeekSendFile(0);
  return crc;
}

// Repeats the offer until the receiver settles it. Returns kZSKIP when the file is refused, -1
// when the transfer breaks off, and otherwise the result of SendFileData.
int Engine::SendFileHeader() {
  bytesThisRun = 0;
  for (;;) {
    if (EscapePressed()) {
      statusText = "Aborted";
      return -1;
    }
    if (!PortCarrier()) {
      statusText = "Lost carrier";
      return -1;
    }
    // The resume flag invites the receiver to answer with a ZRPOS above 0 when it already holds
    // part of the file.
    txHeader = {0, 0, 0, kZcresum};
    SendBinaryHeader(kZFILE);
    SendDataSubpacket(std::span<const std::uint8_t>(fileInfo_.data(), fileInfoLength_), kZcrcw);
    // Pause first flushes the queued offer, then collects arriving bytes in the receive buffer, so
    // an early answer is kept for ReceiveHeader.
    Pause(500);

    bool offerAgain = false;
    while (!offerAgain) {
      int r = ReceiveHeader();
      switch (r) {
        case kZRINIT:
          break;  // read the next header; the offer stands
        case kZCAN:
        case kTimeout:
        case kCarrierLost:
        case kZFIN:
        case kZABORT:
          return -1;
        case kZCRC:
          StorePosition(static_cast<std::int32_t>(FileCrc32()));
          SendHexHeader(kZCRC);
          offerAgain = true;
          break;
        case kZSKIP:
          return kZSKIP;
        case kZRPOS: {
          if (!SeekSendFile(headerPosition)) {
            statusText = "File positioning error";
            SendHexHeader(kZFERR);
            return -1;
          }
          startOffset = static_cast<std::uint32_t>(headerPosition);
          DrawTransferWindow();
          txPosition_ = headerPosition;
          return SendFileData();
        }
        default:
          offerAgain = true;
          break;
      }
    }
  }
}

// A state machine around txPosition_, which always has to match the file position. kNewFrame
// streams subpackets until the receiver speaks up, a window fills or the file ends; kWait reads
// the answer, kDrain clears stray bytes, and kEndOfFile closes the file or goes back to sending.
int Engine::SendFileData() {
  // Speed 600 gives 512 bytes, and from 1200 up the limit of 1024 applies, which is also the size
  // of block.
  int maxBlock = linkSpeed < 300 ? 128 : static_cast<int>(std::min<std::uint32_t>(
                                              (linkSpeed / 300) * 256, 1024));
  if (receiverBufferSize_ > 0 && receiverBufferSize_ < maxBlock) maxBlock = receiverBufferSize_;
  int blockLength = maxBlock;
  int goodNeeded = 1, goodBlocks = 0;
  std::array<std::uint8_t, 1024> block{};

  enum class Step { kMoreData, kWait, kDrain, kNewFrame, kEndOfFile } step = Step::kMoreData;
  for (;;) {
    switch (step) {
      case Step::kMoreData: {
        step = Step::kNewFrame;
        for (;;) {
          int c = PortPeek();
          if (c == kXon || c == kXoff) {
            TakeByte();
            continue;
          }
          if (c >= 0) step = Step::kWait;
          break;
        }
        break;
      }
      case Step::kWait: {
        int r = GetInSync();
        if (r == kZSKIP) return kZSKIP;
        if (r == kZRINIT) return 0;
        if (r == kZACK) {
          step = Step::kDrain;
        } else if (r == kZRPOS) {
          // After an error the block shrinks and must earn its growth: 1024 drops to 256 and
          // goodNeeded rises from 1 to 3, so the fourth good block doubles it to 512 and four more
          // bring it back to 1024.
          blockLength = std::max(blockLength / 4, 32);
          goodBlocks = 0;
          goodNeeded = std::min(2 * goodNeeded + 1, 0xFFFF);  // 1, 3, 7, 15 ... (bounded)
          step = Step::kDrain;
        } else {
          return -1;
        }
        break;
      }
      case Step::kDrain: {
        step = Step::kNewFrame;
        while (PortDataWaiting()) {
          int c = PortReadTimed(2);
          // Either byte can begin a new header, so the answer is read before more data goes out.
          if (c == kCan || c == kZpad) {
            step = Step::kWait;
            break;
          }
          if (c == kCarrierLost) return -1;
        }
        break;
      }
      case Step::kNewFrame: {
        // The window starts afresh with each frame. With a 4096-byte buffer and 1024-byte blocks
        // the fourth subpacket brings it to 0, ends in kZcrcw and waits for the ZACK.
        int window = receiverBufferSize_;
        StorePosition(txPosition_);
        SendBinaryHeader(kZDATA);
        for (;;) {
          if (EscapePressed()) {
            statusText = "Aborted";
            return -1;
          }
          if (!PortCarrier()) {
            statusText = "Carrier lost";
            return -1;
          }
          auto got = ReadSendFile(
              std::span<std::uint8_t>(block.data(), static_cast<std::size_t>(blockLength)));
          if (!got.ok()) {
            statusText = "Error reading disk";
            return -1;
          }
          int n = static_cast<int>(got.value);
          std::uint8_t end = kZcrcg;
          // Tested before the window, so the end of the file wins. A 2048-byte file sent in
          // 1024-byte blocks ends with a third, empty subpacket.
          if (n < blockLength) {
            end = kZcrce;
          } else if (receiverBufferSize_ > 0) {
            // A receiver with a limited buffer acknowledges each window.
            window -= n;
            if (window <= 0) end = kZcrcw;
          }
          SendDataSubpacket(std::span<const std::uint8_t>(block.data(), static_cast<std::size_t>(n)), end);
          txPosition_ += n;
          if (++goodBlocks > goodNeeded && blockLength < maxBlock) {
            blockLength = std::min(blockLength * 2, maxBlock);
            goodBlocks = 0;
          }
          // Leaves out what the receiver already had: resumed at 5000 and now at 7048, this run
          // has sent 2048 bytes.
          bytesThisRun = static_cast<std::uint32_t>(txPosition_) - startOffset;
          RefreshWhileStreaming();
          if (end == kZcrcw) {
            step = Step::kWait;
            break;
          }
          bool trouble = false;
          while (PortDataWaiting()) {
            int c = PortReadTimed(2);
            if (c == kCan || c == kZpad) {
              statusText = "Trouble";
              SendDataSubpacket({}, kZcrce);
              trouble = true;
              break;
            }
            if (c == kCarrierLost) return -1;
          }
          // Comes before the end-of-file test, so a receiver asking for a resend is heard before
          // ZEOF is sent.
          if (trouble) {
            step = Step::kWait;
            break;
          }
          if (end == kZcrce) {
            step = Step::kEndOfFile;
            break;
          }
        }
        break;
      }
      case Step::kEndOfFile: {
        StorePosition(txPosition_);
        SendBinaryHeader(kZEOF);
        int r = GetInSync();
        // The step stays kEndOfFile, so ZEOF is sent again after a ZACK. Only ZRINIT confirms the
        // file.
        if (r == kZACK) {
          RefreshTransferWindow();
        } else if (r == kZRPOS) {
          // GetInSync has already moved the file and txPosition_ back, so sending resumes from
          // there.
          step = Step::kMoreData;
        } else if (r == kZRINIT) {
          statusText = "Transfer complete";
          RefreshTransferWindow();
          return 0;
        } else if (r == kZSKIP) {
          statusText = "Skip file";
          RefreshTransferWindow();
          return kZSKIP;
        } else {
          RefreshTransferWindow();
          return -1;
        }
        break;
      }
    }
  }
}

// Waits for a header that tells the sender how to go on and returns ZRPOS, ZRINIT, ZACK or ZSKIP,
// or -1 when the transfer is over. For ZRPOS it also repositions the file, so callers must not
// seek again.
int Engine::GetInSync() {
  int budget = 7;
  for (;;) {
    int r = ReceiveHeader();
    // Data still queued belongs to the old position and would reach the receiver after its ZRPOS;
    // input behind the header is dropped as well.
    PortPurgeOutput();
    PortPurgeInput();
    switch (r) {
      case kTimeout:
        // Seven timeouts are tolerated and the eighth gives up. Other unexpected headers do not
        // use the budget.
        if (--budget < 0) {
          statusText = "Timeout";
          return -1;
        }
        continue;
      case kZCAN:
      case kZABORT:
      case kZFIN:
      case kCarrierLost:
        statusText = "Aborted";
        return -1;
      case kZRPOS: {
        if (!SeekSendFile(headerPosition)) {
          statusText = "File seek error";
          return -1;
        }
        statusText = std::to_string(headerPosition) + " : Bad CRC";
        txPosition_ = headerPosition;
        return kZRPOS;
      }
      case kZRINIT:
      case kZACK:
      case kZSKIP:
        statusText = "Wait for file";
        return r;
      default:
        statusText = "Unknown Error";
        SendBinaryHeader(kZNAK);
        continue;
    }
  }
}

// Repeats ZFIN until the receiver returns it, or until a cancel, file error, timeout or lost
// carrier ends the attempt.
void Engine::EndBatch() {
  for (;;) {
    StorePosition(txPosition_);
    SendBinaryHeader(kZFIN);
    int r = ReceiveHeader();
    if (r == kZFIN) {
      PortSend('O');
      PortSend('O');
      // Pause flushes the two queued letters and gives them time to leave before the line is used
      // for something else.
      Pause(500);
      return;
    }
    if (r == kZCAN || r == kCarrierLost || r == kZFERR || r == kTimeout) return;
  }
}

}  // namespace kelmar::zmodem
