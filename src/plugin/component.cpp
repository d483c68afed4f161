#include "plugin/component.h"

#include <algorithm>
#include <bit>

#include "base/format.h"
#include "framework/param/param.h"
#include "plugin/programs.h"

namespace velkin::plugin {

namespace {

const Error errNilSetup = Error::New("setup processing: nil process setup");

// The views of every audio bus of one direction, in configuration order,
// and the sum of their channel counts.
size_t busViews(const bus::Configuration& config, bus::Direction dir,
                std::vector<process::BusBuffers>& views) {
  size_t channels = 0;
  const int32_t n = config.GetBusCount(bus::MediaTypeAudio, dir);
  for (int32_t i = 0; i < n; ++i) {
    std::optional<bus::Info> info = config.GetBusInfo(bus::MediaTypeAudio, dir, i);
    if (!info) continue;
    channels += static_cast<size_t>(std::max(info->ChannelCount, 0));
    views.push_back({.Channels = {}, .BusInfo = std::move(*info)});
  }
  return channels;
}

// The instance's chunk bus views mirror the context's. The layout is fixed
// once busConfig is set, so a later setup finds them in shape and leaves
// them alone: a process call that (against the host contract) overlaps a
// setup then never sees them reallocated.
void mirrorViews(const std::vector<process::BusBuffers>& views,
                 std::vector<process::BusBuffers>& chunk) {
  if (chunk.size() == views.size()) return;
  chunk = views;
}

}  // namespace

componentImpl::componentImpl(std::unique_ptr<framework::Processor> p) : processor(std::move(p)) {
  offers = processor->Offers();
  blockEvents.reserve(process::kInputEventCapacity);
  publishContext(process::NewContext(defaultMaxBlockSize, &processor->GetParameters()));
}

// Out of line: factoryPrograms is complete only here.
componentImpl::~componentImpl() = default;

Error componentImpl::Initialize() {
  if (Error err = processor->Initialize(initializeSampleRate, maxBlockSize)) return err;
  busConfig = processor->GetBuses();
  return {};
}

Error componentImpl::Terminate() {
  framework::TerminatingProcessor* t = offers.terminating;
  if (!t) return {};
  std::lock_guard lock(mu);
  if (terminated) return {};
  // A failure leaves terminated false, so the final release tries again.
  if (Error err = t->Terminate()) return err;
  terminated = true;
  return {};
}

Error componentImpl::SetActive(bool state) {
  std::lock_guard lock(mu);
  active = state;
  if (!state) {
    if (process::Context* ctx = processCtx.load(std::memory_order_acquire)) {
      ctx->ResetParameterChanges();
      ctx->ClearAllEvents();
    }
  }
  return processor->SetActive(state);
}

Error componentImpl::SetupProcessing(const ProcessSetup* setup) {
  if (!setup) return errNilSetup;
  std::lock_guard lock(mu);
  sampleRateBits.store(std::bit_cast<uint64_t>(setup->SampleRate), std::memory_order_release);
  if (setup->MaxSamplesPerBlock > 0) maxBlockSize = setup->MaxSamplesPerBlock;
  if (Error err = processor->Initialize(setup->SampleRate, maxBlockSize)) {
    return Errorf("setup processing: initialize processor: %w", err);
  }
  if (!busConfig) busConfig = processor->GetBuses();

  auto ctx = process::NewContext(std::max(maxBlockSize, 0), &processor->GetParameters());
  if (busConfig) {
    process::MultiBusContext& multi = process::NewMultiBusContext(*ctx, *busConfig);
    const size_t inChannels = busViews(*busConfig, bus::DirectionInput, multi.InputBuses);
    const size_t outChannels = busViews(*busConfig, bus::DirectionOutput, multi.OutputBuses);
    ctx->Input.reserve(inChannels);
    ctx->Output.reserve(outChannels);
    chunkInput.reserve(inChannels);
    chunkOutput.reserve(outChannels);
    mirrorViews(multi.InputBuses, chunkInputBuses);
    mirrorViews(multi.OutputBuses, chunkOutputBuses);

    std::optional<bus::Info> note =
        busConfig->GetBusInfo(bus::MediaTypeEvent, bus::DirectionOutput, 0);
    if (note) {
      size_t capacity = minOutputEvents;
      if (framework::OutputEventCapacityProvider* p = offers.outputEventCapacity) {
        int32_t wanted = p->OutputEventCapacity(maxBlockSize);
        if (wanted > 0) capacity = std::max(capacity, static_cast<size_t>(wanted));
      }
      ctx->ReserveOutputEvents(capacity);
      if (!noteOutputBus) noteOutputBus = std::move(note);
    }
  }
  publishContext(std::move(ctx));
  return {};
}

Error componentImpl::SetProcessing(bool state) {
  if (framework::ProcessingStateProcessor* p = offers.processingState) {
    if (Error err = p->SetProcessing(state)) return err;
  }
  // The mark goes up before processing starts and down after it stopped, so
  // a controller selection never slips between the two.
  if (state && programs) setRunning(programs.get(), true);
  processing.store(state, std::memory_order_release);
  if (!state && programs) setRunning(programs.get(), false);
  return {};
}

const bus::Configuration& componentImpl::Buses() {
  return busConfig ? *busConfig : processor->GetBuses();
}

double componentImpl::SampleRate() const {
  return std::bit_cast<double>(sampleRateBits.load(std::memory_order_acquire));
}

void componentImpl::publishContext(std::unique_ptr<process::Context> ctx) {
  process::Context* raw = ctx.get();
  contexts_.push_back(std::move(ctx));
  processCtx.store(raw, std::memory_order_seq_cst);
  // A process call counts itself before it loads the pointer, so with no
  // call counted now, none can hold a context older than the one just
  // published.
  if (processCalls_.load(std::memory_order_seq_cst) == 0 && contexts_.size() > 1) {
    contexts_.erase(contexts_.begin(), contexts_.end() - 1);
  }
}

componentImpl::ContextLease::ContextLease(const componentImpl& impl) : impl_(impl) {
  impl_.processCalls_.fetch_add(1, std::memory_order_seq_cst);
  ctx_ = impl_.processCtx.load(std::memory_order_seq_cst);
}

componentImpl::ContextLease::~ContextLease() {
  impl_.processCalls_.fetch_sub(1, std::memory_order_release);
}

}  // namespace velkin::plugin
