#include "framework/records/runtime_error.h"

#include <csignal>
#include <cstdio>


namespace kelmar {

std::uint16_t IoErrorNumber(IoOperation operation, pc::DosError error) {
  if (error == pc::dos::kInvalidHandle) return runerr::kFileNotOpen;
  switch (operation) {
    case IoOperation::kRead:
      return runerr::kDiskRead;
    case IoOperation::kWrite:
      return runerr::kDiskWrite;
    case IoOperation::kOther:
      break;
  }
  return error == 0 ? runerr::kUnhandled : error;
}

void RunError(std::uint16_t code, CodeAddress address) {
  throw DoorHalt{code, RuntimeErrorInfo{code, address}};
}

void IoFailure(IoOperation operation, pc::DosError error, CodeAddress address) {
  RunError(IoErrorNumber(operation, error), address);
}

std::string RuntimeErrorLogText(const RuntimeErrorInfo& info) {
  char text[96];
  std::snprintf(text, sizeof text, "Runtime error %u at %04X:%04X within door, back to the BBS.",
                static_cast<unsigned>(info.code), static_cast<unsigned>(info.address.segment),
                static_cast<unsigned>(info.address.offset));
  return text;
}

std::uint16_t SignalErrorNumber(int signalNumber) {
  switch (signalNumber) {
    case SIGFPE:
      return runerr::kDivisionByZero;
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
      return runerr::kGeneralProtection;
    default:
      return runerr::kUnhandled;
  }
}

}  // namespace kelmar
