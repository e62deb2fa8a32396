#include "messages/external_editor.h"

#include <cstdint>
#include <exception>

#include "framework/child_program.h"
#include "framework/door.h"
#include "framework/output_driver.h"
#include "framework/status_line.h"

namespace kelmar {

std::string ExternalEditorTail(const Door& door) {
  return "/C " + door.bbs.host.editorCommand + " " + std::to_string(door.bbs.modem.comPort) + " " +
         std::to_string(door.exitInfo.baudRate) + " " + std::to_string(door.exitInfo.timeLimit) + " " +
         std::to_string(door.bbs.host.editorParam);
}

namespace {

// The editor's screen has no status line (page 10); should the call end
// while it runs (a hang-up), the drop file still keeps the sysop's page.
class KeepSysopsPage {
 public:
  explicit KeepSysopsPage(Door& door)
      : door_(door), page_(door.exitInfo.statusLinePage), unwinding_(std::uncaught_exceptions()) {}
  ~KeepSysopsPage() {
    if (std::uncaught_exceptions() > unwinding_) door_.exitInfo.statusLinePage = page_;
  }
  KeepSysopsPage(const KeepSysopsPage&) = delete;
  KeepSysopsPage& operator=(const KeepSysopsPage&) = delete;

 private:
  Door& door_;
  std::uint8_t page_;
  int unwinding_;
};

}  // namespace

// The editor runs in the current directory, the node's own: it finds MSGINF
// there and leaves MSGTMP there, and the door stays in it afterwards. It
// runs with the door swapped out, on a terminal relayed to the caller.
void RunExternalEditor(Door& door) {
  const KeepSysopsPage keep(door);
  ShowStatusPage(door, 10);
  door.input.idleTimerOn = false;
  const std::string interpreter = door.pc.environment.Get("COMSPEC").value_or("");
  RunCallerProgram(door, interpreter, ExternalEditorTail(door));
  ShowStatusPage(door, 1, PageShow::kRedraw);
  door.input.idleTimerOn = true;
  door.out->ClearScreen();
}

}  // namespace kelmar
