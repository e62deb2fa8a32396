// The drop file EXITINFO.BBS (2363 bytes) with the user record inside it.
#pragma once

namespace kelmar {

struct ExitInfoRecord {};

}  // namespace kelmar
