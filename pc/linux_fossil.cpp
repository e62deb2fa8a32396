#include "pc/linux_fossil.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "pc/link_config.h"
#include "pc/link_descriptor.h"
#include "pc/telnet.h"
#include "pc/write_all.h"

namespace pc {

namespace {

constexpr char kIdentification[] = "Kelmar Linux FOSSIL layer, ";
// Output waiting in the transmit buffer is written once this much has
// gathered, or at the next millisecond, or when the door waits.
constexpr std::size_t kFlushThreshold = 4096;
// How long a wait inside 01h/02h/04h blocks before it looks at the carrier again.
constexpr std::uint32_t kSliceMs = 1000;
// A wait that another source cut short (a local key nobody reads now) goes
// on in a poll of the link alone, in slices this long.
constexpr std::uint32_t kOwnPollMs = 100;
// Modem lines are read at most this often.
constexpr std::uint64_t kDcdRefreshMs = 100;
// The longest Deinitialize waits to hand over output still buffered.
constexpr std::uint32_t kCloseFlushMs = 2000;

// Bytes in order, taken from the front; the storage is compacted lazily.
class ByteQueue {
 public:
  std::size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }
  const std::uint8_t* front() const {
    return reinterpret_cast<const std::uint8_t*>(data_.data()) + head_;
  }
  std::string& tail() { return data_; }  // append here
  void Pop(std::size_t n) {
    head_ += n;
    if (head_ == data_.size()) {
      data_.clear();
      head_ = 0;
    } else if (head_ > 4096 && head_ * 2 > data_.size()) {
      data_.erase(0, head_);
      head_ = 0;
    }
  }
  void Clear() {
    data_.clear();
    head_ = 0;
  }

 private:
  std::string data_;
  std::size_t head_ = 0;
};

enum class Waiting : std::uint8_t { kNone, kForRoom, kForData, kForCall };

class Port;

// The port's input side in the one wait: the caller's bytes and carrier.
class InputSource : public PollSource {
 public:
  explicit InputSource(Port& port) : port_(port) {}
  int Fd() override;
  short PollEvents() override { return POLLIN; }
  void OnReady(short revents) override;
  bool HasPending() override;
  WakeReason Reason() const override { return WakeReason::kLink; }

 private:
  Port& port_;
};

// The port's output side: written whenever the link takes bytes.
class OutputSource : public PollSource {
 public:
  explicit OutputSource(Port& port) : port_(port) {}
  int Fd() override;
  short PollEvents() override { return POLLOUT; }
  void OnReady(short revents) override;
  bool HasPending() override;
  WakeReason Reason() const override { return WakeReason::kLink; }
  void BeforeWait() override;

 private:
  Port& port_;
};

class Port {
 public:
  // `configText` is the value of the port's KELMAR_COM<n>, nothing when unset.
  Port(std::uint16_t number, std::optional<std::string> configText, PollRegistry& registry,
       Clock& clock)
      : number_(number),
        configText_(std::move(configText)),
        config_(ParseLinkConfig(configText_.value_or(""), &configError_)),
        registry_(registry),
        clock_(clock),
        input_(*this),
        output_(*this) {}
  ~Port() { Close(); }

  Waiter* waiter = nullptr;
  const std::function<bool()>* hangupProbe = nullptr;
  std::uint32_t stallLimitMs = kOutputStallLimitMs;
  std::string lastError;

  bool IsOpen() const { return link_ != nullptr && !link_->Listening(); }
  DescriptorLink* Link() { return link_.get(); }

  // The port's setting as the sysop wrote it, for messages.
  std::string Setting() const {
    const std::string name = "KELMAR_COM" + std::to_string(number_ + 1);
    return configText_ ? name + "=" + *configText_ : name + " (not set, so stdio)";
  }

  // The link's descriptors (for a listening link, its listening socket).
  bool MakeLink() {
    if (link_) return true;
    if (!config_) {
      lastError = Setting() + " is not a link: " + configError_;
      return false;
    }
    std::string why;
    link_ = DescriptorLink::Open(*config_, why);
    if (!link_) {
      lastError = Setting() + " does not open: " + why;
      return false;
    }
    registry_.Add(&input_);
    registry_.Add(&output_);
    return true;
  }

