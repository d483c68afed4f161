#include "instance/component.h"

#include <algorithm>
#include <bit>

#include "base/format.h"
#include "framework/param/param.h"
#include "instance/programs.h"

namespace velkin::instance {

namespace {

const Error ErrNilSetup = Error::New("setup processing: nil process setup");

// The views of every audio bus of one direction, in configuration order,
// and the sum of their channel counts.
size_t BusViews(const bus::Configuration& config, bus::Direction dir,
                std::vector<process::BusBuffers>& views) {
  size_t channels = 0;
  const int32_t n = config.GetBusCount(bus::kMediaTypeAudio, dir);
  for (int32_t i = 0; i < n; ++i) {
    std::optional<bus::Info> info = config.GetBusInfo(bus::kMediaTypeAudio, dir, i);
    if (!info) continue;
    channels += static_cast<size_t>(std::max(info->channelCount, 0));
    views.push_back({.channels = {}, .busInfo = std::move(*info)});
  }
  return channels;
}

// The instance's chunk bus views mirror the context's. The layout is fixed
// once busConfig is set, so a later setup finds them in shape and leaves
// them alone: a process call that (against the host contract) overlaps a
// setup then never sees them reallocated.
void MirrorViews(const std::vector<process::BusBuffers>& views,
                 std::vector<process::BusBuffers>& chunk) {
  if (chunk.size() == views.size()) return;
  chunk = views;
}

}  // namespace

ComponentImpl::ComponentImpl(std::unique_ptr<framework::Processor> p) : processor(std::move(p)) {
  offers = processor->Offers();
  blockEvents.reserve(process::kInputEventCapacity);
  PublishContext(process::NewContext(kDefaultMaxBlockSize, &processor->GetParameters()));
}

// Out of line: FactoryPrograms is complete only here.
ComponentImpl::~ComponentImpl() = default;

Error ComponentImpl::Initialize() {
  if (Error err = processor->Initialize(kInitializeSampleRate, maxBlockSize)) return err;
  busConfig = processor->GetBuses();
  return {};
}

Error ComponentImpl::Terminate() {
  framework::TerminatingProcessor* t = offers.terminating;
  if (!t) return {};
  std::lock_guard lock(mu);
  if (terminated) return {};
  // A failure leaves terminated false, so the final release tries again.
  if (Error err = t->Terminate()) return err;
  terminated = true;
  return {};
}

Error ComponentImpl::SetActive(bool state) {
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

Error ComponentImpl::SetupProcessing(const ProcessSetup* setup) {
  if (!setup) return ErrNilSetup;
  std::lock_guard lock(mu);
  sampleRateBits.store(std::bit_cast<uint64_t>(setup->sampleRate), std::memory_order_release);
  if (setup->maxSamplesPerBlock > 0) maxBlockSize = setup->maxSamplesPerBlock;
  if (Error err = processor->Initialize(setup->sampleRate, maxBlockSize)) {
    return Errorf("setup processing: initialize processor: %w", err);
  }
  if (!busConfig) busConfig = processor->GetBuses();

  auto ctx = process::NewContext(std::max(maxBlockSize, 0), &processor->GetParameters());
  if (busConfig) {
    process::MultiBusContext& multi = process::NewMultiBusContext(*ctx, *busConfig);
    const size_t inChannels = BusViews(*busConfig, bus::kDirectionInput, multi.inputBuses);
    const size_t outChannels = BusViews(*busConfig, bus::kDirectionOutput, multi.outputBuses);
    ctx->input.Reserve(inChannels);
    ctx->output.Reserve(outChannels);
    chunkInput.Reserve(inChannels);
    chunkOutput.Reserve(outChannels);
    MirrorViews(multi.inputBuses, chunkInputBuses);
    MirrorViews(multi.outputBuses, chunkOutputBuses);

    std::optional<bus::Info> note =
        busConfig->GetBusInfo(bus::kMediaTypeEvent, bus::kDirectionOutput, 0);
    if (note) {
      size_t capacity = kMinOutputEvents;
      if (framework::OutputEventCapacityProvider* p = offers.outputEventCapacity) {
        int32_t wanted = p->OutputEventCapacity(maxBlockSize);
        if (wanted > 0) capacity = std::max(capacity, static_cast<size_t>(wanted));
      }
      ctx->ReserveOutputEvents(capacity);
      if (!noteOutputBus) noteOutputBus = std::move(note);
    }
  }
  PublishContext(std::move(ctx));
  return {};
}

Error ComponentImpl::SetProcessing(bool state) {
  if (framework::ProcessingStateProcessor* p = offers.processingState) {
    if (Error err = p->SetProcessing(state)) return err;
  }
  // The mark goes up before processing starts and down after it stopped, so
  // a controller selection never slips between the two.
  if (state && programs) SetRunning(programs.get(), true);
  processing.store(state, std::memory_order_release);
  if (!state && programs) SetRunning(programs.get(), false);
  return {};
}

const bus::Configuration& ComponentImpl::Buses() {
  return busConfig ? *busConfig : processor->GetBuses();
}

double ComponentImpl::SampleRate() const {
  return std::bit_cast<double>(sampleRateBits.load(std::memory_order_acquire));
}

void ComponentImpl::PublishContext(std::unique_ptr<process::Context> ctx) {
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

ComponentImpl::ContextLease::ContextLease(const ComponentImpl& impl) : impl_(impl) {
  impl_.processCalls_.fetch_add(1, std::memory_order_seq_cst);
  ctx_ = impl_.processCtx.load(std::memory_order_seq_cst);
}

ComponentImpl::ContextLease::~ContextLease() {
  impl_.processCalls_.fetch_sub(1, std::memory_order_release);
}

}  // namespace velkin::instance
