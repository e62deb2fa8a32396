// The multitasker found over the identification calls as each environment
// answers them (the fakes), and what the door does with it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pc/fakes/fake_devices.h"
#include "platform/multitasker.h"
#include "platform/screen_save.h"

namespace kelmar::test {
namespace {

// One row of the table: answer sets up a fresh fake, and kind, version and name are what detection
// must then report.
struct Case {
  // Only labels a failing row, through SCOPED_TRACE; nothing is compared with it.
  const char* what;
  std::function<void(pc::FakeMultitaskers&)> answer;
  std::uint8_t kind;
  // Major in the high byte, minor in the low one, both binary: 2.26 gives 0x021A and 3.10 gives
  // 0x030A. It is 0 where nothing is found or the name carries no version.
  std::uint16_t version;
  const char* name;
};

const Case kCases[] = {
    {"none", [](pc::FakeMultitaskers&) {}, multitasker::kNone, 0, ""},
    {"DESQview 2.26", [](pc::FakeMultitaskers& m) { m.AsDesqview(2, 26); }, multitasker::kDesqview, 0x021A,
     "DESQview v2.26"},
    {"DESQview 2.25 is too old", [](pc::FakeMultitaskers& m) { m.AsDesqview(2, 25); }, multitasker::kNone, 0, ""},
    {"DESQview 2.25 under Windows enhanced",
     [](pc::FakeMultitaskers& m) {
       // Both environments answer here. 2.25 is below the accepted version, so detection has to go
       // on to Windows instead of stopping at the DESQview answer.
       m.AsDesqview(2, 25);
       m.AsWindowsEnhanced(3, 10);
     },
     multitasker::kWindowsEnhanced, 0x030A, "Windows v3.10 enhanced"},
    {"DESQview 2.26 before Windows",
     [](pc::FakeMultitaskers& m) {
       // Again both answer, but 2.26 is new enough, so DESQview wins and the Windows answer must
       // not replace it.
       m.AsDesqview(2, 26);
       m.AsWindowsEnhanced(3, 10);
     },
     multitasker::kDesqview, 0x021A, "DESQview v2.26"},
    // BX as returned: major in BL, minor in BH.
    {"TopView 1.12", [](pc::FakeMultitaskers& m) { m.AsTopView(0x0C01); }, multitasker::kTopView, 0x010C,
     "TopView v1.12"},
    {"TaskView (BX 1)", [](pc::FakeMultitaskers& m) { m.AsTopView(0x0001); }, multitasker::kTopView, 0, "TaskView"},
    {"TaskView (BX 0A01h)", [](pc::FakeMultitaskers& m) { m.AsTopView(0x0A01); }, multitasker::kTopView, 0,
     "TaskView"},
    {"OS/2 20.30", [](pc::FakeMultitaskers& m) { m.AsDosVersion(20, 30); }, multitasker::kOs2, 0x0203, "OS/2 v2.3"},
    {"OS/2 20.10", [](pc::FakeMultitaskers& m) { m.AsDosVersion(20, 10); }, multitasker::kOs2, 0x0201, "OS/2 v2.1"},
    {"Windows 3.1 enhanced", [](pc::FakeMultitaskers& m) { m.AsWindowsEnhanced(3, 10); },
     multitasker::kWindowsEnhanced, 0x030A, "Windows v3.10 enhanced"},
    {"Windows enhanced AL 80h is none", [](pc::FakeMultitaskers& m) { m.AsWindowsEnhanced(0x80, 0); },
     multitasker::kNone, 0, ""},
    {"DoubleDOS", [](pc::FakeMultitaskers& m) { m.AsDoubleDos(2); }, multitasker::kDoubleDos, 0, "DoubleDOS"},
    {"Windows standard", [](pc::FakeMultitaskers& m) { m.AsWindowsStandard(); }, multitasker::kWindowsStandard, 0,
     "Windows 2.xx or 3.x standard"},
    {"DOS 5 task switcher", [](pc::FakeMultitaskers& m) { m.AsTaskSwitcher(); }, multitasker::kTaskSwitcher, 0,
     "DOS 5.0 Task Switcher"},
    {"MultiDos Plus", [](pc::FakeMultitaskers& m) { m.AsMultiDos(); }, multitasker::kMultiDos, 0, "MultiDos Plus"},
    {"VMiX 1.2", [](pc::FakeMultitaskers& m) { m.AsVmix(0x0102); }, multitasker::kVmix, 0x0102, "VMiX v1.2"},
    {"Windows NT", [](pc::FakeMultitaskers& m) { m.AsDosVersion(30, 0); }, multitasker::kWindowsNt, 0, "Windows NT"},
};

TEST(Multitasker, EachEnvironmentByItsIdentificationCall) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new fake and a new state for each row, so one environment's answers cannot carry over into
    // the next.
    pc::FakeMultitaskers calls;
    c.answer(calls);
    MultitaskerState state;
    DetectMultitasker(calls, state);
    EXPECT_EQ(state.kind, c.kind);
    EXPECT_EQ(MultitaskerVersion(state), c.version);
    EXPECT_EQ(MultitaskerName(state), c.name);
  }
}