  std::string Listen() {
    if (!config_ || config_->kind != LinkConfig::Kind::kListen) return {};
    if (link_) return link_->Listening() ? link_->ListenAddress() : std::string();
    if (listenTried_ || !MakeLink()) return {};
    listenTried_ = true;
    const std::string where = link_->ListenAddress();
    WriteAll(STDERR_FILENO, "Waiting for a caller on " + where + "\n");
    return where;
  }

  std::uint16_t Open() {
    if (IsOpen()) return kFossilSignature;
    lastError.clear();
    if (!MakeLink()) return 0;
    // A listening link answers one call, as a modem answers the phone. A
    // local key or a signal ends the wait; the socket goes on listening.
    while (link_->Listening()) {
      std::string why;
      IoStatus status = link_->Accept(why);
      if (status == IoStatus::kOk) break;
      if (status == IoStatus::kClosed) {
        lastError = Setting() + " does not open: " + why;
        Close();
        return 0;
      }
      if (!WaitFor(Waiting::kForCall)) return 0;
    }
    lost_ = false;
    carrierChangeUnseen_ = false;
    transmitterStopped_ = false;
    dcdCheckedMs_ = 0;
    receive_.Clear();
    transmit_.Clear();
    if (config_->telnet) {
      telnet_.emplace();
      telnet_->Start(transmit_.tail());
      Flush();
    }
    return kFossilSignature;
  }

  void Close() {
    if (!link_) return;
    if (IsOpen()) {
      std::uint64_t deadline = clock_.MonotonicMs() + kCloseFlushMs;
      FlushUntil(deadline);
    }
    registry_.Remove(&input_);
    registry_.Remove(&output_);
    link_.reset();
    telnet_.reset();
    receive_.Clear();
    transmit_.Clear();
  }

  // --- carrier ---
  bool Carrier() {
    if (!IsOpen() || lost_) return false;
    if (*hangupProbe && (*hangupProbe)()) {
      Lose();
      return false;
    }
    if (link_->HasModemLines()) {
      std::uint64_t now = clock_.MonotonicMs();
      if (dcdCheckedMs_ == 0 || now - dcdCheckedMs_ >= kDcdRefreshMs) {
        dcdCheckedMs_ = now == 0 ? 1 : now;
        bool dcd = link_->DataCarrierDetect();
        if (dcd != dcd_) carrierChangeUnseen_ = true;
        dcd_ = dcd;
      }
      return dcd_;
    }
    return true;
  }

  void Lose() {
    if (!lost_) carrierChangeUnseen_ = true;
    lost_ = true;
    transmit_.Clear();  // nobody will read it
  }

  // --- the buffers and the operating system ---
  // One non-blocking read of as much as the receive buffer has room for.
  void Fill() {
    if (!IsOpen() || lost_) return;
    std::size_t room = LinuxFossil::kReceiveBufferSize - std::min(receive_.size(),
                                                                   LinuxFossil::kReceiveBufferSize);
    if (room == 0) return;
    std::array<std::uint8_t, LinuxFossil::kReceiveBufferSize> raw;
    IoResult r = link_->Read(std::span(raw.data(), room));
    if (r.status == IoStatus::kClosed) {
      Lose();
      return;
    }
    if (r.count == 0) return;
    if (telnet_) {
      std::size_t before = transmit_.size();
      telnet_->Receive(std::span<const std::uint8_t>(raw.data(), r.count), receive_.tail(),
                       transmit_.tail());
      if (transmit_.size() != before) Flush();  // negotiation answers go at once
    } else {
      receive_.tail().append(reinterpret_cast<const char*>(raw.data()), r.count);
    }
  }

