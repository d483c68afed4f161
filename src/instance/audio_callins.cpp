// The process call: one host block turned into the process context, cut into
// chunks at the parameter changes' sample offsets and run through the
// processor, with output notes handed back to the host.
//
// [audio thread] Nothing here allocates or locks once the instance is set
// up: the change table, channel lists, bus views and event lists were sized
// at setup and refuse what does not fit, host out-parameters are read through
// the instance's scratch fields, the transport is saved and restored by
// value, parameter lookups read the registry's lock-free table and the
// processor's capabilities were resolved when the instance was created.
#include <algorithm>
#include <cmath>
#include <span>

#include "framework/param/param.h"
#include "instance/host_call_observer.h"
#include "instance/midi_output.h"
#include "instance/programs.h"
#include "instance/registry.h"

namespace velkin::instance {

namespace {

const Error ErrNilProcessData = Error::New("process: nil process data");
const Error ErrNotSetUp = Error::New("process: processing not set up");
const Error ErrSampleSize = Error::New("process: host requested an unsupported sample size");

// ---- preparing the context ------------------------------------------------

void ClearBusViews(std::vector<process::BusBuffers>& views) {
  for (process::BusBuffers& v : views) v.channels = {};
}

void Prepare(ComponentImpl& impl, process::Context& ctx) {
  ctx.sampleRate = impl.SampleRate();
  ctx.ResetParameterChanges();
  ctx.ClearAllEvents();
  ctx.input.Clear();
  ctx.output.Clear();
  if (ctx.buses) {
    ClearBusViews(ctx.buses->inputBuses);
    ClearBusViews(ctx.buses->outputBuses);
  }
}

bool Has(uint32_t state, uint32_t bit) {
  return (state & bit) != 0;
}

void UpdateTransport(process::TransportInfo& t, const Steinberg_Vst_ProcessContext* host) {
  t = process::TransportInfo{};
  if (!host) return;
  const uint32_t s = host->state;
  t.isPlaying = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying);
  t.isRecording = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kRecording);
  t.isCycling = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleActive);
  t.hasTempo = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid);
  if (t.hasTempo) t.tempo = host->tempo;
  t.hasTimeSignature = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kTimeSigValid);
  if (t.hasTimeSignature) {
    t.timeSigNumerator = host->timeSigNumerator;
    t.timeSigDenominator = host->timeSigDenominator;
  }
  t.hasMusicalTime = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid);
  if (t.hasMusicalTime) t.projectTimeMusic = host->projectTimeMusic;
  t.hasBarPosition = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kBarPositionValid);
  if (t.hasBarPosition) t.barPositionMusic = host->barPositionMusic;
  t.hasCycle = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleValid);
  if (t.hasCycle) {
    t.cycleStartMusic = host->cycleStartMusic;
    t.cycleEndMusic = host->cycleEndMusic;
  }
  t.projectTimeSamples = host->projectTimeSamples;
  t.hasContinuousTime = Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kContTimeValid);
  if (t.hasContinuousTime) t.continuousTimeSamples = host->continousTimeSamples;
  // There is no validity flag for the clock in the context: the value is 0
  // whenever the host did not vouch for it.
  if (Has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kClockValid)) {
    t.samplesToNextClock = host->samplesToNextClock;
  }
}

// Pairs host bus i with the plug-in's bus view i. A bus is mapped whole or
// not at all: a processor that sees a bus sees every one of its channels,
// so a host that hands over a stereo bus with one missing channel pointer
// gets silence on that bus rather than a lopsided one.
void MapDirection(process::ChannelList& list, std::vector<process::BusBuffers>& views,
                  Steinberg_Vst_AudioBusBuffers* host, int32_t hostCount, size_t length) {
  if (hostCount <= 0 || !host) return;
  const size_t n = std::min(static_cast<size_t>(hostCount), views.size());
  for (size_t i = 0; i < n; ++i) {
    process::BusBuffers& view = views[i];
    const Steinberg_Vst_AudioBusBuffers& hb = host[i];
    // The live flag: activateBus on the main thread is seen by the next block.
    if (!view.busInfo.Active()) continue;
    if (hb.numChannels != view.busInfo.channelCount) continue;
    Steinberg_Vst_Sample32** buffers = hb.Steinberg_Vst_AudioBusBuffers_channelBuffers32;
    if (!buffers) continue;
    const size_t first = list.size();
    for (int32_t c = 0; c < hb.numChannels; ++c) {
      if (buffers[c]) list.PushBack(process::Channel(buffers[c], length));
    }
    const size_t mapped = list.size() - first;
    if (mapped == static_cast<size_t>(view.busInfo.channelCount)) {
      view.channels = list.View().subspan(first, mapped);
    } else {
      list.Truncate(first);
    }
  }
}

