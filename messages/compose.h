// What a new message is made of, without I/O: the dialogue's answers (the
// Draft), the attribute byte of its header, and the message itself, header
// and text with its kludge lines, tagline, tear line and origin line. The
// save (message_save.h) gathers the values that come from outside (the
// MSGID serial, the tagline, the answered message's number) and stores what
// ComposeMessage returns.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/records.h"
#include "services/host/host_config_record.h"

namespace kelmar {

inline constexpr std::string_view kComposeVersion = "1.30";
inline constexpr std::string_view kDefaultTagline = "Kelmar, the best there is !!!";

// What one message's dialogue collects.
struct Draft {
  int board = 0;
  std::string areaName, areaType, areaKind;
  std::string sender, recipient, subject;
  std::string zone, net, node, point = "0";
  // The answer to "Private ?" (asked in boards of kind Both only).
  std::optional<bool> privateAnswer;
  bool textPrepared = false;
};

inline bool IsEcho(const Draft& d) { return d.areaType == "EchoMail"; }
inline bool IsNet(const Draft& d) { return d.areaType == "NetMail"; }
inline bool IsLocal(const Draft& d) { return d.areaType == "Local"; }

// The header's Attributes for a board of `type` and `kind`: every message
// is entered locally; EchoMail is marked so; NetMail is always private; a
// Local board of kind Private makes private messages, and in boards of kind
// Both the caller's answer decides.
std::uint8_t MessageAttributes(std::string_view type, std::string_view kind, std::optional<bool> privateAnswer);

// The values of a message that do not come from its dialogue.
struct MessageValues {
  std::string address;     // the board's address text, zone:net/node.point
  std::string originLine;  // the board's origin line (EchoMail)
  NetAddress ours;         // the board's address as numbers (NetMail's origin)
  std::vector<std::string> lines;      // the text as the caller made it
  std::optional<std::string> tagline;  // nothing: no tagline file is set
  std::uint32_t serial = 0;            // the MSGID serial
  std::uint16_t answered = 0;          // the number of the message answered, 0: none
};

struct ComposedMessage {
  // Everything but Number, PostDate, PostTime and the blocks, which the
  // base's save sets.
  MsgHdrRecord header;
  std::string text;  // lines ending in CR
};

ComposedMessage ComposeMessage(const Draft& draft, const MessageValues& values);

// The tagline slots of a tagline file's lines (52 slots, 0..50 chosen).
std::array<std::string, 52> TaglineSlots(const std::vector<std::string>& lines);

}  // namespace kelmar