  // Writes as much of the transmit buffer as the link takes now.
  void Flush() {
    while (!transmit_.empty() && !transmitterStopped_ && IsOpen() && !lost_) {
      IoResult r = link_->Write(std::span(transmit_.front(), transmit_.size()));
      if (r.status == IoStatus::kClosed) {
        Lose();
        return;
      }
      if (r.count == 0) return;
      if (telnet_) telnet_->Sent(std::span(transmit_.front(), r.count));
      transmit_.Pop(r.count);
      written_ += r.count;
    }
  }

  // Output waits at most a millisecond in the buffer while the door keeps
  // working; reading is tried when nothing is buffered. Called from the
  // cheap functions, so it writes at most once and reads at most once per
  // millisecond. The two are counted apart: a status call that found input
  // must not hold back the echo the door writes in the same millisecond.
  void Service() {
    const std::uint64_t now = clock_.MonotonicMs();
    if (!transmit_.empty() && now != flushedMs_) {
      flushedMs_ = now;
      Flush();
    }
    if (receive_.empty() && now != filledMs_) {
      filledMs_ = now;
      Fill();
    }
  }

  void FlushUntil(std::uint64_t deadline) {
    Flush();
    while (!transmit_.empty() && !transmitterStopped_ && Carrier()) {
      std::uint64_t now = clock_.MonotonicMs();
      if (now >= deadline) return;
      OwnPoll(Waiting::kForRoom, static_cast<int>(std::min<std::uint64_t>(deadline - now, 1000)));
      Flush();
    }
  }

  bool HasRoom(std::size_t bytes) const {
    return transmit_.size() + bytes <= LinuxFossil::kTransmitBufferSize;
  }

  // --- waits ---
  bool Satisfied(Waiting what) {
    switch (what) {
      case Waiting::kForRoom: return !Carrier() || HasRoom(TelnetCodec::kMaxWirePerByte);
      case Waiting::kForData: return !Carrier() || !receive_.empty();
      case Waiting::kForCall: return callReady_;
      case Waiting::kNone: break;
    }
    return true;
  }

  // Blocks (in the one Waiter when there is one) until `what` is satisfied or
  // `sliceMs` passed. False when the wait should be given up (a signal came).
  bool WaitFor(Waiting what, std::uint32_t sliceMs = kSliceMs) {
    callReady_ = false;
    if (waiter != nullptr) {
      waiting_ = what;
      WakeReason reason = waiter->Wait(sliceMs);
      waiting_ = Waiting::kNone;
      if (Satisfied(what)) return true;
      if (reason == WakeReason::kSignal) return false;
      // The sysop may end the wait for a call from the keyboard.
      if (reason == WakeReason::kConsole && what == Waiting::kForCall) return false;
      if (reason == WakeReason::kTimeout) return true;
      // Something else is pending that the door will read later; wait on
      // the link alone so that it does not keep the wait from blocking.
    }
    const std::uint32_t ownMs = waiter != nullptr ? std::min(kOwnPollMs, sliceMs) : sliceMs;
    OwnPoll(what, static_cast<int>(ownMs));
    return true;
  }

  void OwnPoll(Waiting what, int timeoutMs) {
    pollfd fd{};
    switch (what) {
      case Waiting::kForRoom: fd = {link_->OutputFd(), POLLOUT, 0}; break;
      case Waiting::kForData: fd = {link_->InputFd(), POLLIN, 0}; break;
      case Waiting::kForCall: fd = {link_->ListenFd(), POLLIN, 0}; break;
      case Waiting::kNone: return;
    }
    if (fd.fd < 0) return;
    int n = poll(&fd, 1, timeoutMs);
    if (n <= 0) return;
    if (what == Waiting::kForRoom) Flush();
    if (what == Waiting::kForData) Fill();
    if (what == Waiting::kForCall) callReady_ = true;
  }

