// libFuzzer target: the component state loader of every edition, reached the
// way a host reaches it (factory → IComponent::setState with an IBStream).
//
// Input layout: byte 0 shapes the host stream, the rest is the stream's
// content.
//   bit 7     the stream cannot tell or seek (the chunked read fallback)
//   bits 0-6  at most this many bytes per read call (0: no cap)
//
// Every input goes to one live instance of each edition. A refused stream
// must leave the instance exactly as it was: every parameter's normalized
// value bit for bit and the custom section (the saved state is compared
// byte for byte). An accepted stream must leave a state that saves and loads
// again unchanged. Anything else aborts the run with the offending input.
//
// VORTALIS_FUZZ_SEEDS=<dir> makes the start-up write valid states of every
// edition and custom-section form into <dir>, as a seed corpus.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/factory.h"
#include "product/product.h"
#include "vortalis/vst3/product.h"
#include "vst3/vst3.h"

namespace {

// ---- a host stream over the fuzz input ---------------------------------------

struct memoryStream {
  const Steinberg_IBStreamVtbl* lpVtbl;
  std::vector<uint8_t> bytes;
  int64_t pos = 0;
  int32_t readCap = 0;
  bool refuseSeek = false;
};

memoryStream* streamOf(void* self) {
  return static_cast<memoryStream*>(self);
}

extern "C" {
Steinberg_tresult streamQuery(void*, const Steinberg_TUID, void** obj) {
  *obj = nullptr;
  return Steinberg_kNoInterface;
}
Steinberg_uint32 streamAddRef(void*) {
  return 1;
}
Steinberg_uint32 streamRelease(void*) {
  return 1;
}
Steinberg_tresult streamRead(void* self, void* buffer, Steinberg_int32 n, Steinberg_int32* got) {
  memoryStream* s = streamOf(self);
  int64_t avail = static_cast<int64_t>(s->bytes.size()) - s->pos;
  int64_t take = std::clamp<int64_t>(n, 0, std::max<int64_t>(avail, 0));
  if (s->readCap > 0) take = std::min<int64_t>(take, s->readCap);
  if (take > 0) std::memcpy(buffer, s->bytes.data() + s->pos, static_cast<size_t>(take));
  s->pos += take;
  if (got) *got = static_cast<Steinberg_int32>(take);
  return Steinberg_kResultOk;
}
Steinberg_tresult streamWrite(void* self, void* buffer, Steinberg_int32 n, Steinberg_int32* put) {
  memoryStream* s = streamOf(self);
  const auto* p = static_cast<const uint8_t*>(buffer);
  const size_t end = static_cast<size_t>(s->pos) + static_cast<size_t>(n);
  if (s->bytes.size() < end) s->bytes.resize(end);
  std::memcpy(s->bytes.data() + s->pos, p, static_cast<size_t>(n));
  s->pos = static_cast<int64_t>(end);
  if (put) *put = n;
  return Steinberg_kResultOk;
}
Steinberg_tresult streamSeek(void* self, Steinberg_int64 pos, Steinberg_int32 mode,
                             Steinberg_int64* result) {
  memoryStream* s = streamOf(self);
  if (s->refuseSeek) return Steinberg_kResultFalse;
  const int64_t base = mode == 0 ? 0 : mode == 1 ? s->pos : static_cast<int64_t>(s->bytes.size());
  if (base + pos < 0) return Steinberg_kResultFalse;
  s->pos = base + pos;
  if (result) *result = s->pos;
  return Steinberg_kResultOk;
}
Steinberg_tresult streamTell(void* self, Steinberg_int64* pos) {
  memoryStream* s = streamOf(self);
  if (s->refuseSeek) return Steinberg_kResultFalse;
  if (pos) *pos = s->pos;
  return Steinberg_kResultOk;
}
}  // extern "C"

const Steinberg_IBStreamVtbl streamVtbl = {streamQuery, streamAddRef, streamRelease, streamRead,
                                           streamWrite, streamSeek,   streamTell};

Steinberg_IBStream* asStream(memoryStream& s) {
  return reinterpret_cast<Steinberg_IBStream*>(&s);
}

// ---- one instance per edition --------------------------------------------------

struct instance {
  std::string name;
  Steinberg_Vst_IComponent* component = nullptr;
  Steinberg_Vst_IEditController* controller = nullptr;
  std::vector<Steinberg_Vst_ParamID> ids;
};

std::vector<instance> instances;

[[noreturn]] void fail(const instance& in, const char* what) {
  std::fprintf(stderr, "state fuzzer: %s: %s\n", in.name.c_str(), what);
  std::abort();
}

std::vector<uint8_t> saveState(const instance& in) {
  memoryStream s{&streamVtbl, {}, 0, 0, false};
  if (in.component->lpVtbl->getState(in.component, asStream(s)) != Steinberg_kResultOk) {
    fail(in, "getState failed");
  }
  return s.bytes;
}

std::vector<uint64_t> values(const instance& in) {
  std::vector<uint64_t> v;
  v.reserve(in.ids.size());
  for (Steinberg_Vst_ParamID id : in.ids) {
    v.push_back(
        std::bit_cast<uint64_t>(in.controller->lpVtbl->getParamNormalized(in.controller, id)));
  }
  return v;
}

Steinberg_tresult loadState(const instance& in, const std::vector<uint8_t>& bytes, int32_t readCap,
                            bool refuseSeek) {
  memoryStream s{&streamVtbl, bytes, 0, readCap, refuseSeek};
  return in.component->lpVtbl->setState(in.component, asStream(s));
}

void writeSeed(const std::string& dir, const std::string& name, const std::vector<uint8_t>& state,
               uint8_t shape = 0) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(&shape, 1, 1, f);
  std::fwrite(state.data(), 1, state.size(), f);
  std::fclose(f);
}

