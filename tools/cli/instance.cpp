/*
 * Hosts one VST 3 plug-in: creates its component, finds the edit controller, lays out the audio
 * buses and runs blocks of samples through it. Parameters, their texts and units come from the
 * controller, the saved state from the component, and sound goes through the audio processor
 * interface. Create builds the object and sizes the bus tables; Start then allocates the sample
 * buffers and fills the one process structure that Process hands over for each block. Process
 * needs a successful Start first, and Stop or the destructor undoes just the steps that were
 * completed.
 */
#include "cli/instance.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/format.h"
#include "base/utf.h"
#include "hostobjects/stream.h"

namespace velkin::tool {

namespace {

// Stops after 128 units when there is no terminator, so a name that fills the whole array is not
// read past its end.
std::string Text128(const Steinberg_Vst_String128 s) {
  size_t n = 0;
  while (n < 128 && s[n] != 0) n++;
  return Utf16ToUtf8(std::u16string_view(s, n));
}

void ToText128(const std::string& text, Steinberg_Vst_String128 out) {
  std::u16string u = Utf8ToUtf16(text);
  // One of the 128 units is kept for the terminator; longer text is cut.
  size_t n = std::min<size_t>(u.size(), 127);
  std::copy_n(u.data(), n, out);
  out[n] = 0;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // Changes byte by byte, so the length stays the same; ParseValue relies on that when it cuts a
  // unit off by its size. The cast matters because tolower is undefined for negative chars.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result points into the caller's string, which has to outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

Steinberg_Vst_SpeakerArrangement ArrangementOr(const host::Ref<Steinberg_Vst_IAudioProcessor>& a,
                                               int32_t dir, int32_t index) {
  // The call's result is not looked at: if the plug-in leaves arr alone, the bus is reported as 0,
  // the empty arrangement.
  Steinberg_Vst_SpeakerArrangement arr = 0;
  a.Vtbl().getBusArrangement(a.Get(), dir, index, &arr);
  return arr;
}

}  // namespace

// Builds a comma-separated list in table order, such as "automate,list". Bits the table lacks
// follow together as one hex number, and a word with no bits set gives "-".
std::string FlagNames(int32_t flags) {
  static const struct {
    int32_t bit;
    const char* name;
  } names[] = {
      {Steinberg_Vst_ParameterInfo_ParameterFlags_kCanAutomate, "automate"},
      {Steinberg_Vst_ParameterInfo_ParameterFlags_kIsReadOnly, "read-only"},
      {Steinberg_Vst_ParameterInfo_ParameterFlags_kIsWrapAround, "wrap-around"},
      {Steinberg_Vst_ParameterInfo_ParameterFlags_kIsList, "list"},
      {Steinberg_Vst_ParameterInfo_ParameterFlags_kIsHidden, "hidden"},
      {Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange, "program-change"},
      {Steinberg_Vst_ParameterInfo_ParameterFlags_kIsBypass, "bypass"},
  };
  std::string out;
  int32_t known = 0;
  for (const auto& n : names) {
    known |= n.bit;
    if (flags & n.bit) out += (out.empty() ? "" : ",") + std::string(n.name);
  }
  if (int32_t rest = flags & ~known) out += (out.empty() ? "" : ",") + Sprintf("0x%x", rest);
  return out.empty() ? "-" : out;
}

Result<std::unique_ptr<Instance>> Instance::Create(const host::Factory& factory,
                                                   const host::ClassInfo& cls) {
  // From here on an early return destroys the half-built instance, and the destructor goes by the
  // flags set so far.
  std::unique_ptr<Instance> in(new Instance);
  in->name_ = cls.name;
  auto component =
      factory.CreateInstance<Steinberg_Vst_IComponent>(cls.cid, Steinberg_Vst_IComponent_iid);
  if (!component) return std::unexpected(Errorf("%s: %v", cls.name, component.error()));
  in->component_ = std::move(*component);
  in->audio_ =
      in->component_.Query<Steinberg_Vst_IAudioProcessor>(Steinberg_Vst_IAudioProcessor_iid);
  if (!in->audio_) return std::unexpected(Errorf("%s: no IAudioProcessor", cls.name));

  Steinberg_tresult r = in->component_.Vtbl().initialize(in->component_.Get(), nullptr);
  if (r != Steinberg_kResultOk) {
    return std::unexpected(Errorf("%s: initialize: result %d", cls.name, r));
  }
  // Set only after success, so that the destructor does not terminate a component that failed to
  // initialize.
  in->initialized_ = true;

  // A plug-in may implement component and controller in one object, which then answers this query.
  // Otherwise the component names the class of a separate controller, created and initialized
  // below.
  in->controller_ =
      in->component_.Query<Steinberg_Vst_IEditController>(Steinberg_Vst_IEditController_iid);
  if (!in->controller_) {
    Steinberg_TUID cid{};
    r = in->component_.Vtbl().getControllerClassId(in->component_.Get(), cid);
    if (r == Steinberg_kResultOk) {
      host::ClassID id;
      std::copy_n(reinterpret_cast<const uint8_t*>(cid), 16, id.begin());
      auto ctl = factory.CreateInstance<Steinberg_Vst_IEditController>(
          id, Steinberg_Vst_IEditController_iid);
      // If this fails, ctl releases the controller at the end of the block, controller_ stays
      // empty and the check further down reports it.
      if (ctl && (*ctl).Vtbl().initialize(ctl->Get(), nullptr) == Steinberg_kResultOk) {
        in->controller_ = std::move(*ctl);
        in->separateController_ = true;
        // A separate controller knows nothing of the component's settings until it is given them.
        // If getState fails, the controller keeps its own defaults and Create goes on.
        if (auto state = in->GetState()) {
          auto s = host::MemoryStream::New(std::move(*state));
          in->controller_.Vtbl().setComponentState(in->controller_.Get(), s->Stream());
        }
      }
    }
  }
  if (!in->controller_) return std::unexpected(Errorf("%s: no edit controller", cls.name));
  if (Error err = in->SetupBuses()) return std::unexpected(Errorf("%s: %v", cls.name, err));
  return in;
}

// Processing has to end before anything is terminated, and the component goes last because the
// other interfaces may belong to the same object.
Instance::~Instance() {
  Stop();
  // In a combined plug-in the controller is the component itself, so terminating it here too would
  // do so twice.
  if (separateController_ && controller_) controller_.Vtbl().terminate(controller_.Get());
  controller_.Reset();
  audio_.Reset();
  if (initialized_) component_.Vtbl().terminate(component_.Get());
  component_.Reset();
}

Error Instance::SetupBuses() {
  auto& c = component_;
  // A bus whose information is refused, or whose count is negative, counts as having no channels.
  auto channels = [&](int32_t dir, int32_t index) {
    Steinberg_Vst_BusInfo info{};
    if (c.Vtbl().getBusInfo(c.Get(), Steinberg_Vst_MediaTypes_kAudio, dir, index, &info) !=
        Steinberg_kResultOk) {
      return 0;
    }
    return std::max(info.channelCount, 0);
  };
  inBuses_ = c.Vtbl().getBusCount(c.Get(), Steinberg_Vst_MediaTypes_kAudio,
                                  Steinberg_Vst_BusDirections_kInput);
  outBuses_ = c.Vtbl().getBusCount(c.Get(), Steinberg_Vst_MediaTypes_kAudio,
                                   Steinberg_Vst_BusDirections_kOutput);
  inBuses_ = std::max(inBuses_, 0);
  outBuses_ = std::max(outBuses_, 0);
  if (outBuses_ == 0) return Error::New("no audio output bus");
  // The channel counts describe bus 0 of each direction, the main bus; further buses add buffers
  // below but do not change these numbers.
  inChannels_ = inBuses_ > 0 ? channels(Steinberg_Vst_BusDirections_kInput, 0) : 0;
  outChannels_ = channels(Steinberg_Vst_BusDirections_kOutput, 0);
  if (outChannels_ == 0) return Error::New("main output bus has no channels");

  // Every bus gets buffers, so that a plug-in that reads an aux bus finds one.
  for (int dir : {Steinberg_Vst_BusDirections_kInput, Steinberg_Vst_BusDirections_kOutput}) {
    bool input = dir == Steinberg_Vst_BusDirections_kInput;
    int32_t buses = input ? inBuses_ : outBuses_;
    auto& ptrs = input ? inPtrs_ : outPtrs_;
    auto& bufs = input ? inBufs_ : outBufs_;
    // The store is one flat list over all buses, main bus first: input buses with 2 and 1 channels
    // give entries 0 and 1, then 2. Start assigns the pointers in the same order.
    auto& store = input ? in_ : out_;
    ptrs.resize(size_t(buses));
    bufs.resize(size_t(buses));
    for (int32_t b = 0; b < buses; b++) {
      int32_t n = channels(dir, b);
      ptrs[size_t(b)].resize(size_t(n));
      // The channel pointers stay null for now, since the buffers get their length only in Start.
      bufs[size_t(b)] = {};
      bufs[size_t(b)].numChannels = n;
      for (int32_t ch = 0; ch < n; ch++) store.emplace_back();
    }
  }
  return Error();
}

// Asks the controller anew on each call. Parameters whose information is refused are left out, so
// a position in the result need not be the plug-in's own index.
std::vector<ParamInfo> Instance::Parameters() const {
  std::vector<ParamInfo> out;
  int32_t n = controller_.Vtbl().getParameterCount(controller_.Get());
  for (int32_t i = 0; i < n; i++) {
    Steinberg_Vst_ParameterInfo info{};
    if (controller_.Vtbl().getParameterInfo(controller_.Get(), i, &info) != Steinberg_kResultOk) {
      continue;
    }
    out.push_back({info.id, Text128(info.title), Text128(info.shortTitle), Text128(info.units),
                   info.stepCount, info.defaultNormalizedValue, info.unitId, info.flags});
  }
  return out;
}

// Ignores case and surrounding spaces. Full titles are tried first, then short titles, then ids,
// so a parameter titled "3" wins over the one with id 3; among equal titles the first counts.
Result<ParamInfo> Instance::FindParameter(const std::string& name) const {
  std::vector<ParamInfo> params = Parameters();
  std::string want = Lower(Trim(name));
  for (const ParamInfo& p : params) {
    if (Lower(p.title) == want) return p;
  }
  for (const ParamInfo& p : params) {
    if (Lower(p.shortTitle) == want) return p;
  }
  for (const ParamInfo& p : params) {
    if (std::to_string(p.id) == want) return p;
  }
  std::string names;
  for (const ParamInfo& p : params) names += (names.empty() ? "" : ", ") + p.title;
  return std::unexpected(Errorf("unknown parameter %q (parameters: %s)", name, names));
}

std::string Instance::ValueText(Steinberg_Vst_ParamID id, double normalized) const {
  Steinberg_Vst_String128 s{};
  if (controller_.Vtbl().getParamStringByValue(controller_.Get(), id, normalized, s) !=
      Steinberg_kResultOk) {
    return "?";
  }
  return Text128(s);
}

// Lets the plug-in interpret the text, first as typed and then without its unit. If what remains
// is a plain number, the result is converted back and compared with it to detect clamping: 150 for
// a range of 0 to 100 comes back as 100 and is reported as an error.
Result<double> Instance::ParseValue(const ParamInfo& p, const std::string& text) const {
  auto parse = [&](std::string_view t, double* out) {
    Steinberg_Vst_String128 s{};
    ToText128(std::string(t), s);
    return controller_.Vtbl().getParamValueByString(controller_.Get(), p.id, s, out) ==
           Steinberg_kResultOk;
  };
  auto refused = [&] {
    return std::unexpected(Errorf("the plug-in refuses the value %q for %s", text, p.title));
  };
  double v = 0;
  std::string_view t = Trim(text);
  // With units "dB", both "-6 dB" and "-6db" leave "-6".
  if (!p.units.empty() && Lower(t).ends_with(Lower(p.units))) {
    t = Trim(t.substr(0, t.size() - p.units.size()));
  }
  // The second attempt is skipped when removing the unit changed nothing or left nothing to parse.
  if (!parse(text, &v) && (t == text || t.empty() || !parse(t, &v))) return refused();

  // The plug-in clamps a number beyond the range to its end; a user who typed
  // 150 for a percentage meant something else, so say so instead.
  double typed = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), typed);
  // The whole text must be a number; a word such as a list entry's name skips the range check.
  if (ec == std::errc() && end == t.data() + t.size()) {
    // from_chars also accepts "inf" and "nan", and a NaN would pass the comparison below because
    // comparing with it is false.
    if (!std::isfinite(typed)) return refused();
    double plain = controller_.Vtbl().normalizedParamToPlain(controller_.Get(), p.id, v);
    // Allows for rounding on the way to normalized and back: 1e-9 up to a magnitude of 1, then in
    // proportion, so 4.4e-7 for 440.
    if (std::fabs(plain - typed) > 1e-9 * std::max(1.0, std::fabs(typed))) {
      double lo = controller_.Vtbl().normalizedParamToPlain(controller_.Get(), p.id, 0);
      double hi = controller_.Vtbl().normalizedParamToPlain(controller_.Get(), p.id, 1);
      return std::unexpected(Errorf("%q is outside the range of %s (%v to %v%s)", text, p.title, lo,
                                    hi, p.units.empty() ? "" : " " + p.units));
    }
  }
  return v;
}