  // --- FOSSIL functions ---
  void SendWait(std::uint8_t byte) {
    if (!IsOpen()) return;
    Service();
    // While the buffer is full, the time since a byte last left it is counted;
    // at stallLimitMs the caller's terminal has stopped reading and the link
    // is lost. The waits are cut to end at that moment.
    bool counting = false;
    std::uint64_t progressMs = 0;
    std::uint64_t written = 0;
    while (Carrier() && !HasRoom(TelnetCodec::kMaxWirePerByte)) {
      Flush();
      if (HasRoom(TelnetCodec::kMaxWirePerByte)) break;
      if (transmitterStopped_) break;  // the buffer cannot drain: the byte is dropped
      const std::uint64_t now = clock_.MonotonicMs();
      if (!counting || written_ != written) {
        counting = true;
        progressMs = now;
        written = written_;
      }
      const std::uint64_t stalled = now - progressMs;
      if (stalled >= stallLimitMs) {
        Lose();
        return;
      }
      const auto slice = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(stallLimitMs - stalled, kSliceMs));
      if (!WaitFor(Waiting::kForRoom, slice)) return;
    }
    if (!Carrier() || !HasRoom(TelnetCodec::kMaxWirePerByte)) return;
    Put(byte);
    if (transmit_.size() >= kFlushThreshold) Flush();
  }

  std::size_t WriteBlock(std::span<const std::uint8_t> bytes) {
    if (!IsOpen()) return 0;
    if (!Carrier()) return bytes.size();
    std::size_t n = 0;
    while (n < bytes.size()) {
      if (!HasRoom(TelnetCodec::kMaxWirePerByte)) {
        Flush();
        if (!HasRoom(TelnetCodec::kMaxWirePerByte)) break;
      }
      if (telnet_) {
        // Each byte is checked for room, since telnet may make it longer.
        std::size_t room = LinuxFossil::kTransmitBufferSize - transmit_.size();
        std::size_t take = std::min(bytes.size() - n, room / TelnetCodec::kMaxWirePerByte);
        telnet_->Send(bytes.subspan(n, take), transmit_.tail());
        n += take;
      } else {
        std::size_t take =
            std::min(bytes.size() - n, LinuxFossil::kTransmitBufferSize - transmit_.size());
        transmit_.tail().append(reinterpret_cast<const char*>(bytes.data() + n), take);
        n += take;
      }
      if (transmit_.size() >= kFlushThreshold) Flush();
    }
    Service();
    return n;
  }

  void Put(std::uint8_t byte) {
    if (telnet_) {
      telnet_->Send(byte, transmit_.tail());
    } else {
      transmit_.tail().push_back(static_cast<char>(byte));
    }
  }

  std::uint8_t ReceiveWait() {
    if (!IsOpen()) return 0;
    if (receive_.empty()) Fill();
    while (receive_.empty() && Carrier()) {
      if (!WaitFor(Waiting::kForData)) break;
      if (receive_.empty()) Fill();
    }
    if (receive_.empty()) {
      carrierChangeUnseen_ = false;
      return 0;
    }
    std::uint8_t byte = *receive_.front();
    receive_.Pop(1);
    return byte;
  }

  std::uint16_t Status() {
    if (!IsOpen()) return 0;
    Service();
    const bool carrier = Carrier();
    carrierChangeUnseen_ = false;  // reported now
    std::uint16_t status = 0x0008;  // AL bit 3 is always set by FOSSIL drivers
    if (carrier) status |= fossil_status::kCarrier;
    if (!receive_.empty()) status |= fossil_status::kRxReady;
    if (HasRoom(TelnetCodec::kMaxWirePerByte)) status |= fossil_status::kTxRoom;
    if (transmit_.empty()) status |= fossil_status::kTxEmpty;
    return status;
  }

  std::uint16_t PeekAhead() {
    if (!IsOpen()) return kFossilNothing;
    if (receive_.empty()) Fill();
    return receive_.empty() ? kFossilNothing : *receive_.front();
  }