void MapBuffers(process::Context& ctx, const Steinberg_Vst_ProcessData& data, size_t length) {
  // The creation-time context has no bus views and gets no audio.
  if (!ctx.buses) return;
  MapDirection(ctx.input, ctx.buses->inputBuses, data.inputs, data.numInputs, length);
  MapDirection(ctx.output, ctx.buses->outputBuses, data.outputs, data.numOutputs, length);
}

// ---- events and parameter changes -----------------------------------------

void CollectEvents(ComponentImpl& impl, Steinberg_Vst_IEventList* list) {
  impl.blockEvents.clear();
  if (!list) return;
  const int32_t count = list->lpVtbl->getEventCount(list);
  for (int32_t i = 0; i < count; ++i) {
    if (list->lpVtbl->getEvent(list, i, &impl.cEvent) != kOk) continue;
    const Steinberg_Vst_Event& e = impl.cEvent;
    midi::Event ev;
    ev.offset = e.sampleOffset;
    if (e.type == Steinberg_Vst_Event_EventTypes_kNoteOnEvent) {
      ev.type = midi::kNoteOn;
      ev.channel = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOn.channel & 0xFF);
      ev.data1 = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOn.pitch & 0xFF);
      ev.data2 = MidiVelocity(e.Steinberg_Vst_Event_noteOn.velocity);
    } else if (e.type == Steinberg_Vst_Event_EventTypes_kNoteOffEvent) {
      ev.type = midi::kNoteOff;
      ev.channel = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOff.channel & 0xFF);
      ev.data1 = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOff.pitch & 0xFF);
      ev.data2 = MidiVelocity(e.Steinberg_Vst_Event_noteOff.velocity);
    } else {
      continue;
    }
    // The list never grows here: events beyond its room are dropped.
    if (impl.blockEvents.size() == impl.blockEvents.capacity()) break;
    impl.blockEvents.push_back(std::move(ev));
  }
}

// The block's events in [start, end), relative to start. Events before the
// block or at/after its end are never delivered.
void PublishEvents(ComponentImpl& impl, process::Context& ctx, int32_t start, int32_t end) {
  ctx.ClearInputEvents();
  for (const midi::Event& e : impl.blockEvents) {
    if (e.offset < start || e.offset >= end) continue;
    midi::Event shifted = e;
    shifted.offset -= start;
    ctx.AddInputEvent(std::move(shifted));
  }
}

void CollectChanges(ComponentImpl& impl, process::Context& ctx,
                    Steinberg_Vst_IParameterChanges* changes) {
  if (!changes) return;
  const int32_t n = changes->lpVtbl->getParameterCount(changes);
  for (int32_t q = 0; q < n; ++q) {
    Steinberg_Vst_IParamValueQueue* queue = changes->lpVtbl->getParameterData(changes, q);
    if (!queue) continue;
    const Steinberg_Vst_ParamID id = queue->lpVtbl->getParameterId(queue);
    const int32_t points = queue->lpVtbl->getPointCount(queue);
    for (int32_t p = 0; p < points; ++p) {
      if (queue->lpVtbl->getPoint(queue, p, &impl.cSampleOffset, &impl.cValue) != kOk) continue;
      // A full table coalesces or drops instead of growing.
      ctx.AddParameterChange(id, impl.cValue, impl.cSampleOffset);
    }
  }
}

// ---- sample-accurate processing -------------------------------------------

// Everything one process call needs besides the instance and the context.
struct Block {
  const Steinberg_Vst_ProcessData& data;
  int32_t length;
  framework::AutomationParameterProcessor* automation;
};

