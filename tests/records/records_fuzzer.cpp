// Every record codec on arbitrary bytes: decoding never reads outside the
// input, and a decoded record encodes to an image that decodes to the same
// fields (encode, decode, encode is stable).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "services/host/host_config_record.h"
#include "services/host/language_record.h"
#include "services/host/limits_record.h"
#include "services/host/page_record.h"

namespace {

// Compares the first encoding with the second, not with the input. Input of any length encodes to
// a full-size image, so a short input could not match its own encoding, but from then on nothing
// may change.
template <class Decode, class Encode>
void Stable(std::span<const std::uint8_t> bytes, Decode decode, Encode encode) {
  const auto once = encode(decode(bytes));
  const auto twice = encode(decode(once));
  // The trap ends the process, which the fuzzer records as a failure for this input.
  if (once != twice) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  using namespace kelmar;
  // Each codec gets the same raw bytes whatever their number, so short and overlong input is tried
  // on all of them.
  Stable(bytes, DecodeExitInfo, EncodeExitInfo);
  Stable(bytes, DecodeUserOn, EncodeUserOn);
  Stable(bytes, DecodeHostConfig, EncodeHostConfig);
  Stable(bytes, DecodeModemRecord, EncodeModemRecord);
  Stable(bytes, DecodeDoorConfig, EncodeDoorConfig);
  Stable(bytes, DecodeDoorConfig120, EncodeDoorConfig120);
  Stable(bytes, DecodeLanguageRecord, EncodeLanguageRecord);
  Stable(bytes, DecodeLimitsRecord, EncodeLimitsRecord);
  (void)EncodeDoorConfig(ConvertDoorConfig(DecodeDoorConfig120(bytes)));
  (void)DecodeLimitsFile(bytes);
  (void)FindUserOnLine(bytes, "Joe Caller");

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const DorInfoLines lines = ParseDorInfo(text);
  (void)DecodeDorInfo(lines);
  (void)ParsePageStatus(text);

  const std::uint16_t count = RalCount(bytes);
  // Starts at 0, which is not a valid text number, to cover that case too. The limit of 2000
  // bounds the time spent when the input claims a large count.
  for (std::uint32_t n = 0; n <= count && n < 2000; ++n) {
    if (RalText(bytes, static_cast<std::uint16_t>(n)).size() > 255) __builtin_trap();
  }
  return 0;
}