double Instance::Normalized(Steinberg_Vst_ParamID id) const {
  return controller_.Vtbl().getParamNormalized(controller_.Get(), id);
}

// Informs the controller alone; the call queues no change for the audio processor.
Error Instance::SetNormalized(Steinberg_Vst_ParamID id, double normalized) {
  Steinberg_tresult r = controller_.Vtbl().setParamNormalized(controller_.Get(), id, normalized);
  if (r != Steinberg_kResultOk) return Errorf("setParamNormalized %d: result %d", id, r);
  return Error();
}

std::vector<UnitInfo> Instance::Units() const {
  std::vector<UnitInfo> out;
  auto units = controller_.Query<Steinberg_Vst_IUnitInfo>(Steinberg_Vst_IUnitInfo_iid);
  // The unit interface is optional in VST 3, so a plug-in without it simply has no units.
  if (!units) return out;
  int32_t n = units.Vtbl().getUnitCount(units.Get());
  for (int32_t i = 0; i < n; i++) {
    Steinberg_Vst_UnitInfo u{};
    if (units.Vtbl().getUnitInfo(units.Get(), i, &u) != Steinberg_kResultOk) continue;
    out.push_back({u.id, u.parentUnitId, Text128(u.name), u.programListId});
  }
  return out;
}

std::vector<ProgramList> Instance::ProgramLists() const {
  std::vector<ProgramList> out;
  auto units = controller_.Query<Steinberg_Vst_IUnitInfo>(Steinberg_Vst_IUnitInfo_iid);
  if (!units) return out;
  int32_t n = units.Vtbl().getProgramListCount(units.Get());
  for (int32_t i = 0; i < n; i++) {
    Steinberg_Vst_ProgramListInfo info{};
    if (units.Vtbl().getProgramListInfo(units.Get(), i, &info) != Steinberg_kResultOk) continue;
    ProgramList list{info.id, Text128(info.name), {}};
    for (int32_t p = 0; p < info.programCount; p++) {
      Steinberg_Vst_String128 name{};
      if (units.Vtbl().getProgramName(units.Get(), info.id, p, name) != Steinberg_kResultOk) {
        // A placeholder rather than a gap, so that the index in programs remains the program's
        // number.
        list.programs.push_back("?");
        continue;
      }
      list.programs.push_back(Text128(name));
    }
    out.push_back(std::move(list));
  }
  return out;
}

