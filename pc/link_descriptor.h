// The operating-system side of one link: the descriptors a COM port reads
// and writes, opened from a LinkConfig, always without blocking. No buffers
// here (the FOSSIL layer has them); every call is one system call or a few.
#pragma once
#include <sys/stat.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pc/link_config.h"

namespace pc {

enum class IoStatus : std::uint8_t {
  kOk,          // `count` bytes moved (0 only when asked for 0)
  kWouldBlock,  // nothing now; poll before trying again
  kClosed,      // end of file or an error: the caller is gone
};

struct IoResult {
  std::size_t count = 0;
  IoStatus status = IoStatus::kOk;
};

class DescriptorLink {
 public:
  // Opens the link; for a listening link only the listening socket, a call
  // is answered by Accept(). Nothing (and `error` says why) on failure.
  static std::unique_ptr<DescriptorLink> Open(const LinkConfig& config, std::string& error);
  ~DescriptorLink();
  DescriptorLink(const DescriptorLink&) = delete;
  DescriptorLink& operator=(const DescriptorLink&) = delete;

  // Waiting for a call (a listening link that has not answered one yet).
  bool Listening() const { return listenFd_ >= 0; }
  int ListenFd() const { return listenFd_; }
  // Where a listening link listens, as bound ("127.0.0.1:2323", "[::]:23");
  // empty when it does not listen.
  std::string ListenAddress() const;
  // Takes a waiting connection. kWouldBlock when there is none yet.
  IoStatus Accept(std::string& error);

  int InputFd() const { return in_; }
  int OutputFd() const { return out_; }
  IoResult Read(std::span<std::uint8_t> buffer);
  IoResult Write(std::span<const std::uint8_t> bytes);

  // True when the link has modem control lines (a real serial port).
  bool HasModemLines() const { return modemLines_; }
  bool DataCarrierDetect();           // DCD; true without modem lines
  void SetDtr(bool raise);            // lowering hangs up (see .cpp)
  bool HungUp() const { return hungUp_; }
  void Break(bool start);             // serial break on a serial port
  void SetLineParameters(std::uint8_t params);  // FOSSIL function 00h byte
  void DiscardKernelOutput();
  void DiscardKernelInput();

  // "socket on fd 3", "pty /dev/pts/4 on standard input and output", ...
  std::string Describe() const;
  // The input descriptor when it is a terminal, else -1.
  int TerminalFd() const;
  bool SameDevice(int fd) const;  // `fd` is the terminal this link uses

  // The link's descriptors for a child program: blocking again, open across exec.
  void PrepareChild();
  void ResumeAfterChild();

 private:
  DescriptorLink() = default;
  bool Adopt(int in, int out, bool owned, std::string& error);
  void MakeRaw(int fd, struct termios& saved, bool& savedOk);
  static void ApplyRaw(int fd, const struct termios& from);
  void Restore();

  LinkConfig config_;
  int in_ = -1;
  int out_ = -1;
  int listenFd_ = -1;
  bool owned_ = false;   // we opened in_/out_ and close them
  bool socket_ = false;  // send/recv with MSG_DONTWAIT, flags untouched
  bool modemLines_ = false;
  bool hungUp_ = false;
  bool childMode_ = false;
  int savedInFlags_ = -1;
  int savedOutFlags_ = -1;
  struct termios savedInTermios_ {};
  bool savedInTermiosOk_ = false;
  struct termios savedOutTermios_ {};
  bool savedOutTermiosOk_ = false;
  std::string peer_;  // the caller's address of an answered call
  struct stat inStat_ {};
};

// Bits per second of the speed code in bits 7-5 of a FOSSIL line parameter byte.
unsigned FossilSpeed(std::uint8_t params);

}  // namespace pc
