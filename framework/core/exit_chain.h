// The end of the door. Every way out (the caller's Quit, ALT-Q, a lost
// carrier, the time and idle limits, a lock-out, a run-time error, the BBS's
// SIGTERM or SIGHUP) calls Halt, which unwinds to RunDoor at the top of the
// program. There the exit chain runs: the exit procedures that modules
// registered, the most recently registered first, so the framework's exit
// handler, registered before any other, runs last.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/records/runtime_error.h"

namespace kelmar {

struct Door;

// Ends the door with `exitCode`. Never returns.
[[noreturn]] void Halt(Door& door, int exitCode);

// What a DoorHalt means for the door: its error is recorded in `recorded`
// (the door's run-time error) unless an earlier one was (only the first
// error counts: a second one raised while the door is already going down
// must not hide it). Returns the exit code.
int TakeHalt(std::optional<RuntimeErrorInfo>& recorded, const DoorHalt& halt);

class ExitChain {
 public:
  using Procedure = std::function<void(Door&)>;

  // Adds a procedure that runs at the end, before every procedure
  // registered earlier.
  void Register(std::string name, Procedure procedure);
  // Runs every procedure once, newest first. A procedure that halts ends
  // only itself (its later steps do not run); the chain goes on with the
  // next one, and the exit code becomes the halting one's.
  void Run(Door& door, int& exitCode);
  bool Running() const { return running_; }
  bool Ran() const { return ran_; }
  std::vector<std::string> Names() const;

 private:
  struct Entry {
    std::string name;
    Procedure procedure;
  };
  std::vector<Entry> entries_;
  bool running_ = false;
  bool ran_ = false;
};

// Runs the door's main body, then the exit chain, whatever way the body
// ended; returns the program's exit code. An exception other than DoorHalt
// that escapes the body becomes a run-time error (203 for lack of memory,
// 217 otherwise).
int RunDoor(Door& door, const std::function<void(Door&)>& body);

}  // namespace kelmar
