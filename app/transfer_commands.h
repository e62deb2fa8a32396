// The door's commands around the Zmodem engine: the main-menu download of
// the current note, the download of one file from the door directory, the
// reception of an uploaded message, and the line preparation before each.
#pragma once
#include <cstdint>
#include <string_view>

#include "zmodem/engine.h"
#include "zmodem/transfer_screen.h"

namespace kelmar {

struct Door;

// The engine as the door runs it: the transfer window is drawn straight into
// the local screen's video memory, in the colour the door set for the
// transfer, and the engine reads the sysop's keyboard itself (Esc cancels).
// No key check runs during a transfer: no sysop key procedure runs inside
// the protocol, and the caller's time is brought up to date afterwards.
class DoorTransfers {
 public:
  explicit DoorTransfers(Door& door);
  DoorTransfers(const DoorTransfers&) = delete;
  DoorTransfers& operator=(const DoorTransfers&) = delete;

  Door& door() { return door_; }
  zmodem::Engine& engine() { return engine_; }
  // Adds the engine's step to the exit chain: it forgets the transfer list.
  void RegisterExit();

 private:
  Door& door_;
  zmodem::TransferScreen screen_;
  zmodem::Engine engine_;
};

// The most bytes typed ahead of a transfer that are read and shown.
inline constexpr std::size_t kTypedAheadLimit = 4096;

// The upload size the message writer accepts.
inline constexpr std::uint32_t kUploadLimit = 8192;

// FOSSIL function 00h's line parameter byte: speed code in bits 7-5,
// parity in 4-3, stop bits in 2, data bits in 1-0.
std::uint8_t LineParameterByte(std::uint32_t speed, char parity, int stopBits, int dataBits);

// Points the engine at the host's modem port and the caller's speed, shows
// and drops what the caller typed meanwhile, sets the line to 8N1 and checks
// the FOSSIL driver (ends the door with exit code 1 when it does not answer).
void PrepareTransferLink(DoorTransfers& transfers);

void DownloadNote(DoorTransfers& transfers, std::string_view noteName);
void DownloadFile(DoorTransfers& transfers, std::string_view fileName);
// Receives one file into the current directory and names it "KM.TMP" when
// it arrived whole. A "KM.TMP" from before is removed first; the receiver
// never writes over or appends to a file it did not make, and the further
// files of a batch are not kept.
void ReceiveUpload(DoorTransfers& transfers);

}  // namespace kelmar
