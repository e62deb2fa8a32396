// A small program on the PC layer that the harness tests run: it greets the
// caller and the local screen in colour, echoes what either side types (the
// sysop's extended keys as "[X<scan code>]"), and ends on "q".
//
// It runs on the whole Linux PC, as the door does (MakeLinuxSystem).
//
// The caller's "t" shows the clock's date as "[T<yyyy-mm-dd>]", "w" writes
// DEMO.TXT in the current directory and shows "[W]". Sysop keys
// with a purpose: "b" rings the bell in video memory, "p" sounds the speaker,
// "s" shows the shift flags as "[S<flags>]", "x" calls exit(3) without
// cleaning up, "c" crashes the program with SIGSEGV (the PC layer's
// fatal-signal path puts the console back).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pc/pc.h"

namespace {

struct Demo {
  explicit Demo(pc::Pc& p) : pc(p) {}
  pc::Pc& pc;
  bool online = false;

  void ToCaller(std::string_view bytes) {
    if (!online) return;
    for (char c : bytes) pc.fossil.SendWait(0, static_cast<std::uint8_t>(c));
  }
  void ToScreen(std::string_view bytes, std::uint8_t attr) {
    pc.video.SetTextAttr(attr);
    for (char c : bytes) pc.video.Write(static_cast<std::uint8_t>(c));
  }
  void Both(std::string_view bytes, std::uint8_t attr) {
    ToCaller(bytes);
    ToScreen(bytes, attr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto system = pc::MakeLinuxSystem(argc, argv);
  Demo demo(system->pc());
  pc::Keyboard& keyboard = demo.pc.keyboard;
  demo.online = demo.pc.fossil.Initialize(0) == pc::kFossilSignature;

  demo.ToCaller("\x1b[2J\x1b[H\x1b[1;33;44mKelmar harness demo \xC9\xCD\xBB\x1b[0m\r\n");
  demo.ToScreen("Kelmar harness demo \xC9\xCD\xBB\x01\x7F", 0x1E);
  demo.ToScreen("\r\n", 0x07);
  demo.ToScreen("B", 0x8C);
  demo.ToScreen("R", 0x4F);
  demo.ToScreen("\r\n", 0x07);
  demo.Both("Type; q quits.\r\n", 0x07);

  for (;;) {
    demo.pc.waiter.Wait(1000);
    if (demo.online && !(demo.pc.fossil.Status(0) & pc::fossil_status::kCarrier)) {
      demo.ToScreen("Carrier lost\r\n", 0x0C);
      demo.pc.waiter.Wait(0);  // draws the screen
      return 2;
    }
    while (demo.online && (demo.pc.fossil.Status(0) & pc::fossil_status::kRxReady)) {
      const std::uint8_t byte = demo.pc.fossil.ReceiveWait(0);
      if (byte == 'q') {
        demo.Both("\r\nBye\r\n", 0x07);
        return 0;
      }
      if (byte == 't') {
        const pc::DosDate date = demo.pc.clock.Date();
        char text[32];
        std::snprintf(text, sizeof text, "[T%04u-%02u-%02u]", date.year, date.month, date.day);
        demo.Both(text, 0x0B);
        continue;
      }
      if (byte == 'w') {
        static constexpr std::uint8_t kText[] = {'n', 'o', 't', 'e', '\r', '\n'};
        const pc::DosError error = pc::WriteWholeFile(demo.pc.files, "DEMO.TXT", kText);
        demo.Both(error == pc::dos::kOk ? "[W]" : "[W" + std::to_string(error) + "]", 0x0B);
        continue;
      }
      const char c = static_cast<char>(byte);
      demo.Both(std::string_view(&c, 1), 0x0A);
    }
    while (keyboard.KeyPressed()) {
      const std::uint8_t code = *keyboard.ReadKey();
      if (code == 0) {
        const std::uint8_t scanCode = keyboard.ReadKey().value_or(0);
        demo.Both("[X" + std::to_string(scanCode) + "]", 0x0B);
        continue;
      }
      switch (code) {
        case 'q':
          demo.Both("\r\nBye\r\n", 0x07);
          return 0;
        case 'b':
          demo.pc.video.Write(7);
          break;
        case 'p':
          demo.pc.speaker.Tone(880);
          demo.pc.speaker.Off();
          break;
        case 's':
          demo.Both("[S" + std::to_string(keyboard.ShiftFlags()) + "]", 0x0B);
          break;
        case 'x':
          demo.pc.waiter.Wait(0);
          std::exit(3);
        case 'c':
          demo.pc.waiter.Wait(0);
          std::raise(SIGSEGV);
          break;
        default: {
          const char c = static_cast<char>(code);
          demo.Both(std::string_view(&c, 1), 0x0E);
        }
      }
    }
  }
}
