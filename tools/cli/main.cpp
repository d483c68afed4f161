// vortalis: the project's command-line host. Loads a VST 3 bundle through its
// exported entry points, as a workstation does, and lists, renders, times or
// plots its classes or takes pictures of their editors; draws spectrograms of
// audio files.
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/plot.h"
#include "cli/shot.h"
#include "cli/spectrogram.h"

int main(int argc, char** argv) {
  using namespace velkin;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto cmd = tool::ParseCommandLine(args);
  if (!cmd) {
    std::fputs(Sprintf("vortalis: %v\n", cmd.error()).c_str(), stderr);
    return 2;
  }
  Error err;
  switch (cmd->kind) {
    case tool::Command::Kind::kHelp:
      std::fputs(tool::Usage().c_str(), stdout);
      return 0;
    case tool::Command::Kind::kList:
      err = tool::RunList(cmd->list);
      break;
    case tool::Command::Kind::kRender:
      err = tool::RunRender(cmd->render);
      break;
    case tool::Command::Kind::kBench:
      err = tool::RunBench(cmd->bench);
      break;
    case tool::Command::Kind::kSpectrogram:
      err = tool::RunSpectrogram(cmd->spectrogram);
      break;
    case tool::Command::Kind::kPlot:
      err = tool::RunPlot(cmd->plot);
      break;
    case tool::Command::Kind::kShot:
      err = tool::RunShot(cmd->shot);
      break;
  }
  std::fflush(stdout);
  if (err) {
    std::fputs(Sprintf("vortalis: %v\n", err).c_str(), stderr);
    return 1;
  }
  return 0;
}
