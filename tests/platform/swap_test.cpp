// Swap-and-exec on the fake PC: the door's memory image goes out to EMS or
// the swap file (real files in a temporary directory), the child sees the
// block shrunk, and the image comes back, or the door ends with its code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "pc/fakes/fake_system.h"
#include "pc/program_memory.h"
#include "platform/swap.h"

namespace kelmar::test {
namespace {

constexpr std::uint32_t kImage = pc::ProgramMemory::kBlockSize - pc::ProgramMemory::kResidentSize;

// A disk whose free space the test chooses (and which records the drive asked).
class SizedDisk : public pc::FaultyFiles {
 public:
  using FaultyFiles::FaultyFiles;
  std::uint64_t freeBytes = 1ull << 30;
  std::optional<std::uint8_t> askedDrive;
  pc::Result<std::uint64_t> FreeSpace(std::uint8_t drive) override {
    askedDrive = drive;
    return pc::Result<std::uint64_t>{freeBytes};
  }
};

struct ProgramEnded {
  int code;
};

class SwapTest : public ::testing::Test {
 protected:
  SwapTest() {
    swapper.endProgram = [](int code) { throw ProgramEnded{code}; };
    image.assign(memory.Bytes(memory.ResidentEnd(), memory.HeapEnd()).begin(),
                 memory.Bytes(memory.ResidentEnd(), memory.HeapEnd()).end());
  }

