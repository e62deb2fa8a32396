// The built door on the sample BBS (mkbbs) for the tests of how calls end:
// the steps that take a call to its end, and what the end left behind.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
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
  // When a step of the way to the end is what starts it (the signal after
  // the door has reached a wait), the time of that step: the end's time is
  // counted from it.
  std::int64_t endStartedAt = 0;
  void EndStartsNow() { endStartedAt = NowMs(); }

  ~EndsRig() {
    if (lockFd >= 0) close(lockFd);
  }

  // --- the base's lock held by another process (this test) ---------------
  int lockFd = -1;
  void HoldTheBaseLock() {
    lockFd = open((h.Dir() / mkbbs::kMsgBaseDir / "MSGINFO.BBS").c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 407;
    fl.l_len = 1;
    if (lockFd < 0 || fcntl(lockFd, F_OFD_SETLK, &fl) != 0) ADD_FAILURE() << "the base's lock could not be taken";
  }
  // The door asked the holder to let go: it waits for the lock.
  bool InTheLockWait() const {
    for (const auto& entry : std::filesystem::directory_iterator(h.Dir() / mkbbs::kMsgBaseDir))
      if (UpperCaseOf(entry.path().filename().string()) == "MBUNLOCK.NOW") return true;
    return false;
  }
  static std::string UpperCaseOf(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
  }
  // The menu key that takes the lock (L reads, M writes), then `end` once
  // the door waits for it.
  void EndDuringTheLockWait(char key, const std::function<void(EndsRig&)>& end) {
    h.CallerTypes(std::string(1, key));
    if (!Reached(h.WaitFor([&] { return InTheLockWait(); }, 10s), "the lock wait")) return;
    h.WaitUntilIdle();
    EndStartsNow();
    end(*this);
  }

  // --- the sysop's shell ---------------------------------------------------
  // A shell that ignores SIGHUP (and so does what it starts), writes its
  // process id and runs until SHELL.END appears in the node's directory.
  void UseStubbornShell() {
    h.WriteFile("SHELL.SH",
                "#!/bin/sh\ntrap '' HUP\necho $$ > SHELLPID\n"
                "while [ ! -e SHELL.END ]; do sleep 0.1; done\n");
    std::filesystem::permissions(h.Dir() / "SHELL.SH", std::filesystem::perms::owner_all);
    h.env["COMSPEC"] = (h.Dir() / "SHELL.SH").string();
  }
  std::filesystem::path NodePath(const std::string& name) const { return h.Dir() / mkbbs::kNodeDir / name; }
  pid_t ShellPid() const {
    const auto text = h.ReadFile(std::string(mkbbs::kNodeDir) + "/SHELLPID");
    return text && !text->empty() ? static_cast<pid_t>(std::stol(*text)) : 0;
  }
  // ALT-J, then `end` once the shell runs.
  void EndDuringTheShell(const std::function<void(EndsRig&)>& end) {
    h.SysopTypes("\x1bj");
    if (!Reached(h.WaitFor([&] { return ShellPid() != 0; }, 10s), "the sysop's shell")) return;
    EndStartsNow();
    end(*this);
  }
  // No process of the shell's group is left.
  // (A process that has ended but waits for init to reap it is gone.)
  bool ShellGone() const {
    const pid_t pid = ShellPid();
    if (pid == 0 || (kill(-pid, 0) != 0 && errno == ESRCH)) return true;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(')') + 1));
      char state = 0;
      long ppid = 0, group = 0;
      if (rest >> state >> ppid >> group && group == pid && state != 'Z' && state != 'X') return false;
    }
    return true;
  }

  // Nothing the door makes for a while is left: the swap file in the
  // node's directory, a download file in the door's.
  bool SwapFileLeft() const { return std::filesystem::exists(NodePath("KELMAR.$$$")); }
  bool DownloadFileLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(h.Dir() / mkbbs::kDoorDir))
      if (UpperCaseOf(entry.path().filename().string()).starts_with("KM_")) return true;
    return false;
  }

  // --- the user editor -----------------------------------------------------
  // ALT-E, Security typed as 250 (not confirmed: the form stays open).
  void ChangeSecurityInTheForm() {
    h.SysopTypes("\x1b" "e");
    if (!Reached(h.WaitForConsoleText("Edit user", 10s), "the user editor")) return;
    h.SysopTypes("\t\t\t\t250");
    Reached(h.WaitFor([&] { return h.ConsoleScreen().Row(6).find("250") != std::string::npos; }, 5s),
            "the typed security");
    h.WaitUntilIdle();
    EndStartsNow();
  }
  // The same, then Escape: the save question waits.
  void AskToSaveTheForm() {
    ChangeSecurityInTheForm();
    h.SysopTypes("\t\x1b");
    Reached(h.WaitForConsoleText("Save changes (Y/n)", 5s), "the save question");
    h.WaitUntilIdle();
    EndStartsNow();
  }
  // The same, then Escape and Y: saved.
  void SaveSecurityInTheForm() {
    ChangeSecurityInTheForm();
    h.SysopTypes("\t\x1b");
    if (!Reached(h.WaitForConsoleText("Save changes (Y/n)", 5s), "the save question")) return;
    h.SysopTypes("y");
    Reached(h.WaitFor([&] { return !h.ConsoleScreen().Contains("Save changes"); }, 5s), "the answer");
    h.WaitUntilIdle();
    EndStartsNow();
  }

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
  void HangUpDuringAnUpload() { EndDuringAnUpload([](EndsRig& r) { r.h.HangUp(); }); }
  void EndDuringAnUpload(const std::function<void(EndsRig&)>& end) {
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
    EndStartsNow();
    end(*this);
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
