#include "pc/link_descriptor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>

#include "pc/linux_devices.h"

namespace pc {

namespace {

bool IsGoneError(int error) {
  return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly on non-TCP
}

// A write to a pipe or tty whose reader is gone must come back as EPIPE, not
// end the process; sockets use MSG_NOSIGNAL instead.
void IgnoreSigpipeIfDefault() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  }
}

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Why descriptor `fd` cannot be the link (errno from its fstat).
std::string DescriptorError(int fd) {
  const std::string name = "descriptor " + std::to_string(fd);
  if (errno == EBADF) return name + " is not open";
  return Errno(name.c_str());
}

// "127.0.0.1:23", "[::1]:23", "any address:23", as the setting names it.
std::string ListenTarget(const LinkConfig& config) {
  std::string host = config.address.empty() ? std::string("any address") : config.address;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(config.port);
}

std::string AddressText(const sockaddr_storage& address) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                  service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  std::string text = host;
  if (text.find(':') != std::string::npos) text = "[" + text + "]";
  return text + ":" + service;
}

speed_t SpeedConstant(unsigned bps) {
  switch (bps) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    default: return B38400;
  }
}

// Terminal modes and descriptor flags the links changed, for the fatal-signal
// path: a door that crashes must not leave the sysop's or the caller's
// terminal raw and non-blocking. Written only outside signal handlers; the
// handler reads entries whose `active` flag is set.
struct SavedMode {
  volatile std::sig_atomic_t active = 0;
  int fd = -1;
  int flags = -1;
  bool hasTermios = false;
  struct termios termios {};
};
constexpr int kSavedModes = 8;
SavedMode gSaved[kSavedModes];

void RestoreSavedModes() {  // async-signal-safe: tcsetattr and fcntl only
  for (SavedMode& m : gSaved) {
    if (!m.active) continue;
    if (m.hasTermios) tcsetattr(m.fd, TCSANOW, &m.termios);
    if (m.flags >= 0) fcntl(m.fd, F_SETFL, m.flags);
  }
}

void Remember(int fd, int flags, const struct termios* termios) {
  static bool registered = false;
  if (!registered) {
    RegisterTerminalRestore(&RestoreSavedModes);
    registered = true;
  }
  for (SavedMode& m : gSaved) {
    if (m.active && m.fd == fd) {
      if (termios != nullptr) {
        m.active = 0;
        m.termios = *termios;
        m.hasTermios = true;
        m.active = 1;
      }
      return;
    }
  }
  for (SavedMode& m : gSaved) {
    if (m.active) continue;
    m.fd = fd;
    m.flags = flags;
    m.hasTermios = termios != nullptr;
    if (termios != nullptr) m.termios = *termios;
    m.active = 1;
    return;
  }
}

void Forget(int fd) {
  for (SavedMode& m : gSaved) {
    if (m.active && m.fd == fd) m.active = 0;
  }
}

}  // namespace

// FOSSIL line parameter byte, bits 7-5.
unsigned FossilSpeed(std::uint8_t params) {
  static constexpr unsigned kSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  return kSpeeds[params >> 5];
}

