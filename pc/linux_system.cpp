#include "pc/linux_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "pc/console.h"
#include "pc/link_config.h"
#include "pc/linux_clock.h"
#include "pc/linux_console.h"
#include "pc/linux_devices.h"
#include "pc/linux_files.h"
#include "pc/linux_fossil.h"
#include "pc/linux_waiter.h"
#include "pc/pc.h"
#include "pc/video.h"

namespace pc {

namespace {

constexpr std::uint16_t kPorts = 8;  // COM1..COM8 can be configured

// True when `fd` is this process's controlling terminal. (Comparing with an
// open /dev/tty does not work: that descriptor stands for /dev/tty itself.)
bool IsControllingTerminal(int fd) {
  if (!isatty(fd)) return false;
  const pid_t owner = tcgetsid(fd);
  // tcgetsid fails with -1 for a terminal that is not the caller's controlling one, so that case
  // must not reach the comparison as a match.
  return owner != -1 && owner == getsid(0);
}

class LinuxSystemImpl : public LinuxSystem {
 public:
  LinuxSystemImpl()
      : events_(registry_),
        waiter_(registry_, clock_),
        files_(DriveMapFromEnvironment(environment_)),
        fossil_(MakeLinuxFossil(registry_, clock_, environment_)),
        console_(MakeConsole()),
        speaker_(*console_),
        printer_(environment_.Get("KELMAR_LPT1")),
        programs_(files_),
        multitaskers_(waiter_),
        pc_{clock_,    waiter_,   *console_, video_,  *fossil_,      files_, environment_,
            printer_,  speaker_,  programs_, events_, multitaskers_, ems_} {
    // Every descriptor the door holds is close-on-exec: those it was started
    // with (the caller's link the BBS passes as fd:N among them) here, and
    // every one it opens itself by its own flags.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    fossil_->SetWaiter(&waiter_);
    fossil_->SetHangupProbe([] { return HangupSeen(); });
    RegisterTerminalRestore(&RestoreAllConsoles);
    programs_.SetHandover([this] { HandOver(); }, [this] { TakeBack(); });
    programs_.SetLocalTerminal([this] { return console_->Attached() ? consoleDevice_ : ""; });
    programs_.SetCallerLink(fossil_.get(), &waiter_, &registry_);
  }

  ~LinuxSystemImpl() override {
    UnregisterTerminalRestore(&RestoreAllConsoles);
    console_->Restore();
  }

  Pc& pc() override { return pc_; }

 private:
  std::unique_ptr<Console> MakeConsole() {
    ConsoleSettings settings;
    settings.mode = environment_.Get("KELMAR_CONSOLE").value_or("auto");
    if (settings.mode.empty()) settings.mode = "auto";
    consoleDevice_ = settings.mode == "auto" ? "/dev/tty" : settings.mode;
    // The link layer must exist by now. No port is open yet during construction, so this gives -1
    // and the environment decides instead.
    settings.callerFd = fossil_->TerminalFd();
    if (settings.callerFd < 0) settings.callerFd = CallerTerminalFd(environment_);
    return MakeLinuxConsole(video_, registry_, settings);
  }

  // The child gets the terminal in its normal mode. The caller's link stays
  // the door's (close-on-exec, as every descriptor the door holds): a child
  // that talks to the caller does so through the door's relay.
  void HandOver() { console_->Suspend(); }

  void TakeBack() { console_->Resume(); }

  LinuxClock clock_;
  PollRegistry registry_;
  LinuxEvents events_;
  LinuxWaiter waiter_;
  LinuxEnvironment environment_;
  LinuxFiles files_;
  VideoMemory video_;
  std::string consoleDevice_;  // the terminal the console draws on (set by MakeConsole)
  std::unique_ptr<LinuxFossil> fossil_;
  std::unique_ptr<Console> console_;
  ConsoleSpeaker speaker_;
  LinuxPrinter printer_;
  LinuxPrograms programs_;
  LinuxMultitaskers multitaskers_;
  LinuxEms ems_;
  Pc pc_;
};

}  // namespace

int CallerTerminalFd(Environment& environment) {
  bool anySet = false;
  bool stdioPort = false;
  for (std::uint16_t n = 1; n <= kPorts; ++n) {
    const auto link = environment.Get("KELMAR_COM" + std::to_string(n));
    if (!link || link->empty()) continue;
    anySet = true;
    // A prefix match, so "stdio,telnet" counts too. With only KELMAR_COM1=fd:3 set, anySet is true
    // and stdioPort false, giving -1.
    if (link->rfind("stdio", 0) == 0) stdioPort = true;
  }
  return (stdioPort || !anySet) && IsControllingTerminal(0) ? 0 : -1;
}

bool StandardErrorIsCallerLink(Environment& environment) {
  struct stat error {};
  if (fstat(STDERR_FILENO, &error) != 0 || IsControllingTerminal(STDERR_FILENO)) return false;
  std::vector<int> linkFds;
  bool anySet = false;
  for (std::uint16_t n = 1; n <= kPorts; ++n) {
    const auto text = environment.Get("KELMAR_COM" + std::to_string(n));
    if (!text) continue;
    anySet = true;
    // A setting that does not read counts as stdio when it was meant as one.
    const std::optional<LinkConfig> config = ParseLinkConfig(*text);
    if (config ? config->kind == LinkConfig::Kind::kStdio : text->starts_with("stdio")) {
      linkFds.insert(linkFds.end(), {STDIN_FILENO, STDOUT_FILENO});
    } else if (config->kind == LinkConfig::Kind::kDescriptor) {
      linkFds.push_back(config->fd);
    }
  }
  if (!anySet) linkFds = {STDIN_FILENO, STDOUT_FILENO};
  for (int fd : linkFds) {
    if (fd == STDERR_FILENO) return true;
    struct stat link {};
    if (fstat(fd, &link) == 0 && link.st_dev == error.st_dev &&
        link.st_ino == error.st_ino)
      return true;
  }
  return false;
}

std::unique_ptr<LinuxSystem> MakeLinuxSystem(int, char**) {
  return std::make_unique<LinuxSystemImpl>();
}

}  // namespace pc