// The same state in format version 1: no length field, the custom payload
// runs to the end of the stream.
std::vector<uint8_t> asVersion1(std::vector<uint8_t> state) {
  const size_t count = state[10] | state[11] << 8 | state[12] << 16 | size_t{state[13]} << 24;
  const size_t marker = 14 + 12 * count;
  state[6] = 1;
  if (state[marker] != 0) {
    state.erase(state.begin() + static_cast<ptrdiff_t>(marker + 4),
                state.begin() + static_cast<ptrdiff_t>(marker + 12));
  }
  return state;
}

// The state with its custom payload replaced.
std::vector<uint8_t> withCustom(std::vector<uint8_t> state, const std::vector<uint8_t>& custom) {
  const size_t count = state[10] | state[11] << 8 | state[12] << 16 | size_t{state[13]} << 24;
  state.resize(14 + 12 * count);
  const uint8_t head[12] = {1, 0, 0, 0, static_cast<uint8_t>(custom.size())};
  state.insert(state.end(), head, head + 12);
  state.insert(state.end(), custom.begin(), custom.end());
  return state;
}

// Seeds: each edition's default state, the same with every control moved,
// both in format version 1 too, through an awkward stream, and the forms of
// the custom section a host can only restore (the archive edition's archived
// Rate, 2008 records with an exact editor edit, a Studio sweep's phase).
void writeSeeds(const char* dir) {
  for (const instance& in : instances) {
    const std::vector<uint8_t> fresh = saveState(in);
    writeSeed(dir, in.name + "-default", fresh);
    writeSeed(dir, in.name + "-default-v1", asVersion1(fresh));
    for (size_t i = 0; i < in.ids.size(); ++i) {
      in.controller->lpVtbl->setParamNormalized(in.controller, in.ids[i], 0.1 + 0.1 * double(i));
    }
    const std::vector<uint8_t> touched = saveState(in);
    writeSeed(dir, in.name + "-touched", touched);
    writeSeed(dir, in.name + "-touched-v1", asVersion1(touched));
    writeSeed(dir, in.name + "-touched-unseekable", touched, 0x80 | 3);
    if (loadState(in, fresh, 0, false) != Steinberg_kResultOk) fail(in, "default state refused");
  }
  const std::vector<uint8_t> rate{'V', 'R', 'T', '2', 0, 0x3F, 0x00, 0x00, 0x80, 0x3E};
  writeSeed(dir, "archive-rate", withCustom(saveState(instances[0]), rate));
  std::vector<uint8_t> records{'V', 'R', 'T', '3', 3, 0x3F};
  for (float f : {300.0f, 310.0f, 305.0f, 2000.0f, 2100.0f, 2100.0f}) {
    const auto bits = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i) records.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  writeSeed(dir, "2008-records", withCustom(saveState(instances[3]), records));
  std::vector<uint8_t> phase{'V', 'R', 'T', '4', 4, 0x3F};
  const auto bits = std::bit_cast<uint64_t>(0.375);
  for (int i = 0; i < 8; ++i) phase.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  writeSeed(dir, "studio-phase", withCustom(saveState(instances[4]), phase));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velkin::product::MustRegister(vortalis::Product());
  Steinberg_IPluginFactory* factory = velkin::bridge::GetPluginFactory();
  const velkin::product::ClassList* classes = velkin::product::Classes();
  if (!factory || !classes) std::abort();
  for (const velkin::product::FactoryClass& c : *classes) {
    instance in;
    in.name = c.name;
    std::replace(in.name.begin(), in.name.end(), ' ', '_');
    void* obj = nullptr;
    if (factory->lpVtbl->createInstance(factory, reinterpret_cast<const char*>(c.cid.data()),
                                        Steinberg_Vst_IComponent_iid,
                                        &obj) != Steinberg_kResultOk) {
      std::abort();
    }
    in.component = static_cast<Steinberg_Vst_IComponent*>(obj);
    in.component->lpVtbl->initialize(in.component, nullptr);
    if (in.component->lpVtbl->queryInterface(in.component, Steinberg_Vst_IEditController_iid,
                                             &obj) != Steinberg_kResultOk) {
      std::abort();
    }
    in.controller = static_cast<Steinberg_Vst_IEditController*>(obj);
    const int32_t n = in.controller->lpVtbl->getParameterCount(in.controller);
    for (int32_t i = 0; i < n; ++i) {
      Steinberg_Vst_ParameterInfo info{};
      in.controller->lpVtbl->getParameterInfo(in.controller, i, &info);
      in.ids.push_back(info.id);
    }
    instances.push_back(std::move(in));
  }
  // The instances live for the whole run and are released at exit, as a host releases what it
  // created, before the leak check runs; the factory reference is the host's.
  std::atexit([] {
    for (instance& in : instances) {
      in.controller->lpVtbl->release(in.controller);
      in.component->lpVtbl->release(in.component);
    }
    instances.clear();
  });
  factory->lpVtbl->release(factory);
  if (const char* dir = std::getenv("VORTALIS_FUZZ_SEEDS")) writeSeeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool refuseSeek = (data[0] & 0x80) != 0;
  const int32_t readCap = data[0] & 0x7F;
  const std::vector<uint8_t> stream(data + 1, data + size);

  for (const instance& in : instances) {
    const std::vector<uint8_t> before = saveState(in);
    const std::vector<uint64_t> valuesBefore = values(in);
    if (loadState(in, stream, readCap, refuseSeek) != Steinberg_kResultOk) {
      if (values(in) != valuesBefore) fail(in, "a refused state changed a parameter");
      if (saveState(in) != before) fail(in, "a refused state changed the saved state");
      continue;
    }
    // Accepted: what the instance now holds must survive its own round trip.
    const std::vector<uint8_t> after = saveState(in);
    const std::vector<uint64_t> valuesAfter = values(in);
    for (uint64_t bits : valuesAfter) {
      const double v = std::bit_cast<double>(bits);
      if (!(v >= 0 && v <= 1)) fail(in, "an accepted state left a value outside 0..1");
    }
    if (loadState(in, after, 0, false) != Steinberg_kResultOk) {
      fail(in, "the instance refused its own saved state");
    }
    if (saveState(in) != after || values(in) != valuesAfter) {
      fail(in, "reloading the instance's own state changed it");
    }
  }
  return 0;
}
