// The Linux FOSSIL layer against real descriptors: socket pairs, ptys and a
// TCP listener, with the one LinuxWaiter.
#include "pc/linux_fossil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/fakes/fake_devices.h"
#include "pc/linux_clock.h"
#include "pc/linux_waiter.h"
#include "pc/telnet.h"
#include "tests/pc_core/when_blocked.h"
#include "tests/harness/bytes.h"

namespace kelmar::test {

using namespace ::pc;
namespace {

using namespace std::string_literals;

// Reads from `fd` until `count` bytes came, end of file, or `timeoutMs` passed.
std::string ReadFrom(int fd, std::size_t count, int timeoutMs = 5000, bool* eof = nullptr) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) {
      if (eof != nullptr) *eof = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Whatever `fd` has within `timeoutMs` (one read).
std::string ReadSome(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return {};
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

void WriteAll(int fd, const std::string& s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

class LinuxFossilTest : public ::testing::Test {
 protected:
  ~LinuxFossilTest() override {
    fossil.reset();
    for (int fd : fds) close(fd);
  }

  // A socket pair: the door gets one end as COM1, the test plays the caller on the other.
  void OpenSocketPair(const std::string& suffix = "") {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds.push_back(sv[0]);
    fds.push_back(sv[1]);
    door = sv[0];
    peer = sv[1];
    Open("fd:" + std::to_string(door) + suffix);
  }

  // A pty: the door is on the slave side, as under a BBS that runs doors
  // through forkpty; the test holds the master.
  void OpenPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    door = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(door, 0);
    fds.push_back(door);
    Open("fd:" + std::to_string(door));
  }

  void Open(const std::string& config) {
    env.Set("KELMAR_COM1", config);
    fossil = MakeLinuxFossil(registry, clock, env);
    fossil->SetWaiter(&waiter);
  }

  // Waits (in the one wait) until the door has received `count` bytes.
  void AwaitInput(std::size_t count) {
    for (int i = 0; i < 50; ++i) {
      std::uint16_t status = fossil->Status(0);
      if ((status & fossil_status::kRxReady) && count-- <= 1) return;
      waiter.Wait(100);
    }
  }

  // Small kernel buffers between the door and the caller, so that a caller
  // who does not read holds up the driver's own buffer at once.
  void ShrinkKernelBuffers() {
    int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }

  // Queues output (19h) while the caller reads nothing, until the kernel's
  // buffers and the driver's are full. Returns what was queued, in order.
  std::string QueueUntilFull() {
    std::string queued;
    std::string chunk(1000, '\0');
    for (int round = 0; round < 1000; ++round) {
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + (round + i) % 26);
      std::size_t n = fossil->WriteBlock(0, AsBytes(chunk));
      queued += chunk.substr(0, n);
      if (n < chunk.size()) break;
    }
    return queued;
  }

  std::string Receive(std::size_t count) {
    std::string out;
    while (out.size() < count) out.push_back(static_cast<char>(fossil->ReceiveWait(0)));
    return out;
  }

  LinuxClock clock;
  PollRegistry registry;
  LinuxWaiter waiter{registry, clock};
  FakeEnvironment env;
  std::unique_ptr<LinuxFossil> fossil;
  std::vector<int> fds;
  int door = -1, peer = -1, master = -1;
};

TEST_F(LinuxFossilTest, ReceiveStatusAndLookAheadWorkOnTheBuffer) {
  OpenSocketPair();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  std::uint16_t idle = fossil->Status(0);
  EXPECT_EQ(idle & 0xFF00, fossil_status::kTxRoom | fossil_status::kTxEmpty);
  EXPECT_TRUE(idle & fossil_status::kCarrier);
  EXPECT_EQ(fossil->PeekAhead(0), kFossilNothing);

  WriteAll(peer, "hi!");
  EXPECT_EQ(waiter.Wait(2000), WakeReason::kLink);  // the one wait wakes for the caller
  EXPECT_TRUE(fossil->Status(0) & fossil_status::kRxReady);
  EXPECT_EQ(fossil->PeekAhead(0), 'h');
  EXPECT_EQ(fossil->PeekAhead(0), 'h');  // stays in the buffer
  EXPECT_EQ(fossil->ReceiveWait(0), 'h');
  std::uint8_t buffer[10];
  EXPECT_EQ(fossil->ReadBlock(0, buffer), 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "i!");
  EXPECT_EQ(fossil->ReadBlock(0, buffer), 0u);

  // 02h waits for a byte that is still on its way.
  WhenBlocked later([&] { WriteAll(peer, "x"); });
  EXPECT_EQ(fossil->ReceiveWait(0), 'x');
  EXPECT_TRUE(later.Join());  // it came while 02h was blocked in the wait
}

TEST_F(LinuxFossilTest, OutputLeavesWhenTheDoorWaitsAndArrivesInOrder) {
  OpenSocketPair();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  for (char c : "Hello, "s) fossil->SendWait(0, static_cast<std::uint8_t>(c));
  EXPECT_EQ(fossil->WriteBlock(0, AsBytes("caller\r\n")), 8u);
  waiter.Wait(0);  // flushes before it looks for input
  EXPECT_EQ(ReadFrom(peer, 15), "Hello, caller\r\n");
  EXPECT_TRUE(fossil->Status(0) & fossil_status::kTxEmpty);
}

TEST_F(LinuxFossilTest, SendWaitBlocksOnlyWhileTheBufferIsFull) {
  OpenSocketPair();
  ShrinkKernelBuffers();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);

  // With room, 01h never waits.
  std::uint64_t polls = waiter.PollCalls();
  fossil->SendWait(0, '<');
  EXPECT_EQ(waiter.PollCalls(), polls);

  // Fill the driver's buffer and the kernel's while nobody reads.
  std::string expected = "<" + QueueUntilFull();
  EXPECT_GE(expected.size(), LinuxFossil::kTransmitBufferSize);
  EXPECT_EQ(fossil->Status(0) & fossil_status::kTxRoom, 0);

  // The caller starts reading again only once 01h is blocked in the wait.
  std::atomic<bool> reading{false};
  std::string got;
  WhenBlocked reader([&] {
    reading = true;
    got = ReadFrom(peer, expected.size() + 1);
  });
  fossil->SendWait(0, '>');
  EXPECT_TRUE(reading);  // it returned only after the caller read again
  for (int i = 0; i < 100 && !(fossil->Status(0) & fossil_status::kTxEmpty); ++i) waiter.Wait(50);
  EXPECT_TRUE(reader.Join());
  EXPECT_EQ(got.size(), expected.size() + 1);
  EXPECT_TRUE(got == expected + ">");
}

TEST_F(LinuxFossilTest, ASendThatNothingDrainsLosesTheCarrierAfterTheBound) {
  // A caller whose client keeps the connection open but never reads.
  OpenSocketPair();
  ShrinkKernelBuffers();
  constexpr std::uint32_t kLimitMs = 300;
  fossil->SetOutputStallLimit(kLimitMs);
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  QueueUntilFull();
  ASSERT_EQ(fossil->Status(0) & fossil_status::kTxRoom, 0);

  // Should 01h never give up, the caller hangs up after a while, so that
  // the test fails instead of waiting for ever.
  std::promise<void> returned;
  std::thread watchdog([&, done = returned.get_future()] {
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      shutdown(peer, SHUT_RDWR);
    }
  });
  const std::uint64_t polls = waiter.PollCalls();
  auto start = std::chrono::steady_clock::now();
  fossil->SendWait(0, '>');
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start).count();
  returned.set_value();
  watchdog.join();
  EXPECT_GE(waited, kLimitMs - 10);
  EXPECT_LT(waited, 3000);
  EXPECT_LT(waiter.PollCalls() - polls, 10u);  // it blocked in the wait, it did not spin

  // The door's next key check wakes for the change and finds no carrier; the
  // output nobody will read is gone, and further output is dropped at once.
  EXPECT_EQ(waiter.Wait(1000), WakeReason::kLink);
  std::uint16_t status = fossil->Status(0);
  EXPECT_EQ(status & fossil_status::kCarrier, 0);
  EXPECT_TRUE(status & fossil_status::kTxEmpty);
  start = std::chrono::steady_clock::now();
  fossil->SendWait(0, 'x');
  EXPECT_EQ(fossil->WriteBlock(0, AsBytes("more")), 4u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(fossil->Status(0) & fossil_status::kCarrier, 0);
}

