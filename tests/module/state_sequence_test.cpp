// The orders in which hosts restore a session on the one object: the
// component's setState, the controller's setComponentState with the same
// bytes and the controller's own setState, repeated, with default states,
// empty and cut streams mixed in. The restored state must win, and must be
// what the audio thread plays from the next block on.
#include <gtest/gtest.h>

#include <cstring>

#include "state_host.h"

namespace velkin::host::statetest {
namespace {

enum class call { component, componentToController, controller };
enum class bytes { session, defaults, empty, cut };

struct step {
  call via;
  bytes what;
  Steinberg_tresult want;
};

struct sequence {
  const char* name;
  std::vector<step> steps;
};

constexpr Steinberg_tresult ok = Steinberg_kResultOk;
constexpr Steinberg_tresult refused = Steinberg_kResultFalse;

const sequence sequences[] = {
    {"component, then controller with the same bytes, then controller state",
     {{call::component, bytes::session, ok},
      {call::componentToController, bytes::session, ok},
      {call::controller, bytes::session, ok}}},
    {"controller state first",
     {{call::controller, bytes::session, ok},
      {call::component, bytes::session, ok},
      {call::componentToController, bytes::session, ok}}},
    {"defaults synchronised before the restore",
     {{call::component, bytes::defaults, ok},
      {call::componentToController, bytes::defaults, ok},
      {call::component, bytes::session, ok},
      {call::componentToController, bytes::session, ok}}},
    {"empty controller state after the restore",
     {{call::component, bytes::session, ok},
      {call::componentToController, bytes::session, ok},
      {call::controller, bytes::empty, refused}}},
    {"cut streams around the restore",
     {{call::controller, bytes::cut, refused},
      {call::component, bytes::session, ok},
      {call::componentToController, bytes::cut, refused}}},
    {"everything twice",
     {{call::component, bytes::session, ok},
      {call::component, bytes::session, ok},
      {call::componentToController, bytes::session, ok},
      {call::controller, bytes::session, ok},
      {call::controller, bytes::session, ok}}},
};

struct fixture {
  std::vector<uint8_t> session, defaults;
};

fixture states(const ClassInfo& cls, size_t edition) {
  fixture f;
  instance saved(cls);
  touch(saved, edition);
  f.session = saved.getState();
  instance fresh(cls);
  f.defaults = fresh.getState();
  return f;
}

const std::vector<uint8_t>& pick(const fixture& f, bytes what, std::vector<uint8_t>& scratch) {
  switch (what) {
    case bytes::session:
      return f.session;
    case bytes::defaults:
      return f.defaults;
    case bytes::empty:
      scratch.clear();
      return scratch;
    case bytes::cut:
      scratch.assign(f.session.begin(), f.session.end() - 3);
      return scratch;
  }
  return scratch;
}

void run(instance& in, const fixture& f, const sequence& s) {
  for (size_t i = 0; i < s.steps.size(); ++i) {
    SCOPED_TRACE(i);
    const step& st = s.steps[i];
    std::vector<uint8_t> scratch;
    const std::vector<uint8_t>& b = pick(f, st.what, scratch);
    Steinberg_tresult got = refused;
    switch (st.via) {
      case call::component:
        got = in.setState(b);
        break;
      case call::componentToController:
        got = in.setComponentState(b);
        break;
      case call::controller:
        got = in.setControllerState(b);
        break;
    }
    EXPECT_EQ(got, st.want);
  }
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(StateSequences, RestoredStateWins) {
  const std::vector<ClassInfo> list = classes();
  for (size_t e = 0; e < list.size(); ++e) {
    const ClassInfo& cls = list[e];
    const fixture f = states(cls, e);
    for (const sequence& s : sequences) {
      SCOPED_TRACE(cls.name + ": " + s.name);
      instance in(cls);
      touch(in, e, 0.2);  // a session of its own, different from the one restored
      run(in, f, s);
      EXPECT_EQ(in.getState(), f.session);
      EXPECT_EQ(in.getControllerState(), f.session);
    }
  }
}

// While the host keeps processing, each sequence restores the session between
// two blocks. Every instance plays the same noise; from the restore on, each
// sequence must sound exactly like a plain component setState at the same
// moment, and not like an instance that kept its own session.
TEST(StateSequences, RestoredStateReachesTheAudioThread) {
  const std::vector<ClassInfo> list = classes();
  for (size_t e = 0; e < list.size(); ++e) {
    const ClassInfo& cls = list[e];
    const fixture f = states(cls, e);
    auto play = [&](const sequence* s, bool restore) {
      instance in(cls);
      touch(in, e, 0.2);
      in.start();
      std::vector<float> after;
      for (uint32_t b = 0; b < 12; ++b) {
        if (b == 4 && restore) {
          if (s) {
            run(in, f, *s);
          } else {
            EXPECT_EQ(in.setState(f.session), Steinberg_kResultOk);
          }
        }
        std::vector<float> out = in.process(noise(blockSize, 7 + b));
        if (b >= 4) after.insert(after.end(), out.begin(), out.end());
      }
      return after;
    };
    const std::vector<float> reference = play(nullptr, true);
    const std::vector<float> unrestored = play(nullptr, false);
    EXPECT_FALSE(sameBits(reference, unrestored)) << cls.name;
    for (const sequence& s : sequences) {
      SCOPED_TRACE(cls.name + ": " + s.name);
      EXPECT_TRUE(sameBits(play(&s, true), reference));
    }
  }
}

}  // namespace
}  // namespace velkin::host::statetest