std::unique_ptr<DescriptorLink> DescriptorLink::Open(const LinkConfig& config,
                                                     std::string& error) {
  std::unique_ptr<DescriptorLink> link(new DescriptorLink());
  link->config_ = config;
  switch (config.kind) {
    case LinkConfig::Kind::kStdio:
      if (!link->Adopt(STDIN_FILENO, STDOUT_FILENO, false, error)) return nullptr;
      break;
    case LinkConfig::Kind::kDescriptor:
      if (!link->Adopt(config.fd, config.fd, false, error)) return nullptr;
      break;
    case LinkConfig::Kind::kDevice: {
      // O_NONBLOCK so that opening does not wait for carrier; CLOCAL is set
      // below so that reads work whatever DCD says (carrier comes from TIOCMGET).
      int fd = open(config.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        error = Errno(("cannot open " + config.path).c_str());
        return nullptr;
      }
      if (!isatty(fd)) {
        error = config.path + ": not a terminal device";
        close(fd);
        return nullptr;
      }
      if (!link->Adopt(fd, fd, true, error)) return nullptr;
      break;
    }
    case LinkConfig::Kind::kListen: {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
      addrinfo* found = nullptr;
      std::string service = std::to_string(config.port);
      int rc = getaddrinfo(config.address.empty() ? nullptr : config.address.c_str(),
                           service.c_str(), &hints, &found);
      if (rc != 0) {
        error = "cannot listen on " + (config.address.empty() ? std::string("any address") : config.address) +
                ": " + gai_strerror(rc);
        return nullptr;
      }
      error = "listen: no address";
      for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        a->ai_protocol);
        if (fd < 0) {
          error = Errno("socket");
          continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
          error = Errno(("cannot listen on " + ListenTarget(config)).c_str());
          close(fd);
          continue;
        }
        link->listenFd_ = fd;
        if (config.port == 0) {
          // The kernel picked the port: keep the one bound, which the
          // identification names, so that a caller can be told where to call.
          sockaddr_storage bound{};
          socklen_t length = sizeof bound;
          if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
            link->config_.port = ntohs(bound.ss_family == AF_INET6
                                           ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
          }
        }
        break;
      }
      freeaddrinfo(found);
      if (link->listenFd_ < 0) return nullptr;
      error.clear();
      break;
    }
  }
  return link;
}

bool DescriptorLink::Adopt(int in, int out, bool owned, std::string& error) {
  if (fstat(in, &inStat_) != 0) {
    error = DescriptorError(in);
    if (owned) close(in);
    return false;
  }
  struct stat outStat {};
  if (out != in && fstat(out, &outStat) != 0) {
    error = DescriptorError(out);
    return false;
  }
  in_ = in;
  out_ = out;
  owned_ = owned;
  // stdio on one socket (the BBS passed it as 0 and 1): treat it as the
  // socket it is, so that hanging up shuts it down for every holder.
  socket_ = S_ISSOCK(inStat_.st_mode) &&
            (in == out || (S_ISSOCK(outStat.st_mode) && outStat.st_ino == inStat_.st_ino &&
                           outStat.st_dev == inStat_.st_dev));
  if (socket_) {
    SetNoDelay(in_);  // a caller's keystroke echo must not wait for Nagle
  } else {
    IgnoreSigpipeIfDefault();
    savedInFlags_ = fcntl(in_, F_GETFL);
    savedOutFlags_ = out_ == in_ ? savedInFlags_ : fcntl(out_, F_GETFL);
    if (savedInFlags_ >= 0) {
      Remember(in_, savedInFlags_, nullptr);
      fcntl(in_, F_SETFL, savedInFlags_ | O_NONBLOCK);
    }
    if (out_ != in_ && savedOutFlags_ >= 0) {
      Remember(out_, savedOutFlags_, nullptr);
      fcntl(out_, F_SETFL, savedOutFlags_ | O_NONBLOCK);
    }
    if (isatty(in_)) {
      MakeRaw(in_, savedInTermios_, savedInTermiosOk_);
      int lines = 0;
      modemLines_ = ioctl(in_, TIOCMGET, &lines) == 0;  // a pty has none
    }
    if (out_ != in_ && isatty(out_) && !(isatty(in_) && SameDevice(out_))) {
      MakeRaw(out_, savedOutTermios_, savedOutTermiosOk_);
    }
  }
  return true;
}

// Raw mode: no line editing, no echo, no signals from keys, 8 bits through,
// no output processing (the door sends CR LF itself).
void DescriptorLink::MakeRaw(int fd, struct termios& saved, bool& savedOk) {
  if (tcgetattr(fd, &saved) != 0) return;
  savedOk = true;
  Remember(fd, -1, &saved);
  ApplyRaw(fd, saved);
}

void DescriptorLink::ApplyRaw(int fd, const struct termios& from) {
  struct termios raw = from;
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);
}

