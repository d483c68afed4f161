#include "framework/contracts/base_processor.h"

namespace velkin::framework {

BaseProcessor::BaseProcessor(std::optional<bus::Configuration> buses)
    : buses_(buses ? std::move(*buses) : bus::Stereo()) {}

Error BaseProcessor::Initialize(double sampleRate, int32_t maxBlockSize) {
  sampleRate_.store(sampleRate, std::memory_order_release);
  if (onInitialize_) return onInitialize_(sampleRate, maxBlockSize);
  return {};
}

Error BaseProcessor::SetActive(bool active) {
  // Deactivation clears per-run state before the plug-in hears about it, so
  // a later activation starts from silence.
  if (!active && onReset_) onReset_();
  if (onSetActive_) return onSetActive_(active);
  return {};
}

}  // namespace velkin::framework