  std::size_t ReadBlock(std::span<std::uint8_t> buffer) {
    if (!IsOpen()) return 0;
    if (receive_.empty() && !telnet_ && !lost_ && !buffer.empty()) {
      // Nothing buffered and nothing to decode: the link's bytes go straight
      // into the caller's buffer, without passing through the driver's.
      IoResult r = link_->Read(buffer);
      if (r.status == IoStatus::kClosed) Lose();
      return r.count;
    }
    if (receive_.size() < buffer.size()) Fill();
    std::size_t n = std::min(buffer.size(), receive_.size());
    std::copy_n(receive_.front(), n, buffer.data());
    receive_.Pop(n);
    return n;
  }

  void PurgeOutput() {
    if (telnet_) {
      const std::size_t keep = telnet_->UnfinishedOnWire(std::span(transmit_.front(), transmit_.size()));
      std::string rest(reinterpret_cast<const char*>(transmit_.front()), keep);
      transmit_.Clear();
      transmit_.tail() = rest;
    } else {
      transmit_.Clear();
    }
    if (IsOpen()) link_->DiscardKernelOutput();
  }

  void PurgeInput() {
    if (!IsOpen()) return;
    link_->DiscardKernelInput();
    // What the kernel holds is part of the driver's buffer here: read it in
    // (telnet commands in it still count) and drop the data.
    for (int i = 0; i < 64 && !lost_; ++i) {
      receive_.Clear();
      Fill();
      if (receive_.empty()) break;
    }
    receive_.Clear();
  }

  // Bit 1 of function 10h stops the transmitter; output waits in the buffer.
  void FlowControl(std::uint8_t mode) {
    transmitterStopped_ = (mode & 0x02) != 0;
    if (!transmitterStopped_) Flush();
  }

  void SetDtr(bool raise) {
    if (!IsOpen()) return;
    if (!raise) {
      transmit_.Clear();  // a modem hanging up loses what it had not sent
      link_->SetDtr(false);
      if (link_->HungUp()) {
        Lose();
      } else {
        dcd_ = false;  // the modem drops carrier; the next status says so
        carrierChangeUnseen_ = true;
        dcdCheckedMs_ = clock_.MonotonicMs() == 0 ? 1 : clock_.MonotonicMs();
      }
    } else {
      link_->SetDtr(true);
      dcdCheckedMs_ = 0;
    }
  }

  void Break(bool start) {
    if (!IsOpen() || !Carrier()) return;
    if (telnet_) {
      if (start) {
        telnet_->SendBreak(transmit_.tail());
        Flush();
      }
      return;
    }
    Flush();
    link_->Break(start);
  }

  void SetLineParameters(std::uint8_t params) {
    if (IsOpen()) link_->SetLineParameters(params);
  }

  std::string Identification() {
    std::string text = kIdentification;
    if (link_) return text + link_->Describe();
    if (!config_) return text + "no link (KELMAR_COM" + std::to_string(number_ + 1) + ")";
    return text + DescribeLinkConfig(*config_);
  }

  // --- poll sources ---
  int InputFd() {
    if (link_ && link_->Listening()) return waiting_ == Waiting::kForCall ? link_->ListenFd() : -1;
    if (!IsOpen() || lost_ || childMode_) return -1;
    if (receive_.size() >= LinuxFossil::kReceiveBufferSize) return -1;
    return link_->InputFd();
  }
  void InputReady(short) {
    if (link_ && link_->Listening()) {
      callReady_ = true;
      return;
    }
    Fill();
  }
  bool InputPending() {
    switch (waiting_) {
      case Waiting::kNone: return !receive_.empty() || carrierChangeUnseen_;
      case Waiting::kForCall: return callReady_;
      default: return Satisfied(waiting_);
    }
  }
  int OutputFd() {
    if (!IsOpen() || lost_ || childMode_ || transmitterStopped_ || transmit_.empty()) return -1;
    return link_->OutputFd();
  }
  // Writable, or an error or hang-up, which the write then reports.
  void OutputReady(short) { Flush(); }
  bool OutputPending() {
    return waiting_ == Waiting::kForRoom && Satisfied(waiting_);
  }
  void BeforeWait() {
    if (!childMode_) Flush();
  }

