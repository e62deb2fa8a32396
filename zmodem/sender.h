// The Zmodem sender: a batch of up to 20 files to the caller's receiver,
// one function per protocol step: the remote receiver started with "rz" CR
// and ZRQINIT, ZRINIT awaited, the ZFILE offer, the data frames with an
// adaptive subpacket length, getting in sync after ZRPOS or ZACK, ZEOF, and
// the ZFIN exchange that ends the batch.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/files.h"
#include "zmodem/batch.h"
#include "zmodem/countdown.h"
#include "zmodem/frame_io.h"
#include "zmodem/line.h"
#include "zmodem/transfer_side.h"
#include "zmodem/window.h"

namespace kelmar::zmodem {

// The subpacket length of a data phase. It starts at the longest the line
// speed and the receiver's buffer allow; a resend request quarters it (down
// to 32), and good subpackets double it again, after 1, 3, 7, 15 ... of them
// in a row as resend requests repeat.
class BlockLength {
 public:
  explicit BlockLength(int longest = 1024) : longest_(longest), length_(longest) {}
  int length() const { return length_; }
  void Resent();
  void Sent();

 private:
  int longest_;
  int length_;
  int goodNeeded_ = 1, goodSent_ = 0;
};

class Sender : private TransferSide {
 public:
  using TransferSide::TransferSide;

  // Sends entries 1..count (1 to 20) of the list with the settings' speed
  // and port; each entry gets its send_status word.
  void SendBatch(int count);

 private:
  enum class Outcome : std::uint8_t { kDone, kSkipped, kFailed };
  // What the receiver answered when the sender got in sync with it.
  enum class Sync : std::uint8_t { kResend, kAck, kReady, kSkip, kFailed };
  // The steps of the data phase, and its three ends.
  enum class Step : std::uint8_t {
    kMoreData, kWait, kDrain, kNewFrame, kEndOfFile, kDone, kSkipped, kFailed
  };
  enum class Interrupt : std::uint8_t { kNone, kPeer, kCarrierLost };

  std::uint16_t SendFile(std::string_view path, bool isLast);
  std::uint16_t TrySendFile(std::string_view path, bool isLast);
  std::optional<std::uint16_t> OpenLine();
  void Announce(const pc::DirEntry& entry);
  void StartReceiver();
  bool AwaitReceiverInit();
  void TakeReceiverInit(const Header& zrinit);
  bool OpenFile(std::string_view path, const pc::DirEntry& entry);
  Outcome OfferFile();
  std::optional<Outcome> AnswerToOffer();
  Outcome StartData(std::uint32_t position);
  Outcome SendFileData();
  bool PeerSpoke();
  Step AwaitAnswer();
  Step Drain();
  Step SendFrame();
  std::optional<FrameEnd> SendNextSubpacket(int& window);
  Step SendEndOfFile();
  Sync GetInSync();
  std::optional<Sync> TakeAnswer(const Header& header);
  Interrupt PeerInterrupts();
  void EndBatch();
  bool Confirms(std::uint32_t position);
  bool Stalled();
  HeaderRead ReadHeader();

  // The file being sent, through a read-ahead buffer.
  pc::Result<std::size_t> ReadSendFile(std::span<std::uint8_t> out);
  bool SeekSendFile(std::int32_t position);
  std::uint32_t FileCrc32();

  std::int32_t txPosition_ = 0;
  std::int16_t receiverBufferSize_ = 0;
  std::array<std::uint8_t, 1024> fileInfo_{};
  std::size_t fileInfoLength_ = 0;
  pc::Handle sendHandle_ = -1;
  std::uint32_t sendSize_ = 0;
  std::vector<std::uint8_t> readAhead_;
  std::size_t readAheadPos_ = 0, readAheadLen_ = 0;
  BlockLength blockLength_;
  std::array<std::uint8_t, 1024> block_{};

  // Progress: the furthest position the receiver confirmed (a ZRPOS or
  // ZACK), and the answers left without progress. A file whose receiver
  // answers kRetryBudget times in a row without confirming new data has
  // stalled: it is given up, and so is the rest of the batch.
  std::uint32_t confirmed_ = 0;
  Countdown stall_;
  bool stalled_ = false;
};

}  // namespace kelmar::zmodem
