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
#include "plugin/host_call_observer.h"
#include "plugin/midi_output.h"
#include "plugin/programs.h"
#include "plugin/wrapper.h"

namespace velkin::plugin {

namespace {

constexpr Steinberg_tresult kOk = Steinberg_kResultOk;
constexpr Steinberg_tresult kFalse = Steinberg_kResultFalse;

const Error errNilProcessData = Error::New("process: nil process data");
const Error errNotSetUp = Error::New("process: processing not set up");
const Error errSampleSize = Error::New("process: host requested an unsupported sample size");

// ---- preparing the context ------------------------------------------------

void clearBusViews(std::vector<process::BusBuffers>& views) {
  for (process::BusBuffers& v : views) v.Channels = {};
}

void prepare(componentImpl& impl, process::Context& ctx) {
  ctx.SampleRate = impl.SampleRate();
  ctx.ResetParameterChanges();
  ctx.ClearAllEvents();
  ctx.Input.clear();
  ctx.Output.clear();
  if (ctx.Buses) {
    clearBusViews(ctx.Buses->InputBuses);
    clearBusViews(ctx.Buses->OutputBuses);
  }
}

bool has(uint32_t state, uint32_t bit) {
  return (state & bit) != 0;
}

void updateTransport(process::TransportInfo& t, const Steinberg_Vst_ProcessContext* host) {
  t = process::TransportInfo{};
  if (!host) return;
  const uint32_t s = host->state;
  t.IsPlaying = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying);
  t.IsRecording = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kRecording);
  t.IsCycling = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleActive);
  t.HasTempo = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid);
  if (t.HasTempo) t.Tempo = host->tempo;
  t.HasTimeSignature = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kTimeSigValid);
  if (t.HasTimeSignature) {
    t.TimeSigNumerator = host->timeSigNumerator;
    t.TimeSigDenominator = host->timeSigDenominator;
  }
  t.HasMusicalTime = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid);
  if (t.HasMusicalTime) t.ProjectTimeMusic = host->projectTimeMusic;
  t.HasBarPosition = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kBarPositionValid);
  if (t.HasBarPosition) t.BarPositionMusic = host->barPositionMusic;
  t.HasCycle = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleValid);
  if (t.HasCycle) {
    t.CycleStartMusic = host->cycleStartMusic;
    t.CycleEndMusic = host->cycleEndMusic;
  }
  t.ProjectTimeSamples = host->projectTimeSamples;
  t.HasContinuousTime = has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kContTimeValid);
  if (t.HasContinuousTime) t.ContinuousTimeSamples = host->continousTimeSamples;
  // There is no validity flag for the clock in the context: the value is 0
  // whenever the host did not vouch for it.
  if (has(s, Steinberg_Vst_ProcessContext_StatesAndFlags_kClockValid)) {
    t.SamplesToNextClock = host->samplesToNextClock;
  }
}

// Pairs host bus i with the plug-in's bus view i. A bus is mapped whole or
// not at all: a processor that sees a bus sees every one of its channels,
// so a host that hands over a stereo bus with one missing channel pointer
// gets silence on that bus rather than a lopsided one.
void mapDirection(process::ChannelList& list, std::vector<process::BusBuffers>& views,
                  Steinberg_Vst_AudioBusBuffers* host, int32_t hostCount, size_t length) {
  if (hostCount <= 0 || !host) return;
  const size_t n = std::min(static_cast<size_t>(hostCount), views.size());
  for (size_t i = 0; i < n; ++i) {
    process::BusBuffers& view = views[i];
    const Steinberg_Vst_AudioBusBuffers& hb = host[i];
    // The live flag: activateBus on the UI thread is seen by the next block.
    if (!view.BusInfo.Active()) continue;
    if (hb.numChannels != view.BusInfo.ChannelCount) continue;
    Steinberg_Vst_Sample32** buffers = hb.Steinberg_Vst_AudioBusBuffers_channelBuffers32;
    if (!buffers) continue;
    const size_t first = list.size();
    for (int32_t c = 0; c < hb.numChannels; ++c) {
      if (buffers[c]) list.push_back(process::Channel(buffers[c], length));
    }
    const size_t mapped = list.size() - first;
    if (mapped == static_cast<size_t>(view.BusInfo.ChannelCount)) {
      view.Channels = list.view().subspan(first, mapped);
    } else {
      list.truncate(first);
    }
  }
}

void mapBuffers(process::Context& ctx, const Steinberg_Vst_ProcessData& data, size_t length) {
  // The creation-time context has no bus views and gets no audio.
  if (!ctx.Buses) return;
  mapDirection(ctx.Input, ctx.Buses->InputBuses, data.inputs, data.numInputs, length);
  mapDirection(ctx.Output, ctx.Buses->OutputBuses, data.outputs, data.numOutputs, length);
}

// ---- events and parameter changes -----------------------------------------