  LinkDescriptors PrepareChild(std::uint32_t flushMs) {
    if (!IsOpen()) return {};
    FlushUntil(clock_.MonotonicMs() + flushMs);
    childMode_ = true;
    link_->PrepareChild();
    return {link_->InputFd(), link_->OutputFd()};
  }

  void ResumeAfterChild() {
    if (!IsOpen() || !childMode_) return;
    childMode_ = false;
    link_->ResumeAfterChild();
  }

  const std::optional<LinkConfig>& Config() const { return config_; }

 private:
  std::uint16_t number_;
  std::optional<std::string> configText_;
  std::string configError_;  // why configText_ is not a link
  std::optional<LinkConfig> config_;
  bool listenTried_ = false;
  PollRegistry& registry_;
  Clock& clock_;
  InputSource input_;
  OutputSource output_;
  std::unique_ptr<DescriptorLink> link_;
  std::optional<TelnetCodec> telnet_;
  ByteQueue receive_;   // the caller's data bytes (after telnet)
  ByteQueue transmit_;  // wire bytes (after telnet)
  bool lost_ = false;
  bool carrierChangeUnseen_ = false;
  bool transmitterStopped_ = false;
  bool childMode_ = false;
  bool callReady_ = false;
  bool dcd_ = true;
  std::uint64_t dcdCheckedMs_ = 0;
  std::uint64_t written_ = 0;  // wire bytes the link has taken since the port was made
  std::uint64_t flushedMs_ = ~std::uint64_t{0};
  std::uint64_t filledMs_ = ~std::uint64_t{0};
  Waiting waiting_ = Waiting::kNone;
};

int InputSource::Fd() { return port_.InputFd(); }
void InputSource::OnReady(short revents) { port_.InputReady(revents); }
bool InputSource::HasPending() { return port_.InputPending(); }
int OutputSource::Fd() { return port_.OutputFd(); }
void OutputSource::OnReady(short revents) { port_.OutputReady(revents); }
bool OutputSource::HasPending() { return port_.OutputPending(); }
void OutputSource::BeforeWait() { port_.BeforeWait(); }

class LinuxFossilImpl : public LinuxFossil {
 public:
  LinuxFossilImpl(PollRegistry& registry, Clock& clock, Environment& environment)
      : registry_(registry), clock_(clock), environment_(environment) {}
  ~LinuxFossilImpl() override {
    for (auto& [number, port] : ports_) port->Close();
  }

  void SetWaiter(Waiter* waiter) override {
    waiter_ = waiter;
    for (auto& [number, port] : ports_) port->waiter = waiter;
  }
  void SetHangupProbe(std::function<bool()> probe) override { hangupProbe_ = std::move(probe); }
  void SetOutputStallLimit(std::uint32_t ms) override {
    stallLimitMs_ = ms;
    for (auto& [number, port] : ports_) port->stallLimitMs = ms;
  }
  std::string LastError(std::uint16_t port) override {
    auto it = ports_.find(port);
    return it == ports_.end() ? std::string() : it->second->lastError;
  }

  int TerminalFd() override {
    bool anyOpen = false;
    for (auto& [number, port] : ports_) {
      if (!port->IsOpen()) continue;
      anyOpen = true;
      int fd = port->Link()->TerminalFd();
      if (fd >= 0) return fd;
    }
    if (anyOpen) return -1;
    // Before a port opens: the terminal a stdio link would take.
    if (!isatty(STDIN_FILENO)) return -1;
    bool anySet = false;
    for (std::uint16_t n = 0; n < 8; ++n) {
      auto text = environment_.Get("KELMAR_COM" + std::to_string(n + 1));
      if (!text) continue;
      anySet = true;
      auto config = ParseLinkConfig(*text);
      if (config && config->kind == LinkConfig::Kind::kStdio) return STDIN_FILENO;
    }
    return anySet ? -1 : STDIN_FILENO;
  }

  bool UsesTerminal(int fd) override {
    for (auto& [number, port] : ports_) {
      if (port->IsOpen() && port->Link()->SameDevice(fd)) return true;
    }
    return false;
  }

