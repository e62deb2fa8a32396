#include "framework/core/input.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "framework/core/door.h"
#include "framework/core/exit_chain.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_keys.h"
#include "framework/core/remote_link.h"
#include "framework/core/startup.h"
#include "framework/core/status_line.h"
#include "pc/keyboard.h"
#include "pc/scoped_value.h"
#include "services/host/log.h"

namespace kelmar {

namespace {

// The longest a key wait sleeps before it runs the key check again, so the
// minute count-down and the live status fields stay current.
constexpr std::uint32_t kIdleWakeMs = 1000;

bool LinkOpen(const CallerLine& line) { return line.fossilPort != kNoFossilPort; }

std::uint16_t LinkStatus(const CallerLine& line, pc::Fossil& fossil) {
  return LinkOpen(line) ? fossil.Status(line.fossilPort) : 0;
}

bool CarrierPresent(const CallerLine& line, pc::Fossil& fossil) {
  return (LinkStatus(line, fossil) & pc::fossil_status::kCarrier) != 0;
}

bool CharAvailable(const CallerLine& line, pc::Fossil& fossil) {
  if (!LinkOpen(line) || line.remoteSuspended) return false;
  return (LinkStatus(line, fossil) & pc::fossil_status::kRxReady) != 0;
}

// The kinds of input that may end a key wait: a signal always, local keys
// while there is room for them, the caller's bytes while the link is read
// and there is room for them. Input the door will not take now stays in its
// buffer instead of ending every wait at once.
std::uint8_t KeyWakeMask(const CallerLine& line, const InputState& input) {
  std::uint8_t mask = pc::wake::kSignal;
  if (input.localKeys.size() < kKeyBufferLimit) mask |= pc::wake::kConsole;
  if (LinkOpen(line) && !line.localMode && !line.remoteSuspended && input.remoteKeys.size() < kKeyBufferLimit)
    mask |= pc::wake::kLink;
  return mask;
}

void LowerDtr(const CallerLine& line, pc::Fossil& fossil) {
  if (LinkOpen(line)) fossil.SetDtr(line.fossilPort, false);
}

// The framework's housekeeping is off before start-up and while the exit
// chain runs (nothing there may end the door a second time).
bool Housekeeping(const CallPhase& phase, const ExitChain& exitChain) {
  return phase.frameworkStarted && !exitChain.Running();
}

// Signals from the BBS: a hang-up ends the door as a lost carrier does; a
// request to terminate ends it in order. Both run the whole exit chain, so
// the drop file goes back to the BBS.
void TakeSignals(Door& door) {
  if (door.exitChain.Running()) return;
  switch (door.pc.events.TakePending()) {
    case pc::SignalEvent::kNone:
      return;
    case pc::SignalEvent::kHangup:
      if (door.phase.frameworkStarted) WriteLogLine(door.bbs, "Carrier lost.");
      Halt(door, 0);
    case pc::SignalEvent::kTerminate:
      if (door.phase.frameworkStarted) WriteLogLine(door.bbs, "Stopped by the BBS (SIGTERM).");
      Halt(door, 0);
    case pc::SignalEvent::kInterrupt:
      if (door.phase.frameworkStarted) WriteLogLine(door.bbs, "Stopped by an interrupt (SIGINT).");
      Halt(door, 0);
    case pc::SignalEvent::kQuit:
      if (door.phase.frameworkStarted) WriteLogLine(door.bbs, "Stopped by a quit request (SIGQUIT).");
      Halt(door, 0);
  }
}

// Reads one byte from the caller and appends the keys it stands for. When it
// begins a sequence, the rest is fed to the decoder as it arrives, each byte
// within the decoder's time from the one before; when that time passes, the
// carrier drops or a signal waits for the key check, the decoder's timeout
// gives what came of the sequence.
void CollectRemoteKey(Door& door) {
  std::string& keys = door.input.remoteKeys;
  RemoteKeyDecoder& decoder = door.input.remoteDecoder;
  pc::Clock& clock = door.pc.clock;
  // No sequence is under way between key checks, so the character set may
  // be taken afresh here.
  decoder.SetUtf8(door.emulation.callerCharset == CallerCharset::kUtf8);
  decoder.Feed(door.pc.fossil.ReceiveWait(door.line.fossilPort), keys);
  std::uint64_t lastByteMs = clock.MonotonicMs();
  while (const std::optional<std::uint32_t> limit = decoder.Deadline()) {
    if (CharAvailable(door.line, door.pc.fossil)) {
      decoder.Feed(door.pc.fossil.ReceiveWait(door.line.fossilPort), keys);
      lastByteMs = clock.MonotonicMs();
      continue;
    }
    const std::uint64_t deadline = lastByteMs + *limit;
    const std::uint64_t now = clock.MonotonicMs();
    if (now >= deadline || !CarrierPresent(door.line, door.pc.fossil) ||
        door.pc.waiter.Wait(static_cast<std::uint32_t>(deadline - now),
                            pc::wake::kLink | pc::wake::kSignal) == pc::WakeReason::kSignal) {
      decoder.Timeout(keys);
      return;
    }
  }
}

// F1 to F7 and F10 only switch the status page; F8 and F9 reach the table.
bool PageOnlyKey(std::uint8_t scan) {
  return (scan >= pc::scan::kF1 && scan <= pc::scan::kF7) || scan == pc::scan::kF10;
}

void RunSysopKey(Door& door, const KeyHook& hook) {
  // Copy first: the procedure may replace its own slot.
  KeyHook procedure = hook;
  // No sysop key runs inside another and output has no stop keys meanwhile;
  // both come back however the procedure ends.
  const pc::ScopedValue hooksOff(door.hooks.hooksEnabled, false);
  struct StopKeys {
    std::unique_ptr<OutputDriver>& out;
    std::string saved;
    ~StopKeys() {
      if (out) out->ReplaceStopKeys(std::move(saved));
    }
  } stopKeys{door.out, door.out ? door.out->ReplaceStopKeys({}) : std::string()};
  procedure(door);
  // What the sysop changed (security, time, the user editor's save) is what
  // a crash right after it must write back.
  RefreshCrashSave(door);
}

void CollectLocalKey(Door& door) {
  pc::Keyboard& keyboard = door.pc.keyboard;
  auto key = keyboard.ReadKey();
  if (!key) return;
  if (*key != 0) {
    door.input.localKeys.push_back(static_cast<char>(*key));
    return;
  }
  const std::uint8_t scan = keyboard.ReadKey().value_or(0);
  if (!PageOnlyKey(scan)) {
    const KeyHook* hook = door.hooks.Find(scan);
    if (hook && door.hooks.hooksEnabled) {
      RunSysopKey(door, *hook);
    } else if (scan != pc::scan::kF8 && scan != pc::scan::kF9) {
      AppendExtended(door.input.localKeys, scan);
    }
  }
  if (scan >= pc::scan::kF1 && scan <= pc::scan::kF10 && !door.statusLine.hold)
    ShowStatusPage(door, static_cast<std::uint8_t>(scan - 58), PageShow::kRedraw);
}

bool PlainKeyWaiting(Door& door) {
  TakeSignals(door);
  return !door.input.localKeys.empty() || door.pc.keyboard.KeyPressed();
}

}  // namespace

void TakeBbsSignals(Door& door) { TakeSignals(door); }

void WatchSignalsAndCarrier(Door& door) {
  if (!Housekeeping(door.phase, door.exitChain)) return;
  TakeSignals(door);
  if (!door.line.localMode && LinkOpen(door.line) && !CarrierPresent(door.line, door.pc.fossil)) {
    WriteLogLine(door.bbs, "Carrier lost.");
    Halt(door, 0);
  }
}

void WatchTimeAndCarrier(Door& door) {
  if (!Housekeeping(door.phase, door.exitChain)) return;
  TakeSignals(door);
  InputState& in = door.input;

  const auto tick = static_cast<std::int32_t>(door.pc.clock.Ticks());
  if (tick > in.lastTick && in.lastTick > 0) {
    const auto elapsed = static_cast<std::uint32_t>(tick - in.lastTick);
    if (door.input.idleTimerOn) in.idleTicks = static_cast<std::uint16_t>(in.idleTicks + elapsed);
    if (!door.input.clockStopped) in.minuteTicks += elapsed;
  }
  in.lastTick = tick;

  // Only an open link has a carrier to lose: before the link is opened at
  // start-up, and for a caller the BBS gave no name, there is none.
  if (!door.line.localMode && LinkOpen(door.line) && !CarrierPresent(door.line, door.pc.fossil)) {
    WriteLogLine(door.bbs, "Carrier lost.");
    Halt(door, 0);
  }

  while (in.minuteTicks >= kTicksPerMinute) {
    in.minuteTicks -= kTicksPerMinute;
    door.exitInfo.timeLimit = static_cast<std::uint16_t>(door.exitInfo.timeLimit - 1);
    door.exitInfo.user.elapsed = static_cast<std::int16_t>(door.exitInfo.user.elapsed + 1);
    if (door.hooks.timeWarning) door.hooks.timeWarning(door, door.exitInfo.timeLimit);
    RedrawStatusLine(door);
    // 0 minutes left, or the limit went below zero.
    if (door.exitInfo.timeLimit == 0 || door.exitInfo.timeLimit > 60000) {
      WriteLogLine(door.bbs, "Time limit reached");
      Halt(door, 0);
    }
    RefreshCrashSave(door);
  }

  RefreshStatusLine(door);
  KeepCrashSaveCurrent(door);
}

bool KeyWaiting(Door& door) {
  if (!Housekeeping(door.phase, door.exitChain)) return PlainKeyWaiting(door);
  InputState& in = door.input;

  WatchTimeAndCarrier(door);

  if (in.localKeys.size() < kKeyBufferLimit && door.pc.keyboard.KeyPressed()) CollectLocalKey(door);

  if (!door.line.localMode && in.remoteKeys.size() < kKeyBufferLimit && CharAvailable(door.line, door.pc.fossil))
    CollectRemoteKey(door);

  const bool waiting = !in.localKeys.empty() || !in.remoteKeys.empty();
  if (waiting) {
    in.idleTicks = 0;
    in.idleMark = 0;
  }

  if (static_cast<std::uint16_t>(in.idleTicks - in.idleMark) > kTicksPerMinute) {
    in.idleMark = in.idleTicks;
    if (door.hooks.idle &&
        door.hooks.idle(door, static_cast<std::uint16_t>(in.idleTicks / kTicksPerMinute))) {
      WriteLogLine(door.bbs, "Keyboard inactivity timeout. User disconnected.");
      LowerDtr(door.line, door.pc.fossil);
      Halt(door, 0);
    }
  }
  return waiting;
}

std::uint8_t InputKey(Door& door) {
  InputState& in = door.input;
  if (!Housekeeping(door.phase, door.exitChain)) {
    for (;;) {
      if (!in.localKeys.empty()) {
        auto key = static_cast<std::uint8_t>(in.localKeys.front());
        in.localKeys.erase(0, 1);
        in.lastKeyLocal = true;
        return key;
      }
      TakeSignals(door);
      if (auto key = door.pc.keyboard.ReadKey()) {
        in.lastKeyLocal = true;
        return *key;
      }
      door.pc.waiter.Wait(kIdleWakeMs, pc::wake::kConsole | pc::wake::kSignal);
    }
  }

  while (!KeyWaiting(door)) {
    ReleaseTimeSlice(door.pc.multitaskers, door.platform.multitasker);
    door.pc.waiter.Wait(kIdleWakeMs, KeyWakeMask(door.line, door.input));
  }

  if ((in.remoteExtendedPending && !in.remoteKeys.empty()) || in.localKeys.empty()) {
    auto key = static_cast<std::uint8_t>(in.remoteKeys.front());
    in.remoteKeys.erase(0, 1);
    in.remoteExtendedPending = key == 0 && !in.remoteKeys.empty();
    in.lastKeyLocal = false;
    return key;
  }
  auto key = static_cast<std::uint8_t>(in.localKeys.front());
  in.localKeys.erase(0, 1);
  in.lastKeyLocal = true;
  return key;
}

std::uint8_t InputKeyFrom(Door& door, std::string_view set) {
  for (;;) {
    std::uint8_t key = InputKey(door);
    if (key == 0) InputKey(door);  // the scan code of an extended key
    if (set.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

void FlushInput(Door& door) {
  while (KeyWaiting(door)) InputKey(door);
}

void AdjustTime(Door& door, std::int16_t minutes) {
  std::int32_t n = minutes;
  while (n != 0) {
    auto& limit = door.exitInfo.timeLimit;
    auto& used = door.exitInfo.user.elapsed;
    if (n < 0) {
      used = static_cast<std::int16_t>(used + 1);
      limit = static_cast<std::uint16_t>(limit - 1);
      ++n;
    } else {
      used = static_cast<std::int16_t>(used - 1);
      limit = static_cast<std::uint16_t>(limit + 1);
      --n;
    }
    RefreshCrashSave(door);
    WatchTimeAndCarrier(door);
  }
}

bool CollectCallerKey(Door& door) {
  if (door.line.localMode || door.input.remoteKeys.size() >= kKeyBufferLimit ||
      !CharAvailable(door.line, door.pc.fossil))
    return false;
  CollectRemoteKey(door);
  return true;
}

std::optional<std::uint8_t> ReadLocalKey(Door& door) {
  pc::Keyboard& keyboard = door.pc.keyboard;
  for (;;) {
    if (keyboard.KeyPressed()) {
      const auto key = keyboard.ReadKey();
      if (key && *key == 0) {
        keyboard.ReadKey();  // the scan code of an extended key
        continue;
      }
      if (key) return *key;
    }
    if (door.link->HasPort() && !door.link->CarrierPresent()) return std::nullopt;
    // The caller's bytes wake the wait only while the remote buffer has room
    // for them: with it full they would stay unread and wake it at once,
    // again and again.
    std::uint8_t wakeOn = pc::wake::kConsole | pc::wake::kSignal;
    if (door.link->HasPort() && !door.line.localMode && door.input.remoteKeys.size() < kKeyBufferLimit)
      wakeOn |= pc::wake::kLink;
    switch (door.pc.waiter.Wait(1000, wakeOn)) {
      case pc::WakeReason::kSignal:
        return std::nullopt;
      case pc::WakeReason::kLink:
        // The caller's keys wait in the remote buffer for the door.
        while (CollectCallerKey(door)) {
        }
        break;
      default:
        break;
    }
  }
}

void UnreadKey(InputState& input, std::uint8_t key, bool local) {
  std::string& keys = local ? input.localKeys : input.remoteKeys;
  keys.insert(keys.begin(), static_cast<char>(key));
}

void DoorWait(Door& door, std::uint32_t ms) {
  pc::Clock& clock = door.pc.clock;
  const std::uint64_t deadline = clock.MonotonicMs() + ms;
  for (;;) {
    if (Housekeeping(door.phase, door.exitChain)) {
      KeyWaiting(door);
    } else {
      TakeSignals(door);
      // Keep what the sysop types during a plain delay, so the wait does
      // not wake for the same key again and again.
      while (door.input.localKeys.size() < kKeyBufferLimit && door.pc.keyboard.KeyPressed())
        if (auto key = door.pc.keyboard.ReadKey()) door.input.localKeys.push_back(static_cast<char>(*key));
    }
    const std::uint64_t now = clock.MonotonicMs();
    if (now >= deadline) return;
    ReleaseTimeSlice(door.pc.multitaskers, door.platform.multitasker);
    door.pc.waiter.Wait(static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - now, kIdleWakeMs)),
                        KeyWakeMask(door.line, door.input));
  }
}

}  // namespace kelmar
