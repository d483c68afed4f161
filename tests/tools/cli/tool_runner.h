// Runs the built vortalis tool in a private folder, as a user runs it, and
// collects its exit status and output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vortalis_test {

namespace fs = std::filesystem;

struct ToolOutcome {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out, err;
};

inline std::string ReadWhole(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A refused command: exactly one line on standard error, equal to want (or
// starting with it when want ends in '*'), and nothing on standard output.
inline void ExpectOneLineMistake(const ToolOutcome& r, const std::string& want) {
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const std::string line = r.err.substr(0, r.err.find('\n'));
  if (want.ends_with('*')) {
    EXPECT_EQ(line.substr(0, want.size() - 1), want.substr(0, want.size() - 1));
  } else {
    EXPECT_EQ(line, want);
  }
  EXPECT_EQ(r.out, "");
}

// A private folder the tool runs in; removed with everything in it.
class ToolFolder {
 public:
  ToolFolder() {
    char tmpl[] = "/tmp/vortalis-tool-XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ / "work";
    fs::create_directory(dir_);
  }
  ~ToolFolder() { fs::remove_all(root_); }
  ToolFolder(const ToolFolder&) = delete;
  ToolFolder& operator=(const ToolFolder&) = delete;

  const fs::path& Dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // Runs the tool in the folder and waits for it.
  ToolOutcome Run(const std::string& tool, const std::vector<std::string>& args) const {
    return Wait(Start(tool, args));
  }

  // Starts the tool in the folder. Its output is captured outside the
  // folder, so that the folder holds only what the tool leaves there.
  pid_t Start(const std::string& tool, const std::vector<std::string>& args) const {
    const std::string outPath = root_ / "stdout", errPath = root_ / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(tool.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  // Waits for a tool Start began and collects what it wrote.
  ToolOutcome Wait(pid_t pid) const {
    ToolOutcome r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadWhole(root_ / "stdout");
    r.err = ReadWhole(root_ / "stderr");
    return r;
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
    return names;
  }

 private:
  fs::path root_, dir_;
};

}  // namespace vortalis_test