IoStatus DescriptorLink::Accept(std::string& error) {
  if (listenFd_ < 0) return IoStatus::kOk;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
      return IoStatus::kWouldBlock;
    }
    error = Errno("accept");
    return IoStatus::kClosed;
  }
  // One call is answered; later callers get a refused connection.
  close(listenFd_);
  listenFd_ = -1;
  peer_ = AddressText(address);
  if (!Adopt(fd, fd, true, error)) return IoStatus::kClosed;
  return IoStatus::kOk;
}

IoResult DescriptorLink::Read(std::span<std::uint8_t> buffer) {
  if (in_ < 0 || hungUp_) return {0, IoStatus::kClosed};
  if (buffer.empty()) return {};
  while (true) {
    ssize_t n = socket_ ? recv(in_, buffer.data(), buffer.size(), MSG_DONTWAIT)
                        : read(in_, buffer.data(), buffer.size());
    if (n > 0) return {static_cast<std::size_t>(n), IoStatus::kOk};
    if (n == 0) return {0, IoStatus::kClosed};  // end of file: the caller hung up
    if (errno == EINTR) continue;
    if (!IsGoneError(errno)) return {0, IoStatus::kWouldBlock};
    return {0, IoStatus::kClosed};  // EIO (pty closed), ECONNRESET, ...
  }
}

