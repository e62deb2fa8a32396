// The sysop's local console: the 80x25 video memory drawn on a terminal
// (ncurses on a terminal device), and the sysop's keys read from it as PC
// key codes.
//
// Local keys arrive as the BIOS would give them: ordinary codes, and extended
// keys as 0 followed by the PC scan code (see keyboard.h). The terminal's
// byte sequences are decoded by ConsoleKeyDecoder (console_keys.h).
//
// Scroll Lock: a terminal has no Scroll Lock key the program can see, so F12
// toggles the Scroll Lock bit (kbflag::kScrollLock, bit 4) of ShiftFlags().
// The Ins key also toggles the Insert bit, as the BIOS does. F12 itself is
// not passed on as a key.
#pragma once
#include <memory>
#include <string>

#include "pc/devices.h"
#include "pc/keyboard.h"
#include "pc/sources.h"
#include "pc/video.h"

namespace pc {

struct ConsoleSettings {
  // "auto": the controlling terminal (/dev/tty), unless the caller's link is
  // on it (callerFd is a terminal whose session is this process's), and
  // nothing when there is no controlling terminal; "none": no local display
  // and no local keys (video memory is still kept); anything else: the path
  // of a terminal device to draw on. The terminal type is $TERM (xterm when
  // unset or unknown); glyphs are sent as UTF-8.
  std::string mode = "auto";
  // The caller's descriptor when it is the controlling terminal; "auto" then
  // means "none".
  int callerFd = -1;
};

class Console : public Keyboard {
 public:
  // Draws the cells of the video memory that differ from what was drawn last,
  // and the cursor.
  virtual void Redraw() = 0;
  // Puts the terminal back to normal for a child program.
  virtual void Suspend() = 0;
  // Raw again after Suspend, with a full redraw.
  virtual void Resume() = 0;
  // Puts the terminal back as it was found. Idempotent. Also called from the
  // fatal-signal path, so it only makes simple calls (tcsetattr, write).
  virtual void Restore() = 0;
  // Rings the terminal's bell.
  virtual void Beep() = 0;
  // True when a terminal is attached (false in "none" mode).
  virtual bool Attached() const = 0;
};

// The Linux console. Registers its keyboard input (a PollSource whose
// BeforeWait redraws) with `registry`; the console unregisters itself when
// destroyed. `video` and `registry` must outlive it. Never returns null: a
// terminal that cannot be opened gives a console in "none" mode (with a
// message on standard error).
std::unique_ptr<Console> MakeLinuxConsole(VideoMemory& video, PollRegistry& registry,
                                          const ConsoleSettings& settings);

// The PC speaker on the console: a tone that starts rings the terminal's bell;
// Off does nothing audible.
class ConsoleSpeaker : public Speaker {
 public:
  explicit ConsoleSpeaker(Console& console) : console_(console) {}
  void Tone(std::uint16_t hertz) override;
  void Off() override;
  bool Sounding() const { return sounding_; }

 private:
  Console& console_;
  bool sounding_ = false;
};

}  // namespace pc
