#include "framework/core/door.h"

#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "services/host/language.h"

namespace kelmar {

Door::Door(pc::Pc& machine) : pc(machine), bbs(machine), platform(machine.files, machine.ems) {
  link = std::make_unique<RemoteLink>(line, machine.fossil, machine.clock, machine.waiter, bbs.modem);
  out = std::make_unique<OutputDriver>(*this, *link);
  OutputHooks hooks;
  hooks.keyWaiting = [this] { return KeyWaiting(*this); };
  hooks.inputKey = [this] { return InputKey(*this); };
  hooks.unreadKey = [this](std::uint8_t key) { UnreadKey(input, key, input.lastKeyLocal); };
  hooks.inputKeyFrom = [this](std::string_view set) { return InputKeyFrom(*this, set); };
  hooks.doorWait = [this](std::uint32_t ms) { DoorWait(*this, ms); };
  hooks.getText = [this](std::uint16_t number) { return GetText(bbs, number); };
  hooks.runtimeError = [](std::uint16_t code) { RunError(code, site::kOutputDriver); };
  out->SetHooks(std::move(hooks));
}

Door::~Door() {
  // A fatal signal after this door is gone must not reach its handler.
  pc.events.SetFatalHandler([](int) {});
}

}  // namespace kelmar