IoResult DescriptorLink::Write(std::span<const std::uint8_t> bytes) {
  if (out_ < 0 || hungUp_) return {0, IoStatus::kClosed};
  if (bytes.empty()) return {};
  while (true) {
    ssize_t n = socket_ ? send(out_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                        : write(out_, bytes.data(), bytes.size());
    if (n >= 0) return {static_cast<std::size_t>(n), IoStatus::kOk};
    if (errno == EINTR) continue;
    if (!IsGoneError(errno)) return {0, IoStatus::kWouldBlock};
    return {0, IoStatus::kClosed};  // EPIPE, ECONNRESET, EIO
  }
}

bool DescriptorLink::DataCarrierDetect() {
  if (!modemLines_) return true;
  int lines = 0;
  if (ioctl(in_, TIOCMGET, &lines) != 0) return false;
  return (lines & TIOCM_CAR) != 0;
}

// Lowering DTR hangs up: a modem line drops DTR; a socket is shut down both
// ways (the caller reads end of file); a pipe or pty gets its descriptors
// replaced by /dev/null, so that the other side sees them closed and nothing
// later written to them reaches anyone.
void DescriptorLink::SetDtr(bool raise) {
  if (in_ < 0) return;
  if (modemLines_) {
    int dtr = TIOCM_DTR;
    ioctl(in_, raise ? TIOCMBIS : TIOCMBIC, &dtr);
    return;
  }
  if (raise || hungUp_) return;
  hungUp_ = true;
  if (socket_) {
    shutdown(in_, SHUT_RDWR);
    return;
  }
  Restore();
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  if (owned_) {
    if (out_ != in_) close(out_);
    close(in_);
  } else {
    dup2(null, in_);
    if (out_ != in_) dup2(null, out_);
  }
  close(null);
  if (owned_) in_ = out_ = -1;
}

void DescriptorLink::Break(bool start) {
  if (in_ >= 0 && modemLines_) ioctl(in_, start ? TIOCSBRK : TIOCCBRK);
}

void DescriptorLink::SetLineParameters(std::uint8_t params) {
  if (in_ < 0 || !modemLines_) return;  // only a serial port has a speed
  struct termios t {};
  if (tcgetattr(in_, &t) != 0) return;
  speed_t speed = SpeedConstant(FossilSpeed(params));
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[params & 0x03];
  if (params & 0x04) t.c_cflag |= CSTOPB;
  switch ((params >> 3) & 0x03) {
    case 1: t.c_cflag |= PARENB | PARODD; break;  // odd
    case 3: t.c_cflag |= PARENB; break;           // even
    default: break;                               // none
  }
  tcsetattr(in_, TCSANOW, &t);
}

void DescriptorLink::DiscardKernelOutput() {
  if (out_ >= 0 && isatty(out_)) tcflush(out_, TCOFLUSH);
}

void DescriptorLink::DiscardKernelInput() {
  if (in_ >= 0 && isatty(in_)) tcflush(in_, TCIFLUSH);
}

std::string DescriptorLink::Describe() const {
  if (listenFd_ >= 0) return "waiting for a call on " + DescribeLinkConfig(config_);
  std::string kind;
  if (config_.telnet) kind = "telnet ";
  if (socket_) {
    kind += "socket";
  } else if (S_ISCHR(inStat_.st_mode) && isatty(in_)) {
    const char* name = ttyname(in_);
    kind += modemLines_ ? "serial port" : "terminal";
    if (name != nullptr) kind += std::string(" ") + name;
  } else if (S_ISFIFO(inStat_.st_mode)) {
    kind += "pipe";
  } else {
    kind += "file";
  }
  switch (config_.kind) {
    case LinkConfig::Kind::kStdio: return kind + " on standard I/O";
    case LinkConfig::Kind::kDescriptor: return kind + " on fd " + std::to_string(in_);
    case LinkConfig::Kind::kDevice: return kind;
    case LinkConfig::Kind::kListen: return kind + " from " + peer_;
  }
  return kind;
}

std::string DescriptorLink::ListenAddress() const {
  if (listenFd_ < 0) return {};
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return {};
  return AddressText(bound);
}

int DescriptorLink::TerminalFd() const {
  return in_ >= 0 && !hungUp_ && isatty(in_) ? in_ : -1;
}

bool DescriptorLink::SameDevice(int fd) const {
  struct stat other {};
  if (in_ < 0 || fstat(fd, &other) != 0 || !S_ISCHR(other.st_mode)) return false;
  return S_ISCHR(inStat_.st_mode) && other.st_rdev == inStat_.st_rdev;
}

void DescriptorLink::PrepareChild() {
  if (in_ < 0 || childMode_) return;
  childMode_ = true;
  // Children expect blocking descriptors; O_NONBLOCK lives in the shared
  // open file, so it must come off before the child runs.
  if (!socket_) {
    if (savedInFlags_ >= 0) fcntl(in_, F_SETFL, savedInFlags_ & ~O_NONBLOCK);
    if (out_ != in_ && savedOutFlags_ >= 0) fcntl(out_, F_SETFL, savedOutFlags_ & ~O_NONBLOCK);
  }
  for (int fd : {in_, out_}) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
}

void DescriptorLink::ResumeAfterChild() {
  if (in_ < 0 || !childMode_) return;
  childMode_ = false;
  if (!socket_) {
    int flags = fcntl(in_, F_GETFL);
    if (flags >= 0) fcntl(in_, F_SETFL, flags | O_NONBLOCK);
    if (out_ != in_) {
      flags = fcntl(out_, F_GETFL);
      if (flags >= 0) fcntl(out_, F_SETFL, flags | O_NONBLOCK);
    }
    // The child may have changed the terminal's mode.
    if (savedInTermiosOk_) ApplyRaw(in_, savedInTermios_);
  }
}

// Puts back what the link changed: terminal modes and descriptor flags.
void DescriptorLink::Restore() {
  if (in_ < 0) return;
  if (savedInTermiosOk_) tcsetattr(in_, TCSADRAIN, &savedInTermios_);
  if (savedOutTermiosOk_) tcsetattr(out_, TCSADRAIN, &savedOutTermios_);
  savedInTermiosOk_ = savedOutTermiosOk_ = false;
  if (!socket_) {
    if (savedInFlags_ >= 0) fcntl(in_, F_SETFL, savedInFlags_);
    if (out_ != in_ && savedOutFlags_ >= 0) fcntl(out_, F_SETFL, savedOutFlags_);
  }
  savedInFlags_ = savedOutFlags_ = -1;
  Forget(in_);
  Forget(out_);
}

DescriptorLink::~DescriptorLink() {
  if (!hungUp_) Restore();
  if (owned_ && in_ >= 0) {
    if (out_ != in_) close(out_);
    close(in_);
  }
  if (listenFd_ >= 0) close(listenFd_);
}

}  // namespace pc