void collectEvents(componentImpl& impl, Steinberg_Vst_IEventList* list) {
  impl.blockEvents.clear();
  if (!list) return;
  const int32_t count = list->lpVtbl->getEventCount(list);
  for (int32_t i = 0; i < count; ++i) {
    if (list->lpVtbl->getEvent(list, i, &impl.cEvent) != kOk) continue;
    const Steinberg_Vst_Event& e = impl.cEvent;
    midi::Event ev;
    ev.Offset = e.sampleOffset;
    if (e.type == Steinberg_Vst_Event_EventTypes_kNoteOnEvent) {
      ev.Type = midi::EventTypeNoteOn;
      ev.Channel = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOn.channel & 0xFF);
      ev.Data1 = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOn.pitch & 0xFF);
      ev.Data2 = MidiVelocity(e.Steinberg_Vst_Event_noteOn.velocity);
    } else if (e.type == Steinberg_Vst_Event_EventTypes_kNoteOffEvent) {
      ev.Type = midi::EventTypeNoteOff;
      ev.Channel = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOff.channel & 0xFF);
      ev.Data1 = static_cast<uint8_t>(e.Steinberg_Vst_Event_noteOff.pitch & 0xFF);
      ev.Data2 = MidiVelocity(e.Steinberg_Vst_Event_noteOff.velocity);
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
void publishEvents(componentImpl& impl, process::Context& ctx, int32_t start, int32_t end) {
  ctx.ClearInputEvents();
  for (const midi::Event& e : impl.blockEvents) {
    if (e.Offset < start || e.Offset >= end) continue;
    midi::Event shifted = e;
    shifted.Offset -= start;
    ctx.AddInputEvent(std::move(shifted));
  }
}

void collectChanges(componentImpl& impl, process::Context& ctx,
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
struct block {
  const Steinberg_Vst_ProcessData& data;
  int32_t length;
  framework::AutomationParameterProcessor* automation;
};

void applyGroup(componentImpl& impl, process::Context& ctx, const block& b,
                std::span<const process::ParameterChange> group) {
  factoryPrograms* programs = impl.programs.get();
  if (programs) {
    for (const process::ParameterChange& c : group) {
      if (c.ParamID != programs->list.parameterId) continue;
      if (std::optional<int32_t> i = programs->index(c.Value)) programs->applyIndex(*i);
    }
  }
  param::Registry* registry = ctx.Parameters();
  for (const process::ParameterChange& c : group) {
    if (programs && c.ParamID == programs->list.parameterId) continue;
    param::Parameter* p = registry ? registry->Find(c.ParamID) : nullptr;
    if (!p) continue;  // not a parameter of this processor
    p->SetNormalized(c.Value);
    if (b.automation && std::isfinite(c.Value)) {
      b.automation->AutomationParameterChanged(c.ParamID, std::clamp(c.Value, 0.0, 1.0));
    }
  }
}

// The chunk views [start, min(length, end)) of every channel longer than
// start, appended to `chunk`.
std::span<process::Channel> chunkChannels(std::span<process::Channel> channels,
                                          process::ChannelList& chunk, size_t start, size_t end) {
  const size_t first = chunk.size();
  for (const process::Channel& ch : channels) {
    if (ch.size() <= start) continue;
    chunk.push_back(ch.subspan(start, std::min(ch.size(), end) - start));
  }
  return chunk.view().subspan(first, chunk.size() - first);
}

void chunkBuses(std::vector<process::BusBuffers>& full, std::vector<process::BusBuffers>& chunk,
                process::ChannelList& list, size_t start, size_t end) {
  const size_t n = std::min(full.size(), chunk.size());
  for (size_t i = 0; i < n; ++i) {
    chunk[i].Channels = chunkChannels(full[i].Channels, list, start, end);
  }
  for (size_t i = n; i < chunk.size(); ++i) chunk[i].Channels = {};
}

// Puts the chunk views in place for one chunk and takes them out again,
// also when the processor throws: the context must be whole for the next
// block whatever happened in this one. Swapping lists exchanges storage
// only, so nothing allocates either way.
class chunkScope {
 public:
  chunkScope(componentImpl& impl, process::Context& ctx, int32_t start, int32_t end,
             int32_t blockLength)
      : impl_(impl), ctx_(ctx), blockLength_(blockLength), transport_(ctx.Transport) {
    const size_t s = static_cast<size_t>(start);
    const size_t e = static_cast<size_t>(end);
    impl.chunkInput.clear();
    impl.chunkOutput.clear();
    if (ctx.Buses) {
      chunkBuses(ctx.Buses->InputBuses, impl.chunkInputBuses, impl.chunkInput, s, e);
      chunkBuses(ctx.Buses->OutputBuses, impl.chunkOutputBuses, impl.chunkOutput, s, e);
      ctx.Buses->InputBuses.swap(impl.chunkInputBuses);
      ctx.Buses->OutputBuses.swap(impl.chunkOutputBuses);
    } else {
      chunkChannels(ctx.Input.view(), impl.chunkInput, s, e);
      chunkChannels(ctx.Output.view(), impl.chunkOutput, s, e);
    }
    ctx.Input.swap(impl.chunkInput);
    ctx.Output.swap(impl.chunkOutput);
  }
  ~chunkScope() {
    ctx_.Transport = transport_;
    if (ctx_.Buses) {
      ctx_.Buses->InputBuses.swap(impl_.chunkInputBuses);
      ctx_.Buses->OutputBuses.swap(impl_.chunkOutputBuses);
    }
    ctx_.Input.swap(impl_.chunkInput);
    ctx_.Output.swap(impl_.chunkOutput);
    ctx_.SetNumSamples(blockLength_);
  }
  chunkScope(const chunkScope&) = delete;
  chunkScope& operator=(const chunkScope&) = delete;

 private:
  componentImpl& impl_;
  process::Context& ctx_;
  int32_t blockLength_;
  process::TransportInfo transport_;  // unshifted, by value
};

// Moves the transport to the chunk's first sample. Bar position, cycle and
// time signature describe the block and stay as the host sent them.
void shiftTransport(process::Context& ctx, int32_t start) {
  process::TransportInfo& t = ctx.Transport;
  if (start <= 0 || !t.IsPlaying) return;
  t.ProjectTimeSamples += start;
  if (t.HasContinuousTime) t.ContinuousTimeSamples += start;
  const double samplesPerBeat = t.GetSamplesPerBeat(ctx.SampleRate);
  if (t.HasMusicalTime && samplesPerBeat > 0) t.ProjectTimeMusic += start / samplesPerBeat;
}

void processChunk(componentImpl& impl, process::Context& ctx, const block& b, int32_t start,
                  int32_t end) {
  chunkScope scope(impl, ctx, start, end, b.length);
  ctx.SetNumSamples(std::max(end - start, 0));
  publishEvents(impl, ctx, start, end);
  shiftTransport(ctx, start);
  impl.processor->ProcessAudio(ctx);
  SendOutputNotes(impl, ctx, b.data.outputEvents, start);
}

void processSampleAccurate(componentImpl& impl, process::Context& ctx, const block& b) {
  const std::span<const process::ParameterChange> changes = ctx.GetParameterChanges();
  int32_t last = 0;
  size_t i = 0;
  while (i < changes.size()) {
    const int32_t offset = changes[i].SampleOffset;
    size_t j = i + 1;
    while (j < changes.size() && changes[j].SampleOffset == offset) ++j;
    // Changes at or before 0 come before any audio; changes at or past the
    // block's end come after all of it and take effect from the next block.
    const int32_t cut = std::min(offset, b.length);
    if (last < cut) {
      processChunk(impl, ctx, b, last, cut);
      last = cut;
    }
    const std::span<const process::ParameterChange> group = changes.subspan(i, j - i);
    if (impl.offers.hostCallObserver) {
      for (const process::ParameterChange& c : group) {
        impl.Observe(hostcall::audioProcessParameter, c.ParamID, c.SampleOffset, 0, c.Value);
      }
    }
    applyGroup(impl, ctx, b, group);
    i = j;
  }
  if (last < b.length) processChunk(impl, ctx, b, last, b.length);
}

}  // namespace

