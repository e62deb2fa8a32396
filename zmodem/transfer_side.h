// What the sender and the receiver both work with: the line, the frame
// layer over it, the status window, the batch's list, the file system, the
// clock and the settings. Each side keeps the rest of its state itself.
#pragma once
#include "pc/clock.h"
#include "pc/files.h"
#include "zmodem/batch.h"
#include "zmodem/frame_io.h"
#include "zmodem/line.h"
#include "zmodem/window.h"

namespace kelmar::zmodem {

class TransferSide {
 public:
  TransferSide(Line& line, FrameIo& frames, Window& window, TransferList& list, pc::Files& files,
               pc::Clock& clock, const Settings& settings)
      : line_(line), frames_(frames), window_(window), list_(list), files_(files), clock_(clock),
        settings_(settings) {}
  TransferSide(const TransferSide&) = delete;
  TransferSide& operator=(const TransferSide&) = delete;

 protected:
  ~TransferSide() = default;

  Line& line_;
  FrameIo& frames_;
  Window& window_;
  TransferList& list_;
  pc::Files& files_;
  pc::Clock& clock_;
  const Settings& settings_;
};

}  // namespace kelmar::zmodem
