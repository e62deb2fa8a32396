#include "messages/external_editor.h"

#include "framework/core/child_program.h"
#include "framework/core/door.h"
#include "framework/core/output_driver.h"
#include "framework/core/status_line.h"
#include "pc/scoped_value.h"

namespace kelmar {

std::string ExternalEditorTail(const Bbs& bbs, const ExitInfoRecord& caller) {
  return "/C " + bbs.host.editorCommand + " " + std::to_string(bbs.modem.comPort) + " " +
         std::to_string(caller.baudRate) + " " + std::to_string(caller.timeLimit) + " " +
         std::to_string(bbs.host.editorParam);
}

// The editor runs in the current directory, the node's own: it finds MSGINF
// there and leaves MSGTMP there, and the door stays in it afterwards. It
// runs with the door swapped out, on a terminal relayed to the caller.
void RunExternalEditor(Door& door) {
  // The editor's screen has no status line (page 10); should the call end
  // while it runs (a hang-up), the drop file still keeps the sysop's page.
  const pc::OnUnwind keepSysopsPage(
      [&door, page = door.exitInfo.statusLinePage] { door.exitInfo.statusLinePage = page; });
  ShowStatusPage(door, 10);
  door.input.idleTimerOn = false;
  const std::string interpreter = door.pc.environment.Get("COMSPEC").value_or("");
  RunCallerProgram(door, interpreter, ExternalEditorTail(door.bbs, door.exitInfo));
  ShowStatusPage(door, 1, PageShow::kRedraw);
  door.input.idleTimerOn = true;
  door.out->ClearScreen();
}

}  // namespace kelmar
