// The door's Zmodem engine: one object that holds the transfer settings, the
// serial layer over the FOSSIL driver, the frame layer (headers, data
// subpackets, escapes, CRCs), the sender, the receiver and the status window.
// It reaches the caller's line only through pc::Fossil, time only through
// pc::Clock and pc::Waiter, and the sysop only through pc::Keyboard and the
// TransferScreen, so tests drive it with fakes and scripted peers.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/files.h"
#include "pc/fossil.h"
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "pc/wait.h"
#include "zmodem/protocol.h"
#include "zmodem/transfer_screen.h"

namespace kelmar::zmodem {

// One file of a batch: the path to send, or the name a received file got.
struct TransferEntry {
  std::string name;          // at most 255 characters
  std::uint16_t status = 0;  // see SendStatus / ReceiveStatus
};
inline constexpr int kTransferEntries = 20;
using TransferList = std::array<TransferEntry, kTransferEntries>;

// Status words of the sender (per entry).
namespace send_status {
inline constexpr std::uint16_t kDone = 0;
inline constexpr std::uint16_t kSkipped = 9;
inline constexpr std::uint16_t kNotFound = 10;
inline constexpr std::uint16_t kOpenFailed = 101;
inline constexpr std::uint16_t kNoReceiver = 102;
inline constexpr std::uint16_t kNoCarrier = 103;
// The transfer broke off after the handshake (cancelled, aborted, carrier
// lost, timeouts): the file did not arrive.
inline constexpr std::uint16_t kBrokeOff = 104;
inline constexpr std::uint16_t kNoPort = 105;
}  // namespace send_status

// Status words of the receiver (per entry).
namespace receive_status {
inline constexpr std::uint16_t kReceived = 11;
inline constexpr std::uint16_t kSkipped = 5;  // already complete, or refused
inline constexpr std::uint16_t kFailed = 0xFFFF;
}  // namespace receive_status

class Engine {
 public:
  Engine(pc::Fossil& fossil, pc::Clock& clock, pc::Waiter& waiter, pc::Keyboard& keyboard,
         pc::Files& files, TransferScreen& screen);
  Engine(pc::Pc& machine, TransferScreen& screen)
      : Engine(machine.fossil, machine.clock, machine.waiter, machine.keyboard, machine.files,
               screen) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Settings (start values as the program starts) ----
  std::uint16_t transferPort = 1;    // COM number; 0: no serial port
  std::uint16_t transferSpeed = 2400;
  std::string receiveDirectory;      // empty: the current directory
  // Received data is written in pieces of this size: each piece is one
  // write to the file system, so a larger piece costs fewer system calls
  // (32 KiB is also what lrzsz's rz writes at a time).
  std::uint16_t diskBufferSize = 32768;
  bool allowCrc32 = true;
  bool allowResume = true;
  // While file data streams in, a read that finds the line empty first naps
  // (only a local key or a signal ends the nap early) and then blocks for
  // the next byte. A fast sender's writes then collect and are read in one
  // go instead of waking the receiver once each, which costs the sender as
  // much as the receiver. Each nap is sized for about kStreamBatch bytes at
  // the rate the stream has been coming, so that the sender never fills the
  // link's buffer and stalls; this is the longest nap, in microseconds.
  // Inside a stream nothing is owed to the sender until the subpacket ends,
  // so an answer is delayed by at most one nap. 0: block at once.
  std::uint16_t streamNapUs = 250;
  static constexpr std::uint32_t kStreamBatch = 32 * 1024;

  // ---- Link values ----
  std::uint32_t linkSpeed = 0;
  std::uint8_t linkPort = 0;
  std::uint16_t receiveTimeout = 180;  // ticks

  // ---- Shown values ----
  bool receiveMode = false;
  std::string shownFileName;
  std::string crcText;
  std::uint32_t fileSize = 0;
  std::uint16_t estimatedSeconds = 0;
  std::uint32_t startTicks = 0;
  std::uint32_t startOffset = 0;
  std::uint32_t bytesThisRun = 0;
  std::string statusText;

  // ---- Frame state ----
  std::array<std::uint8_t, 4> txHeader{};
  std::array<std::uint8_t, 4> rxHeader{};
  std::int32_t headerPosition = 0;
  char frameKind = 'B';
  bool useCrc32 = false;
  // The receiver asked for every control character to be escaped (ZRINIT
  // ESCCTL); set by the sender's handshake.
  bool escapeControls = false;
  std::uint8_t lastSent = 0;
  std::array<std::uint8_t, 1025> attentionString{};
  std::uint16_t receivedCount = 0;

  // ---- The list of files ----
  TransferList& transferList() { return list_; }
  // The exit-chain step: forgets every entry.
  void ReleaseTransferList() { list_ = TransferList{}; }

  // ---- Batches ----
  // Sends entries 1..count (1 to 20) with transferSpeed and transferPort.
  void SendBatch(int count);
  // Receives a batch into receiveDirectory. A file whose data goes past
  // `sizeLimit` bytes (0: no limit) is ended with the cancel sequence and
  // removed.
  void ReceiveBatch(std::uint32_t sizeLimit = 0);

  void SendFile(std::string_view path, std::uint32_t speed, std::uint16_t port, bool isLast,
                std::uint16_t& status);
  void ReceiveFiles(std::string_view directory, std::uint32_t speed, std::uint16_t port,
                    bool& success);

