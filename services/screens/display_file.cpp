#include "services/screens/display_file.h"

#include "framework/core/door.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "framework/records/runtime_error.h"
#include "pc/files.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr std::size_t kBlockSize = 128;

bool KeyTyped(const InputState& input) { return !input.localKeys.empty() || !input.remoteKeys.empty(); }

}  // namespace

std::vector<std::string> DisplayFileCandidates(const Bbs& bbs, const Emulation& emulation, std::string_view name) {
  const std::string base(name);
  if (base.find_first_of("\\/.") != std::string::npos) return {base};

  std::vector<std::string> names;
  // The language's directory: an AVATAR caller whose .AVT is missing gets
  // the .ANS form there, and the plain form is always the last try.
  const std::string language = JoinDirectory(bbs.language.textPath) + base;
  if (emulation.avatarMode) names.push_back(language + ".AVT");
  if (emulation.ansiMode || emulation.avatarMode) names.push_back(language + ".ANS");
  names.push_back(language + ".ASC");

  for (const std::string& directory : {bbs.doorDirectory, std::string(), JoinDirectory(bbs.host.textPath)}) {
    if (emulation.avatarMode) names.push_back(directory + base + ".AVT");
    if (emulation.ansiMode) names.push_back(directory + base + ".ANS");
    names.push_back(directory + base + ".ASC");
  }
  names.push_back(base);
  return names;
}

DisplayResult ShowDisplayFile(Door& door, std::string_view name) {
  pc::Files& files = door.pc.files;
  pc::Handle handle = -1;
  for (const std::string& candidate : DisplayFileCandidates(door.bbs, door.emulation, name)) {
    auto opened = files.Open(candidate, pc::Access::kRead, pc::Share::kDenyWrite);
    if (opened.ok()) {
      handle = opened.value;
      break;
    }
  }
  if (handle < 0) return {DisplayOutcome::kNotFound};

  for (;;) {
    auto block = pc::ReadUpTo(files, handle, kBlockSize);
    if (!block.ok()) {
      files.Close(handle);
      IoFailure(IoOperation::kRead, block.error, site::kDisplayFileRead);
    }
    if (block.value.empty()) break;
    door.out->Write(std::string_view(reinterpret_cast<const char*>(block.value.data()), block.value.size()));
    // The output driver ran the key check after the block: a key typed
    // meanwhile ends the file here instead of after the whole file.
    if (KeyTyped(door.input)) break;
    if (block.value.size() < kBlockSize) break;
  }
  files.Close(handle);
  door.out->Flush();

  // Without a key the file plays out to the caller; with one, what is still
  // queued is discarded instead of waited for.
  if (!KeyWaiting(door) && !door.line.localMode && door.link->CarrierPresent()) door.link->DrainOutput();

  DisplayResult result;
  if (KeyWaiting(door)) {
    result.outcome = DisplayOutcome::kStopped;
    result.key = InputKey(door);
    if (result.key == 0) result.key = InputKey(door);
    door.link->PurgeOutput();
  }
  FlushInput(door);
  return result;
}

}  // namespace kelmar
