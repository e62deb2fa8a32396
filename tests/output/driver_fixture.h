// A started door on the fake PC with the output driver and the remote link,
// for the driver's tests.
#pragma once
#include <string>

#include "framework/door.h"
#include "framework/output_driver.h"
#include "framework/remote_link.h"
#include "pc/fake_system.h"

namespace kelmar::testing {

struct DriverRig {
  pc::FakeSystem sys;
  Door door{sys.pc()};
  RemoteLink link{door};
  OutputDriver out{door, link};

  // Mode: 'a' ANSI, 'v' AVATAR (with ANSI, as callers have it), 'p' plain.
  explicit DriverRig(char mode = 'a') {
    door.phase.frameworkStarted = true;
    door.line.fossilPort = 0;
    door.emulation.ansiMode = mode == 'a' || mode == 'v';
    door.emulation.avatarMode = mode == 'v';
    sys.link.Initialize(0);
    out.InstallChannel();
  }
  std::string Sent() { return sys.link.TakeSent(); }
  std::string RowText(int row, int from = 1, int to = 80) const {
    std::string text;
    for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(sys.video.At(c, row).ch));
    return text;
  }
  void Goto(int column, int row) { sys.video.GotoXY(column, row); }
};

inline std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace kelmar::testing
