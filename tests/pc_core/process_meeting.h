// Where child processes meet: the parent learns that every child got to a
// point, and holds them there until it lets them all go on at once, so that
// what they do next provably overlaps. Each child reports one byte on
// `arrived` and closes its end, then reads `go` until the parent closes it.
// Pipes, not a std::latch: the children are processes.
#pragma once
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace kelmar::test {

using namespace ::pc;

class ProcessMeeting {
 public:
  ProcessMeeting() {
    EXPECT_EQ(pipe(arrived_), 0);
    EXPECT_EQ(pipe(go_), 0);
  }
  ~ProcessMeeting() {
    for (int* fd : {&arrived_[0], &arrived_[1], &go_[0], &go_[1]}) Close(*fd);
  }
  ProcessMeeting(const ProcessMeeting&) = delete;
  ProcessMeeting& operator=(const ProcessMeeting&) = delete;

  // In a child, right after the fork: only the parent may open the gate.
  void EnterChild() { Close(go_[1]); }
  // In a child: reports, then waits until the parent opens the gate.
  void Arrive() {
    if (write(arrived_[1], "!", 1) != 1) _exit(120);
    Close(arrived_[1]);
    char c;
    while (read(go_[0], &c, 1) < 0 && errno == EINTR) {
    }
  }
  // In the parent, once every child is forked: how many arrived. A child
  // that ends without arriving closes its end too, so this never waits for
  // ever.
  int AwaitArrivals() {
    Close(arrived_[1]);
    int count = 0;
    char c;
    for (;;) {
      const ssize_t n = read(arrived_[0], &c, 1);
      if (n == 1) ++count;
      if (n == 0 || (n < 0 && errno != EINTR)) return count;
    }
  }
  void OpenTheGate() { Close(go_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int arrived_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

}  // namespace kelmar::test
