// The markup pass: the second step of the output driver. It interprets the
// door's back-quote codes ("`f12:" foreground 12, "`g1,23:" go to column 1
// row 23, ...), the host's control-character macros (^F and ^K followed by a
// key, which stand for caller and system values), and the control characters
// ^A (wait for Enter), ^G (bell for the caller only), ^W (one second's pause)
// and ^Z (dropped). What the codes do is asked of a MarkupActions object, so
// the pass itself is a small state machine fed one character at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

class MarkupActions {
 public:
  virtual ~MarkupActions() = default;
  virtual bool MarkupEnabled() = 0;
  virtual void SetForeground(std::uint8_t value) = 0;
  virtual void SetBackground(std::uint8_t value) = 0;
  // "`a": the whole colour, only for an ANSI or AVATAR caller.
  virtual void SetWholeColour(std::uint8_t value) = 0;
  // ^K [ xx: the whole colour, in every emulation.
  virtual void SetHexColour(std::uint8_t value) = 0;
  virtual void HighIntensity() = 0;
  virtual void LowIntensity() = 0;
  virtual void MoveCursor(int column, int row) = 0;
  virtual int CurrentColumn() = 0;
  virtual int CurrentRow() = 0;
  virtual void RepeatChar(std::uint8_t ch, std::uint8_t count) = 0;
  virtual void WaitForEnter() = 0;   // ^A
  virtual void CallerBell() = 0;     // ^G
  virtual void PauseOneSecond() = 0; // ^W
  virtual std::string Text(std::uint16_t number) = 0;
  // The value of ^F key (key upper-cased by the plain ASCII rule).
  virtual std::string CallerValue(std::uint8_t key) = 0;
  // The value of ^K key (key upper-cased); X and \ act here. With `measure`
  // set, nothing may act: the value's text only.
  virtual std::string SystemValue(std::uint8_t key, bool measure) = 0;
};

class MarkupPass {
 public:
  static constexpr std::size_t kCodeLimit = 10;

  explicit MarkupPass(MarkupActions& actions) : actions_(actions) {}

  // One character in; appends what it stands for to `out`.
  void Feed(std::uint8_t ch, std::string& out);
  // A back-quote code, a macro or a collector is in progress.
  bool Busy() const {
    return !code_.empty() || !hex_.empty() || !textNumber_.empty() || ctrlF_ || ctrlK_;
  }
  // A character that the pass returns as it is when it is not busy.
  bool IsPlain(std::uint8_t ch) const;
  void Reset();

 private:
  void RunCode(std::string_view code);

  MarkupActions& actions_;
  std::string code_;        // the back-quote code being collected
  std::string hex_;         // ^K [ colour being collected (with its marker)
  std::string textNumber_;  // ^K ] text number being collected (with its marker)
  bool ctrlF_ = false;
  bool ctrlK_ = false;
};

// The width that centring a line measures: the piece up to its first line
// feed or carriage return, without its back-quote codes, with each ^F and ^K
// pair replaced by its value (asked with `measure` set, so nothing acts).
std::size_t CentredWidth(std::string_view piece, MarkupActions& actions);

}  // namespace kelmar
