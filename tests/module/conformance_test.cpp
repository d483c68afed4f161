// What a strict host's validator checks of a VST 3 module, in its normal and
// its extensive mode, run over every class the factory lists (read when the
// tests are registered, so a class added later is covered without a change
// here): class records, interface queries, parameters and their conversions,
// buses, processing across rates and block sizes under automation, state
// loads of damaged streams, and units with their program lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/utf.h"
#include "state_host.h"

namespace velkin::host::conformance {
namespace {

using statetest::instance;
using statetest::noise;

constexpr int32_t kCanAutomate = Steinberg_Vst_ParameterInfo_ParameterFlags_kCanAutomate;
constexpr int32_t kIsReadOnly = Steinberg_Vst_ParameterInfo_ParameterFlags_kIsReadOnly;
constexpr int32_t kIsList = Steinberg_Vst_ParameterInfo_ParameterFlags_kIsList;
constexpr int32_t kIsProgramChange = Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange;
constexpr int32_t kIsBypass = Steinberg_Vst_ParameterInfo_ParameterFlags_kIsBypass;

// The classes as listed, or none when the bundle does not open (the
// factory test below then says why).
const std::vector<ClassInfo>& Listed() {
  static const std::vector<ClassInfo> list = [] {
    try {
      return statetest::classes();
    } catch (const std::exception&) {
      return std::vector<ClassInfo>{};
    }
  }();
  return list;
}

std::string Text(const Steinberg_Vst_TChar* field, size_t units = 128) {
  std::u16string s;
  for (size_t i = 0; i < units && field[i] != 0; ++i) s.push_back(field[i]);
  return Utf16ToUtf8(s);
}

bool Terminated(const Steinberg_Vst_TChar* field, size_t units = 128) {
  return std::find(field, field + units, 0) != field + units;
}

bool Terminated(const char* field, size_t size) {
  return std::memchr(field, 0, size) != nullptr;
}

struct Param {
  Steinberg_Vst_ParameterInfo info;
  std::string title;
};

std::vector<Param> Params(instance& in) {
  std::vector<Param> out;
  auto& c = in.controller.Vtbl();
  const int32_t n = c.getParameterCount(in.controller.Get());
  for (int32_t i = 0; i < n; ++i) {
    Param p{};
    EXPECT_EQ(c.getParameterInfo(in.controller.Get(), i, &p.info), Steinberg_kResultOk) << i;
    p.title = Text(p.info.title);
    out.push_back(p);
  }
  return out;
}

// The largest output sample a class may give for noise in -0.5..0.5 under
// any automation. A class whose feedback is bounded in its loop stays within
// a few times its input.
constexpr float kBoundedLoop = 8;
// The released engine's loop is undamped at Feedback 100 %: its resonance
// rings up to about 41 in these sessions, finite but far above the input.
constexpr float kReleasedLoop = 64;

// What the archival editions do by their history where a validator expects
// otherwise; the editions' own tests pin each of these down.
struct Archival {
  const char* className;
  bool showsWhatItPlays;      // not the declared defaults or the host's edits
  int64_t hostEditReadsZero;  // a control whose host edits set 0, or -1
  float loudest;
};
constexpr Archival kArchival[] = {
    {"Vortalis", false, 4, kReleasedLoop},  // host changes of Rate stop the sweep
    {"Vortalis (Retained GUI)", false, -1, kReleasedLoop},
    {"Vortalis (Retained Headless)", false, -1, kReleasedLoop},
    // Controls show the engine's table values until touched, then what the
    // engine heard of an edit (single precision, smoothed sweep records).
    {"Vortalis (2008)", true, -1, kBoundedLoop},
};

Archival ArchivalOf(const std::string& className) {
  for (const Archival& a : kArchival) {
    if (className == a.className) return a;
  }
  return {"", false, -1, kBoundedLoop};
}

// The values every conversion is tried at, besides the default.
constexpr double kProbes[] = {0.0, 0.1, 0.25, 1.0 / 3, 0.5, 0.75, 0.9, 1.0};

class Conformance : public ::testing::TestWithParam<size_t> {
 protected:
  const ClassInfo& Class() const { return Listed()[GetParam()]; }
};

std::string CaseName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  for (char ch : Listed()[info.param].name) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      name.push_back(ch);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "class" + std::to_string(info.param) : name;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, Conformance, ::testing::Range<size_t>(0, Listed().size()),
                         CaseName);

// ---- factory and class records ---------------------------------------------

TEST(ConformanceFactory, ClassListIsConsistent) {
  Factory& f = statetest::factory();
  const int32_t n = f.CountClasses();
  ASSERT_GT(n, 0);
  ASSERT_EQ(Listed().size(), static_cast<size_t>(n));
  std::set<ClassID> ids;
  std::set<std::string> names;
  for (const ClassInfo& c : Listed()) {
    EXPECT_TRUE(Terminated(c.raw.category, sizeof c.raw.category)) << c.name;
    EXPECT_TRUE(Terminated(c.raw.name, sizeof c.raw.name)) << c.name;
    EXPECT_EQ(c.category, "Audio Module Class") << c.name;
    EXPECT_FALSE(c.name.empty());
    EXPECT_GE(c.cardinality, 1) << c.name;
    EXPECT_NE(c.cid, ClassID{}) << c.name;
    ids.insert(c.cid);
    names.insert(c.name);
  }
  EXPECT_EQ(ids.size(), Listed().size()) << "class ids are unique";
  EXPECT_EQ(names.size(), Listed().size()) << "a host lists classes by name";
  EXPECT_FALSE(f.GetClassInfo(n));
}

// Sixteen bytes no interface of this module answers to.
constexpr char kUnknownIID[16] = {'\x5a', '\x0c', '\x11', '\x7e', '\x42', '\x6b', '\x4f', '\x90',
                                  '\x81', '\x3d', '\x22', '\x19', '\x64', '\x7a', '\x05', '\x33'};

TEST_P(Conformance, InterfaceQueriesAnswerConsistently) {
  instance in(Class());
  void* faces[] = {in.component.Get(), in.audio.Get(), in.controller.Get()};
  const char* iids[] = {Steinberg_FUnknown_iid, Steinberg_Vst_IComponent_iid,
                        Steinberg_Vst_IAudioProcessor_iid, Steinberg_Vst_IEditController_iid};
  // Every face reaches every interface, always at the same address, and
  // FUnknown names the one object whichever face is asked.
  std::vector<void*> home(std::size(iids), nullptr);
  for (void* face : faces) {
    auto* unknown = static_cast<Steinberg_FUnknown*>(face);
    for (size_t i = 0; i < std::size(iids); ++i) {
      void* obj = nullptr;
      ASSERT_EQ(unknown->lpVtbl->queryInterface(unknown, iids[i], &obj), Steinberg_kResultOk) << i;
      ASSERT_NE(obj, nullptr);
      if (!home[i]) home[i] = obj;
      EXPECT_EQ(obj, home[i]) << i;
      static_cast<Steinberg_FUnknown*>(obj)->lpVtbl->release(static_cast<Steinberg_FUnknown*>(obj));
    }
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(unknown->lpVtbl->queryInterface(unknown, kUnknownIID, &obj), Steinberg_kNoInterface);
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_EQ(home[0], home[1]);
  // An optional interface is either offered from every face or from none.
  for (const char* iid : {Steinberg_Vst_IUnitInfo_iid, Steinberg_Vst_IMidiMapping_iid,
                          Steinberg_Vst_IConnectionPoint_iid}) {
    std::set<Steinberg_tresult> answers;
    for (void* face : faces) {
      auto* unknown = static_cast<Steinberg_FUnknown*>(face);
      void* obj = nullptr;
      const Steinberg_tresult r = unknown->lpVtbl->queryInterface(unknown, iid, &obj);
      answers.insert(r);
      EXPECT_EQ(r == Steinberg_kResultOk, obj != nullptr);
      if (obj)
        static_cast<Steinberg_FUnknown*>(obj)->lpVtbl->release(
            static_cast<Steinberg_FUnknown*>(obj));
    }
    EXPECT_EQ(answers.size(), 1u);
  }
  // Creating through an unknown interface leaves nothing behind.
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(statetest::factory().CreateInstanceRaw(Class().cid, kUnknownIID, &obj),
            Steinberg_kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

// ---- parameters --------------------------------------------------------------

TEST_P(Conformance, ParameterInfoIsSound) {
  instance in(Class());
  const std::vector<Param> params = Params(in);
  ASSERT_FALSE(params.empty());
  std::set<Steinberg_Vst_ParamID> ids;
  std::map<Steinberg_Vst_UnitID, int> programChanges;
  int bypasses = 0;
  for (const Param& p : params) {
    SCOPED_TRACE(p.title);
    const Steinberg_Vst_ParameterInfo& i = p.info;
    EXPECT_TRUE(ids.insert(i.id).second) << "id " << i.id << " twice";
    EXPECT_TRUE(Terminated(i.title) && Terminated(i.shortTitle) && Terminated(i.units));
    EXPECT_FALSE(p.title.empty());
    EXPECT_GE(i.stepCount, 0);
    EXPECT_GE(i.defaultNormalizedValue, 0.0);
    EXPECT_LE(i.defaultNormalizedValue, 1.0);
    if (i.stepCount > 0) {
      const double step = i.defaultNormalizedValue * i.stepCount;
      EXPECT_NEAR(step, std::round(step), 1e-9) << "a stepped default sits on a step";
    }
    if (!ArchivalOf(Class().name).showsWhatItPlays) {
      EXPECT_EQ(in.get(i.id), i.defaultNormalizedValue) << "a fresh instance is at its defaults";
    }
    if (i.flags & kIsReadOnly) {
      EXPECT_EQ(i.flags & (kCanAutomate | kIsBypass | kIsProgramChange), 0);
    }
    if (i.flags & kIsBypass) {
      ++bypasses;
      EXPECT_EQ(i.stepCount, 1) << "the host's bypass is a switch";
      EXPECT_NE(i.flags & kCanAutomate, 0);
      EXPECT_EQ(i.flags & kIsProgramChange, 0);
    }
    if (i.flags & kIsProgramChange) {
      ++programChanges[i.unitId];
      EXPECT_NE(i.flags & kIsList, 0);
    }
  }
  EXPECT_LE(bypasses, 1);
  for (const auto& [unit, count] : programChanges) EXPECT_EQ(count, 1) << "unit " << unit;
  Steinberg_Vst_ParameterInfo info{};
  auto& c = in.controller.Vtbl();
  EXPECT_NE(c.getParameterInfo(in.controller.Get(), int32_t(params.size()), &info),
            Steinberg_kResultOk);
  EXPECT_NE(c.getParameterInfo(in.controller.Get(), -1, &info), Steinberg_kResultOk);
}

TEST_P(Conformance, ParameterConversionsRoundTrip) {
  instance in(Class());
  auto& c = in.controller.Vtbl();
  auto* ctl = in.controller.Get();
  const Archival archival = ArchivalOf(Class().name);
  for (const Param& p : Params(in)) {
    SCOPED_TRACE(p.title);
    const Steinberg_Vst_ParameterInfo& i = p.info;
    // A list of one entry has no steps yet is no continuum.
    const bool discrete = i.stepCount > 0 || (i.flags & kIsList);
    std::vector<double> values(std::begin(kProbes), std::end(kProbes));
    values.push_back(i.defaultNormalizedValue);
    std::sort(values.begin(), values.end());
    double previousPlain = -INFINITY;
    const double first = c.normalizedParamToPlain(ctl, i.id, 0.0);
    const double last = c.normalizedParamToPlain(ctl, i.id, 1.0);
    const double direction = last >= first ? 1 : -1;
    for (double v : values) {
      SCOPED_TRACE(v);
      const double plain = c.normalizedParamToPlain(ctl, i.id, v);
      ASSERT_TRUE(std::isfinite(plain));
      EXPECT_GE(direction * plain, previousPlain) << "plain values are monotonic";
      previousPlain = direction * plain;
      const double back = c.plainParamToNormalized(ctl, i.id, plain);
      ASSERT_GE(back, 0.0);
      ASSERT_LE(back, 1.0);
      if (discrete) {
        if (i.stepCount > 0) {
          EXPECT_NEAR(back, v, 0.5 / i.stepCount + 1e-12);
          EXPECT_NEAR(back * i.stepCount, std::round(back * i.stepCount), 1e-9);
        }
        EXPECT_EQ(c.normalizedParamToPlain(ctl, i.id, back), plain);
      } else {
        EXPECT_NEAR(back, v, 1e-9);
      }

      // The text shown for a value reads back to a value shown the same.
      Steinberg_Vst_String128 shown{};
      ASSERT_EQ(c.getParamStringByValue(ctl, i.id, v, shown), Steinberg_kResultOk);
      ASSERT_TRUE(Terminated(shown));
      const std::string text = Text(shown);
      EXPECT_FALSE(text.empty());
      double parsed = -1;
      ASSERT_EQ(c.getParamValueByString(ctl, i.id, shown, &parsed), Steinberg_kResultOk) << text;
      ASSERT_GE(parsed, 0.0);
      ASSERT_LE(parsed, 1.0);
      Steinberg_Vst_String128 again{};
      ASSERT_EQ(c.getParamStringByValue(ctl, i.id, parsed, again), Steinberg_kResultOk);
      EXPECT_EQ(Text(again), text);
      if (discrete) {
        EXPECT_EQ(c.normalizedParamToPlain(ctl, i.id, parsed), plain) << text;
      }

      // The host's edit is what it reads back (a stepped value on its step).
      if (i.flags & kIsReadOnly) continue;
      ASSERT_EQ(in.set(i.id, v), Steinberg_kResultOk);
      const double now = in.get(i.id);
      if (archival.showsWhatItPlays) {
        EXPECT_TRUE(now >= 0 && now <= 1) << now;
      } else if (int64_t(i.id) == archival.hostEditReadsZero) {
        EXPECT_EQ(now, 0.0);
      } else if (discrete) {
        EXPECT_EQ(c.normalizedParamToPlain(ctl, i.id, now), plain);
      } else if (!(i.flags & kIsProgramChange)) {
        EXPECT_EQ(now, v);
      }
    }
  }
  // An id nobody registered is refused by the calls that can say so.
  Steinberg_Vst_String128 shown{};
  EXPECT_NE(c.getParamStringByValue(ctl, 0x7ffffff0u, 0.5, shown), Steinberg_kResultOk);
  EXPECT_NE(in.set(0x7ffffff0u, 0.5), Steinberg_kResultOk);
}

TEST_P(Conformance, BypassSurvivesStateAndPassesTheInputThrough) {
  instance in(Class());
  const std::vector<Param> params = Params(in);
  auto bypass = std::find_if(params.begin(), params.end(),
                             [](const Param& p) { return p.info.flags & kIsBypass; });
  if (bypass == params.end()) GTEST_SKIP() << "no host bypass";
  const Steinberg_Vst_ParamID id = bypass->info.id;
  for (double on : {1.0, 0.0}) {
    SCOPED_TRACE(on);
    ASSERT_EQ(in.set(id, on), Steinberg_kResultOk);
    instance restored(Class());
    ASSERT_EQ(restored.setState(in.getState()), Steinberg_kResultOk);
    EXPECT_EQ(restored.get(id), on);
  }
  // Switched on by automation inside a block, after its fade the output is
  // the input as it came, delayed by the latency the plug-in reports and
  // nothing else; before, the plug-in was heard.
  instance running(Class());
  running.start();
  const auto latency =
      static_cast<size_t>(running.audio.Vtbl().getLatencySamples(running.audio.Get()));
  auto changes = ParameterChanges::New();
  const size_t bs = statetest::blockSize;
  const size_t switchedAt = 4 * bs + 100;
  std::vector<float> input, output;
  for (uint32_t b = 0; b < 20; ++b) {
    changes->Clear();
    if (b == 4) {
      ASSERT_TRUE(changes->Add(id, 100, 1.0));
    }
    const std::vector<float> block = noise(bs, 40 + b);
    const std::vector<float> out = running.process(block, changes.Get());
    input.insert(input.end(), block.begin(), block.end());
    output.insert(output.end(), out.begin(), out.begin() + ptrdiff_t(bs));
  }
  size_t heard = 0;
  for (size_t n = latency; n < switchedAt; ++n) heard += output[n] != input[n - latency];
  EXPECT_GT(heard, switchedAt / 2) << "before the switch the plug-in processes";
  const size_t settled = switchedAt + size_t(statetest::sampleRate * 0.05) + latency;
  ASSERT_LT(settled, output.size());
  for (size_t n = settled; n < output.size(); ++n) {
    ASSERT_EQ(output[n], input[n - latency]) << "sample " << n;
  }
  EXPECT_EQ(running.get(id), 1.0) << "the automated switch reached the controller";
}

// ---- buses --------------------------------------------------------------------

TEST_P(Conformance, BusesAnswerAndSwitch) {
  instance in(Class());
  auto& c = in.component.Vtbl();
  auto* comp = in.component.Get();
  auto& a = in.audio.Vtbl();
  auto* audio = in.audio.Get();
  std::vector<Steinberg_Vst_SpeakerArrangement> arrangements[2];
  for (int32_t media : {Steinberg_Vst_MediaTypes_kAudio, Steinberg_Vst_MediaTypes_kEvent}) {
    for (int32_t dir : {Steinberg_Vst_BusDirections_kInput, Steinberg_Vst_BusDirections_kOutput}) {
      SCOPED_TRACE(::testing::Message() << "media " << media << " direction " << dir);
      const int32_t count = c.getBusCount(comp, media, dir);
      ASSERT_GE(count, 0);
      for (int32_t i = 0; i < count; ++i) {
        Steinberg_Vst_BusInfo info{};
        ASSERT_EQ(c.getBusInfo(comp, media, dir, i, &info), Steinberg_kResultOk);
        EXPECT_EQ(info.mediaType, media);
        EXPECT_EQ(info.direction, dir);
        EXPECT_TRUE(Terminated(info.name));
        EXPECT_FALSE(Text(info.name).empty());
        if (media == Steinberg_Vst_MediaTypes_kAudio) {
          EXPECT_GT(info.channelCount, 0);
          Steinberg_Vst_SpeakerArrangement arr = 0;
          ASSERT_EQ(a.getBusArrangement(audio, dir, i, &arr), Steinberg_kResultOk);
          EXPECT_EQ(std::popcount(arr), info.channelCount);
          arrangements[dir].push_back(arr);
        }
        for (uint8_t state : {0, 1, 0, 1}) {
          EXPECT_EQ(c.activateBus(comp, media, dir, i, state), Steinberg_kResultOk) << i;
        }
      }
      Steinberg_Vst_BusInfo info{};
      EXPECT_NE(c.getBusInfo(comp, media, dir, count, &info), Steinberg_kResultOk);
      EXPECT_NE(c.activateBus(comp, media, dir, count, 1), Steinberg_kResultOk);
    }
  }
  auto& ins = arrangements[Steinberg_Vst_BusDirections_kInput];
  auto& outs = arrangements[Steinberg_Vst_BusDirections_kOutput];
  // What it reports it accepts; an answer it accepts is what it then reports.
  EXPECT_EQ(a.setBusArrangements(audio, ins.data(), int32_t(ins.size()), outs.data(),
                                 int32_t(outs.size())),
            Steinberg_kResultOk);
  std::vector<Steinberg_Vst_SpeakerArrangement> mono(ins.size(), 0x80000),
      monoOut(outs.size(), 0x80000);
  if (a.setBusArrangements(audio, mono.data(), int32_t(mono.size()), monoOut.data(),
                           int32_t(monoOut.size())) == Steinberg_kResultOk) {
    Steinberg_Vst_SpeakerArrangement arr = 0;
    if (!outs.empty()) {
      ASSERT_EQ(a.getBusArrangement(audio, 1, 0, &arr), Steinberg_kResultOk);
      EXPECT_EQ(arr, monoOut[0]);
    }
  } else {
    for (int32_t dir = 0; dir < 2; ++dir) {
      for (size_t i = 0; i < arrangements[dir].size(); ++i) {
        Steinberg_Vst_SpeakerArrangement arr = 0;
        ASSERT_EQ(a.getBusArrangement(audio, dir, int32_t(i), &arr), Steinberg_kResultOk);
        EXPECT_EQ(arr, arrangements[dir][i]) << "a refused arrangement changes nothing";
      }
    }
  }
  // Counts that do not match the buses are refused.
  std::vector<Steinberg_Vst_SpeakerArrangement> more(ins.size() + 1, ins.empty() ? 3 : ins[0]);
  EXPECT_NE(a.setBusArrangements(audio, more.data(), int32_t(more.size()), outs.data(),
                                 int32_t(outs.size())),
            Steinberg_kResultOk);
}

// ---- processing -------------------------------------------------------------

constexpr double kRates[] = {22050, 44100, 48000, 88200, 96000, 192000};
constexpr int32_t kBlocks[] = {1, 7, 64, 512, 1024, 4096};
// Nothing comes out of nothing beyond what keeps the filters off denormals.
constexpr float kSilenceBound = 1e-6f;

// A host's process call over preallocated buffers, block by block.
class Session {
 public:
  Session(instance& in, int32_t maxBlock)
      : in_(in),
        inL_(size_t(maxBlock)),
        inR_(size_t(maxBlock)),
        outL_(size_t(maxBlock)),
        outR_(size_t(maxBlock)),
        changes_(ParameterChanges::New(32, 8)) {}

  // One block: `automation`, when given, draws the block's changes; `silent`
  // feeds flagged silence. Returns the process result.
  Steinberg_tresult Run(int32_t frames, bool silent, std::mt19937* automation,
                        const std::vector<Param>& params) {
    for (int32_t n = 0; n < frames; ++n) {
      inL_[size_t(n)] = silent ? 0.0f : Noise();
      inR_[size_t(n)] = silent ? 0.0f : Noise();
      outL_[size_t(n)] = outR_[size_t(n)] = 7.0f;
    }
    changes_->Clear();
    if (automation) {
      std::mt19937& rng = *automation;
      for (const Param& p : params) {
        if (p.info.flags & kIsReadOnly || rng() % 3 != 0) continue;
        // Points in order inside the block, as a host sends them.
        int32_t offset = 0;
        for (uint32_t k = rng() % 3 + 1; k > 0; --k) {
          offset = frames > 0 ? std::max(offset, int32_t(rng() % uint32_t(frames))) : 0;
          changes_->Add(p.info.id, offset, double(rng() % 10001) / 10000);
        }
      }
    }
    float* inputs[2] = {inL_.data(), inR_.data()};
    float* outputs[2] = {outL_.data(), outR_.data()};
    Steinberg_Vst_AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    inBus.silenceFlags = silent ? 3 : 0;
    inBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = inputs;
    Steinberg_Vst_AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.silenceFlags = 0;
    outBus.Steinberg_Vst_AudioBusBuffers_channelBuffers32 = outputs;
    Steinberg_Vst_ProcessData data{};
    data.processMode = Steinberg_Vst_ProcessModes_kRealtime;
    data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes_->Changes();
    const Steinberg_tresult r = in_.audio.Vtbl().process(in_.audio.Get(), &data);
    outFlags_ = outBus.silenceFlags;
    return r;
  }

  // The largest magnitude of the last block's output; infinity when a
  // sample is not finite or a channel flagged silent is not.
  float Peak(int32_t frames) const {
    float peak = 0;
    for (int ch = 0; ch < 2; ++ch) {
      const std::vector<float>& out = ch ? outR_ : outL_;
      for (int32_t n = 0; n < frames; ++n) {
        const float s = out[size_t(n)];
        if (!std::isfinite(s)) return INFINITY;
        if ((outFlags_ >> ch & 1) && s != 0.0f) return INFINITY;
        peak = std::max(peak, std::fabs(s));
      }
    }
    return peak;
  }

 private:
  float Noise() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return static_cast<float>(seed_ >> 8) / 16777216.0f - 0.5f;
  }

  instance& in_;
  std::vector<float> inL_, inR_, outL_, outR_;
  Ptr<ParameterChanges> changes_;
  uint64_t outFlags_ = 0;
  uint32_t seed_ = 1;
};

void SetUpProcessing(instance& in, double rate, int32_t maxBlock, int32_t sampleSize,
                     Steinberg_tresult want) {
  Steinberg_Vst_ProcessSetup setup{Steinberg_Vst_ProcessModes_kRealtime, sampleSize, maxBlock,
                                   rate};
  ASSERT_EQ(in.audio.Vtbl().setupProcessing(in.audio.Get(), &setup), want);
}

void Switch(instance& in, bool on) {
  if (on) {
    ASSERT_EQ(in.component.Vtbl().setActive(in.component.Get(), 1), Steinberg_kResultOk);
    ASSERT_EQ(in.audio.Vtbl().setProcessing(in.audio.Get(), 1), Steinberg_kResultOk);
  } else {
    ASSERT_EQ(in.audio.Vtbl().setProcessing(in.audio.Get(), 0), Steinberg_kResultOk);
    ASSERT_EQ(in.component.Vtbl().setActive(in.component.Get(), 0), Steinberg_kResultOk);
  }
}

TEST_P(Conformance, ProcessesAtEveryRateAndBlockSize) {
  instance in(Class());
  const std::vector<Param> params = Params(in);
  std::mt19937 rng(uint32_t(GetParam()) * 7919u + 1u);
  const float bound = ArchivalOf(Class().name).loudest;
  float loudest = 0;
  for (double rate : kRates) {
    for (int32_t maxBlock : kBlocks) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, blocks of " << maxBlock);
      ASSERT_NO_FATAL_FAILURE(SetUpProcessing(
          in, rate, maxBlock, Steinberg_Vst_SymbolicSampleSizes_kSample32, Steinberg_kResultOk));
      ASSERT_NO_FATAL_FAILURE(Switch(in, true));
      // A block of nothing, buffers absent, as hosts send to pass changes.
      Steinberg_Vst_ProcessData empty{};
      empty.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample32;
      ASSERT_EQ(in.audio.Vtbl().process(in.audio.Get(), &empty), Steinberg_kResultOk);

      Session s(in, maxBlock);
      // Flagged silence from a fresh start stays (next to) silent.
      for (int b = 0; b < 2; ++b) {
        ASSERT_EQ(s.Run(maxBlock, true, nullptr, params), Steinberg_kResultOk);
        EXPECT_LE(s.Peak(maxBlock), kSilenceBound);
      }
      // Then noise under automation for a third of a second or three
      // blocks, the block size varying, suspended and resumed on the way.
      const int64_t total = std::max<int64_t>(int64_t(rate / 3), 3 * int64_t(maxBlock));
      int64_t done = 0;
      for (int b = 0; done < total; ++b) {
        const int32_t frames = b % 2 ? maxBlock : int32_t(rng() % uint32_t(maxBlock + 1));
        ASSERT_EQ(s.Run(frames, false, &rng, params), Steinberg_kResultOk);
        const float peak = s.Peak(frames);
        ASSERT_LE(peak, bound) << "block " << b;
        loudest = std::max(loudest, peak);
        done += std::max(frames, 1);
        if (b % 7 == 6) {
          ASSERT_NO_FATAL_FAILURE(Switch(in, false));
          ASSERT_NO_FATAL_FAILURE(Switch(in, true));
        }
      }
      ASSERT_NO_FATAL_FAILURE(Switch(in, false));
    }
  }
  EXPECT_GT(loudest, 0.01f) << "the sessions rendered silence";
  RecordProperty("LoudestSample", std::to_string(loudest));
}

TEST_P(Conformance, SampleSizesAnswerAsAnnounced) {
  instance in(Class());
  auto& a = in.audio.Vtbl();
  EXPECT_EQ(a.canProcessSampleSize(in.audio.Get(), Steinberg_Vst_SymbolicSampleSizes_kSample32),
            Steinberg_kResultOk);
  const bool doubles =
      a.canProcessSampleSize(in.audio.Get(), Steinberg_Vst_SymbolicSampleSizes_kSample64) ==
      Steinberg_kResultOk;
  if (doubles) GTEST_SKIP() << "64-bit samples offered";
  // A host that was told no sets up and sends 32-bit blocks; one that sends
  // 64-bit blocks anyway is refused with its buffers left alone.
  SetUpProcessing(in, 48000, 256, Steinberg_Vst_SymbolicSampleSizes_kSample32, Steinberg_kResultOk);
  Switch(in, true);
  std::vector<double> inL(256, 0.25), inR(256, -0.25), outL(256, 7.0), outR(256, 7.0);
  double* inputs[2] = {inL.data(), inR.data()};
  double* outputs[2] = {outL.data(), outR.data()};
  Steinberg_Vst_AudioBusBuffers inBus{}, outBus{};
  inBus.numChannels = outBus.numChannels = 2;
  inBus.Steinberg_Vst_AudioBusBuffers_channelBuffers64 = inputs;
  outBus.Steinberg_Vst_AudioBusBuffers_channelBuffers64 = outputs;
  Steinberg_Vst_ProcessData data{};
  data.symbolicSampleSize = Steinberg_Vst_SymbolicSampleSizes_kSample64;
  data.numSamples = 256;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  EXPECT_EQ(a.process(in.audio.Get(), &data), Steinberg_kResultFalse);
  EXPECT_EQ(outL, std::vector<double>(256, 7.0));
  EXPECT_EQ(outR, std::vector<double>(256, 7.0));
}

// ---- state --------------------------------------------------------------------

// Every writable parameter moved off its default.
void Touch(instance& in, const std::vector<Param>& params, uint32_t seed) {
  std::mt19937 rng(seed);
  for (const Param& p : params) {
    if (p.info.flags & (kIsReadOnly | kIsProgramChange)) continue;
    ASSERT_EQ(in.set(p.info.id, double(rng() % 1000 + 1) / 1002), Steinberg_kResultOk) << p.title;
  }
}

TEST_P(Conformance, StateRestoresEveryParameterExactly) {
  instance saved(Class());
  const std::vector<Param> params = Params(saved);
  Touch(saved, params, 5);
  const std::vector<uint8_t> bytes = saved.getState();
  instance fresh(Class());
  ASSERT_NE(fresh.valueBits(), saved.valueBits()) << "the session differs from the defaults";
  ASSERT_EQ(fresh.setState(bytes), Steinberg_kResultOk);
  EXPECT_EQ(fresh.valueBits(), saved.valueBits());
  EXPECT_EQ(fresh.getState(), bytes);
  // The controller's side of a restore agrees with the component's.
  instance controllerSide(Class());
  ASSERT_EQ(controllerSide.setComponentState(bytes), Steinberg_kResultOk);
  EXPECT_EQ(controllerSide.valueBits(), saved.valueBits());
}

// Streams a host may hand over from a damaged session file.
TEST_P(Conformance, DamagedStatesAreRefusedAndChangeNothing) {
  instance source(Class());
  const std::vector<Param> params = Params(source);
  Touch(source, params, 9);
  const std::vector<uint8_t> good = source.getState();

  instance in(Class());
  Touch(in, params, 23);
  const std::vector<uint8_t> before = in.getState();
  const std::vector<uint64_t> bits = in.valueBits();
  auto unchanged = [&](const char* what, size_t at) {
    ASSERT_EQ(in.valueBits(), bits) << what << " " << at;
    ASSERT_EQ(in.getState(), before) << what << " " << at;
  };
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const std::vector<uint8_t> head(good.begin(), good.begin() + ptrdiff_t(cut));
    ASSERT_EQ(in.setState(head), Steinberg_kResultFalse) << "cut at " << cut;
    ASSERT_EQ(in.setComponentState(head), Steinberg_kResultFalse) << "cut at " << cut;
    unchanged("cut", cut);
  }
  std::mt19937 rng(77);
  for (size_t k = 0; k < 64; ++k) {
    std::vector<uint8_t> junk(rng() % (2 * good.size()) + 1);
    for (uint8_t& b : junk) b = uint8_t(rng());
    ASSERT_EQ(in.setState(junk), Steinberg_kResultFalse) << "random " << k;
    ASSERT_EQ(in.setComponentState(junk), Steinberg_kResultFalse) << "random " << k;
    unchanged("random", k);
  }
  // A single damaged byte anywhere: refused and harmless, or accepted as a
  // state that is itself whole (values in range, saved and loaded alike).
  size_t accepted = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0xA5;
    instance target(Class());
    const std::vector<uint8_t> was = target.getState();
    if (target.setState(bad) != Steinberg_kResultOk) {
      ASSERT_EQ(target.getState(), was) << "byte " << at;
      continue;
    }
    ++accepted;
    for (Steinberg_Vst_ParamID id : target.ids()) {
      const double v = target.get(id);
      ASSERT_TRUE(v >= 0 && v <= 1) << "byte " << at << " id " << id;
    }
    const std::vector<uint8_t> resaved = target.getState();
    instance again(Class());
    ASSERT_EQ(again.setState(resaved), Steinberg_kResultOk) << "byte " << at;
    ASSERT_EQ(again.getState(), resaved) << "byte " << at;
  }
  RecordProperty("AcceptedDamagedBytes", std::to_string(accepted));
}

