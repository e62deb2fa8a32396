// Many nodes on one machine: N built doors on one sample BBS (mkbbs), each in
// a node directory of its own with its caller on a socket pair
// (KELMAR_COM1=fd:3) and no console, every caller pressing Enter at the
// main menu every 500 ms (the callers' keys spread evenly over the period).
// For each N it reports the time from a key written on the caller's side to
// the first byte of the door's answer (median, 90th and 99th percentile),
// the doors' CPU per node over the measured time, and memory per node
// (private and shared, from /proc/<pid>/smaps_rollup).
//
//   nodes_bench [N...]          (default: 10 100 1000)
//   nodes_bench --seconds=S ... (measured time per N, default 10)
//
// One thread drives every caller from one epoll set, so the driver's own
// work per key is a read and a write.
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/built_door.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using namespace std::chrono_literals;

constexpr auto kKeyPeriod = 500ms;

enum class Phase { kTitle, kMenu, kReady };

struct Node {
  pid_t pid = -1;
  int fd = -1;        // the caller's end of the link
  Phase phase = Phase::kTitle;
  std::string seen;   // bytes since the last phase change (title and menu only)
  Clock::time_point nextKey{};
  Clock::time_point keyAt{};
  bool waiting = false;  // a key was written and no byte came back yet
};

// Nanoseconds a process has run on a processor (/proc/<pid>/schedstat),
// finer than the clock ticks of /proc/<pid>/stat.
long long CpuNanos(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long nanos = 0;
  in >> nanos;
  return nanos;
}

// Private and shared kilobytes of a process.
struct Memory {
  double privateKb = 0, sharedKb = 0, pssKb = 0;
};

Memory MemoryOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory m;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    double kb = 0;
    if (!(fields >> name >> kb)) continue;
    if (name == "Private_Clean:" || name == "Private_Dirty:") m.privateKb += kb;
    if (name == "Shared_Clean:" || name == "Shared_Dirty:") m.sharedKb += kb;
    if (name == "Pss:") m.pssKb += kb;
  }
  return m;
}

std::vector<std::string> DoorEnvironment(const fs::path& bbs) {
  std::vector<std::string> env = {
      "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=ansi", "KELMAR_COM1=fd:3", "KELMAR_CONSOLE=none",
      "KELMAR_DRIVE_C=" + bbs.string(), "RA=C:\\RA", "KELMAR_DOOR_DIR=C:\\KELMAR\\"};
  return env;
}

// Starts the door in `dir` with its caller on a new socket pair.
bool StartDoor(const fs::path& door, const fs::path& dir, const std::vector<std::string>& env, Node& node) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string program = door.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (pair[1] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(pair[1], 3);  // dup2 clears close-on-exec on the copy
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(pair[1]);
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  node.pid = pid;
  node.fd = pair[0];
  return true;
}

void WriteKey(Node& node) {
  node.keyAt = Clock::now();
  node.waiting = true;
  if (write(node.fd, "\r", 1) != 1) node.waiting = false;
}

// Reads what the door sent; moves a node through title and menu, and
// takes the latency of its key's answer.
void ReadNode(Node& node, std::vector<double>& micros, bool measuring) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(node.fd, buffer, sizeof buffer);
    if (n <= 0) return;
    if (node.waiting) {
      if (measuring) micros.push_back(bench::Micros(node.keyAt, Clock::now()));
      node.waiting = false;
    }
    if (node.phase == Phase::kReady) continue;
    node.seen.append(buffer, static_cast<std::size_t>(n));
    if (node.phase == Phase::kTitle && node.seen.find("continue") != std::string::npos) {
      node.phase = Phase::kMenu;
      node.seen.clear();
      (void)!write(node.fd, "\r", 1);
    } else if (node.phase == Phase::kMenu && node.seen.find("min. remaining") != std::string::npos) {
      node.phase = Phase::kReady;
      node.seen.clear();
    }
  }
}

void Percentiles(const char* what, std::vector<double> micros) {
  if (micros.empty()) {
    std::printf("  %s: no samples\n", what);
    return;
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double p) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(p * micros.size()))]; };
  std::printf("  %s over %zu keys: median %.3f ms, 90th %.3f ms, 99th %.3f ms, max %.3f ms\n", what, micros.size(),
              at(0.5) / 1000, at(0.9) / 1000, at(0.99) / 1000, micros.back() / 1000);
}