Result<std::vector<uint8_t>> Instance::GetState() const {
  auto s = host::MemoryStream::New();
  Steinberg_tresult r = component_.Vtbl().getState(component_.Get(), s->Stream());
  if (r != Steinberg_kResultOk) return std::unexpected(Errorf("getState: result %d", r));
  return s->Bytes();
}

// The component must accept the bytes before the controller sees them, so a refused state leaves
// the controller as it was. The controller's own answer is not checked.
Error Instance::SetState(const std::vector<uint8_t>& bytes) {
  auto s = host::MemoryStream::New(bytes);
  if (component_.Vtbl().setState(component_.Get(), s->Stream()) != Steinberg_kResultOk) {
    return Error::New("the plug-in refuses this state");
  }
  // The component's reading has moved the first stream's position, so the controller gets one that
  // starts at the beginning.
  auto again = host::MemoryStream::New(bytes);
  controller_.Vtbl().setComponentState(controller_.Get(), again->Stream());
  return Error();
}

// Bus arrangements, bus activation and setupProcessing come before setActive, as VST 3 expects
// them on an inactive component. To change the rate or block size, call Stop and then Start again.
Error Instance::Start(double rate, int32_t maxBlock) {
  auto& a = audio_;
  auto& c = component_;
  maxBlock_ = maxBlock;

  // A host proposes the arrangements the plug-in reports; nothing to change.
  std::vector<Steinberg_Vst_SpeakerArrangement> ins, outs;
  for (int32_t b = 0; b < inBuses_; b++) {
    ins.push_back(ArrangementOr(a, Steinberg_Vst_BusDirections_kInput, b));
  }
  for (int32_t b = 0; b < outBuses_; b++) {
    outs.push_back(ArrangementOr(a, Steinberg_Vst_BusDirections_kOutput, b));
  }
  a.Vtbl().setBusArrangements(a.Get(), ins.data(), inBuses_, outs.data(), outBuses_);
  // Only the main buses are activated; the others still have buffers in the process structure.
  if (inBuses_ > 0) {
    c.Vtbl().activateBus(c.Get(), Steinberg_Vst_MediaTypes_kAudio,
                         Steinberg_Vst_BusDirections_kInput, 0, 1);
  }
  c.Vtbl().activateBus(c.Get(), Steinberg_Vst_MediaTypes_kAudio,
                       Steinberg_Vst_BusDirections_kOutput, 0, 1);

  if (a.Vtbl().canProcessSampleSize(a.Get(), Steinberg_Vst_SymbolicSampleSizes_kSample32) !=
      Steinberg_kResultOk) {
    return Error::New("the plug-in cannot process 32-bit samples");
  }
  Steinberg_Vst_ProcessSetup setup{Steinberg_Vst_ProcessModes_kOffline,
                                   Steinberg_Vst_SymbolicSampleSizes_kSample32, maxBlock, rate};
  Steinberg_tresult r = a.Vtbl().setupProcessing(a.Get(), &setup);
  if (r != Steinberg_kResultOk) {
    return Errorf("setupProcessing at %v Hz: result %d", rate, r);
  }

  // Filling with assign may move the buffers, so the pointers are set anew below on each Start,
  // and channel pointers taken earlier must be fetched again.
  for (auto& ch : in_) ch.assign(size_t(maxBlock), 0.0f);
  for (auto& ch : out_) ch.assign(size_t(maxBlock), 0.0f);
  // Counts on across the buses: with input buses of 2 and 1 channels, the second bus gets in_[2].
  size_t next = 0;
  for (size_t b = 0; b < inBufs_.size(); b++) {
    for (auto& p : inPtrs_[b]) p = in_[next++].data();
    inBufs_[b].Steinberg_Vst_AudioBusBuffers_channelBuffers32 = inPtrs_[b].data();
  }
  next = 0;
  for (size_t b = 0; b < outBufs_.size(); b++) {
    for (auto& p : outPtrs_[b]) p = out_[next++].data();
    outBufs_[b].Steinberg_Vst_AudioBusBuffers_channelBuffers32 = outPtrs_[b].data();
  }
  // The second size follows the block length but is at least 64: a block of 16 gives 64, one of
  // 512 gives 512.
  changes_ = host::ParameterChanges::New(64, std::max(maxBlock, 64));
  inEvents_ = host::EventList::New(16);
  outEvents_ = host::EventList::New(1024);

  // Clears the sample and musical positions too, so each Start begins at time zero.
  context_ = {};
  context_.state = Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying |
                   Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid |
                   Steinberg_Vst_ProcessContext_StatesAndFlags_kTimeSigValid |
                   Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid |
                   Steinberg_Vst_ProcessContext_StatesAndFlags_kContTimeValid;
  context_.sampleRate = rate;
  context_.tempo = 120;
  context_.timeSigNumerator = 4;
  context_.timeSigDenominator = 4;

  // Holds raw pointers into this object's members, so the bus vectors, the change and event lists
  // and the context must stay in place while blocks are processed.
  data_ = {};
  data_.processMode = Steinberg_Vst_ProcessModes_kOffline;
  data_.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
  data_.numInputs = inBuses_;
  data_.numOutputs = outBuses_;
  data_.inputs = inBufs_.empty() ? nullptr : inBufs_.data();
  data_.outputs = outBufs_.data();
  data_.inputParameterChanges = changes_->Changes();
  data_.inputEvents = inEvents_->List();
  data_.outputEvents = outEvents_->List();
  data_.processContext = &context_;

  r = c.Vtbl().setActive(c.Get(), 1);
  if (r != Steinberg_kResultOk) return Errorf("setActive: result %d", r);
  // Recorded before setProcessing is tried, so that Stop deactivates the component if that call
  // fails.
  active_ = true;
  r = a.Vtbl().setProcessing(a.Get(), 1);
  if (r != Steinberg_kResultOk) return Errorf("setProcessing: result %d", r);
  processing_ = true;
  return Error();
}

