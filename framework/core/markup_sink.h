// What the markup pass's codes and controls do in the output driver: the
// colour and cursor codes go through the driver's operations, ^A and ^W wait
// with its key check, ^G rings the caller only, and the ^F and ^K macros
// take their values from MacroValues (^K X hangs up, ^K \\ clears to the
// line end).
#pragma once
#include <cstdint>
#include <string>

#include "framework/core/markup_pass.h"

namespace kelmar {

class OutputDriver;

class MarkupSink final : public MarkupActions {
 public:
  explicit MarkupSink(OutputDriver& driver) : d_(driver) {}

  bool MarkupEnabled() override;
  void SetForeground(std::uint8_t value) override;
  void SetBackground(std::uint8_t value) override;
  void SetWholeColour(std::uint8_t value) override;
  void SetHexColour(std::uint8_t value) override;
  void HighIntensity() override;
  void LowIntensity() override;
  void MoveCursor(int column, int row) override;
  int CurrentColumn() override;
  int CurrentRow() override;
  void RepeatChar(std::uint8_t ch, std::uint8_t count) override;
  void WaitForEnter() override;
  void CallerBell() override;
  void PauseOneSecond() override;
  // Language text n: the door's, or the built-in ones before it is wired.
  std::string Text(std::uint16_t number) override;
  std::string CallerValue(std::uint8_t key) override;
  std::string SystemValue(std::uint8_t key, bool measure) override;

 private:
  OutputDriver& d_;
};

}  // namespace kelmar
