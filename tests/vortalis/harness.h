// A process context over owned channel buffers, as the host bridge sets one
// up, for driving a phaser processor block by block.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "framework/process/context.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"

namespace vortalis::testing {

// The processor of a released edition (archive, retained GUI or headless)
// with its engine in view; a bad_cast for the 2008 edition.
inline ReleasedProcessor& AsReleased(Processor& p) {
  return dynamic_cast<ReleasedProcessor&>(p);
}

class block {
 public:
  // Channel buffers of the given lengths; the context holds views of them.
  block(std::vector<size_t> inLengths, std::vector<size_t> outLengths, int32_t maxBlockSize = 4096)
      : ctx_(velkin::process::NewContext(maxBlockSize, nullptr)) {
    for (size_t n : inLengths) in.emplace_back(n, 0.0f);
    for (size_t n : outLengths) out.emplace_back(n, 0.0f);
    ctx_->input.Reserve(8);
    ctx_->output.Reserve(8);
    bind();
  }
  // A stereo block of n frames.
  explicit block(size_t n) : block({n, n}, {n, n}) {}

  // Views of the owned buffers (call again after resizing them).
  void bind() {
    ctx_->input.Clear();
    ctx_->output.Clear();
    for (auto& ch : in) ctx_->input.PushBack(ch);
    for (auto& ch : out) ctx_->output.PushBack(ch);
  }
  // In place: each output view is the matching input buffer.
  void bindInPlace() {
    ctx_->input.Clear();
    ctx_->output.Clear();
    for (auto& ch : in) {
      ctx_->input.PushBack(ch);
      ctx_->output.PushBack(ch);
    }
  }

  velkin::process::Context& ctx() { return *ctx_; }
  void run(framework::Processor& p) { p.ProcessAudio(*ctx_); }

  std::vector<std::vector<float>> in, out;

 private:
  std::unique_ptr<velkin::process::Context> ctx_;
};

}  // namespace vortalis::testing
