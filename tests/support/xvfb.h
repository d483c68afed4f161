// A private X server for tests: starts Xvfb on a free display, names it and
// stops it. Tests that need a display skip when Xvfb is not installed.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace velkin::testing {

class Xvfb {
 public:
  // True when an Xvfb binary is on the PATH.
  static bool Installed();
  // Starts a server whose screen 0 is screen ("WIDTHxHEIGHTxDEPTH"), with the
  // extra arguments given; waits until it accepts connections. Null when it
  // could not be started (why goes to standard error).
  static std::unique_ptr<Xvfb> Start(const std::string& screen = "1024x768x24",
                                     const std::vector<std::string>& extra = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display name, ":N".
  const std::string& Display() const { return display_; }
  pid_t Pid() const { return pid_; }
  // Points DISPLAY at this server for the rest of the process.
  void Export() const;
  // Open descriptors of the server process: one per connected client plus a
  // fixed number of its own; a way to count clients without extensions.
  int ServerDescriptors() const;
  // Terminates the server and waits for it (idempotent).
  void Stop();
  // Kills the server at once, as a crash would.
  void Kill();

 private:
  Xvfb() = default;
  pid_t pid_ = -1;
  std::string display_;
};

// The process's one server, started with screen on the first call and kept
// until exit, so that every test or benchmark of a binary shares it; later
// calls return it whatever screen they name. Null when it could not be
// started (Installed() tells whether it could have been).
Xvfb* SharedXvfb(const std::string& screen = "1024x768x24");

// Open descriptors of this process.
int OwnDescriptors();
// Resident memory of this process in bytes.
long OwnResidentBytes();

}  // namespace velkin::testing
