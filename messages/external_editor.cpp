#include "messages/external_editor.h"

#include "framework/door.h"
#include "framework/output_driver.h"
#include "framework/status_line.h"

namespace kelmar {

std::string ExternalEditorTail(const Door& door) {
  return "/C " + door.bbs.host.editorCommand + " " + std::to_string(door.bbs.modem.comPort) + " " +
         std::to_string(door.exitInfo.baudRate) + " " + std::to_string(door.exitInfo.timeLimit) + " " +
         std::to_string(door.bbs.host.editorParam);
}

// The editor runs in the current directory, the node's own: it finds MSGINF
// there and leaves MSGTMP there, and the door stays in it afterwards.
void RunExternalEditor(Door& door) {
  ShowStatusPage(door, 10);
  door.input.idleTimerOn = false;
  const std::string interpreter = door.pc.environment.Get("COMSPEC").value_or("");
  door.pc.programs.Run(interpreter, ExternalEditorTail(door));
  ShowStatusPage(door, 1, PageShow::kRedraw);
  door.input.idleTimerOn = true;
  door.out->ClearScreen();
}

}  // namespace kelmar
