// Fakes of the small PC devices (devices.h) for tests: they record what the
// door did and answer as the test scripted them.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/devices.h"
#include "pc/sources.h"
#include "pc/wait.h"

namespace pc {

class FakeEnvironment : public Environment {
 public:
  void Set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void Unset(std::string_view name);
  void SetProgramPath(std::string path) { programPath_ = std::move(path); }

  std::optional<std::string> Get(std::string_view name) override;
  std::string ProgramPath() override { return programPath_; }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
  std::string programPath_ = "C:\\KELMAR.EXE";
};

// LPT1: ready by default; records every byte accepted.
class FakePrinter : public Printer {
 public:
  // Not ready: every write fails with dos::kNotReady.
  void SetReady(bool ready) { ready_ = ready; }
  // The first `writes` writes succeed, every later one fails with dos::kWriteFault.
  void FailAfter(std::size_t writes) { failAfter_ = writes; }
  const std::string& Printed() const { return printed_; }
  std::size_t Writes() const { return writes_; }  // write calls, failed ones included

  bool Ready() override { return ready_; }
  DosError Write(std::span<const std::uint8_t> bytes) override;

 private:
  bool ready_ = true;
  std::optional<std::size_t> failAfter_;
  std::size_t writes_ = 0;
  std::size_t accepted_ = 0;
  std::string printed_;
};

// Records the tones the door plays, with their times on the clock (MonotonicMs).
class FakeSpeaker : public Speaker {
 public:
  struct Sound {
    std::uint16_t hertz;
    std::uint64_t startMs;
    std::optional<std::uint64_t> endMs;  // nothing while it still sounds
  };
  explicit FakeSpeaker(Clock& clock) : clock_(clock) {}

  const std::vector<Sound>& Sounds() const { return sounds_; }
  std::size_t Offs() const { return offs_; }  // Off calls, also when silent
  bool Sounding() const { return !sounds_.empty() && !sounds_.back().endMs; }

  // A new tone ends the one that sounds.
  void Tone(std::uint16_t hertz) override;
  void Off() override;

 private:
  Clock& clock_;
  std::vector<Sound> sounds_;
  std::size_t offs_ = 0;
};

// Child programs: records each call and answers from a script (default: the
// program ran and exited with 0).
class FakePrograms : public Programs {
 public:
  struct Call {
    std::string program;
    std::string tail;
    // Set for RunForCaller: the terminal the child was given.
    std::optional<CallerTerminal> callerTerminal = {};
  };
  struct Outcome {
    DosError result = dos::kOk;  // 0: it ran
    std::uint8_t exitCode = 0;
    // Runs in place of the program (when result is 0), e.g. to play the
    // external editor writing its file.
    std::function<void(const Call&)> action = {};
  };
  // Outcomes for the next calls, in order; once used up, calls give `fallback`.
  void Script(Outcome outcome) { script_.push_back(std::move(outcome)); }
  void Script(DosError result, std::uint8_t exitCode = 0,
              std::function<void(const Call&)> action = {}) {
    Outcome outcome;
    outcome.result = result;
    outcome.exitCode = exitCode;
    outcome.action = std::move(action);
    Script(std::move(outcome));
  }
  Outcome fallback;
  const std::vector<Call>& Calls() const { return calls_; }

  DosError Run(std::string_view program, std::string_view tail) override;
  DosError RunForCaller(std::string_view program, std::string_view tail,
                        const CallerTerminal& terminal) override;
  std::uint8_t LastExitCode() override { return lastExitCode_; }

 private:
  DosError Play();
  std::deque<Outcome> script_;
  std::vector<Call> calls_;
  std::uint8_t lastExitCode_ = 0;
};

// Signals for tests: raised by hand, now or at a time on the fake clock.
// A raised event wakes the FakeWaiter (WakeReason::kSignal).
class FakeEvents : public Events, public FakeSource {
 public:
  void Raise(SignalEvent event) { pending_.push_back(event); }
  void RaiseAt(std::uint64_t ms, SignalEvent event);
  // Plays a fatal signal as the Linux one does, once: the crash save, then
  // the handler given to SetFatalHandler; false when it already ran.
  bool TriggerFatal(int signalNumber);
  bool HasFatalHandler() const { return static_cast<bool>(fatal_); }

  SignalEvent TakePending() override;
  void SetFatalHandler(std::function<void(int)> handler) override { fatal_ = std::move(handler); }
  CrashSave& Crash() override { return crash_; }
  // What the played crash saved.
  const CrashSave::Saved& CrashSaved() const { return crashSaved_; }

  bool HasPending() override { return !pending_.empty(); }
  WakeReason Reason() const override { return WakeReason::kSignal; }
  std::optional<std::uint64_t> NextEventMs() override;
  void Deliver(std::uint64_t nowMs) override;

