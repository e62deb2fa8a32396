// A hostile caller: random bytes, cut escape and AVATAR sequences and
// telnet IAC noise at the title screen, the main menu, the note editor and
// the download prompt, then a hang-up. Every round the door must end within
// 5 seconds with exit code 0, the drop file written back and the node
// activity file gone.
//
// Seeded: KELMAR_HOSTILE_SEED replays a run (a failure prints its seed),
// KELMAR_HOSTILE_ROUNDS sets the rounds per screen (3 unless set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "tests/ends/ends_rig.h"

namespace kelmar::test {
namespace {

enum class Screen { kTitle, kMenu, kNoteEditor, kDownloadPrompt };

const char* NameOf(Screen screen) {
  switch (screen) {
    case Screen::kTitle: return "Title";
    case Screen::kMenu: return "Menu";
    case Screen::kNoteEditor: return "NoteEditor";
    case Screen::kDownloadPrompt: return "DownloadPrompt";
  }
  return "";
}

unsigned long EnvNumber(const char* name, unsigned long otherwise) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return otherwise;
  return std::strtoul(text, nullptr, 10);
}

// One piece of noise: random bytes, an escape or AVATAR sequence cut
// anywhere, or telnet commands (some cut, some with a sub-negotiation that
// never ends).
std::string Noise(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string noise;
  switch (pick(4)) {
    case 0:
      for (int i = pick(200) + 1; i > 0; --i) noise.push_back(static_cast<char>(pick(256)));
      break;
    case 1: {
      std::string sequence = "\x1b[";
      for (int i = pick(6); i > 0; --i) sequence += std::to_string(pick(1000)) + (pick(2) ? ";" : "");
      sequence.push_back("ABCDHJKmnR?=~"[pick(13)]);
      noise = sequence.substr(0, static_cast<std::size_t>(pick(static_cast<int>(sequence.size())) + 1));
      break;
    }
    case 2: {
      // AVATAR commands: ^V and a command byte with some arguments, cut.
      std::string sequence = "\x16";
      sequence.push_back(static_cast<char>(pick(26)));
      for (int i = pick(5); i > 0; --i) sequence.push_back(static_cast<char>(pick(256)));
      noise = sequence.substr(0, static_cast<std::size_t>(pick(static_cast<int>(sequence.size())) + 1));
      if (pick(2)) noise += "\x19" + std::string(1, static_cast<char>(pick(256)));  // ^Y repeat
      break;
    }
    default:
      for (int i = pick(8) + 1; i > 0; --i) {
        noise.push_back('\xff');
        const int command = 240 + pick(16);
        noise.push_back(static_cast<char>(command));
        if (command >= 250 && pick(4) != 0) noise.push_back(static_cast<char>(pick(256)));
        if (command == 250) {
          for (int j = pick(20); j > 0; --j) noise.push_back(static_cast<char>(pick(256)));
          if (pick(2)) noise += "\xff\xf0";  // IAC SE, or the sub-negotiation goes on
        }
      }
      break;
  }
  return noise;
}

class Hostile : public ::testing::TestWithParam<Screen> {};

TEST_P(Hostile, TheDoorEndsWithinFiveSecondsOfTheHangUpAndSavesTheCall) {
  const Screen screen = GetParam();
  const unsigned long seed = EnvNumber("KELMAR_HOSTILE_SEED", std::random_device{}());
  const unsigned long rounds = EnvNumber("KELMAR_HOSTILE_ROUNDS", 3);
  SCOPED_TRACE("replay with KELMAR_HOSTILE_SEED=" + std::to_string(seed) + " --gtest_filter=*Hostile*/" +
               NameOf(screen));
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));

  for (unsigned long round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EndsRig rig;
    ASSERT_TRUE(rig.WriteBbs());
    const bool telnet = random() % 2 == 0;
    if (telnet) rig.h.env["KELMAR_COM1"] = "fd:3,telnet";
    // The time of the write stands at "--:--" until the door writes the
    // drop file back.
    ExitInfoRecord record = rig.DropFileRecord();
    record.timeOfWrite = "--:--";
    rig.WriteDropFile(record);
    if (screen == Screen::kDownloadPrompt) rig.WriteNote();
    const std::string given = rig.DropFileBytes();

    ASSERT_TRUE(rig.Start());
    if (screen != Screen::kTitle) {
      ASSERT_TRUE(rig.ToMenu()) << rig.h.CallerScreen().Text();
      if (screen == Screen::kNoteEditor) {
        ASSERT_TRUE(rig.MenuKey('W', "Enter your note-text now:")) << rig.h.CallerScreen().Text();
      }
      if (screen == Screen::kDownloadPrompt) {
        ASSERT_TRUE(rig.MenuKey('D', "for download or [CTRL-X] to abort.")) << rig.h.CallerScreen().Text();
      }
    }
    for (int burst = static_cast<int>(random() % 4) + 1; burst > 0 && rig.h.Running(); --burst) {
      std::string noise;
      for (int piece = static_cast<int>(random() % 12) + 1; piece > 0; --piece) noise += Noise(random);
      rig.h.CallerTypes(noise);
    }
    rig.h.HangUp();
    const std::int64_t hungUp = NowMs();
    const auto status = rig.h.WaitExit(15s);
    ASSERT_TRUE(status) << "still running 15 s after the hang-up" << (telnet ? " (telnet)" : "");
    EXPECT_LE(NowMs() - hungUp, 5000) << (telnet ? "telnet" : "raw");
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << "\n" << rig.h.Output();

    const std::string written = rig.DropFileBytes();
    ASSERT_EQ(written.size(), given.size());
    const ExitInfoRecord back = DecodeExitInfo(AsBytes(written));
    EXPECT_EQ(back.user.name, record.user.name);
    EXPECT_NE(back.timeOfWrite, "--:--") << "the drop file was not written back";
    EXPECT_FALSE(rig.NodeFileExists());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, Hostile,
                         ::testing::Values(Screen::kTitle, Screen::kMenu, Screen::kNoteEditor,
                                           Screen::kDownloadPrompt),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace kelmar::test