void ApplyGroup(ComponentImpl& impl, process::Context& ctx, const Block& b,
                std::span<const process::ParameterChange> group) {
  FactoryPrograms* programs = impl.programs.get();
  if (programs) {
    for (const process::ParameterChange& c : group) {
      if (c.paramId != programs->list.parameterId) continue;
      if (std::optional<int32_t> i = programs->Index(c.value)) programs->ApplyIndex(*i);
    }
  }
  param::Registry* registry = ctx.Parameters();
  for (const process::ParameterChange& c : group) {
    if (programs && c.paramId == programs->list.parameterId) continue;
    param::Parameter* p = registry ? registry->Find(c.paramId) : nullptr;
    if (!p) continue;  // not a parameter of this processor
    p->SetNormalized(c.value);
    if (b.automation && std::isfinite(c.value)) {
      b.automation->AutomationParameterChanged(c.paramId, std::clamp(c.value, 0.0, 1.0));
    }
  }
}

// The chunk views [start, min(length, end)) of every channel longer than
// start, appended to `chunk`.
std::span<process::Channel> ChunkChannels(std::span<process::Channel> channels,
                                          process::ChannelList& chunk, size_t start, size_t end) {
  const size_t first = chunk.size();
  for (const process::Channel& ch : channels) {
    if (ch.size() <= start) continue;
    chunk.PushBack(ch.subspan(start, std::min(ch.size(), end) - start));
  }
  return chunk.View().subspan(first, chunk.size() - first);
}

void ChunkBuses(std::vector<process::BusBuffers>& full, std::vector<process::BusBuffers>& chunk,
                process::ChannelList& list, size_t start, size_t end) {
  const size_t n = std::min(full.size(), chunk.size());
  for (size_t i = 0; i < n; ++i) {
    chunk[i].channels = ChunkChannels(full[i].channels, list, start, end);
  }
  for (size_t i = n; i < chunk.size(); ++i) chunk[i].channels = {};
}

// Puts the chunk views in place for one chunk and takes them out again,
// also when the processor throws: the context must be whole for the next
// block whatever happened in this one. Swapping lists exchanges storage
// only, so nothing allocates either way.
class ChunkScope {
 public:
  ChunkScope(ComponentImpl& impl, process::Context& ctx, int32_t start, int32_t end,
             int32_t blockLength)
      : impl_(impl), ctx_(ctx), blockLength_(blockLength), transport_(ctx.transport) {
    const size_t s = static_cast<size_t>(start);
    const size_t e = static_cast<size_t>(end);
    impl.chunkInput.Clear();
    impl.chunkOutput.Clear();
    if (ctx.buses) {
      ChunkBuses(ctx.buses->inputBuses, impl.chunkInputBuses, impl.chunkInput, s, e);
      ChunkBuses(ctx.buses->outputBuses, impl.chunkOutputBuses, impl.chunkOutput, s, e);
      ctx.buses->inputBuses.swap(impl.chunkInputBuses);
      ctx.buses->outputBuses.swap(impl.chunkOutputBuses);
    } else {
      ChunkChannels(ctx.input.View(), impl.chunkInput, s, e);
      ChunkChannels(ctx.output.View(), impl.chunkOutput, s, e);
    }
    ctx.input.swap(impl.chunkInput);
    ctx.output.swap(impl.chunkOutput);
  }
  ~ChunkScope() {
    ctx_.transport = transport_;
    if (ctx_.buses) {
      ctx_.buses->inputBuses.swap(impl_.chunkInputBuses);
      ctx_.buses->outputBuses.swap(impl_.chunkOutputBuses);
    }
    ctx_.input.swap(impl_.chunkInput);
    ctx_.output.swap(impl_.chunkOutput);
    ctx_.SetNumSamples(blockLength_);
  }
  ChunkScope(const ChunkScope&) = delete;
  ChunkScope& operator=(const ChunkScope&) = delete;

 private:
  ComponentImpl& impl_;
  process::Context& ctx_;
  int32_t blockLength_;
  process::TransportInfo transport_;  // unshifted, by value
};