// ---- units and programs -----------------------------------------------------

TEST_P(Conformance, UnitsAndProgramListsAgree) {
  instance in(Class());
  const std::vector<Param> params = Params(in);
  Steinberg_tresult r = Steinberg_kResultFalse;
  Ref<Steinberg_Vst_IUnitInfo> units =
      in.component.Query<Steinberg_Vst_IUnitInfo>(Steinberg_Vst_IUnitInfo_iid, &r);
  if (!units) {
    EXPECT_EQ(r, Steinberg_kNoInterface);
    // Without units every parameter belongs to the root unit, and there is
    // no program list a program change could select from.
    for (const Param& p : params) {
      EXPECT_EQ(p.info.unitId, 0) << p.title;
      EXPECT_EQ(p.info.flags & kIsProgramChange, 0) << p.title;
    }
    return;
  }
  auto& u = units.Vtbl();
  auto* ui = units.Get();
  std::map<Steinberg_Vst_ProgramListID, int32_t> lists;  // id -> program count
  const int32_t listCount = u.getProgramListCount(ui);
  ASSERT_GE(listCount, 0);
  for (int32_t i = 0; i < listCount; ++i) {
    Steinberg_Vst_ProgramListInfo info{};
    ASSERT_EQ(u.getProgramListInfo(ui, i, &info), Steinberg_kResultOk) << i;
    EXPECT_TRUE(Terminated(info.name));
    EXPECT_FALSE(Text(info.name).empty());
    EXPECT_GT(info.programCount, 0);
    EXPECT_TRUE(lists.emplace(info.id, info.programCount).second) << "list id " << info.id;
    for (int32_t k = 0; k < info.programCount; ++k) {
      Steinberg_Vst_String128 name{};
      ASSERT_EQ(u.getProgramName(ui, info.id, k, name), Steinberg_kResultOk) << k;
      EXPECT_FALSE(Text(name).empty());
    }
    Steinberg_Vst_String128 name{};
    EXPECT_NE(u.getProgramName(ui, info.id, info.programCount, name), Steinberg_kResultOk);
  }
  Steinberg_Vst_ProgramListInfo pastLists{};
  EXPECT_NE(u.getProgramListInfo(ui, listCount, &pastLists), Steinberg_kResultOk);

  std::map<Steinberg_Vst_UnitID, Steinberg_Vst_ProgramListID> unitLists;
  const int32_t unitCount = u.getUnitCount(ui);
  ASSERT_GE(unitCount, 1) << "at least the root unit";
  bool root = false;
  for (int32_t i = 0; i < unitCount; ++i) {
    Steinberg_Vst_UnitInfo info{};
    ASSERT_EQ(u.getUnitInfo(ui, i, &info), Steinberg_kResultOk) << i;
    EXPECT_TRUE(Terminated(info.name));
    EXPECT_TRUE(unitLists.emplace(info.id, info.programListId).second) << "unit id " << info.id;
    if (info.id == 0) {
      root = true;
      EXPECT_EQ(info.parentUnitId, -1);
    }
    if (info.programListId != -1) {
      EXPECT_TRUE(lists.contains(info.programListId)) << info.id;
    }
  }
  EXPECT_TRUE(root);
  EXPECT_TRUE(unitLists.contains(u.getSelectedUnit(ui)));
  Steinberg_Vst_UnitInfo pastUnits{};
  EXPECT_NE(u.getUnitInfo(ui, unitCount, &pastUnits), Steinberg_kResultOk);

  // Each parameter lives in a listed unit; a program change steps through
  // its unit's list, one step per program.
  for (const Param& p : params) {
    SCOPED_TRACE(p.title);
    ASSERT_TRUE(unitLists.contains(p.info.unitId));
    if (!(p.info.flags & kIsProgramChange)) continue;
    const Steinberg_Vst_ProgramListID list = unitLists[p.info.unitId];
    ASSERT_TRUE(lists.contains(list));
    EXPECT_EQ(p.info.stepCount, std::max(lists[list] - 1, 0));
    for (int32_t k = 0; k < lists[list]; ++k) {
      Steinberg_Vst_String128 program{}, shown{};
      ASSERT_EQ(u.getProgramName(ui, list, k, program), Steinberg_kResultOk);
      const double v = lists[list] > 1 ? double(k) / (lists[list] - 1) : 0.0;
      ASSERT_EQ(
          in.controller.Vtbl().getParamStringByValue(in.controller.Get(), p.info.id, v, shown),
          Steinberg_kResultOk);
      EXPECT_EQ(Text(shown), Text(program)) << k;
    }
  }
}

}  // namespace
}  // namespace velkin::host::conformance
