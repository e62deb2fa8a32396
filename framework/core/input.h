// Key input and the time watch: the key check that every wait for a key and
// every piece of output runs, merging the sysop's local keys and the caller's
// keys into one stream, translating the caller's cursor sequences and control
// keys into the local keyboard's extended keys, counting the caller's time
// down minute by minute, counting idle time, watching the carrier and the
// signals the BBS sends (SIGHUP as a hang-up, SIGTERM and SIGINT as an order
// to end), and calling the sysop's key procedures.
//
// Extended keys are two codes: 0, then the PC scan code.
//
// Re-entry: KeyWaiting, InputKey, InputKeyFrom, FlushInput and DoorWait run
// the key check (WatchTimeAndCarrier and AdjustTime its time and carrier
// part; CollectCallerKey and ReadLocalKey neither). The key check may call a
// sysop key's procedure (a status page, the chat, a shell, the user editor)
// in the middle of the caller's screen, which leaves that screen as it found
// it, and it may end the call by throwing DoorHalt (carrier lost, the time or
// idle limit, ALT-Q, a signal from the BBS). A caller of these functions
// must let DoorHalt pass (a catch-all rethrows it), and must hold what has
// to be undone however the call ends (an open file, the base's lock, a
// switched flag) in a scope guard or an exit procedure, not in lines after
// the call; door state a sysop key may change (the caller's record, the time
// left) is read again after the call, not kept from before it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/remote_keys.h"

namespace kelmar {

struct Door;

// Ticks of the BIOS counter in one minute of the caller's time (18.2 x 60).
inline constexpr std::uint16_t kTicksPerMinute = 1092;
// A key buffer holding this many keys is not filled further: the key waits
// in the keyboard's or the link's own buffer.
inline constexpr std::size_t kKeyBufferLimit = 250;
// How long the caller's terminal may take for the rest of a key sequence:
// kEscSecondByteMs, kEscSequenceByteMs, kNulSecondByteMs and
// kUtf8NextByteMs, in remote_keys.h.

struct InputState {
  std::string localKeys;   // keys from the sysop's keyboard, not yet taken
  std::string remoteKeys;  // keys from the caller, not yet taken
  bool lastKeyLocal = false;
  bool remoteExtendedPending = false;  // the second byte of a remote 0-key is next
  // The caller's key sequence under way. The key check that takes a
  // sequence's first byte waits for the rest, so between key checks none is.
  RemoteKeyDecoder remoteDecoder;
  std::int32_t lastTick = 0;           // BIOS ticks at the last sample; 0 before the first
  std::uint16_t idleTicks = 0;
  std::uint16_t idleMark = 0;
  std::uint32_t minuteTicks = 0;  // 32 bits: a long child program must not wrap it
  bool clockStopped = false;      // the caller's time does not run (sysop chat)
  bool idleTimerOn = true;        // idle ticks are counted
};

// The key check. Runs the time and carrier watch, collects waiting keys,
// calls sysop key procedures, runs the idle check; true when a key waits.
bool KeyWaiting(Door& door);
// Waits for the next key (blocking in the PC layer's wait, never spinning).
std::uint8_t InputKey(Door& door);
// Reads keys until one occurs in `set`. An extended key counts as code 0 (its
// scan code is read and dropped), so it matches only a set holding code 0.
std::uint8_t InputKeyFrom(Door& door, std::string_view set);
// Drops every key that is waiting now.
void FlushInput(Door& door);
// The time and carrier part of the key check.
void WatchTimeAndCarrier(Door& door);
// The signals part of it alone: a signal the BBS sent ends the door in order
// (logged once the framework has started); nothing happens without one.
void TakeBbsSignals(Door& door);

// The part of it that ends the door: a signal from the BBS and a lost
// carrier end it through its exit chain (by throwing DoorHalt); nothing else
// of the key check runs.
void WatchSignalsAndCarrier(Door& door);
// Changes the time limit by `minutes`, one minute at a time.
void AdjustTime(Door& door, std::int16_t minutes);
// Puts a key back at the front of the buffer it came from, so the next
// InputKey returns it (the output driver's stop keys use this).
void UnreadKey(InputState& input, std::uint8_t key, bool local);
// Waits `ms` milliseconds while the key check keeps running (a plain delay
// before the framework has started).
void DoorWait(Door& door, std::uint32_t ms);

// Moves one key the caller sent into the remote buffer (with the key
// translation) without the rest of the key check, for prompts that read only
// the local keyboard while the caller's keys wait. False when nothing could
// be taken (no port, link suspended, buffer full, nothing received).
bool CollectCallerKey(Door& door);
// The next key from the local keyboard, with no key check meanwhile (the
// caller's keys are only buffered). Extended keys are skipped. Nothing when
// the wait cannot go on: the carrier dropped or a signal came (the next key
// check deals with either).
std::optional<std::uint8_t> ReadLocalKey(Door& door);

}  // namespace kelmar
