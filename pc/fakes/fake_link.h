// A FOSSIL driver for tests: the caller is played by the test. Input can be
// scheduled on the fake clock; waits inside 01h and 02h go through the Waiter
// (the FakeWaiter moves fake time forward), never through real time.
//
// By default the caller reads everything at once: every byte the door sends
// reaches Sent() (and onSend) immediately. SetOutputCapacity(n) plays a caller
// that stops reading: the driver's transmit buffer then holds at most n bytes
// until DrainCaller() (or a DrainCallerAt() event) takes some.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/fossil.h"
#include "pc/sources.h"
#include "pc/wait.h"

namespace pc {

class FakeLink : public Fossil, public FakeSource {
 public:
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

  explicit FakeLink(Clock& clock);

  // The wait used while 01h finds the buffer full or 02h finds nothing.
  void SetWaiter(Waiter* waiter) { waiter_ = waiter; }

  // --- the caller's side ---
  void CallerSends(std::string_view bytes);                      // arrives now
  void CallerSendsAt(std::uint64_t ms, std::string_view bytes);  // at fake MonotonicMs `ms`
  std::string TakeSent();                  // what reached the caller since the last call
  const std::string& Sent() const { return sent_; }  // everything since the last TakeSent
  void DropCarrier();
  void RaiseCarrier();
  void DropCarrierAt(std::uint64_t ms);
  bool Carrier() const { return carrier_; }
  void SetDriverPresent(bool present) { driverPresent_ = present; }
  // Caller stops reading: at most `bytes` wait in the transmit buffer.
  void SetOutputCapacity(std::size_t bytes);
  // The caller reads again: the buffer drains now and later output passes at once.
  void CallerReadsAll();
  void DrainCaller(std::size_t bytes);  // the caller reads up to `bytes` waiting bytes
  void DrainCallerAt(std::uint64_t ms, std::size_t bytes);
  std::size_t Unread() const { return transmit_.size(); }  // bytes in the transmit buffer
  std::size_t Unreceived() const { return receive_.size(); }  // bytes the door has not read
  // Called with the bytes as they reach the caller (a scripted peer may answer
  // with CallerSends from inside it).
  std::function<void(std::string_view sent)> onSend;
  void SetIdentification(std::string text) { identification_ = std::move(text); }

  // --- records ---
  struct Switch {
    std::uint64_t ms;  // fake MonotonicMs of the call
    bool on;
  };
  std::size_t Calls() const { return calls_; }  // every Fossil function call
  std::size_t CallsOf(std::uint8_t function) const { return perFunction_[function]; }
  std::uint16_t LastPort() const { return lastPort_; }
  bool Dtr() const { return dtr_; }
  const std::vector<Switch>& DtrChanges() const { return dtrChanges_; }
  const std::vector<Switch>& Breaks() const { return breaks_; }
  const std::vector<std::uint8_t>& LineParameters() const { return lineParameters_; }
  const std::vector<std::uint8_t>& FlowControlModes() const { return flowModes_; }
  std::size_t OutputPurges() const { return outputPurges_; }
  std::size_t InputPurges() const { return inputPurges_; }
  bool Open() const { return open_; }
  // Bytes 01h dropped because nothing scheduled could ever make room (a test
  // would hang otherwise), and 02h calls that returned 0 because nothing was
  // scheduled to arrive.
  std::size_t StalledSends() const { return stalledSends_; }
  std::size_t StarvedReceives() const { return starvedReceives_; }

  // --- Fossil ---
  void SetLineParameters(std::uint16_t port, std::uint8_t params) override;
  void SendWait(std::uint16_t port, std::uint8_t byte) override;
  std::uint8_t ReceiveWait(std::uint16_t port) override;
  std::uint16_t Status(std::uint16_t port) override;
  std::uint16_t Initialize(std::uint16_t port) override;
  void Deinitialize(std::uint16_t port) override;
  void SetDtr(std::uint16_t port, bool raise) override;
  void PurgeOutput(std::uint16_t port) override;
  void PurgeInput(std::uint16_t port) override;
  std::uint16_t PeekAhead(std::uint16_t port) override;
  void FlowControl(std::uint16_t port, std::uint8_t mode) override;
  std::size_t ReadBlock(std::uint16_t port, std::span<std::uint8_t> buffer) override;
  std::size_t WriteBlock(std::uint16_t port, std::span<const std::uint8_t> bytes) override;
  void Break(std::uint16_t port, bool start) override;
  std::string Identification(std::uint16_t port) override;

  // --- FakeSource ---
  bool HasPending() override;
  WakeReason Reason() const override { return WakeReason::kLink; }
  std::optional<std::uint64_t> NextEventMs() override;
  void Deliver(std::uint64_t nowMs) override;

 private:
  enum class EventKind : std::uint8_t { kData, kCarrierDrop, kDrain };
  struct Event {
    std::uint64_t ms;
    EventKind kind;
    std::string data;
    std::size_t count = 0;
  };
  void Count(std::uint16_t port, std::uint8_t function);
  void Schedule(Event event);
  bool HasRoom() const;
  void Queue(std::uint8_t byte);  // into the buffer or straight to the caller
  void PassToCaller(std::string_view bytes);
  bool CanEverMakeRoom() const;
  bool CanEverReceive() const;
  void SetCarrier(bool on);

  Clock& clock_;
  Waiter* waiter_ = nullptr;
  std::string receive_;
  std::string transmit_;
  std::string sent_;
  std::vector<Event> events_;  // sorted by time, stable
  std::size_t capacity_ = kUnlimited;
  bool carrier_ = true;
  bool carrierChangeUnseen_ = false;
  bool driverPresent_ = true;
  bool open_ = false;
  bool dtr_ = true;
  bool transmitterStopped_ = false;
  enum class Waiting : std::uint8_t { kNone, kForRoom, kForData } waiting_ = Waiting::kNone;
  std::string identification_ = "Kelmar fake FOSSIL link";
  std::size_t calls_ = 0;
  std::size_t perFunction_[256] = {};
  std::uint16_t lastPort_ = 0;
  std::vector<Switch> dtrChanges_;
  std::vector<Switch> breaks_;
  std::vector<std::uint8_t> lineParameters_;
  std::vector<std::uint8_t> flowModes_;
  std::size_t outputPurges_ = 0;
  std::size_t inputPurges_ = 0;
  std::size_t stalledSends_ = 0;
  std::size_t starvedReceives_ = 0;
};

}  // namespace pc
