#include "framework/core/caller_stream.h"

#include "framework/core/ansi_caller.h"

namespace kelmar {

namespace {

std::string_view Chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

void CallerStream::Command(std::string_view bytes, int column, int row) {
  // A sequence held while a wrap is pending goes first. An ANSI caller's
  // held sequence waits for its end: the local display is still reading it.
  if (!held_.empty() && terminal_ != CallerTerminal::kAnsi) ReleaseHeld(false);
  wrap_.Append(bytes, column, row, bytes_);
}

void CallerStream::CommandText(std::string_view text, int column, int row) {
  if (!held_.empty() && terminal_ != CallerTerminal::kAnsi) ReleaseHeld(false);
  wrap_.AppendText(text, column, row, bytes_);
}

bool CallerStream::Holds(std::uint8_t byte) const {
  if (terminal_ == CallerTerminal::kAnsi) return byte == 27 || ansi_.InEscape();
  return wrap_.Pending() && (byte == 27 || !held_.empty());
}

void CallerStream::Show(const std::uint8_t* text, std::size_t count, bool toCaller) {
  if (!toCaller) {
    held_.clear();
    ansi_.Feed(text, count);
    return;
  }
  const bool ansiCaller = terminal_ == CallerTerminal::kAnsi;
  while (count > 0) {
    const std::uint8_t byte = *text;
    if (ansiCaller && !wrap_.Pending() && !ansi_.InEscape()) {
      ShowToAnsiCaller(text, count);
      continue;
    }
    if (Holds(byte)) {
      Hold(byte);
      ++text;
      --count;
      continue;
    }
    if (wrap_.Pending()) {
      if (wrap_.KeepsWait(byte, screen_.Column(), screen_.Row(), bytes_)) {
        bytes_.push_back(static_cast<char>(byte));
        if (ansi_.Feed(byte)) NoteWrap(screen_.TakeWrapRow());
        ++text;
        --count;
        continue;
      }
      if (ansiCaller) continue;  // settled: the byte goes the ANSI caller's way
    }
    int wrapRow = 0;
    const std::size_t taken = ansi_.FeedToWrap(text, count, wrapRow);
    encoding_.Append(bytes_, std::string_view(reinterpret_cast<const char*>(text), taken));
    text += taken;
    count -= taken;
    if (wrapRow != 0) NoteWrap(wrapRow);
  }
}

// Text and the sequences both families read alike go as they are, in one
// run up to the next other sequence (which goes as AppendForAnsiCaller
// says) or the next wrap.
void CallerStream::ShowToAnsiCaller(const std::uint8_t*& text, std::size_t& count) {
  AnsiDisplay::ForeignStop foreign;
  int wrapRow = 0;
  const std::size_t taken = ansi_.FeedToWrap(text, count, wrapRow, &foreign);
  const std::size_t shared = foreign.ended || foreign.open ? foreign.start : taken;
  encoding_.Append(bytes_, std::string_view(reinterpret_cast<const char*>(text), shared));
  if (foreign.ended || foreign.open) {
    held_.assign(reinterpret_cast<const char*>(text) + shared, taken - shared);
    heldColumn_ = foreign.column;
    heldRow_ = foreign.row;
    if (foreign.ended) ReleaseHeld(false);
  }
  text += taken;
  count -= taken;
  if (wrapRow != 0) NoteWrap(wrapRow);
}

void CallerStream::Hold(std::uint8_t byte) {
  // An ESC inside a sequence starts a new one; the one before it did nothing.
  if (byte == 27 && !held_.empty() && terminal_ == CallerTerminal::kAnsi) ReleaseHeld(true);
  if (held_.empty()) {
    heldColumn_ = screen_.Column();
    heldRow_ = screen_.Row();
  }
  held_.push_back(static_cast<char>(byte));
  ansi_.Feed(byte);
  if (!ansi_.InEscape()) ReleaseHeld(false);
}

void CallerStream::ReleaseHeld(bool restarted) {
  if (terminal_ != CallerTerminal::kAnsi) {
    wrap_.Append(held_, heldColumn_, heldRow_, bytes_);
    held_.clear();
    return;
  }
  const LocalEscape local{.final = restarted ? std::uint8_t{0} : ansi_.LastFinal(),
                          .count = ansi_.ParameterCount(),
                          .p1 = ansi_.Parameter(1),
                          .p2 = ansi_.Parameter(2),
                          .fromColumn = heldColumn_,
                          .fromRow = heldRow_,
                          .toColumn = screen_.Column(),
                          .toRow = screen_.Row(),
                          .colour = screen_.colours().current};
  std::string sent;
  AppendForAnsiCaller(held_, local, sent);
  held_.clear();
  if (!sent.empty()) wrap_.Append(sent, heldColumn_, heldRow_, bytes_);
}

void CallerStream::SendToCaller(std::span<const std::uint8_t> bytes) {
  if (ToCaller()) Command(Chars(bytes), commandColumn_, commandRow_);
}

void CallerStream::SendTextToCaller(std::span<const std::uint8_t> text) {
  if (ToCaller()) CommandText(Chars(text), commandColumn_, commandRow_);
}

void CallerStream::WriteThrough(std::span<const std::uint8_t> bytes) {
  if (hooks_.writeThrough) hooks_.writeThrough(bytes);
}

void CallerStream::ClearedScreen() {
  // A VT-type terminal takes ^L as a line feed and ignores the AVATAR
  // colour: an ANSI caller also gets the clear, the colour and the home
  // position in ANSI.
  if (terminal_ != CallerTerminal::kAnsi || !ToCaller()) return;
  const int column = screen_.Column(), row = screen_.Row();
  Command("\x1b[0;36m\x1b[2J" + AnsiPositionCommand(column, row), column, row);
}

}  // namespace kelmar
