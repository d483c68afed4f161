// Call-ins of the component lifecycle, the buses and processing setup.
#include <limits>

#include "hoststream/stream.h"
#include "instance/host_call_observer.h"
#include "instance/host_text.h"
#include "instance/registry.h"

namespace velkin::instance {

namespace {

// The VST 3 speaker arrangement hosts expect for a bus of n channels: the
// named layouts where one exists, otherwise the lowest n speaker bits.
Steinberg_Vst_SpeakerArrangement ArrangementFor(int32_t channels) {
  // Each named value has as many bits set as the bus has channels, but not always the lowest ones:
  // four channels give 51 (bits 0, 1, 4 and 5), where the general rule below would give 15.
  switch (channels) {
    case 1:
      return 0x80000;  // kMono
    case 2:
      return 3;  // kStereo
    case 4:
      return 51;  // k40Music
    case 5:
      return 55;  // k50
    case 6:
      return 63;  // k51
    case 7:
      return 1591;  // k70Music
    case 8:
      return 1599;  // k71Music
    default:
      break;
  }
  if (channels <= 0) return 0;
  // Shifting a 64-bit value by 64 is undefined, so from 64 channels on the answer is simply every
  // bit set.
  if (channels >= 64) return std::numeric_limits<Steinberg_Vst_SpeakerArrangement>::max();
  // Three channels give (1 << 3) - 1 = 7, the lowest three bits.
  return (Steinberg_Vst_SpeakerArrangement{1} << channels) - 1;
}

// Run before a host's number is cast to bus::MediaType, so the bus configuration is only asked
// about these two kinds.
bool KnownMediaType(Steinberg_Vst_MediaType type) {
  return type == bus::kMediaTypeAudio || type == bus::kMediaTypeEvent;
}

// Checks one direction's host arrangements against the plug-in's own.
Error MatchArrangements(const bus::Configuration& config, bus::Direction dir,
                        const Steinberg_Vst_SpeakerArrangement* given, int32_t count) {
  // Equal counts are needed before given is read. With no buses on either side the loop does not
  // run, so a null array is fine then.
  if (count != config.GetBusCount(bus::kMediaTypeAudio, dir)) return hoststream::ErrInvalidArgument;
  for (int32_t i = 0; i < count; ++i) {
    std::optional<bus::Info> info = config.GetBusInfo(bus::kMediaTypeAudio, dir, i);
    // The match is exact: a two-channel bus takes 3 and nothing else, even another layout with two
    // bits set.
    if (!info || given[i] != ArrangementFor(info->channelCount))
      return hoststream::ErrInvalidArgument;
  }
  return {};
}

}  // namespace

// The host context argument is left unnamed and unused; initialising depends on the component
// alone.
Steinberg_tresult ComponentInitialize(InstanceID id, Steinberg_FUnknown*) {
  return WithInstance("ComponentInitialize", id, kFalse, [](ComponentImpl& c) {
    c.Observe(hostcall::kComponentInitialize);
    return ResultOf(c.Initialize());
  });
}

Steinberg_tresult ComponentTerminate(InstanceID id) {
  return WithInstance("ComponentTerminate", id, kFalse, [](ComponentImpl& c) {
    c.Observe(hostcall::kComponentTerminate);
    return ResultOf(c.Terminate());
  });
}

Steinberg_tresult ComponentSetIoMode(InstanceID id, Steinberg_Vst_IoMode mode) {
  return WithInstance("ComponentSetIoMode", id, kFalse, [&](ComponentImpl& c) {
    // The mode is reported to the observer and accepted whatever its value; nothing is stored.
    c.Observe(hostcall::kComponentSetIoMode, mode);
    return kOk;
  });
}

int32_t ComponentGetBusCount(InstanceID id, Steinberg_Vst_MediaType type,
                             Steinberg_Vst_BusDirection dir) {
  return WithInstance("ComponentGetBusCount", id, int32_t{0}, [&](ComponentImpl& c) {
    c.Observe(hostcall::kComponentGetBusCount, type, dir);
    // An unknown media type is answered as having no buses, since this call has no error code to
    // return.
    if (!KnownMediaType(type)) return int32_t{0};
    return c.Buses().GetBusCount(static_cast<bus::MediaType>(type),
                                 static_cast<bus::Direction>(dir));
  });
}

Steinberg_tresult ComponentGetBusInfo(InstanceID id, Steinberg_Vst_MediaType type,
                                      Steinberg_Vst_BusDirection dir, int32_t index,
                                      Steinberg_Vst_BusInfo* info) {
  return WithInstance("ComponentGetBusInfo", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kComponentGetBusInfo, type, dir, index);
    if (!KnownMediaType(type)) return kFalse;
    std::optional<bus::Info> b = c.Buses().GetBusInfo(static_cast<bus::MediaType>(type),
                                                      static_cast<bus::Direction>(dir), index);
    // The bus is looked up before the record is checked, so a missing bus gives kFalse even when
    // info is null. No field is written until both checks pass.
    if (!b) return kFalse;
    // The host contract forbids a null record; refusing costs nothing.
    if (!info) return Steinberg_tresult{Steinberg_kInvalidArgument};
    info->mediaType = b->mediaType;
    info->direction = b->direction;
    info->channelCount = b->channelCount;
    // Names longer than 127 UTF-16 units are cut to fit the 128-unit field with its closing zero.
    CopyUtf16(b->name, info->name);
    info->busType = b->busType;
    info->flags = b->DefaultActive() ? Steinberg_Vst_BusInfo_BusFlags_kDefaultActive : 0;
    return kOk;
  });
}