TEST_F(LinuxFossilTest, ACallerWhoReadsSlowlyIsNeverCutOff) {
  // The caller reads a little at a time, with pauses well inside the bound;
  // the door keeps the buffer full (as SendString does: 19h, then 01h when
  // full) for several times the bound. Each byte that leaves starts the
  // count again, so the carrier stays up and everything arrives in order.
  OpenSocketPair();
  ShrinkKernelBuffers();
  constexpr std::uint32_t kLimitMs = 400;
  fossil->SetOutputStallLimit(kLimitMs);
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  auto pattern = [](std::uint64_t i) { return static_cast<std::uint8_t>(i % 251); };

  constexpr std::uint64_t kStillSending = ~std::uint64_t{0};
  std::atomic<std::uint64_t> total{kStillSending};
  std::uint64_t received = 0, wrong = 0;
  std::thread reader([&] {
    std::uint8_t buffer[4096];
    while (received < total) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t k = 0; k < n; ++k) wrong += buffer[k] != pattern(received++);
      if (total == kStillSending) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  std::uint64_t sent = 0;
  std::chrono::steady_clock::duration inSendWait{};
  std::vector<std::uint8_t> chunk(4096);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3 * kLimitMs)) {
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern(sent + i);
    const std::size_t taken = fossil->WriteBlock(0, chunk);
    sent += taken;
    if (taken == chunk.size()) continue;
    const auto before = std::chrono::steady_clock::now();
    fossil->SendWait(0, pattern(sent));
    inSendWait += std::chrono::steady_clock::now() - before;
    ++sent;
    if (!(fossil->Status(0) & fossil_status::kCarrier)) {
      ADD_FAILURE() << "cut off after " << sent << " bytes";
      break;
    }
  }
  total = sent;
  for (int i = 0; i < 200 && !(fossil->Status(0) & fossil_status::kTxEmpty); ++i) waiter.Wait(50);
  reader.join();
  EXPECT_TRUE(fossil->Status(0) & fossil_status::kCarrier);
  // The door was held in 01h for longer than the bound, all told.
  EXPECT_GE(inSendWait, std::chrono::milliseconds(2 * kLimitMs));
  EXPECT_EQ(received, sent);
  EXPECT_EQ(wrong, 0u);
}