// Moves the transport to the chunk's first sample. Bar position, cycle and
// time signature describe the block and stay as the host sent them.
void ShiftTransport(process::Context& ctx, int32_t start) {
  process::TransportInfo& t = ctx.transport;
  if (start <= 0 || !t.isPlaying) return;
  t.projectTimeSamples += start;
  if (t.hasContinuousTime) t.continuousTimeSamples += start;
  const double samplesPerBeat = t.GetSamplesPerBeat(ctx.sampleRate);
  if (t.hasMusicalTime && samplesPerBeat > 0) t.projectTimeMusic += start / samplesPerBeat;
}

void ProcessChunk(ComponentImpl& impl, process::Context& ctx, const Block& b, int32_t start,
                  int32_t end) {
  ChunkScope scope(impl, ctx, start, end, b.length);
  ctx.SetNumSamples(std::max(end - start, 0));
  PublishEvents(impl, ctx, start, end);
  ShiftTransport(ctx, start);
  impl.processor->ProcessAudio(ctx);
  SendOutputNotes(impl, ctx, b.data.outputEvents, start);
}

void ProcessSampleAccurate(ComponentImpl& impl, process::Context& ctx, const Block& b) {
  const std::span<const process::ParameterChange> changes = ctx.GetParameterChanges();
  int32_t last = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int32_t offset = changes[i].sampleOffset;
    size_t j = i + 1;
    while (j < changes.size() && changes[j].sampleOffset == offset) ++j;
    // Changes at or before 0 come before any audio; changes at or past the
    // block's end come after all of it and take effect from the next block.
    const int32_t cut = std::min(offset, b.length);
    if (last < cut) {
      ProcessChunk(impl, ctx, b, last, cut);
      last = cut;
    }
    const std::span<const process::ParameterChange> group = changes.subspan(i, j - i);
    if (impl.offers.hostCallObserver) {
      for (const process::ParameterChange& c : group) {
        impl.Observe(hostcall::kAudioProcessParameter, c.paramId, c.sampleOffset, 0, c.value);
      }
    }
    ApplyGroup(impl, ctx, b, group);
    i = j;
  }
  if (last < b.length) ProcessChunk(impl, ctx, b, last, b.length);
}

}  // namespace

Error ComponentImpl::Process(Steinberg_Vst_ProcessData* data) {
  if (!data) return ErrNilProcessData;
  // Before processing is switched on nothing is touched or consumed.
  if (!processing.load(std::memory_order_acquire)) return {};

  // One context for the whole call: a setup that publishes a new one
  // meanwhile cannot free this one under us.
  ContextLease lease(*this);
  process::Context* ctx = lease.Get();
  Observe(hostcall::kAudioProcess, data->numSamples, data->numInputs, data->numOutputs);
  if (!ctx) return ErrNotSetUp;
  if (data->symbolicSampleSize != Steinberg_Vst_SymbolicSampleSizes_kSample32) {
    return ErrSampleSize;
  }

  Prepare(*this, *ctx);
  const int32_t length = std::max(data->numSamples, 0);
  ctx->SetNumSamples(length);
  UpdateTransport(ctx->transport, data->processContext);
  MapBuffers(*ctx, *data, static_cast<size_t>(length));
  CollectEvents(*this, data->inputEvents);
  CollectChanges(*this, *ctx, data->inputParameterChanges);
  if (programs) programs->ApplyPending(ctx->GetParameterChanges());

  if (!ctx->HasParameterChanges()) {
    PublishEvents(*this, *ctx, 0, length);
    processor->ProcessAudio(*ctx);
    SendOutputNotes(*this, *ctx, data->outputEvents, 0);
    return {};
  }
  ctx->SortParameterChanges();
  Block b{*data, length, offers.automation};
  ProcessSampleAccurate(*this, *ctx, b);
  return {};
}

Steinberg_tresult AudioProcess(InstanceID id, Steinberg_Vst_ProcessData* data) {
  return WithInstance("AudioProcess", id, kFalse,
                      [&](ComponentImpl& impl) { return ResultOf(impl.Process(data)); });
}

}  // namespace velkin::instance
