// File faults as tests arm them on the fake PC's FaultyFiles.
#pragma once
#include <cstddef>
#include <string>
#include <utility>

#include "pc/fakes/faulty_files.h"

namespace kelmar::test {

// `op` on paths containing `path` (every path when empty) fails with
// `error`; only the nth such call when nth > 0.
inline pc::FileFault Fault(pc::FileOp op, pc::DosError error, std::string path = {}, std::size_t nth = 0) {
  pc::FileFault fault;
  fault.op = op;
  fault.error = error;
  fault.path = std::move(path);
  fault.nth = nth;
  return fault;
}

}  // namespace kelmar::test