// Undoes Start in reverse order. The flags make a second call do nothing, as when the destructor
// follows a render that has already stopped.
void Instance::Stop() {
  if (processing_) audio_.Vtbl().setProcessing(audio_.Get(), 0);
  processing_ = false;
  if (active_) component_.Vtbl().setActive(component_.Get(), 0);
  active_ = false;
}

Error Instance::Process(int32_t n) {
  // Each channel buffer holds maxBlock_ frames, and a longer block would run past its end.
  if (n < 0 || n > maxBlock_)
    return Errorf("process: block of %d frames (at most %d)", n, maxBlock_);
  data_.numSamples = n;
  // Output events are discarded from block to block, so they do not pile up. The parameter changes
  // are not cleared here; the caller does that before adding the next block's.
  outEvents_->Clear();
  Steinberg_tresult r = audio_.Vtbl().process(audio_.Get(), &data_);
  if (r != Steinberg_kResultOk) return Errorf("process: result %d", r);
  // Time moves on only after a successful block, so during process the context gives the position
  // of the block's first sample.
  context_.projectTimeSamples += n;
  context_.continousTimeSamples += n;
  // In quarter notes: 48000 samples at 48000 Hz are 1 second, which at tempo 120 makes 2. Working
  // from the total avoids adding up rounding errors block by block.
  context_.projectTimeMusic =
      double(context_.projectTimeSamples) / context_.sampleRate * (context_.tempo / 60.0);
  return Error();
}

}  // namespace velkin::tool
