// One entry of the host's LANGUAGE.RA.
#pragma once

namespace kelmar {

struct LanguageRecord {};

}  // namespace kelmar
