// A prepared text for a new message, in place of the editors: a file the
// caller uploads with Zmodem, or at the local console a text file the
// sysop names. Either becomes MSGTMP, at most 8192 bytes.
#pragma once
#include <cstdint>
#include <string_view>

#include "messages/writer.h"

namespace kelmar {

struct Draft;

// A prepared text by Zmodem upload (through the desk's receiver), into the
// upload directory below the current one, which is removed afterwards
// however the upload ends. True when the writer goes on; sets the draft's
// text-prepared flag.
bool UploadPreparedText(MessageDesk& desk, Draft& draft);
// A text file at the local console. True when the writer goes on.
bool ImportTextFile(MessageDesk& desk, Draft& draft);

}  // namespace kelmar
