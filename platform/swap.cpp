/*
 * Moves the program's memory above its resident part out to EMS pages or a swap file while a child
 * program runs, then brings it back. InitSwap reserves one of the two stores and fixes the range,
 * ExecWithSwap may then run, and ShutdownSwap gives the store back. WriteImage and ReadImage must
 * cut the image into the same pages or the same file order.
 */
#include "platform/swap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kelmar {

namespace {

// A drive letter of either case counts from 1, so "c:" gives 3.
std::uint8_t DriveOf(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = static_cast<char>(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 32 : name[0]);
    return static_cast<std::uint8_t>(letter - 'A' + 1);
  }
  return 0;  // the current drive
}

}  // namespace

// Refuses while a reservation is held, so ShutdownSwap must come before a second call.
bool Swapper::InitSwap(std::uint32_t end, std::string_view name) {
  if (state.emsReserved || state.fileReserved) return false;
  const std::uint32_t start = memory_.ResidentEnd();
  if (end <= start) return false;
  state.imageStart = start;
  state.swappedSize = end - start;

  if (state.emsAllowed && ems_.Installed()) {
    // Rounds up, so one byte beyond a full page takes another whole page.
    const auto pages = static_cast<std::uint16_t>((state.swappedSize + kEmsPageSize - 1) / kEmsPageSize);
    if (auto handle = ems_.Allocate(pages)) {
      state.emsReserved = true;
      state.emsHandle = *handle;
      if (auto frame = ems_.PageFrame()) {
        state.pageFrame = *frame;
        return true;
      }
      // Pages without a frame to reach them through are no use: they go
      // back, so the swap file below is the one reservation (and the one
      // the end releases).
      ems_.Release(state.emsHandle);
      state.emsReserved = false;
    }
  }

  if (!name.empty()) {
    state.fileName = std::string(name.substr(0, kSwapFileNameLimit));
    const pc::Result<std::uint64_t> free = files_.FreeSpace(DriveOf(state.fileName));
    // A failed query counts as no room, and free space exactly equal to the image is refused too.
    const std::uint64_t room = free.ok() ? free.value : 0;
    if (room > state.swappedSize) {
      const pc::Result<pc::Handle> file =
          files_.Create(state.fileName, pc::attr::kHidden | pc::attr::kSystem);
      if (file.ok()) {
        state.fileReserved = true;
        state.fileHandle = file.value;
        if (crash != nullptr) {
          if (const pc::Result<std::string> native = files_.NativePath(state.fileName); native.ok())
            crash->SetLeftover(pc::CrashSave::Leftover::kSwapFile, native.value);
        }
        return true;
      }
    }
  }
  return false;
}

bool Swapper::WriteImage() {
  const std::span<std::uint8_t> image =
      memory_.Bytes(state.imageStart, state.imageStart + state.swappedSize);
  if (state.emsReserved) {
    // Piece n of the image goes to logical page n, each mapped in turn; the last piece may fill
    // only part of its page.
    for (std::uint32_t done = 0, page = 0; done < image.size(); done += kEmsPageSize, ++page) {
      const auto frame = ems_.Map(state.emsHandle, static_cast<std::uint16_t>(page));
      if (!frame) return false;
      const std::size_t n = std::min<std::size_t>(kEmsPageSize, image.size() - done);
      std::memcpy(frame->data(), image.data() + done, std::min(n, frame->size()));
    }
    return true;
  }
  // The handle stays open between runs, so its position may be at the end of the last image.
  if (!files_.Seek(state.fileHandle, 0, pc::Origin::kStart).ok()) return false;
  for (std::uint32_t done = 0; done < image.size(); done += kSwapFilePiece) {
    const std::size_t n = std::min<std::size_t>(kSwapFilePiece, image.size() - done);
    const pc::Result<std::size_t> w = files_.Write(state.fileHandle, image.subspan(done, n));
    if (!w.ok() || w.value != n) return false;
  }
  return files_.Commit(state.fileHandle) == pc::dos::kOk;
}

bool Swapper::ReadImage() {
  const std::span<std::uint8_t> image =
      memory_.Bytes(state.imageStart, state.imageStart + state.swappedSize);
  // A span of any other size than the one recorded is refused before anything is copied into it.
  if (image.size() != state.swappedSize) return false;
  if (state.emsReserved) {
    for (std::uint32_t done = 0, page = 0; done < image.size(); done += kEmsPageSize, ++page) {
      const auto frame = ems_.Map(state.emsHandle, static_cast<std::uint16_t>(page));
      if (!frame) return false;
      const std::size_t n = std::min<std::size_t>(kEmsPageSize, image.size() - done);
      std::memcpy(image.data() + done, frame->data(), std::min(n, frame->size()));
    }
    return true;
  }
  if (!files_.Seek(state.fileHandle, 0, pc::Origin::kStart).ok()) return false;
  for (std::uint32_t done = 0; done < image.size(); done += kSwapFilePiece) {
    const std::size_t n = std::min<std::size_t>(kSwapFilePiece, image.size() - done);
    const pc::Result<std::size_t> r = pc::ReadFull(files_, state.fileHandle, image.subspan(done, n));
    if (!r.ok() || r.value != n) return false;
  }
  return true;
}

// Does not return to its caller: if the hook is unset or comes back, _Exit ends the process
// without running atexit handlers or static destructors.
void Swapper::End(int exitCode) {
  if (endProgram) endProgram(exitCode);
  std::_Exit(exitCode);
}

std::uint16_t Swapper::ExecWithSwap(std::string_view path, std::string_view tail, const ChildRunner& run) {
  std::uint16_t result = kExecNotSwapped;
  if (!state.emsReserved && !state.fileReserved) return result;
  if (!WriteImage()) return result;

  const std::uint32_t oldSize = memory_.Size();
  // Memory is given up only once the image is stored. If shrinking fails the child is not run and
  // the result stays kExecNotSwapped, but the steps below still run.
  if (memory_.Resize(memory_.ResidentEnd())) {
    result = run(path.substr(0, kExecPathLimit), tail.substr(0, kExecTailLimit));
  }
  // From here a failure ends the program, because the caller would go on with memory whose
  // contents did not come back.
  if (!memory_.Resize(oldSize)) End(kExitMemoryBlockLost);
  if (!ReadImage()) End(state.emsReserved ? kExitEmsLost : kExitSwapFileLost);
  return result;
}

// A second call finds both flags false and releases nothing.
void Swapper::ShutdownSwap() {
  if (state.emsReserved) {
    ems_.Release(state.emsHandle);
  } else if (state.fileReserved) {
    files_.Close(state.fileHandle);
    // Drops the hidden and system attributes the file was created with, before it is deleted by
    // the same shortened name.
    files_.SetAttributes(state.fileName, 0);
    files_.Delete(state.fileName);
    if (crash != nullptr) crash->ClearLeftover(pc::CrashSave::Leftover::kSwapFile);
  }
  state.emsReserved = false;
  state.fileReserved = false;
  state.fileHandle = -1;
}

}  // namespace kelmar
