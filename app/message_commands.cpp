/*
 * Builds a message desk from the application's state and hands it to the writer, to the printing
 * command and, through a callback, to the reader.
 */
#include "app/message_commands.h"

#include "app/kelmar_app.h"
#include "app/transfer_commands.h"
#include "framework/core/door.h"
#include "messages/print_message.h"

namespace kelmar {

MessageDesk DeskOf(KelmarApp& app) {
  MessageDesk desk{app.door, app.messageBase, app.areas, app.state.currentArea, app.state.addressText, {}, {}, {}};
  // Both lambdas hold app by reference, so the desk must not outlive it.
  desk.receiveUpload = [&app] { ReceiveUpload(app.transfers); };
  desk.downloadFile = [&app](std::string_view name) { DownloadFile(app.transfers, name); };
  return desk;
}

void MessageToOtherUser(KelmarApp& app) {
  // A text left behind by an abandoned message is nobody's now.
  RemoveStaleMessageText(app.door.pc.files);
  MessageDesk desk = DeskOf(app);
  WriteMessage(desk, true);
}

void PrintShownMessage(KelmarApp& app) {
  const ReaderState& reader = app.reader;
  if (!reader.messageShown) return;
  MessageDesk desk = DeskOf(app);
  // The base is closed again only if it was closed on entry, so a reader that has it open keeps
  // it.
  const bool wasOpen = app.messageBase.IsOpen();
  PrintMessage(desk, reader.board, reader.position, true);
  if (!wasOpen) app.messageBase.CloseMessageBase();
}

void ConnectReaderToWriter(KelmarApp& app) {
  // DeskOf runs at each call, so the desk is built from the area current at that moment.
  app.reader.desk = [&app] { return DeskOf(app); };
}

}  // namespace kelmar
