/*
 * Builds the header and text of a new message from the finished draft and the values fetched by
 * the save. The area's type steers it: it sets the attribute byte, decides whether NetMail
 * addresses go into the header and whether an origin line ends the text. TaglineSlots stands apart
 * and runs earlier: the save picks one of its slots and passes it in as the tagline.
 */
#include "messages/compose.h"

#include "msgbase/msgid_serial.h"
#include "services/screens/line_input.h"

namespace kelmar {

namespace {

// Text that yields no number counts as 0.
std::uint16_t Number(std::string_view digits) { return static_cast<std::uint16_t>(FieldNumber(digits).value_or(0)); }

// The NetMail addresses of the header: the typed destination and the
// board's own address as the origin (zones are one byte in the header).
void SetNetAddresses(MsgHdrRecord& header, const Draft& draft, const NetAddress& ours) {
  header.netAttributes = net_attr::kCrash;
  header.destZone = static_cast<std::uint8_t>(Number(draft.zone) & 0xFF);
  header.destNet = Number(draft.net);
  header.destNode = Number(draft.node);
  header.origZone = static_cast<std::uint8_t>(ours.zone & 0xFF);
  header.origNet = ours.net;
  header.origNode = ours.node;
}

}  // namespace

std::uint8_t MessageAttributes(std::string_view type, std::string_view kind, std::optional<bool> privateAnswer) {
  using namespace msg_attr;
  if (type == "NetMail") return kLocalEntry | kNetMail | kPrivate;
  std::uint8_t attributes = type == "EchoMail" ? kLocalEntry | kEchoMail : kLocalEntry;
  if (kind == "Both") {
    // No answer counts as yes, so the message is private unless the caller declined.
    if (privateAnswer.value_or(true)) attributes |= kPrivate;
  } else if (kind == "Private" && type == "Local") {
    attributes |= kPrivate;
  }
  return attributes;
}

ComposedMessage ComposeMessage(const Draft& draft, const MessageValues& values) {
  ComposedMessage m;
  MsgHdrRecord& header = m.header;
  header.attributes = MessageAttributes(draft.areaType, draft.areaKind, draft.privateAnswer);
  header.board = static_cast<std::uint8_t>(draft.board);
  // substr from 0 accepts shorter and empty text, so these lines only cut: names at 35 characters,
  // the subject at 72.
  header.fromName = draft.sender.substr(0, 35);
  header.toName = draft.recipient.substr(0, 35);
  header.subject = draft.subject.substr(0, 72);
  if (IsNet(draft)) SetNetAddresses(header, draft, values.ours);
  header.prevReply = values.answered;

  const std::string version(kComposeVersion);
  std::string& text = m.text;
  text += "\x01PID: Kelmar " + version + "+\r";
  text += "\x01MSGID: " + values.address + " " + MsgIdSerialText(values.serial) + "\r";
  if (draft.point != "0") text += "\x01TOPT " + draft.point + "\r";
  for (const std::string& line : values.lines) text += line + "\r";
  if (values.tagline) text += "... " + *values.tagline + "\r";
  text += "--- Kelmar " + version + "+\r";
  if (IsEcho(draft)) text += " * Origin: " + values.originLine + " (" + values.address + ")\r";
  return m;
}

std::array<std::string, 52> TaglineSlots(const std::vector<std::string>& lines) {
  std::array<std::string, 52> slots;
  slots.fill(std::string(kDefaultTagline));
  int slot = 0;
  for (const std::string& line : lines) {
    slots[static_cast<std::size_t>(slot)] = line;
    if (!line.empty() && line.front() == ';') continue;  // a comment: the next line takes its slot
    // Slot 50 is the last one filled. Without comments among the lines, the 52nd line replaces
    // slot 49, the 53rd slot 50, and so on in turn.
    if (++slot > 50) slot = 49;
  }
  // A comment with no line after it still sits in its slot and gives way to the default here.
  for (std::string& s : slots)
    if (!s.empty() && s.front() == ';') s = std::string(kDefaultTagline);
  return slots;
}

}  // namespace kelmar
