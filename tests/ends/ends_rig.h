// The built door on the sample BBS (mkbbs) for the tests of how calls end:
// the steps that take a call to its end, and what the end left behind.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <span>
#include <string>

#include "framework/records/exitinfo_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/drop_file.h"
#include "tests/harness/harness.h"
#include "tests/harness/door_session.h"
#include "tests/zmodem_door/sz_relay.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {

struct EndsRig {
  Harness h;
  bool skip = false;
  std::string skipReason;

  static std::string DropFilePath() { return std::string(mkbbs::kNodeDir) + "/EXITINFO.BBS"; }
  static std::string LogPath() { return std::string(mkbbs::kSystemDir) + "/RA.LOG"; }
  std::filesystem::path NodeFile() const { return h.Dir() / mkbbs::kSemaphoreDir / "USERDOES.1"; }

  ::testing::AssertionResult WriteBbs() { return WriteSampleBbs(h); }

  // The sample caller's record, without page pausing (output runs on
  // until the caller's line stops taking it).
  ExitInfoRecord DropFileRecord() {
    ExitInfoRecord record = DecodeExitInfo(AsBytes(DropFileBytes()));
    record.user.attribute = static_cast<std::uint8_t>(record.user.attribute & ~kAttrPagePause);
    return record;
  }
  void WriteDropFile(const ExitInfoRecord& record) { h.WriteFile(DropFilePath(), Bytes(EncodeExitInfo(record))); }
  std::string DropFileBytes() const { return h.ReadFile(DropFilePath()).value_or(""); }
  std::string Log() const { return h.ReadFile(LogPath()).value_or(""); }
  bool NodeFileExists() const { return std::filesystem::exists(NodeFile()); }

  bool Start() { return h.Start(kDoor, h.Dir() / mkbbs::kNodeDir); }

  bool MenuShown() { return MainMenuShown(h); }
  // Past the title screen to the whole main menu.
  bool ToMenu() {
    if (!h.WaitForCallerText("to continue", kWait)) return false;
    h.CallerTypes("\r");
    return h.WaitFor([&] { return MenuShown(); }, kWait);
  }
  bool MenuKey(char key, std::string_view answer) { return kelmar::test::MenuKey(h, key, answer); }
  // A step of a way to the end that did not happen makes the case fail,
  // not end some other way that its checks might still take for it.
  bool Reached(bool ok, std::string_view step) {
    if (!ok) ADD_FAILURE() << "not reached: " << step << "\n" << h.CallerScreen().Text();
    return ok;
  }
  void TypeUntilExit(std::string_view keys) { kelmar::test::TypeUntilExit(h, keys); }
  void SysopTypesUntilExit(std::string_view keys) { kelmar::test::TypeUntilExit(h, keys, true); }

  // Notes for R and D: a short one, and one of a few megabytes that is
  // still being sent when the caller hangs up.
  void WriteNote() {
    h.WriteFile(kNoteAns, "ansi note\r\n");
    h.WriteFile(kNoteAsc, "plain note\r\n");
  }
  void WriteLongNote() {
    std::string note;
    for (int line = 0; line < 60000; ++line) note += "A line of the long note, number " + std::to_string(line) + "\r\n";
    h.WriteFile(kNoteAns, note);
    h.WriteFile(kNoteAsc, note);
  }
  void HangUpDuringOutput() {
    if (Reached(MenuKey('R', "of the long note"), "the long note")) h.HangUp();
  }
  void HangUpOnceTheDownloadStarts() {
    if (!Reached(MenuKey('D', "for download or [CTRL-X] to abort."), "the download prompt")) return;
    h.CallerTypes("\r");
    Reached(h.WaitFor([&] { return h.CallerBytes().find("rz\r") != std::string::npos; }, kShortWait), "the download's start");
    h.HangUp();
  }
  // Enter with a ^A behind it in one write, a letter, then the hang-up.
  void HangUpAfterTypingAhead() {
    if (!Reached(MenuKey('D', "for download or [CTRL-X] to abort."), "the download prompt")) return;
    h.CallerTypes("\r\x01");
    h.CallerTypes("a");
    h.HangUp();
  }

  // The writer's prepared text by Zmodem: the caller at M in a Local board
  // (no private question), sz sending a text of 6000 bytes, and the hang-up
  // once 2000 of sz's bytes (the file's offer and its first data) are in.
  static constexpr int kLocalBoard = 3;
  static constexpr std::size_t kUploadCut = 2000;
  void WriteUpload() {
    std::string text;
    for (int line = 0; text.size() < 6000; ++line) text += "Prepared line " + std::to_string(line) + "\r\n";
    h.WriteFile("upload/PREPARED.TXT", text);
  }
  bool UploadLeftovers() const {
    const std::filesystem::path node = h.Dir() / mkbbs::kNodeDir;
    return std::filesystem::exists(node / "_KELMAR") || std::filesystem::exists(node / "KM.TMP") ||
           std::filesystem::exists(node / "MSGTMP");
  }
  // The sysop has chosen status page 3 (F3) at the menu: the drop file
  // must keep that page, not the transfer's page 10.
  static constexpr std::uint8_t kSysopsPage = 3;
  void HangUpDuringAnUpload() {
    h.SysopTypes("\x1bOR");
    h.WaitUntilIdle();
    if (!Reached(MenuKey('M', "To      :"), "the writer")) return;
    h.CallerTypes("all\r");
    if (!Reached(h.WaitForCallerText("Subject :", kShortWait), "the subject")) return;
    h.CallerTypes("Cut off\r");
    if (!Reached(h.WaitForCallerText("Upload prepared message ? (Zmodem only) [y/N] :", kShortWait), "the upload question"))
      return;
    h.CallerTypes("y");
    if (!Reached(h.WaitForCallerText("to abort:", kShortWait), "the upload prompt")) return;
    h.CallerTypes("\r");
    if (!Reached(h.WaitForCallerText("Starting Zmodem", kShortWait), "the upload's start")) return;
    SendWithSz(h, h.Dir() / "upload/PREPARED.TXT", kWait, kUploadCut);
    h.HangUp();
  }

  void LinkPageStatusToUnreadableFile() {
    const std::filesystem::path status = h.Dir() / mkbbs::kSystemDir / "PAGESTAT.RA";
    std::filesystem::remove(status);
    std::filesystem::create_symlink("/proc/self/mem", status);
  }

  // The preloaded allocator of malloc_trap.cpp (not in a sanitizer build:
  // the sanitizer's allocator takes its place).
  void PreloadMallocTrap() {
#if defined(__SANITIZE_ADDRESS__)
    skip = true;
    skipReason = "the sanitizer's allocator cannot be replaced";
#else
    h.env["LD_PRELOAD"] = KELMAR_MALLOC_TRAP;
#endif
  }
  // Arms the trap; the next allocation (the caller's key makes the door
  // draw) crashes inside the allocator.
  void CrashInsideTheAllocator() {
    h.Signal(SIGUSR2);
    h.CallerTypes("V");
  }
};

}  // namespace kelmar::test
