// A caller on the fake PC's link with the output driver installed, for the
// caller's own screens: keys come from the local keyboard (so extended keys
// and ordinary ones keep their order), output is read back from the local
// screen and from the bytes sent to the caller.
#pragma once
#include "framework/door.h"
#include "framework/output_driver.h"
#include "tests/spine/fixture.h"

namespace kelmar::test {

class ScreensFixture : public DoorFixture {
 protected:
  void SetUp() override {
    door->phase.frameworkStarted = true;
    door->bbs.host.logFileName = "C:\\RA\\RA.LOG";
    door->exitInfo.timeLimit = 60;
    door->exitInfo.statusLinePage = 1;
    door->line.localMode = false;
    door->line.fossilPort = 0;
    door->emulation.ansiMode = true;
    sys.link.RaiseCarrier();
    ASSERT_EQ(sys.pc().fossil.Initialize(0), pc::kFossilSignature);
    door->out->InstallChannel();
  }
  // Keys as a string where "\x00" followed by a scan code is an extended key.
  void Keys(std::string_view keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '\0' && i + 1 < keys.size()) {
        sys.keyboard.TypeExtended(static_cast<std::uint8_t>(keys[++i]));
      } else {
        sys.keyboard.Type(keys.substr(i, 1));
      }
    }
  }
  std::string Row(int row, int from = 1, int to = 80) const {
    std::string text;
    for (int column = from; column <= to; ++column) text.push_back(static_cast<char>(sys.video.At(column, row).ch));
    return text;
  }
  std::string Log() const { return ReadText("RA/RA.LOG"); }
};

inline std::string Ext(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

}  // namespace kelmar::test
