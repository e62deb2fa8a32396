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

// The retries either side allows in a row without progress: the receiver's
// ten for a file's data (given back with every subpacket of new data), and
// the same for the sender's waits on the receiver, each handshake, and the
// files of a batch that are refused or skipped.
inline constexpr int kRetryBudget = 10;

}  // namespace kelmar::zmodem
