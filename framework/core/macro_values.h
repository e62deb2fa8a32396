// What the markup pass's macro codes stand for (^F and a letter: the
// caller's values, ^K and a letter: the system's), and the inter-node
// messages waiting for this node. The values come from the caller's record,
// the clock and the host's files (MSGINFO.BBS, USERS.BBS, NODE<n>.RA); the
// output driver asks for them and writes what it gets.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelmar {

struct Bbs;
struct ExitInfoRecord;
class RemoteLink;

// Two system codes stand for actions rather than values.
enum class MacroAction : std::uint8_t {
  kNone,
  kHangUp,          // ^K X: the caller is hung up (after what was written so far)
  kClearToLineEnd,  // ^K \: the rest of the line is erased
};

struct SystemMacro {
  std::string text;
  MacroAction action = MacroAction::kNone;
};

class MacroValues {
 public:
  // What the values need of the driver's wiring: language texts, and the
  // run-time error for a host file that opened but could not be read.
  struct Services {
    std::function<std::string(std::uint16_t number)> text;
    std::function<void(std::uint16_t code)> runtimeError;
    std::string Text(std::uint16_t number) const { return text(number); }
    void RuntimeError(std::uint16_t code) const { runtimeError(code); }
  };

  // The values come from the host (its files, configuration, node and
  // language, through `bbs`), the caller's record and the clock; `link`
  // hangs up.
  MacroValues(Bbs& bbs, const ExitInfoRecord& exitInfo, RemoteLink& link, Services services);

  // ^F <key>: empty for a key that stands for nothing.
  std::string CallerValue(std::uint8_t key);
  // ^K <key>: the value, or the action the driver takes.
  SystemMacro SystemValue(std::uint8_t key);
  // The hang-up of ^K X: drops DTR, so the next key check finds the carrier gone.
  void HangUp();

  // The lines of this node's inter-node message file (CR LF or LF ends a
  // line, Ctrl-Z the file, a line keeps 255 characters); nothing on a
  // single-node host or when there is no file.
  std::optional<std::vector<std::string>> ReadNodeMessages();
  // Deletes the file once its messages were shown; false when it stays.
  bool DeleteNodeMessages();

 private:
  std::string SystemText(std::uint8_t key);
  std::string MsgInfoWord(int index);
  std::string UserCount();
  std::string NodeMessagePath() const;

  Bbs& bbs_;
  const ExitInfoRecord& exitInfo_;
  RemoteLink& link_;
  Services services_;
};

}  // namespace kelmar