  LinkDescriptors PrepareChild(std::uint16_t port, std::uint32_t flushMs) override {
    Port* p = Find(port);
    return p != nullptr ? p->PrepareChild(flushMs) : LinkDescriptors{};
  }
  void ResumeAfterChild(std::uint16_t port) override {
    if (Port* p = Find(port)) p->ResumeAfterChild();
  }

  void SetLineParameters(std::uint16_t port, std::uint8_t params) override {
    if (Port* p = Find(port)) p->SetLineParameters(params);
  }
  void SendWait(std::uint16_t port, std::uint8_t byte) override {
    if (Port* p = Find(port)) p->SendWait(byte);
  }
  std::uint8_t ReceiveWait(std::uint16_t port) override {
    Port* p = Find(port);
    return p != nullptr ? p->ReceiveWait() : 0;
  }
  std::uint16_t Status(std::uint16_t port) override {
    Port* p = Find(port);
    return p != nullptr ? p->Status() : 0;
  }
  std::uint16_t Initialize(std::uint16_t port) override { return Get(port).Open(); }
  // Also releases a port that listens for a call it never got.
  void Deinitialize(std::uint16_t port) override {
    if (auto it = ports_.find(port); it != ports_.end()) it->second->Close();
  }
  void SetDtr(std::uint16_t port, bool raise) override {
    if (Port* p = Find(port)) p->SetDtr(raise);
  }
  void PurgeOutput(std::uint16_t port) override {
    if (Port* p = Find(port)) p->PurgeOutput();
  }
  void PurgeInput(std::uint16_t port) override {
    if (Port* p = Find(port)) p->PurgeInput();
  }
  std::uint16_t PeekAhead(std::uint16_t port) override {
    Port* p = Find(port);
    return p != nullptr ? p->PeekAhead() : kFossilNothing;
  }
  void FlowControl(std::uint16_t port, std::uint8_t mode) override {
    if (Port* p = Find(port)) p->FlowControl(mode);
  }
  std::size_t ReadBlock(std::uint16_t port, std::span<std::uint8_t> buffer) override {
    Port* p = Find(port);
    return p != nullptr ? p->ReadBlock(buffer) : 0;
  }
  std::size_t WriteBlock(std::uint16_t port, std::span<const std::uint8_t> bytes) override {
    Port* p = Find(port);
    return p != nullptr ? p->WriteBlock(bytes) : 0;
  }
  void Break(std::uint16_t port, bool start) override {
    if (Port* p = Find(port)) p->Break(start);
  }
  std::string Identification(std::uint16_t port) override { return Get(port).Identification(); }
  std::string Listen(std::uint16_t port) override { return Get(port).Listen(); }

 private:
  // An open port, or nothing (every function but 04h and 1Bh needs one).
  Port* Find(std::uint16_t port) {
    auto it = ports_.find(port);
    return it != ports_.end() && it->second->IsOpen() ? it->second.get() : nullptr;
  }
  Port& Get(std::uint16_t port) {
    auto it = ports_.find(port);
    if (it != ports_.end()) return *it->second;
    std::optional<std::string> text = environment_.Get("KELMAR_COM" + std::to_string(port + 1));
    auto made = std::make_unique<Port>(port, std::move(text), registry_, clock_);
    made->waiter = waiter_;
    made->hangupProbe = &hangupProbe_;
    made->stallLimitMs = stallLimitMs_;
    return *ports_.emplace(port, std::move(made)).first->second;
  }

  PollRegistry& registry_;
  Clock& clock_;
  Environment& environment_;
  Waiter* waiter_ = nullptr;
  std::function<bool()> hangupProbe_;
  std::uint32_t stallLimitMs_ = kOutputStallLimitMs;
  std::map<std::uint16_t, std::unique_ptr<Port>> ports_;
};

}  // namespace

std::unique_ptr<LinuxFossil> MakeLinuxFossil(PollRegistry& registry, Clock& clock,
                                             Environment& environment) {
  return std::make_unique<LinuxFossilImpl>(registry, clock, environment);
}

}  // namespace pc