Error componentImpl::Process(Steinberg_Vst_ProcessData* data) {
  if (!data) return errNilProcessData;
  // Before processing is switched on nothing is touched or consumed.
  if (!processing.load(std::memory_order_acquire)) return {};

  // One context for the whole call: a setup that publishes a new one
  // meanwhile cannot free this one under us.
  ContextLease lease(*this);
  process::Context* ctx = lease.get();
  Observe(hostcall::audioProcess, data->numSamples, data->numInputs, data->numOutputs);
  if (!ctx) return errNotSetUp;
  if (data->symbolicSampleSize != Steinberg_Vst_SymbolicSampleSizes_kSample32) {
    return errSampleSize;
  }

  prepare(*this, *ctx);
  const int32_t length = std::max(data->numSamples, 0);
  ctx->SetNumSamples(length);
  updateTransport(ctx->Transport, data->processContext);
  mapBuffers(*ctx, *data, static_cast<size_t>(length));
  collectEvents(*this, data->inputEvents);
  collectChanges(*this, *ctx, data->inputParameterChanges);
  if (programs) programs->applyPending(ctx->GetParameterChanges());

  if (!ctx->HasParameterChanges()) {
    publishEvents(*this, *ctx, 0, length);
    processor->ProcessAudio(*ctx);
    SendOutputNotes(*this, *ctx, data->outputEvents, 0);
    return {};
  }
  ctx->SortParameterChanges();
  block b{*data, length, offers.automation};
  processSampleAccurate(*this, *ctx, b);
  return {};
}

Steinberg_tresult AudioProcess(InstanceID id, Steinberg_Vst_ProcessData* data) {
  return WithInstance("AudioProcess", id, kFalse,
                      [&](componentImpl& impl) { return ResultOf(impl.Process(data)); });
}

}  // namespace velkin::plugin
