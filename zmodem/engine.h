// The door's Zmodem engine as the application and the tests use it: the
// settings, the list of files, and a send or receive batch. Below it the
// layers, each on the one under it: the sender and the receiver
// (sender.h, receiver.h), the status window (window.h), frames over the line
// (frame_io.h), the frame codec (frame.h) and the serial line (line.h). It
// reaches the caller's line only through pc::Fossil, time only through
// pc::Clock and pc::Waiter, and the sysop only through pc::Keyboard and the
// TransferScreen, so tests drive it with fakes and scripted peers.
#pragma once
#include <cstdint>

#include "pc/clock.h"
#include "pc/files.h"
#include "pc/fossil.h"
#include "pc/keyboard.h"
#include "pc/pc.h"
#include "pc/wait.h"
#include "zmodem/batch.h"
#include "zmodem/frame_io.h"
#include "zmodem/line.h"
#include "zmodem/receiver.h"
#include "zmodem/sender.h"
#include "zmodem/transfer_screen.h"
#include "zmodem/window.h"

namespace kelmar::zmodem {

class Engine {
 public:
  Engine(pc::Fossil& fossil, pc::Clock& clock, pc::Waiter& waiter, pc::Keyboard& keyboard,
         pc::Files& files, TransferScreen& screen);
  Engine(pc::Pc& machine, TransferScreen& screen)
      : Engine(machine.fossil, machine.clock, machine.waiter, machine.keyboard, machine.files,
               screen) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Settings& settings() { return settings_; }

  TransferList& transferList() { return list_; }
  // The exit-chain step: forgets every entry.
  void ReleaseTransferList() { list_ = TransferList{}; }

  // Sends entries 1..count (1 to 20) with the settings' speed and port.
  void SendBatch(int count) { sender_.SendBatch(count); }
  // Receives a batch into the settings' directory. A file whose data goes
  // past `sizeLimit` bytes (0: no limit) is ended with the cancel sequence
  // and removed.
  void ReceiveBatch(std::uint32_t sizeLimit = 0) { receiver_.ReceiveBatch(sizeLimit); }

  // The values the status window shows (the file, its bytes so far ...).
  const Progress& progress() const { return window_.progress(); }

  // Frames over the line (receive timeout, attention string), for tests.
  const FrameIo& frames() const { return frames_; }

 private:
  Settings settings_;
  TransferList list_{};
  Line line_;
  FrameIo frames_;
  Window window_;
  Sender sender_;
  Receiver receiver_;
};

}  // namespace kelmar::zmodem