// The reported kind and the desqview flag are separate results: 2.25 leaves the kind at none, yet
// the flag, the version (0x0219) and the shadow screen are still set.
TEST(Multitasker, DesqviewTooOldForTheNameStillGetsItsShadowScreenAndTimeSlices) {
  pc::FakeMultitaskers calls;
  // 0xB900 differs from the 0xB800 of colour mode 3, so finding it in the state shows that the
  // segment came from DESQview's answer.
  calls.AsDesqview(2, 25, 0xB900);
  MultitaskerState state;
  DetectMultitasker(calls, state);
  DetectDesqviewScreen(calls, 3, state);
  EXPECT_EQ(state.kind, multitasker::kNone);
  EXPECT_TRUE(state.desqview);
  EXPECT_EQ(state.desqviewVersion, 0x0219);
  EXPECT_EQ(state.videoSegment, 0xB900);
  EXPECT_TRUE(state.shadowScreen);
  // Both releases must be counted although the kind is none, so the release cannot be made to
  // depend on the kind.
  ReleaseTimeSlice(calls, state);
  ReleaseTimeSlice(calls, state);
  EXPECT_EQ(calls.TimeSlicesReleased(), 2u);
}

TEST(Multitasker, WithoutDesqviewTheAdapterSegmentAndNoTimeSlices) {
  pc::FakeMultitaskers calls;
  calls.AsWindowsEnhanced(3, 10);
  MultitaskerState state;
  // DetectMultitasker has not run on this state; the segment has to follow from the video mode
  // alone, 7 for monochrome.
  DetectDesqviewScreen(calls, 7, state);
  EXPECT_EQ(state.videoSegment, kMonochromeVideoSegment);
  // The same state again: the second call must overwrite the monochrome segment left by the first.
  DetectDesqviewScreen(calls, 3, state);
  EXPECT_EQ(state.videoSegment, kColourVideoSegment);
  EXPECT_FALSE(state.desqview);
  EXPECT_FALSE(state.shadowScreen);
  ReleaseTimeSlice(calls, state);
  EXPECT_EQ(calls.TimeSlicesReleased(), 0u);
}

TEST(ScreenSave, PutsBackEveryCellOnceAndTheSegmentFollowsTheMode) {
  pc::VideoMemory video;
  ScreenSave save;
  // Neighbours in a row or column differ in character, and diagonal cells that share one differ in
  // attribute, so a shifted copy would show. Cell (1,1) gets 'C' with attribute 6; no cell gets a
  // blank.
  for (int row = 1; row <= pc::kRows; ++row)
    for (int column = 1; column <= pc::kColumns; ++column)
      video.At(column, row) = pc::Cell{static_cast<std::uint8_t>('A' + (row + column) % 26),
                                       static_cast<std::uint8_t>(row * 5 + column)};
  const auto before = video.Cells();
  SaveScreen(video, save);
  // Wiped in between, so the match below can only come from the restore.
  video.ClearWindow();
  RestoreScreen(video, save);
  EXPECT_EQ(video.Cells(), before);
  EXPECT_FALSE(save.copy);  // freed: a second restore changes nothing
  video.ClearWindow();
  RestoreScreen(video, save);
  // Had the copy survived the first restore, 'C' would stand here again instead of the blank.
  EXPECT_EQ(video.At(1, 1).ch, ' ');

  video.SetMode(7);
  DetectVideoSegment(video, save);
  EXPECT_EQ(save.videoSegment, 0xB000);
  // Back to colour with the same save, so a segment kept from mode 7 would be noticed.
  video.SetMode(3);
  DetectVideoSegment(video, save);
  EXPECT_EQ(save.videoSegment, 0xB800);
}

}  // namespace
}  // namespace kelmar::test
