// The one guard the engine counts with: a number of tries, bytes or signs
// that may be spent before the protocol gives up (retries of a file,
// timeouts while getting in sync, garbage before a header, CANs in a row).
#pragma once

namespace kelmar::zmodem {

class Countdown {
 public:
  constexpr explicit Countdown(int allowance = 0) : left_(allowance) {}
  // Spends one; false once the allowance is used up (the allowance-plus-first
  // call is the first that fails).
  constexpr bool Spend() { return --left_ >= 0; }

 private:
  int left_;
};

}  // namespace kelmar::zmodem
