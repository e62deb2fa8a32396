#include "framework/core/exit_chain.h"

#include <new>
#include <utility>

#include "framework/core/door.h"
#include "framework/records/runtime_error.h"

namespace kelmar {

void Halt(Door&, int exitCode) { throw DoorHalt{exitCode}; }

int TakeHalt(std::optional<RuntimeErrorInfo>& recorded, const DoorHalt& halt) {
  if (!halt.error) return halt.exitCode;
  if (!recorded) recorded = halt.error;
  return recorded->code;
}

void ExitChain::Register(std::string name, Procedure procedure) {
  entries_.push_back({std::move(name), std::move(procedure)});
}

std::vector<std::string> ExitChain::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.name);
  return names;
}

void ExitChain::Run(Door& door, int& exitCode) {
  if (ran_ || running_) return;
  running_ = true;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    try {
      it->procedure(door);
    } catch (const DoorHalt& halt) {
      exitCode = TakeHalt(door.runtimeError, halt);
    } catch (...) {
      // An exit procedure must not stop the ones after it (the drop file is
      // written by the last one).
    }
  }
  running_ = false;
  ran_ = true;
}

namespace {

// A run-time error found outside RunError (an exception reaching the top):
// recorded like one, so the exit handler logs it.
int RecordError(std::optional<RuntimeErrorInfo>& recorded, std::uint16_t code, CodeAddress address) {
  if (!recorded) recorded = RuntimeErrorInfo{code, address};
  return code;
}

}  // namespace

int RunDoor(Door& door, const std::function<void(Door&)>& body) {
  int exitCode = 0;
  try {
    body(door);
  } catch (const DoorHalt& halt) {
    exitCode = TakeHalt(door.runtimeError, halt);
  } catch (const std::bad_alloc&) {
    exitCode = RecordError(door.runtimeError, runerr::kHeapOverflow, site::kOutOfMemory);
  } catch (...) {
    exitCode = RecordError(door.runtimeError, runerr::kUnhandled, site::kUnhandledException);
  }
  door.exitChain.Run(door, exitCode);
  // Everything is saved: a crash from here on must not write it again.
  door.pc.events.Crash().Clear();
  return exitCode;
}

}  // namespace kelmar