  // ---- Frame layer ----
  void StorePosition(std::int32_t value);
  void SendEscaped(std::uint8_t byte);
  void SendHexHeader(int type);
  void SendBinaryHeader(int type);
  void SendDataSubpacket(std::span<const std::uint8_t> data, int frameEnd);
  int ReadHexByte();
  int ReadEscaped();
  int ReceiveHeader();
  int ReceiveDataSubpacket(std::span<std::uint8_t> buffer);
  void SendCancel();
  void SendAttention();

  // ---- Serial layer ----
  void PortSend(std::uint8_t byte);
  bool PortDataWaiting();
  bool PortCarrier();
  int PortReadTimed(std::uint32_t ticks);
  int PortRead() { return PortReadTimed(receiveTimeout); }
  int PortReadSkipFlow();
  // The next waiting byte without taking it, or -1 when nothing is waiting.
  int PortPeek();
  void PortPurgeOutput();
  void PortPurgeInput();
  void PortBreak(std::uint32_t ms);
  void PortDtr();
  void PortTransmitter(bool on);
  // Hands every queued byte to the driver.
  void PortFlush();
  // Waits `ms` milliseconds (output flushed first), keeping received bytes
  // and local keys for later.
  void Pause(std::uint32_t ms);

  // ---- Status window and file grid ----
  void OpenTransferScreen();
  void CloseTransferScreen();
  void DrawTransferWindow();
  void RefreshTransferWindow();
  // The same during the data phase, at most once per tick (a status text
  // waiting to be shown is shown at once).
  void RefreshWhileStreaming();
  void DrawFileGrid();
  void WriteGridEntry(int index, std::uint8_t attr);

  // Ticks passed since `start` on the BIOS counter, across midnight.
  std::uint32_t TicksSince(std::uint32_t start);

  // Reads one local key if one waits; true when it was Esc.
  bool EscapePressed();

 private:
  // Sender.
  int AwaitReceiverInit();
  int SendFileHeader();
  int SendFileData();
  int GetInSync();
  void EndBatch();
  std::uint32_t FileCrc32();

  // Receiver.
  int InitReceiver();
  int ReceiveLoop();
  int OpenReceivedFile();
  int ReceiveFileData();
  void AckBye();
  bool StoreData(std::span<const std::uint8_t> data);
  bool FlushWriteBuffer();
  void CloseReceivedFile();

  // Line helpers.
  bool Refill();
  int TakeByte() { return rx_[rxHead_++]; }
  bool HasBuffered() const { return rxHead_ < rxTail_; }
  void QueueByte(std::uint8_t byte) {
    if (txLen_ == tx_.size()) PortFlush();
    tx_[txLen_++] = byte;
  }
  // Waits at most `ms` in the Waiter; absorbs keys and received bytes.
  void WaitOnce(std::uint32_t ms);
  // What a wake-up brought: local keys are kept, a signal loses the line.
  void TakeWake(pc::WakeReason reason);
  std::uint16_t FossilPort() const { return static_cast<std::uint16_t>(linkPort - 1); }
  void ShowStatus();
  void WriteValue(int column, int row, std::string_view text);

  pc::Fossil& fossil_;
  pc::Clock& clock_;
  pc::Waiter& waiter_;
  pc::Keyboard& keyboard_;
  pc::Files& files_;
  TransferScreen& screen_;

  TransferList list_{};

  // Received bytes taken from the driver and not yet used.
  std::vector<std::uint8_t> rx_;
  std::size_t rxHead_ = 0, rxTail_ = 0;
  // Bytes to send, handed to the driver in blocks.
  std::array<std::uint8_t, 8192> tx_{};
  std::size_t txLen_ = 0;
  // Local keys read while waiting.
  std::deque<std::uint8_t> keys_;
  // A hang-up or terminate request arrived: the line counts as lost.
  bool lineLost_ = false;
  // Reading the data subpackets of a stream: an empty line is napped on
  // (streamNapUs) before the read blocks.
  bool inDataStream_ = false;
  // The length of the next nap, and the bytes read from the link since the
  // last one.
  std::uint32_t napUs_ = 0;
  std::uint32_t bytesSinceNap_ = 0;
  std::uint32_t NextNapUs();

  // Sender state.
  // Reads the file being sent through a read-ahead buffer.
  pc::Result<std::size_t> ReadSendFile(std::span<std::uint8_t> out);
  bool SeekSendFile(std::int32_t position);
  std::vector<std::uint8_t> readAhead_;
  std::size_t readAheadPos_ = 0, readAheadLen_ = 0;
  std::uint32_t lastRefreshTick_ = 0xFFFFFFFF;
  std::int32_t txPosition_ = 0;
  std::int16_t receiverBufferSize_ = 0;
  std::array<std::uint8_t, 1024> fileInfo_{};
  std::size_t fileInfoLength_ = 0;
  pc::Handle sendHandle_ = -1;
  std::uint32_t sendSize_ = 0;

  // Receiver state.
  int currentIndex_ = 1;
  int nextHeaderType_ = kZRINIT;
  std::uint32_t resumePosition_ = 0;
  std::uint8_t conversion_ = 0;
  std::array<std::uint8_t, 1024> rxFileInfo_{};
  pc::PackedTime announcedDate_ = 0;
  std::string receivePath_;     // directory with its backslash
  std::string receivedPath_;    // the file being received
  pc::Handle receiveHandle_ = -1;
  bool receivedFileOpened_ = false;
  std::uint32_t sizeLimit_ = 0;
  bool overLimit_ = false;
  std::vector<std::uint8_t> writeBuffer_;
  std::size_t writeLength_ = 0;

  // Screen copy and the attribute in effect when the batch started.
  bool screenOpen_ = false;
  std::uint8_t normalAttr_ = 7;
};

}  // namespace kelmar::zmodem
