#include "pc/tool_terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "pc/cp437.h"
#include "pc/write_all.h"

namespace pc {
namespace {

// The terminal settings to put back, reachable from the signal handler.
struct termios gSaved {};
volatile std::sig_atomic_t gRestore = 0;

void RestoreTerminal() {
  if (gRestore) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    gRestore = 0;
  }
}

extern "C" void OnSignal(int signalNumber) {
  RestoreTerminal();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Nowhere to report a broken output: what does not go is lost.
void WriteOut(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

}  // namespace

ToolTerminal::ToolTerminal() {
  colour_ = isatty(STDOUT_FILENO) == 1;
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &gSaved) == 0) {
    struct termios raw = gSaved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gRestore = 1;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGQUIT, OnSignal);
    rawInput_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    if (!rawInput_) gRestore = 0;
  }
}

ToolTerminal::~ToolTerminal() {
  if (coloured_) WriteOut("\x1b[0m");
  if (rawInput_) RestoreTerminal();
}

void ToolTerminal::Write(std::string_view text) { WriteOut(text); }

void ToolTerminal::WriteCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    // Line ends and the other control codes pass through; the rest is a glyph.
    if (code < 0x80) out.push_back(ch);
    else AppendUtf8(out, Cp437ToUnicode(code));
  }
  WriteOut(out);
}

void ToolTerminal::SetForeground(std::uint8_t colour) {
  if (!colour_) return;
  // PC colour bits are blue, green, red; ECMA-48 colour numbers are red,
  // green, blue (SGR 30-37), with bold for the high-intensity bit.
  const int ansi = ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
  WriteOut(std::string("\x1b[") + ((colour & 8) ? "1" : "22") + ";" + std::to_string(30 + ansi) + "m");
  coloured_ = true;
}

void ToolTerminal::ClearScreen() {
  if (colour_) WriteOut("\x1b[2J\x1b[H");  // ED 2 and CUP home, ECMA-48 8.3.39 and 8.3.21
}

std::optional<std::uint8_t> ToolTerminal::ReadKey() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);  // blocks until a key arrives
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace pc