Steinberg_tresult ComponentActivateBus(InstanceID id, Steinberg_Vst_MediaType type,
                                       Steinberg_Vst_BusDirection dir, int32_t index, bool state) {
  return WithInstance("ComponentActivateBus", id, kFalse, [&](ComponentImpl& c) {
    // The three integer slots are taken by type, direction and index, so the state travels in the
    // real one.
    c.Observe(hostcall::kComponentActivateBus, type, dir, index, state ? 1.0 : 0.0);
    // Without a bus configuration of its own there is nothing to switch, so the request is refused
    // before the type is cast.
    if (!c.busConfig || !KnownMediaType(type)) return kFalse;
    return ResultOf(c.busConfig->SetBusActive(static_cast<bus::MediaType>(type),
                                              static_cast<bus::Direction>(dir), index, state));
  });
}

Steinberg_tresult ComponentSetActive(InstanceID id, bool state) {
  return WithInstance("ComponentSetActive", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kComponentSetActive, state ? 1 : 0);
    return ResultOf(c.SetActive(state));
  });
}

// Acts as a question, not a change: nothing is stored whatever the answer. A plug-in with one
// stereo input and one stereo output accepts one 3 on each side and refuses every other proposal.
Steinberg_tresult AudioSetBusArrangements(InstanceID id, Steinberg_Vst_SpeakerArrangement* inputs,
                                          int32_t numIns, Steinberg_Vst_SpeakerArrangement* outputs,
                                          int32_t numOuts) {
  return WithInstance("AudioSetBusArrangements", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kAudioSetBusArrangements, numIns, numOuts);
    if (numIns < 0 || numOuts < 0) return kFalse;
    // A null array is allowed only with a count of zero, where it is never read.
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kFalse;
    const bus::Configuration& config = c.Buses();
    // The layout is the processor's and fixed: only its own is accepted.
    if (MatchArrangements(config, bus::kDirectionInput, inputs, numIns)) return kFalse;
    // An Error tests true when it holds a failure, so either direction failing to match refuses
    // the whole proposal.
    if (MatchArrangements(config, bus::kDirectionOutput, outputs, numOuts)) return kFalse;
    return kOk;
  });
}

// Uses the same mapping as AudioSetBusArrangements, so a value reported here is one that call
// accepts for the same bus.
Steinberg_tresult AudioGetBusArrangement(InstanceID id, Steinberg_Vst_BusDirection dir,
                                         int32_t index, Steinberg_Vst_SpeakerArrangement* arr) {
  return WithInstance("AudioGetBusArrangement", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kAudioGetBusArrangement, dir, index);
    std::optional<bus::Info> b =
        c.Buses().GetBusInfo(bus::kMediaTypeAudio, static_cast<bus::Direction>(dir), index);
    if (!b) return kFalse;
    if (!arr) return Steinberg_tresult{Steinberg_kInvalidArgument};
    *arr = ArrangementFor(b->channelCount);
    return kOk;
  });
}

Steinberg_tresult AudioCanProcessSampleSize(InstanceID id, int32_t symbolicSampleSize) {
  return WithInstance("AudioCanProcessSampleSize", id, kFalse, [&](ComponentImpl& c) {
    c.Observe(hostcall::kAudioCanProcessSampleSize, symbolicSampleSize);
    // Only 32-bit samples are accepted; any other size, 64-bit included, gets kFalse.
    return symbolicSampleSize == Steinberg_Vst_SymbolicSampleSizes_kSample32 ? kOk : kFalse;
  });
}

uint32_t AudioGetLatencySamples(InstanceID id) {
  return WithInstance("AudioGetLatencySamples", id, uint32_t{0}, [](ComponentImpl& c) {
    c.Observe(hostcall::kAudioGetLatencySamples);
    // Asked of the processor on every call and not cached here, so a changed latency shows at the
    // host's next query.
    return static_cast<uint32_t>(c.processor->GetLatencySamples());
  });
}

uint32_t AudioGetTailSamples(InstanceID id) {
  return WithInstance("AudioGetTailSamples", id, uint32_t{0}, [](ComponentImpl& c) {
    c.Observe(hostcall::kAudioGetTailSamples);
    return static_cast<uint32_t>(c.processor->GetTailSamples());
  });
}

Steinberg_tresult AudioSetupProcessing(InstanceID id, Steinberg_Vst_ProcessSetup* setup) {
  return WithInstance("AudioSetupProcessing", id, kFalse, [&](ComponentImpl& c) {
    // A null setup is still observed and passed on as null, which leaves the result to the
    // component.
    if (!setup) {
      c.Observe(hostcall::kAudioSetupProcessing);
      return ResultOf(c.SetupProcessing(nullptr));
    }
    // Copies the host's record into the layer's own type. The copy lives on the stack until this
    // call returns, so its address is good only for the duration of SetupProcessing.
    const ProcessSetup s{.processMode = setup->processMode,
                         .symbolicSampleSize = setup->symbolicSampleSize,
                         .maxSamplesPerBlock = setup->maxSamplesPerBlock,
                         .sampleRate = setup->sampleRate};
    c.Observe(hostcall::kAudioSetupProcessing, s.maxSamplesPerBlock, s.processMode,
              s.symbolicSampleSize, s.sampleRate);
    return ResultOf(c.SetupProcessing(&s));
  });
}

Steinberg_tresult AudioSetProcessing(InstanceID id, bool state) {
  return WithInstance("AudioSetProcessing", id, kFalse, [&](ComponentImpl& c) {
    // Reported before the component answers, so an observed call does not mean that the new state
    // was accepted.
    c.Observe(hostcall::kAudioSetProcessing, state ? 1 : 0);
    return ResultOf(c.SetProcessing(state));
  });
}

}  // namespace velkin::instance
