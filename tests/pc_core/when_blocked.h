// A step (a byte written, a signal sent) that runs on a thread of its own
// once the thread that made it sleeps in poll() or ppoll(). Whatever the step
// sends then arrives while the code under test is blocked in its wait, never
// before it got there, so a test of "the wait wakes for it" cannot pass by
// the step winning a race. The kernel tells what a sleeping thread waits in:
// /proc/self/task/<tid>/syscall names its system call ("running" while it
// runs), and only while it stays asleep.
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace kelmar::test {

using namespace ::pc;

class WhenBlocked {
 public:
  explicit WhenBlocked(std::function<void()> step)
      : tid_(static_cast<pid_t>(syscall(SYS_gettid))),
        thread_([this, step = std::move(step)] {
          blocked_ = AwaitBlockedInPoll();
          step();
        }) {}
  ~WhenBlocked() {
    if (thread_.joinable()) thread_.join();
  }
  WhenBlocked(const WhenBlocked&) = delete;
  WhenBlocked& operator=(const WhenBlocked&) = delete;

  // Waits for the step. True when it ran while the thread was blocked in
  // poll; false when that was not seen within 10 s (the step then ran
  // anyway, so that the test ends) or the kernel does not tell.
  bool Join() {
    thread_.join();
    return blocked_;
  }

 private:
  bool AwaitBlockedInPoll() const {
    const std::string path = "/proc/self/task/" + std::to_string(tid_) + "/syscall";
    std::string wanted[] = {
#ifdef SYS_poll
        std::to_string(SYS_poll),
#endif
        std::to_string(SYS_ppoll)};
    // Nothing signals "another thread went to sleep": look every millisecond.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(path);
      std::string call;
      if (!(in >> call)) return false;
      for (const std::string& number : wanted) {
        if (call == number) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  const pid_t tid_;
  bool blocked_ = false;  // read after the join
  std::thread thread_;    // last: it starts once the rest is set
};

}  // namespace kelmar::test
