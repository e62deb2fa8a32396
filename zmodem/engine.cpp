// The engine facade: the layers put together (see engine.h).
#include "zmodem/engine.h"

namespace kelmar::zmodem {

Engine::Engine(pc::Fossil& fossil, pc::Clock& clock, pc::Waiter& waiter, pc::Keyboard& keyboard,
               pc::Files& files, TransferScreen& screen)
    : line_(fossil, clock, waiter, keyboard),
      frames_(line_),
      window_(screen, clock, list_),
      sender_(line_, frames_, window_, list_, files, clock, settings_),
      receiver_(line_, frames_, window_, list_, files, clock, settings_) {}

}  // namespace kelmar::zmodem