 private:
  std::deque<SignalEvent> pending_;
  std::multimap<std::uint64_t, SignalEvent> scheduled_;
  std::function<void(int)> fatal_;
  bool fatalRan_ = false;
  CrashSave crash_;
  CrashSave::Saved crashSaved_;
};

// The identification calls as a test wants them answered. By default nothing
// answers and DOS is 7.10, as on Linux. Each As... sets one environment.
class FakeMultitaskers : public Multitaskers {
 public:
  // Answers of the calls (the registers as the call leaves them).
  struct Answers {
    std::optional<std::uint16_t> desqview;  // BX (version) when DESQview answers
    std::uint16_t topView = 0;
    std::uint16_t dosVersion = 0x0A07;  // AL major 7, AH minor 10
    std::uint16_t windowsEnhanced = 0x1600;
    std::uint8_t doubleDos = 0;
    std::uint16_t windowsStandard = 0x4680;
    bool taskSwitcher = false;
    bool multiDos = false;
    std::uint16_t vmix = 0;
    std::uint16_t vmixVersion = 0;
    std::optional<std::uint16_t> desqviewShadow;  // segment DESQview gives for the screen
  };
  Answers answers;

  // With a waiter, ReleaseTimeSlice waits one tick in it (so idle loops move
  // fake time forward, as on Linux); without one it only counts.
  explicit FakeMultitaskers(Waiter* waiter = nullptr) : waiter_(waiter) {}

  void AsDesqview(std::uint8_t major, std::uint8_t minor, std::uint16_t shadowSegment = 0xB900);
  void AsTopView(std::uint16_t bx);                            // as returned: minor in BH, major in BL
  void AsDosVersion(std::uint8_t major, std::uint8_t minor);   // OS/2 is 20.x, Windows NT 30.x
  void AsWindowsEnhanced(std::uint8_t major, std::uint8_t minor);
  void AsDoubleDos(std::uint8_t al = 1);
  void AsWindowsStandard();
  void AsTaskSwitcher();
  void AsMultiDos();
  void AsVmix(std::uint16_t version);

  std::size_t TimeSlicesReleased() const { return released_; }

  std::optional<std::uint16_t> Desqview() override { return answers.desqview; }
  std::uint16_t TopView() override { return answers.topView; }
  std::uint16_t DosVersion() override { return answers.dosVersion; }
  std::uint16_t WindowsEnhanced() override { return answers.windowsEnhanced; }
  std::uint8_t DoubleDos() override { return answers.doubleDos; }
  std::uint16_t WindowsStandard() override { return answers.windowsStandard; }
  bool TaskSwitcher() override { return answers.taskSwitcher; }
  bool MultiDosSignature() override { return answers.multiDos; }
  std::uint16_t Vmix() override { return answers.vmix; }
  std::uint16_t VmixVersion() override { return answers.vmixVersion; }
  std::optional<std::uint16_t> DesqviewShadowSegment(std::uint16_t videoSegment) override;
  void ReleaseTimeSlice() override;

 private:
  Waiter* waiter_;
  std::size_t released_ = 0;
};

// An EMS driver with an in-memory page store. Not installed until Install().
class FakeEms : public Ems {
 public:
  static constexpr std::size_t kPageSize = 16384;
  // Installs a driver with `pages` free 16 KiB pages and the page frame at `frame`.
  void Install(std::uint16_t pages, std::uint16_t frame = 0xD000);
  // The next Map calls fail (a driver that loses its mapping).
  void FailMaps(bool fail) { failMaps_ = fail; }
  // The page frame call fails (a driver without a frame in the first megabyte).
  void FailPageFrame(bool fail) { failPageFrame_ = fail; }
  std::uint16_t FreePages() const { return freePages_; }
  std::size_t OpenHandles() const { return handles_.size(); }
  // The bytes of a handle's logical page (empty when there is none).
  std::span<const std::uint8_t> Page(std::uint16_t handle, std::uint16_t page) const;

  bool Installed() override { return installed_; }
  std::optional<std::uint16_t> Allocate(std::uint16_t pages) override;
  std::optional<std::uint16_t> PageFrame() override;
  std::optional<std::span<std::uint8_t>> Map(std::uint16_t handle, std::uint16_t page) override;
  bool Release(std::uint16_t handle) override;

 private:
  bool installed_ = false;
  bool failMaps_ = false;
  bool failPageFrame_ = false;
  std::uint16_t freePages_ = 0;
  std::uint16_t frame_ = 0;
  std::uint16_t nextHandle_ = 1;
  std::map<std::uint16_t, std::vector<std::vector<std::uint8_t>>> handles_;
};

}  // namespace pc