int RunNodes(const fs::path& bbs, int count, int seconds) {
  const fs::path door = kelmar::test::BuiltProgram("app/kelmar");
  const std::vector<std::string> env = DoorEnvironment(bbs);
  std::vector<Node> nodes(static_cast<std::size_t>(count));
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  for (int i = 0; i < count; ++i) {
    const fs::path dir = bbs / ("N" + std::to_string(i + 1));
    fs::create_directories(dir);
    for (const char* file : {"EXITINFO.BBS", "DORINFO1.DEF"})
      fs::copy_file(bbs / "NODE1" / file, dir / file, fs::copy_options::overwrite_existing);
    if (!StartDoor(door, dir, env, nodes[i])) {
      std::fprintf(stderr, "door %d did not start: %s\n", i + 1, std::strerror(errno));
      return 1;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(i);
    epoll_ctl(epoll, EPOLL_CTL_ADD, nodes[i].fd, &event);
  }

  std::vector<double> micros;
  std::vector<epoll_event> events(static_cast<std::size_t>(count));
  auto pump = [&](Clock::time_point until, bool measuring, bool keys) {
    for (;;) {
      const auto now = Clock::now();
      if (now >= until) return;
      auto next = until;
      if (keys)
        for (Node& node : nodes) {
          if (node.phase != Phase::kReady) continue;
          if (node.nextKey <= now) {
            WriteKey(node);
            node.nextKey += kKeyPeriod;
          }
          next = std::min(next, node.nextKey);
        }
      const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count());
      const int ready = epoll_wait(epoll, events.data(), count, std::max(ms, 0));
      for (int e = 0; e < ready; ++e) ReadNode(nodes[events[e].data.u32], micros, measuring);
    }
  };
  auto allReady = [&] {
    return std::all_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.phase == Phase::kReady; });
  };
  const auto startDeadline = Clock::now() + std::chrono::seconds(60 + count / 10);
  while (!allReady() && Clock::now() < startDeadline) pump(Clock::now() + 100ms, false, false);
  if (!allReady()) {
    std::fprintf(stderr, "not every door reached its main menu\n");
    return 1;
  }
  pump(Clock::now() + 1s, false, false);  // let the menus settle

  // The callers' keys, spread evenly over the period.
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) nodes[i].nextKey = start + kKeyPeriod * i / count;
  pump(start + 2s, false, true);  // warm-up
  std::map<pid_t, long long> cpuStart;
  for (const Node& node : nodes) cpuStart[node.pid] = CpuNanos(node.pid);
  const auto measureStart = Clock::now();
  pump(measureStart + std::chrono::seconds(seconds), true, true);
  const double wall = std::chrono::duration<double>(Clock::now() - measureStart).count();
  long long nanos = 0;
  Memory memory;
  for (const Node& node : nodes) {
    nanos += CpuNanos(node.pid) - cpuStart[node.pid];
    const Memory m = MemoryOf(node.pid);
    memory.privateKb += m.privateKb;
    memory.sharedKb += m.sharedKb;
    memory.pssKb += m.pssKb;
  }
  const double cpu = static_cast<double>(nanos) / 1e9;

  std::printf("%d doors, Enter every %lld ms each, %d s measured:\n", count,
              static_cast<long long>(kKeyPeriod.count()), seconds);
  Percentiles("key to first byte", micros);
  std::printf("  CPU per node: %.4f %% of a core (all doors: %.2f %% of a core)\n", 100.0 * cpu / wall / count,
              100.0 * cpu / wall);
  std::printf("  memory per node: %.0f KiB private, %.0f KiB shared (%.0f KiB proportional share)\n",
              memory.privateKb / count, memory.sharedKb / count, memory.pssKb / count);

  for (Node& node : nodes) {
    (void)!write(node.fd, "Q", 1);
  }
  const auto quitDeadline = Clock::now() + 20s;
  int left = count;
  while (left > 0 && Clock::now() < quitDeadline) {
    pump(Clock::now() + 50ms, false, false);
    for (Node& node : nodes)
      if (node.pid > 0 && waitpid(node.pid, nullptr, WNOHANG) == node.pid) {
        node.pid = -1;
        --left;
      }
  }
  for (Node& node : nodes) {
    if (node.pid > 0) {
      kill(node.pid, SIGKILL);
      waitpid(node.pid, nullptr, 0);
    }
    close(node.fd);
  }
  close(epoll);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0)
      seconds = std::atoi(argv[i] + 10);
    else
      counts.push_back(std::atoi(argv[i]));
  }
  if (counts.empty()) counts = {10, 100, 1000};
  // Each door takes one descriptor of this process (its caller's end).
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  signal(SIGPIPE, SIG_IGN);

  const fs::path bbs = fs::temp_directory_path() / ("kelmar-nodes-" + std::to_string(getpid()));
  const std::string mkbbs = kelmar::test::BuiltProgram("tools/mkbbs/mkbbs").string();
  int result = 0;
  for (int count : counts) {
    fs::remove_all(bbs);
    if (std::system((mkbbs + " '" + bbs.string() + "' > /dev/null").c_str()) != 0) {
      std::fprintf(stderr, "mkbbs failed\n");
      return 1;
    }
    result |= RunNodes(bbs, count, seconds);
  }
  fs::remove_all(bbs);
  return result;
}
