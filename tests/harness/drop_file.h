// The caller's drop file as the door writes it back at the end of a call.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelmar::test {

// EXITINFO.BBS written back holds the bytes the door was given but for the
// time of the write: a string of five, "hh:mm", at offset 1307.
inline ::testing::AssertionResult WrittenBackButTheTime(std::string_view written, std::string_view given) {
  constexpr std::size_t kTime = 1307, kTimeEnd = 1313;
  if (written.size() != given.size() || written.size() < kTimeEnd)
    return ::testing::AssertionFailure() << written.size() << " bytes written back, " << given.size() << " given";
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (i >= kTime && i < kTimeEnd) continue;
    if (written[i] != given[i]) return ::testing::AssertionFailure() << "offset " << i << " changed";
  }
  if (written[kTime] != 5 || written[kTime + 3] != ':')
    return ::testing::AssertionFailure() << "time of the write: \"" << written.substr(kTime + 1, 5) << "\"";
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult WrittenBackButTheTime(std::span<const std::uint8_t> written,
                                                        std::span<const std::uint8_t> given) {
  const auto text = [](std::span<const std::uint8_t> b) {
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  };
  return WrittenBackButTheTime(text(written), text(given));
}

}  // namespace kelmar::test
