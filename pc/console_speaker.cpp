// The PC speaker on the sysop's console: a terminal can only ring its bell,
// so each tone that starts rings it once; the tone's length is the door's own
// wait, and switching off has nothing to stop.
#include "pc/console.h"

namespace pc {

void ConsoleSpeaker::Tone(std::uint16_t hertz) {
  if (hertz == 0) {
    Off();
    return;
  }
  if (!sounding_) console_.Beep();
  sounding_ = true;
}

void ConsoleSpeaker::Off() { sounding_ = false; }

}  // namespace pc
