/*
 * Answers device calls from memory that a test fills, and records what was asked. Tones take their
 * times from the clock, and child programs play queued outcomes instead of running. Timed signals
 * stay in a map sorted by time until Deliver moves the due ones to the queue that TakePending
 * empties. EMS pages are byte vectors kept under their handle, and allocating and releasing them
 * moves pages out of and back into one free count.
 */
#include "pc/fakes/fake_devices.h"

namespace pc {

// --- FakeEnvironment ---

void FakeEnvironment::Unset(std::string_view name) {
  const auto it = vars_.find(name);
  // Erased through the iterator because the map's find accepts a string_view, while erase by such
  // a key needs C++23.
  if (it != vars_.end()) vars_.erase(it);
}

std::optional<std::string> FakeEnvironment::Get(std::string_view name) {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

// --- FakePrinter ---

DosError FakePrinter::Write(std::span<const std::uint8_t> bytes) {
  ++writes_;
  if (!ready_) return dos::kNotReady;
  // Only accepted writes use up the allowance, so those refused as not ready do not count. After
  // FailAfter(2) the third accepted attempt is the first to fail, and FailAfter(0) fails at once.
  if (failAfter_ && accepted_ >= *failAfter_) return dos::kWriteFault;
  ++accepted_;
  printed_.append(bytes.begin(), bytes.end());
  return dos::kOk;
}

// --- FakeSpeaker ---

void FakeSpeaker::Tone(std::uint16_t hertz) {
  const std::uint64_t now = clock_.MonotonicMs();
  // Must come before the push, because Sounding looks only at the last entry.
  if (Sounding()) sounds_.back().endMs = now;
  sounds_.push_back(Sound{hertz, now, std::nullopt});
}

void FakeSpeaker::Off() {
  ++offs_;
  // When already silent, the last sound keeps its earlier end time.
  if (Sounding()) sounds_.back().endMs = clock_.MonotonicMs();
}

// --- FakePrograms ---

DosError FakePrograms::Run(std::string_view program, std::string_view tail) {
  // Recorded before Play, which hands the last entry to the outcome's action.
  calls_.push_back(Call{std::string(program), std::string(tail)});
  return Play();
}

DosError FakePrograms::RunForCaller(std::string_view program, std::string_view tail,
                                    const CallerTerminal& terminal) {
  calls_.push_back(Call{std::string(program), std::string(tail), terminal});
  return Play();
}

DosError FakePrograms::Play() {
  Outcome outcome = fallback;
  if (!script_.empty()) {
    // The outcome leaves the queue before its action runs, so an action may script further
    // outcomes.
    outcome = std::move(script_.front());
    script_.pop_front();
  }
  // A program that did not start runs no action and leaves the previous exit code in place.
  if (outcome.result != dos::kOk) return outcome.result;
  if (outcome.action) outcome.action(calls_.back());
  lastExitCode_ = outcome.exitCode;
  return dos::kOk;
}

// --- FakeEvents ---

void FakeEvents::RaiseAt(std::uint64_t ms, SignalEvent event) { scheduled_.emplace(ms, event); }

bool FakeEvents::TriggerFatal(int signalNumber) {
  if (fatalRan_) return false;
  // Set before the handler runs, so a second fatal signal raised from inside it returns false
  // instead of recursing.
  fatalRan_ = true;
  crashSaved_ = crash_.Save(signalNumber);
  if (fatal_) fatal_(signalNumber);
  return true;
}

SignalEvent FakeEvents::TakePending() {
  if (pending_.empty()) return SignalEvent::kNone;
  const SignalEvent event = pending_.front();
  pending_.pop_front();
  return event;
}

std::optional<std::uint64_t> FakeEvents::NextEventMs() {
  if (scheduled_.empty()) return std::nullopt;
  return scheduled_.begin()->first;
}

void FakeEvents::Deliver(std::uint64_t nowMs) {
  // An event due exactly at nowMs is included. Events with equal times come out in the order they
  // were scheduled.
  while (!scheduled_.empty() && scheduled_.begin()->first <= nowMs) {
    pending_.push_back(scheduled_.begin()->second);
    scheduled_.erase(scheduled_.begin());
  }
}

// --- FakeMultitaskers ---

void FakeMultitaskers::AsDesqview(std::uint8_t major, std::uint8_t minor,
                                  std::uint16_t shadowSegment) {
  // The major version goes in the high byte: 2 and 42 give 0x022A. The DOS and Windows calls below
  // use the opposite order.
  answers.desqview = static_cast<std::uint16_t>(major << 8 | minor);
  answers.desqviewShadow = shadowSegment;
}

void FakeMultitaskers::AsTopView(std::uint16_t bx) { answers.topView = bx; }

void FakeMultitaskers::AsDosVersion(std::uint8_t major, std::uint8_t minor) {
  // AL holds the major version, so 7 and 10 give 0x0A07.
  answers.dosVersion = static_cast<std::uint16_t>(minor << 8 | major);
}

void FakeMultitaskers::AsWindowsEnhanced(std::uint8_t major, std::uint8_t minor) {
  answers.windowsEnhanced = static_cast<std::uint16_t>(minor << 8 | major);
}

void FakeMultitaskers::AsDoubleDos(std::uint8_t al) { answers.doubleDos = al; }
void FakeMultitaskers::AsWindowsStandard() { answers.windowsStandard = 0; }
void FakeMultitaskers::AsTaskSwitcher() { answers.taskSwitcher = true; }
void FakeMultitaskers::AsMultiDos() { answers.multiDos = true; }

void FakeMultitaskers::AsVmix(std::uint16_t version) {
  answers.vmix = 0x0798;
  answers.vmixVersion = version;
}

std::optional<std::uint16_t> FakeMultitaskers::DesqviewShadowSegment(std::uint16_t) {
  if (!answers.desqview) return std::nullopt;
  return answers.desqviewShadow;
}

void FakeMultitaskers::ReleaseTimeSlice() {
  ++released_;
  if (waiter_ != nullptr) waiter_->Wait(kTickMs);
}

// --- FakeEms ---

void FakeEms::Install(std::uint16_t pages, std::uint16_t frame) {
  installed_ = true;
  freePages_ = pages;
  frame_ = frame;
}

std::span<const std::uint8_t> FakeEms::Page(std::uint16_t handle, std::uint16_t page) const {
  const auto it = handles_.find(handle);
  if (it == handles_.end() || page >= it->second.size()) return {};
  return it->second[page];
}

std::optional<std::uint16_t> FakeEms::Allocate(std::uint16_t pages) {
  // A refused request changes nothing, and the last test keeps the free count from wrapping below
  // zero.
  if (!installed_ || pages == 0 || pages > freePages_) return std::nullopt;
  freePages_ = static_cast<std::uint16_t>(freePages_ - pages);
  // The counter only goes up, so a released number is not handed out again until 16 bits wrap.
  const std::uint16_t handle = nextHandle_++;
  handles_[handle].assign(pages, std::vector<std::uint8_t>(kPageSize, 0));
  return handle;
}

std::optional<std::uint16_t> FakeEms::PageFrame() {
  if (!installed_ || failPageFrame_) return std::nullopt;
  return frame_;
}

std::optional<std::span<std::uint8_t>> FakeEms::Map(std::uint16_t handle, std::uint16_t page) {
  if (!installed_ || failMaps_) return std::nullopt;
  const auto it = handles_.find(handle);
  if (it == handles_.end() || page >= it->second.size()) return std::nullopt;
  // The span refers to the stored page itself, so writes through it show up in Page. It is valid
  // only until the handle is released.
  return std::span<std::uint8_t>(it->second[page]);
}

bool FakeEms::Release(std::uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return false;
  // The page count must be read before the entry is erased.
  freePages_ = static_cast<std::uint16_t>(freePages_ + it->second.size());
  handles_.erase(it);
  return true;
}

}  // namespace pc
