// The door's KELMAR.CFG record (406 bytes).
#pragma once

namespace kelmar {

struct DoorConfig {};

}  // namespace kelmar