  std::vector<std::uint8_t> Image() {
    auto bytes = memory.Bytes(memory.ResidentEnd(), memory.HeapEnd());
    return {bytes.begin(), bytes.end()};
  }
  std::string SwapFile() const { return sys.root() + "/KELMAR.$$$"; }
  std::vector<std::uint8_t> SwapFileBytes() const {
    std::ifstream in(SwapFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A child that checks what it was given and may do something more.
  ChildRunner Child(std::function<void()> also = {}) {
    return [this, also](std::string_view path, std::string_view tail) {
      ++runs;
      ranWith = memory.Size();
      lastPath = std::string(path);
      lastTail = std::string(tail);
      if (also) also();
      return pc::DosError{pc::dos::kOk};
    };
  }
  // Runs ExecWithSwap; the exit code when it ended the program.
  std::optional<int> ExecEnds(const ChildRunner& child, std::uint16_t* result = nullptr) {
    try {
      const std::uint16_t r = swapper.ExecWithSwap("C:\\COMMAND.COM", "/C EDIT", child);
      if (result) *result = r;
      return std::nullopt;
    } catch (const ProgramEnded& end) {
      return end.code;
    }
  }

  pc::FakeSystem sys;
  SizedDisk disk{sys.files};
  pc::ProgramMemory memory;
  Swapper swapper{disk, sys.ems, memory};
  std::vector<std::uint8_t> image;
  int runs = 0;
  std::uint32_t ranWith = 0;
  std::string lastPath, lastTail;
};

TEST_F(SwapTest, EmsTakesTheImageInPagesAndNoSwapFileIsMade) {
  sys.ems.Install(64);
  swapper.state.emsAllowed = true;
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  EXPECT_TRUE(swapper.state.emsReserved);
  EXPECT_EQ(sys.ems.FreePages(), 64 - (kImage + 16383) / 16384);
  EXPECT_FALSE(std::filesystem::exists(SwapFile()));

  std::uint16_t result = 99;
  EXPECT_FALSE(ExecEnds(Child(), &result));
  EXPECT_EQ(result, kExecRan);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranWith, pc::ProgramMemory::kResidentSize);  // the child had the rest
  EXPECT_EQ(Image(), image);
  const auto page0 = sys.ems.Page(swapper.state.emsHandle, 0);
  EXPECT_TRUE(std::equal(page0.begin(), page0.end(), image.begin()));

  swapper.ShutdownSwap();
  EXPECT_EQ(sys.ems.OpenHandles(), 0u);
  EXPECT_FALSE(swapper.state.emsReserved);
}

TEST_F(SwapTest, WithoutEmsTheHiddenSystemSwapFileHoldsTheImageAndGoesAtTheEnd) {
  sys.ems.Install(64);  // there, but not allowed
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  EXPECT_TRUE(swapper.state.fileReserved);
  EXPECT_EQ(disk.askedDrive, 0);  // the current drive
  ASSERT_TRUE(std::filesystem::exists(SwapFile()));
  const auto attributes = sys.files.GetAttributes("KELMAR.$$$");
  ASSERT_TRUE(attributes.ok());
  EXPECT_EQ(attributes.value & (pc::attr::kHidden | pc::attr::kSystem), pc::attr::kHidden | pc::attr::kSystem);

  std::uint16_t result = 99;
  EXPECT_FALSE(ExecEnds(Child([this] { EXPECT_EQ(SwapFileBytes(), image); }), &result));
  EXPECT_EQ(result, kExecRan);
  EXPECT_EQ(Image(), image);
  // A second child: the file is written from its start again, not appended.
  EXPECT_FALSE(ExecEnds(Child()));
  EXPECT_EQ(SwapFileBytes().size(), kImage);
  EXPECT_EQ(sys.ems.OpenHandles(), 0u);

  swapper.ShutdownSwap();
  EXPECT_FALSE(std::filesystem::exists(SwapFile()));
}

// EMS pages that no page frame reaches are given back and the swap file
// takes the image (the end must not leave the file behind).
TEST_F(SwapTest, EmsWithoutAPageFrameFallsBackToTheSwapFile) {
  sys.ems.Install(64);
  sys.ems.FailPageFrame(true);
  swapper.state.emsAllowed = true;
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  EXPECT_FALSE(swapper.state.emsReserved);
  EXPECT_TRUE(swapper.state.fileReserved);
  EXPECT_EQ(sys.ems.OpenHandles(), 0u);
  EXPECT_FALSE(ExecEnds(Child()));
  EXPECT_EQ(SwapFileBytes(), image);
  swapper.ShutdownSwap();
  EXPECT_FALSE(std::filesystem::exists(SwapFile()));
}

TEST_F(SwapTest, TheFreeSpaceMustBeLargerThanTheImageOnTheNamedDrive) {
  disk.freeBytes = kImage;
  EXPECT_FALSE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  EXPECT_FALSE(std::filesystem::exists(SwapFile()));
  disk.freeBytes = kImage + 1;
  sys.AddDrive('d');
  EXPECT_TRUE(swapper.InitSwap(memory.HeapEnd(), "D:SWAP.TMP"));
  EXPECT_EQ(disk.askedDrive, 4);
  EXPECT_TRUE(swapper.state.fileReserved);
}

TEST_F(SwapTest, RefusedWithoutRoomTwiceOrForNothing) {
  // An uncreatable swap file, no name, an empty image.
  std::filesystem::create_directory(SwapFile());
  EXPECT_FALSE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  EXPECT_FALSE(swapper.InitSwap(memory.HeapEnd(), ""));
  EXPECT_FALSE(swapper.InitSwap(memory.ResidentEnd(), "OTHER.$$$"));
  std::uint16_t result = 99;
  EXPECT_FALSE(ExecEnds(Child(), &result));
  EXPECT_EQ(result, kExecNotSwapped);
  EXPECT_EQ(runs, 0);

  // A second set-up keeps the first reservation.
  sys.ems.Install(64);
  swapper.state.emsAllowed = true;
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  EXPECT_FALSE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  EXPECT_TRUE(swapper.state.emsReserved);
  EXPECT_EQ(sys.ems.OpenHandles(), 1u);
}

TEST_F(SwapTest, PathAndTailAreCutAndALoadErrorIsTheResult) {
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  const std::string path(70, 'P'), tail(130, 'T');
  swapper.ExecWithSwap(path, tail, Child());
  EXPECT_EQ(lastPath, std::string(63, 'P'));
  EXPECT_EQ(lastTail, std::string(126, 'T'));
  const std::uint16_t result = swapper.ExecWithSwap(
      "C:\\NONE.EXE", "", [](std::string_view, std::string_view) { return pc::DosError{pc::dos::kFileNotFound}; });
  EXPECT_EQ(result, pc::dos::kFileNotFound);
  EXPECT_EQ(Image(), image);
}

// Writing the image out fails: the child does not run and the door goes on.
TEST_F(SwapTest, AFailedWriteOutRunsNothing) {
  struct Fault {
    const char* what;
    pc::FileFault fault;
  };
  const Fault faults[] = {
      {"write fails", {.op = pc::FileOp::kWrite, .error = pc::dos::kWriteFault, .path = "KELMAR"}},
      {"short write", {.op = pc::FileOp::kWrite, .path = "KELMAR", .nth = 3, .shortCount = 100}},
      {"seek fails", {.op = pc::FileOp::kSeek, .error = pc::dos::kSeekError, .path = "KELMAR"}},
      {"commit fails", {.op = pc::FileOp::kCommit, .error = pc::dos::kWriteFault, .path = "KELMAR"}},
  };
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    disk.Clear();
    disk.Fail(f.fault);
    runs = 0;
    std::uint16_t result = 99;
    EXPECT_FALSE(ExecEnds(Child(), &result));
    EXPECT_EQ(result, kExecNotSwapped);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(Image(), image);
  }
}

TEST_F(SwapTest, AnEmsMappingThatFailsBeforeTheChildRunsNothingAfterItEndsWith253) {
  sys.ems.Install(64);
  swapper.state.emsAllowed = true;
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  sys.ems.FailMaps(true);
  std::uint16_t result = 99;
  EXPECT_FALSE(ExecEnds(Child(), &result));
  EXPECT_EQ(result, kExecNotSwapped);
  EXPECT_EQ(runs, 0);
  sys.ems.FailMaps(false);
  EXPECT_EQ(ExecEnds(Child([this] { sys.ems.FailMaps(true); })), kExitEmsLost);
}

// Reading the image back fails: the door cannot go on.
TEST_F(SwapTest, AFailedReadBackEndsWith254) {
  struct Fault {
    const char* what;
    pc::FileFault fault;
  };
  const Fault faults[] = {
      {"read fails", {.op = pc::FileOp::kRead, .error = pc::dos::kReadFault, .path = "KELMAR"}},
      {"seek fails", {.op = pc::FileOp::kSeek, .error = pc::dos::kSeekError, .path = "KELMAR"}},
  };
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    disk.Clear();
    EXPECT_EQ(ExecEnds(Child([&] { disk.Fail(f.fault); })), kExitSwapFileLost);
  }
  // The child cut the file short.
  disk.Clear();
  EXPECT_EQ(ExecEnds(Child([this] { std::filesystem::resize_file(SwapFile(), kImage - 1); })), kExitSwapFileLost);
}

TEST_F(SwapTest, TheMemoryBlockThatCannotShrinkRunsNothingAndOneThatCannotGrowEndsWith255) {
  ASSERT_TRUE(swapper.InitSwap(memory.HeapEnd(), "KELMAR.$$$"));
  memory.failShrink = true;
  std::uint16_t result = 99;
  EXPECT_FALSE(ExecEnds(Child(), &result));
  EXPECT_EQ(result, kExecNotSwapped);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(Image(), image);
  memory.failShrink = false;
  memory.failGrow = true;
  EXPECT_EQ(ExecEnds(Child()), kExitMemoryBlockLost);
}

}  // namespace
}  // namespace kelmar::test