TEST_F(LinuxFossilTest, LargeTelnetOutputToASlowReaderArrivesWholeAndInOrder) {
  OpenSocketPair(",telnet");
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  std::string data(300'000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251 + (i % 7 == 0) * 4);
  // The caller's client agrees to everything before the door sends.
  ASSERT_EQ(ReadFrom(peer, 12).size(), 12u);
  WriteAll(peer, "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"s);
  waiter.Wait(100);
  std::string received;
  std::thread reader([&] {
    TelnetCodec decoder;  // reads the door's output as a binary telnet client does
    std::string replies;
    decoder.Receive(AsBytes("\xff\xfb\x00"s), received, replies);
    while (received.size() < data.size()) {
      std::string wire = ReadFrom(peer, 1500, 5000);
      if (wire.empty()) break;
      decoder.Receive(AsBytes(wire), received, replies);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::size_t sent = 0;
  for (; sent < 10'000; ++sent) fossil->SendWait(0, static_cast<std::uint8_t>(data[sent]));
  while (sent < data.size()) {
    sent += fossil->WriteBlock(0, AsBytes(data).subspan(sent));
    if (sent < data.size()) fossil->SendWait(0, static_cast<std::uint8_t>(data[sent++]));
  }
  for (int i = 0; i < 200 && !(fossil->Status(0) & fossil_status::kTxEmpty); ++i) waiter.Wait(50);
  reader.join();
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST_F(LinuxFossilTest, TelnetIsTakenOutOfInputAndPutIntoOutput) {
  OpenSocketPair(",telnet");
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  EXPECT_EQ(ReadFrom(peer, 12), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s);
  WriteAll(peer, "\xff\xfd\x01\xff\xfb\x03" "a\xff\xff" "b\r\0\xff\xfa\x1f\x00\x50\xff\xf0" "c\r\n"s);
  EXPECT_EQ(Receive(6), "a\xff" "b\rc\r");
  EXPECT_EQ(ReadFrom(peer, 3), "\xff\xfd\x03");  // DO SGA, the answer to WILL SGA
  fossil->SendWait(0, 0xFF);
  fossil->Break(0, true);
  fossil->Break(0, false);
  waiter.Wait(0);
  EXPECT_EQ(ReadFrom(peer, 4), "\xff\xff\xff\xf3"s);
  EXPECT_NE(fossil->Identification(0).find("telnet socket on fd " + std::to_string(door)),
            std::string::npos);
}

TEST_F(LinuxFossilTest, TelnetPurgeNeverCutsAnEscapedByteInTwo) {
  // The kernel takes the output up to its own limit, which may fall between
  // the two bytes of an escaped 0xFF; a purge must keep the second one. The
  // limit is the same each time, so one of the two prefixes splits a pair.
  for (std::size_t prefix : {0u, 1u}) {
    OpenSocketPair(",telnet");
    int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
    ASSERT_EQ(ReadFrom(peer, 12).size(), 12u);
    fossil->FlowControl(0, 2);  // gather everything, then let the kernel take what it takes
    fossil->WriteBlock(0, AsBytes(std::string(prefix, 'x')));
    const std::string ones(1000, '\xff');
    while (fossil->WriteBlock(0, AsBytes(ones)) == ones.size()) {
    }
    fossil->FlowControl(0, 0);
    fossil->PurgeOutput(0);
    fossil->WriteBlock(0, AsBytes("A"));
    std::string data;
    std::thread reader([&] {
      TelnetCodec client;
      std::string ignored;
      while (data.empty() || data.back() != 'A') {
        std::string wire = ReadSome(peer, 2000);
        if (wire.empty()) break;
        client.Receive(AsBytes(wire), data, ignored);
      }
    });
    for (int i = 0; i < 100 && !(fossil->Status(0) & fossil_status::kTxEmpty); ++i) waiter.Wait(20);
    reader.join();
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.back(), 'A') << "prefix " << prefix;
    EXPECT_EQ(data.find_first_not_of('\xff', prefix), data.size() - 1);
    fossil.reset();
  }
}

TEST_F(LinuxFossilTest, CarrierDropsWhenThePeerClosesButBufferedBytesStay) {
  OpenSocketPair();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  WriteAll(peer, "bye");
  close(peer);
  fds.pop_back();
  EXPECT_EQ(Receive(3), "bye");
  EXPECT_EQ(fossil->ReceiveWait(0), 0);  // nothing more, and no waiting
  EXPECT_EQ(fossil->Status(0) & fossil_status::kCarrier, 0);
  fossil->SendWait(0, 'x');  // dropped at once
  EXPECT_EQ(fossil->WriteBlock(0, AsBytes("more")), 4u);
  EXPECT_EQ(waiter.Wait(50), WakeReason::kTimeout);  // a gone caller does not keep waking it
}

TEST_F(LinuxFossilTest, CarrierDropsWhenThePtyMasterCloses) {
  OpenPty();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  EXPECT_TRUE(fossil->Status(0) & fossil_status::kCarrier);
  close(master);
  EXPECT_EQ(waiter.Wait(2000), WakeReason::kLink);  // the change wakes the wait
  EXPECT_EQ(fossil->Status(0) & fossil_status::kCarrier, 0);
}

volatile std::sig_atomic_t gHangup = 0;

TEST_F(LinuxFossilTest, CarrierDropsAfterSighup) {
  OpenSocketPair();
  struct sigaction action {}, old {};
  action.sa_handler = [](int) { gHangup = 1; };
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &action, &old), 0);
  fossil->SetHangupProbe([] { return gHangup != 0; });
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  EXPECT_TRUE(fossil->Status(0) & fossil_status::kCarrier);
  raise(SIGHUP);
  EXPECT_EQ(fossil->Status(0) & fossil_status::kCarrier, 0);
  EXPECT_EQ(fossil->ReceiveWait(0), 0);
  sigaction(SIGHUP, &old, nullptr);
  gHangup = 0;
}

TEST_F(LinuxFossilTest, LoweringDtrHangsUpTheSocket) {
  OpenSocketPair();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  fossil->SetDtr(0, false);
  EXPECT_EQ(fossil->Status(0) & fossil_status::kCarrier, 0);  // the next status says so
  bool eof = false;
  EXPECT_EQ(ReadFrom(peer, 1, 2000, &eof), "");
  EXPECT_TRUE(eof);
}

TEST_F(LinuxFossilTest, LoweringDtrHangsUpAPtyAndRawModeIsRestored) {
  OpenPty();
  termios before{};
  ASSERT_EQ(tcgetattr(door, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  termios raw{};
  ASSERT_EQ(tcgetattr(door, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(fossil->TerminalFd(), door);
  EXPECT_TRUE(fossil->UsesTerminal(door));
  EXPECT_FALSE(fossil->UsesTerminal(master));
  fossil->Deinitialize(0);
  termios after{};
  ASSERT_EQ(tcgetattr(door, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);

  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  fossil->SetDtr(0, false);
  EXPECT_EQ(fossil->Status(0) & fossil_status::kCarrier, 0);
  // The slave side is closed now: the master reads an error instead of waiting.
  char c;
  EXPECT_EQ(read(master, &c, 1), -1);
  EXPECT_EQ(errno, EIO);
  close(master);
}

TEST_F(LinuxFossilTest, TransmitterStopHoldsOutputAndPurgesDiscard) {
  OpenSocketPair();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  fossil->FlowControl(0, 2);
  fossil->WriteBlock(0, AsBytes("held"));
  waiter.Wait(20);
  EXPECT_EQ(fossil->Status(0) & fossil_status::kTxEmpty, 0);
  fossil->FlowControl(0, 0);
  EXPECT_EQ(ReadFrom(peer, 4), "held");

  fossil->FlowControl(0, 2);
  fossil->WriteBlock(0, AsBytes("lost"));
  fossil->PurgeOutput(0);
  fossil->FlowControl(0, 0);
  fossil->WriteBlock(0, AsBytes("!"));
  waiter.Wait(0);
  EXPECT_EQ(ReadFrom(peer, 1), "!");

  WriteAll(peer, "garbage");
  AwaitInput(1);
  fossil->PurgeInput(0);
  EXPECT_EQ(fossil->PeekAhead(0), kFossilNothing);
  EXPECT_EQ(fossil->Status(0) & fossil_status::kRxReady, 0);
}

TEST_F(LinuxFossilTest, ChildGetsBlockingInheritableDescriptors) {
  OpenPty();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  fcntl(door, F_SETFD, FD_CLOEXEC);
  EXPECT_TRUE(fcntl(door, F_GETFL) & O_NONBLOCK);
  LinkDescriptors child = fossil->PrepareChild(0);
  EXPECT_EQ(child.input, door);
  EXPECT_EQ(child.output, door);
  EXPECT_FALSE(fcntl(door, F_GETFL) & O_NONBLOCK);
  EXPECT_FALSE(fcntl(door, F_GETFD) & FD_CLOEXEC);
  termios cooked{};
  tcgetattr(door, &cooked);
  cooked.c_lflag |= ICANON | ECHO;  // what a child may leave behind
  tcsetattr(door, TCSANOW, &cooked);
  fossil->ResumeAfterChild(0);
  EXPECT_TRUE(fcntl(door, F_GETFL) & O_NONBLOCK);
  termios raw{};
  tcgetattr(door, &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(fossil->Status(0) & fossil_status::kCarrier);
  close(master);
}

TEST_F(LinuxFossilTest, PortsThatCannotOpenAnswerNoDriver) {
  Open("fd:notanumber");
  EXPECT_NE(fossil->Initialize(0), kFossilSignature);
  EXPECT_NE(fossil->LastError(0).find("KELMAR_COM1"), std::string::npos);
  EXPECT_EQ(fossil->Status(0), 0);  // a closed port reports nothing
  EXPECT_EQ(fossil->ReceiveWait(0), 0);
  EXPECT_EQ(fossil->PeekAhead(0), kFossilNothing);

  env.Set("KELMAR_COM2", "/nonexistent/ttyS9");
  EXPECT_NE(fossil->Initialize(1), kFossilSignature);
  EXPECT_NE(fossil->LastError(1).find("/nonexistent/ttyS9"), std::string::npos);
  env.Set("KELMAR_COM3", "fd:987");
  EXPECT_NE(fossil->Initialize(2), kFossilSignature);
}

TEST_F(LinuxFossilTest, StdioIsTheDefaultLinkAndHangingUpShutsTheSocketDown) {
  // The caller on standard input and output, as a BBS runs a native door
  // with a socket as both; run in a child so the test's own stdio stays.
  int sv[2], hold[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    close(sv[0]);
    close(sv[1]);
    close(hold[1]);
    Open("");  // KELMAR_COM1 empty: stdio
    int code = 0;
    if (fossil->Initialize(0) != kFossilSignature) _exit(10);
    if (fossil->Identification(0).find("socket on standard I/O") ==
        std::string::npos) {
      code = 11;
    }
    for (int i = 0; i < 4; ++i) fossil->SendWait(0, fossil->ReceiveWait(0));
    fossil->Status(0);
    waiter.Wait(0);
    fossil->SetDtr(0, false);
    char c;
    (void)read(hold[0], &c, 1);  // stay alive until the parent saw the hang-up
    _exit(code);
  }
  close(sv[1]);
  close(hold[0]);
  WriteAll(sv[0], "ping");
  bool eof = false;
  EXPECT_EQ(ReadFrom(sv[0], 5, 5000, &eof), "ping");
  EXPECT_TRUE(eof);  // the child still runs and holds its descriptors
  close(hold[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(sv[0]);
}

TEST_F(LinuxFossilTest, DevicePathOpensTheTerminalInRawMode) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string path = ptsname(master);
  Open(path);
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature) << fossil->LastError(0);
  fossil->SetLineParameters(0, 0xA3);  // 2400 8N1: a pty has no speed, nothing breaks
  WriteAll(master, "\x03q\r");        // raw: Ctrl-C is a byte, CR stays CR
  EXPECT_EQ(Receive(3), "\x03q\r");
  fossil->WriteBlock(0, AsBytes("ok\n"));
  waiter.Wait(0);
  EXPECT_EQ(ReadFrom(master, 3), "ok\n");  // no output processing
  EXPECT_NE(fossil->Identification(0).find("terminal " + path), std::string::npos);
  fossil->Deinitialize(0);
  close(master);
}

// The fixture's wait with a step that runs once, when the driver first
// waits: on the driver's own thread, so that the step may ask the driver
// what it is waiting for.
class FirstWaitStep : public Waiter {
 public:
  FirstWaitStep(Waiter& inner, std::function<void()> step)
      : inner_(inner), step_(std::move(step)) {}
  using Waiter::Wait;
  WakeReason Wait(std::uint32_t timeoutMs, std::uint8_t wakeOn) override {
    if (step_) std::exchange(step_, nullptr)();
    return inner_.Wait(timeoutMs, wakeOn);
  }
  WakeReason Nap(std::uint32_t us, std::uint8_t wakeOn) override { return inner_.Nap(us, wakeOn); }

 private:
  Waiter& inner_;
  std::function<void()> step_;
};

// Calls (on 127.0.0.1) the TCP port that a listening port's identification
// names. The socket, or -1 when it names none or the call fails.
int CallPortNamedIn(const std::string& identification) {
  const std::string lead = "TCP port ";
  const std::size_t at = identification.find(lead);
  if (at == std::string::npos) return -1;
  const long port = std::strtol(identification.c_str() + at + lead.size(), nullptr, 10);
  if (port <= 0 || port > 65535) return -1;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  if (s >= 0) close(s);
  return -1;
}

// Another part of the PC whose input stays unread while the link waits (a
// local key, a signal): it must neither make the link's waits spin nor be lost.
class StuckSource : public PollSource {
 public:
  explicit StuckSource(WakeReason reason) : reason_(reason) {}
  int Fd() override { return -1; }
  short PollEvents() override { return 0; }
  void OnReady(short) override {}
  bool HasPending() override {
    ++asked;
    return true;
  }
  WakeReason Reason() const override { return reason_; }
  std::size_t asked = 0;

 private:
  WakeReason reason_;
};

TEST_F(LinuxFossilTest, AnUnreadLocalKeyDoesNotMakeLinkWaitsSpin) {
  OpenSocketPair();
  ASSERT_EQ(fossil->Initialize(0), kFossilSignature);
  StuckSource key(WakeReason::kConsole);
  registry.Add(&key);
  // The byte comes a while after the wait blocked: time in which a wait that
  // spins on the key would ask for it over and over.
  WhenBlocked later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteAll(peer, "k");
  });
  EXPECT_EQ(fossil->ReceiveWait(0), 'k');
  EXPECT_TRUE(later.Join());
  EXPECT_LT(key.asked, 100u);  // a few waits, not a busy loop
  registry.Remove(&key);
}

// A signal or a local key ends the wait for a call at once; the port goes
// on listening where it listened, and the next 04h takes the call.
TEST_F(LinuxFossilTest, ASignalOrALocalKeyEndsTheWaitForACall) {
  Open("listen:127.0.0.1:0");
  const std::string where = fossil->Listen(0);
  ASSERT_TRUE(where.starts_with("127.0.0.1:")) << where;
  for (WakeReason reason : {WakeReason::kSignal, WakeReason::kConsole}) {
    StuckSource stuck(reason);
    registry.Add(&stuck);
    EXPECT_NE(fossil->Initialize(0), kFossilSignature);  // at once, not after a call
    registry.Remove(&stuck);
    EXPECT_EQ(fossil->LastError(0), "");  // nothing failed
    EXPECT_EQ(fossil->Listen(0), where);
  }
  const int client = CallPortNamedIn("TCP port " + where.substr(where.find(':') + 1));
  ASSERT_GE(client, 0);
  fds.push_back(client);
  EXPECT_EQ(fossil->Initialize(0), kFossilSignature);
  EXPECT_EQ(fossil->Listen(0), "");  // answered: no longer listening
}

// Why a port does not open names its setting as the sysop wrote it.
TEST_F(LinuxFossilTest, APortThatDoesNotOpenSaysWhy) {
  struct Case {
    const char* setting;
    const char* why;
  } cases[] = {
      {"lisen:127.0.0.1:23",
       "KELMAR_COM1=lisen:127.0.0.1:23 is not a link: expected stdio, fd:N, a device path or listen:ADDRESS:PORT"},
      {"fd:99", "KELMAR_COM1=fd:99 does not open: descriptor 99 is not open"},
      {"/nonexistent/ttyS9", "KELMAR_COM1=/nonexistent/ttyS9 does not open: cannot open /nonexistent/ttyS9: No such file or directory"},
      {"/dev/null", "KELMAR_COM1=/dev/null does not open: /dev/null: not a terminal device"},
  };
  for (const Case& c : cases) {
    Open(c.setting);
    EXPECT_NE(fossil->Initialize(0), kFossilSignature) << c.setting;
    EXPECT_EQ(fossil->LastError(0), c.why);
    EXPECT_EQ(fossil->Listen(0), "") << c.setting;
  }
}

TEST_F(LinuxFossilTest, ListenAnswersOneCallAndTheClientGetsTheBytes) {
  // Port 0: the kernel picks a free port as the driver binds, and the
  // identification names it while 04h waits for the call. The caller calls
  // from inside that wait: the connection waits in the listening socket's
  // queue until the driver takes it.
  Open("listen:127.0.0.1:0,telnet");
  int client = -1;
  std::string waiting;
  StuckSource giveUp(WakeReason::kSignal);  // ends 04h should no call be made
  FirstWaitStep call(waiter, [&] {
    waiting = fossil->Identification(0);
    client = CallPortNamedIn(waiting);
    if (client < 0) {
      registry.Add(&giveUp);
      return;
    }
    fds.push_back(client);
    WriteAll(client, "\xff\xfd\x00ok"s);
  });
  fossil->SetWaiter(&call);
  const std::uint16_t answer = fossil->Initialize(0);  // waits for the call
  fossil->SetWaiter(&waiter);
  registry.Remove(&giveUp);
  ASSERT_EQ(answer, kFossilSignature) << waiting;
  EXPECT_NE(fossil->Identification(0).find("telnet socket from 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(Receive(2), "ok");
  fossil->WriteBlock(0, AsBytes("welcome\r"));
  fossil->Deinitialize(0);  // hands over the output, then hangs up
  bool eof = false;
  EXPECT_EQ(ReadFrom(client, 100, 5000, &eof),
            "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00welcome\r"s);  // binary: no NUL
  EXPECT_TRUE(eof);
}

TEST_F(LinuxFossilTest, ListenOnABusyPortFails) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 1), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  fds.push_back(s);
  const std::string setting = "listen:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  Open(setting);
  EXPECT_EQ(fossil->Listen(0), "");
  EXPECT_NE(fossil->Initialize(0), kFossilSignature);
  EXPECT_EQ(fossil->LastError(0), "KELMAR_COM1=" + setting + " does not open: cannot listen on " +
                                      setting.substr(7) + ": Address already in use");
}

}  // namespace
}  // namespace kelmar::test
