// The Zmodem receiver: a batch from the caller's sender into the receive
// directory, one function per protocol step: ZRINIT and the sender's
// answers to it (ZFILE, ZSINIT, ZFREECNT, ZCOMMAND, ZFIN), opening the file
// (only under a free name in the receive directory: unsafe names are
// refused and taken names skipped),
// the ZRPOS / ZDATA / ZEOF loop of its data, the announced date on every
// received file, a size limit, and the ZFIN that ends the batch.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

class Receiver : private TransferSide {
 public:
  using TransferSide::TransferSide;

  // Receives a batch into the settings' directory; each file gets an entry
  // with its name and receive_status word. A file whose data goes past
  // `sizeLimit` bytes (0: no limit) is ended with the cancel sequence and
  // removed.
  void ReceiveBatch(std::uint32_t sizeLimit);

 private:
  // What the sender answered to ZRINIT.
  enum class Init : std::uint8_t { kFile, kEnd, kFailed };
  enum class Opened : std::uint8_t { kOpened, kSkipped, kFailed };
  enum class Outcome : std::uint8_t { kReceived, kSkipped, kFailed };
  // The steps of a file's data, and its two ends.
  enum class Step : std::uint8_t { kAsk, kHeader, kData, kReceived, kFailed };

  void ReceiveFiles();
  Init InitReceiver();
  std::optional<Init> AnswerSender();
  bool TakeFileInfo();
  void TakeAttention();
  void AnswerFreeCount();
  bool RefuseCommand();
  bool ReceiveLoop();
  Init NextFile(Countdown& refused);
  Outcome ReceiveFile();
  Opened OpenReceivedFile();
  std::string ParseFileInfo();
  Opened Create(const std::string& name);
  Outcome ReceiveData();
  Step AwaitData();
  Step AskAgain(const char* status, bool attention);
  Step ReceiveSubpacket();
  Step Store(const SubpacketRead& read);
  bool StoreData(std::span<const std::uint8_t> data);
  bool FlushWriteBuffer();
  bool CloseReceivedFile(bool whole);
  void AckBye();
  HeaderRead ReadHeader();
  SubpacketRead ReadSubpacket(std::span<std::uint8_t> buffer, Nap nap = Nap::kNone);
  TransferEntry& Entry() { return list_[static_cast<std::size_t>(currentIndex_ - 1)]; }

  int currentIndex_ = 1;
  FrameType nextHeaderType_ = FrameType::kZRINIT;
  std::array<std::uint8_t, 1024> rxFileInfo_{};
  std::uint32_t announcedSize_ = 0;
  pc::PackedTime announcedDate_ = 0;
  std::string receivePath_;   // directory with its backslash
  std::string receivedPath_;  // the file being received
  pc::Handle receiveHandle_ = -1;
  bool receivedFileOpened_ = false;
  std::uint32_t sizeLimit_ = 0;
  bool overLimit_ = false;
  std::vector<std::uint8_t> writeBuffer_;
  std::size_t writeLength_ = 0;
  std::uint8_t normalAttr_ = 7;  // of the grid, as the batch started

  // The data of the file being received.
  std::uint32_t position_ = 0;
  Countdown retries_;
  Countdown handshake_;
  std::array<std::uint8_t, 1024> data_{};
};

}  // namespace kelmar::zmodem
