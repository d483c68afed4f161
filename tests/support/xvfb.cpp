/*
 * Runs an Xvfb server as a child process and learns its display number through a pipe. Start forks
 * and execs the server, waits for the number and hands back an object that owns the process id.
 * Stop asks the server to end and falls back to Kill; both reap the child and set pid_ to -1,
 * which turns later calls into no-ops. The helpers at the end read /proc to count descriptors and
 * measure memory.
 */
#include "support/xvfb.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velkin::testing {

namespace {

// Gives -1 when the directory cannot be opened, which keeps failure apart from an empty one.
// Listing /proc/self/fd also shows the descriptor opendir has just opened, so that one is taken
// off.
int CountEntries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n - (dir == "/proc/self/fd" ? 1 : 0);  // the DIR's own descriptor
}

}  // namespace

bool Xvfb::Installed() {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir =
        p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty PATH entries are skipped.
    if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::unique_ptr<Xvfb> Xvfb::Start(const std::string& screen,
                                  const std::vector<std::string>& extra) {
  if (!Installed()) return nullptr;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the server. The dup in the child makes a copy
  // without that flag, and this copy is the one the server inherits.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The server writes its display number into the inherited descriptor.
    const int out = dup(fds[1]);
    const std::string fdText = std::to_string(out);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fdText, "-screen", "0",
                                     screen, "-nolisten",  "tcp",  "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so args must be complete before this loop.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    setpgid(0, 0);  // a test's terminal signals stay with the test
    // A test that crashes, times out or never stops its server (a process-wide one in a
    // benchmark) takes the server with it instead of leaving it running.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execvp("Xvfb", argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // Once the parent's write end is closed, read returns 0 when the child dies without reporting,
  // instead of waiting on.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Xvfb writes "N\n" once it listens; ten seconds is far beyond a slow start.
  for (int waited = 0; waited < 10000;) {
    const int r = poll(&p, 1, 100);
    if (r < 0) break;
    // Each round is charged the full 100 ms even if poll returns early, so there are at most 100
    // rounds.
    waited += 100;
    if (r == 0) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;
      continue;
    }
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    // The number may arrive in pieces, so reading goes on until the newline.
    number.append(buf, size_t(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  std::unique_ptr<Xvfb> x(new Xvfb());
  // Set before the number is checked, so that Kill has a process to act on when no display was
  // reported.
  x->pid_ = pid;
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not report a display\n");
    x->Kill();
    return nullptr;
  }
  x->display_ = ":" + number;
  return x;
}

Xvfb::~Xvfb() {
  Stop();
}

void Xvfb::Export() const {
  setenv("DISPLAY", display_.c_str(), 1);
}

int Xvfb::ServerDescriptors() const {
  if (pid_ <= 0) return -1;
  return CountEntries("/proc/" + std::to_string(pid_) + "/fd");
}

void Xvfb::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Allows 200 polls of 10 ms, about two seconds, before resorting to SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  Kill();
}

void Xvfb::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so a blocking wait is fine here, and it leaves no zombie.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Xvfb* SharedXvfb(const std::string& screen) {
  // The static is initialised once, so a failed start is remembered as null and not tried again.
  static std::unique_ptr<Xvfb> server = Xvfb::Start(screen);
  return server.get();
}

int OwnDescriptors() {
  return CountEntries("/proc/self/fd");
}

long OwnResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long size = 0;
  long resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  // The second field of statm counts pages: 2560 resident pages of 4096 bytes give 10485760.
  return n == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

}  // namespace velkin::testing
