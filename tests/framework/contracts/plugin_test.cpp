/*
 * Checks the identifier made from a plugin ID, the behaviour BaseProcessor supplies to its
 * subclasses, and the optional capabilities a processor offers. The identifier is an MD5 digest
 * with two bytes marked, so the same ID must give the same bytes on each run. BaseProcessor works
 * without callbacks and falls back to a stereo layout; callbacks set on it run in a fixed order
 * and their errors reach the caller. Offers returns pointers to the optional interfaces a class
 * implements, and an override can withdraw one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/contracts/base_processor.h"
#include "framework/contracts/plugin.h"
#include "framework/editor/editor.h"
#include "framework/process/context.h"
#include "support/expect_ok.h"

namespace velkin::framework {
namespace {

// Reads two hex digits per byte, so "90" becomes 0x90. The string must hold two digits for each
// byte of the UID, because its length is not checked.
UID fromHex(const char* hex) {
  UID out{};
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  }
  return out;
}

TEST(UID, IsMarkedMD5OfID) {
  // Published MD5 digests (RFC 1321 test suite and the classic pangram).
  struct Case {
    std::string id;
    const char* md5;
  };
  const Case cases[] = {
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const auto& c : cases) {
    UID want = fromHex(c.md5);
    // Byte 6 gets the high nibble 4 and byte 8 the top bits 10, as in a version 4 UUID; the other
    // bits stay those of the digest. For "abc", byte 8 goes from 0xd6 to 0x96, while byte 6 is
    // 0x4f already.
    want[6] = static_cast<uint8_t>((want[6] & 0x0F) | 0x40);
    want[8] = static_cast<uint8_t>((want[8] & 0x3F) | 0x80);
    EXPECT_EQ(GenerateDeterministicUID(c.id), want) << c.id;
  }
}

TEST(UID, FixedBytesForKnownIDs) {
  // Spelled out so a change in the marking is visible byte by byte.
  const UID abc = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                   0x96, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(GenerateDeterministicUID("abc"), abc);
  const UID empty = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0x42, 0x04,
                     0xa9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  EXPECT_EQ(GenerateDeterministicUID(""), empty);
  Info info{"org.example.thing", "Thing", "1.0", "Example", "Fx"};
  // The UID equals the one made from the id alone, so the name, version and other fields set here
  // have no part in it.
  UID uid = MakeUID(info);
  EXPECT_EQ(uid, GenerateDeterministicUID("org.example.thing"));
  EXPECT_EQ(uid[6] & 0xF0, 0x40);
  EXPECT_EQ(uid[8] & 0xC0, 0x80);
}

// Hashing accepts an empty ID and gives it a regular UID, as the test above shows, so the refusal
// has to come from ValidateUID.
TEST(UID, ValidateRejectsEmptyID) {
  Info empty;
  Error err = ValidateUID(empty);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "plugin ID cannot be empty");
  Info ok;
  ok.id = "x";
  EXPECT_OK(ValidateUID(ok));
}

// ProcessAudio is all a subclass must add to be usable. The inherited constructors let a test pass
// in a bus configuration.
class TestProcessor : public BaseProcessor {
 public:
  using BaseProcessor::BaseProcessor;
  void ProcessAudio(process::Context&) override {}
};

TEST(BaseProcessor, DefaultsWithoutCallbacks) {
  TestProcessor p;
  EXPECT_OK(p.Initialize(44100, 512));
  EXPECT_EQ(p.SampleRate(), 44100);
  EXPECT_OK(p.SetActive(true));
  EXPECT_OK(p.SetActive(false));
  EXPECT_EQ(p.GetLatencySamples(), 0);
  EXPECT_EQ(p.GetTailSamples(), 0);
  EXPECT_EQ(p.GetParameters().Count(), 0);
  // Both accessors must return the same registry object, or parameters added through one would be
  // missing from the other.
  EXPECT_EQ(&p.Parameters(), &p.GetParameters());
}

TEST(BaseProcessor, WithoutConfigurationIsPlainStereo) {
  TestProcessor p;
  bus::Configuration& c = p.GetBuses();
  EXPECT_EQ(c.GetBusCount(bus::kMediaTypeAudio, bus::kDirectionInput), 1);
  EXPECT_EQ(c.GetBusCount(bus::kMediaTypeAudio, bus::kDirectionOutput), 1);
  EXPECT_EQ(c.GetBusCount(bus::kMediaTypeEvent, bus::kDirectionInput), 0);
  EXPECT_EQ(c.GetBusCount(bus::kMediaTypeEvent, bus::kDirectionOutput), 0);
  EXPECT_EQ(c.GetBusInfo(bus::kMediaTypeAudio, bus::kDirectionInput, 0)->name, "Stereo In");
  EXPECT_EQ(c.GetBusInfo(bus::kMediaTypeAudio, bus::kDirectionOutput, 0)->name, "Stereo Out");
  EXPECT_EQ(c.GetBusInfo(bus::kMediaTypeAudio, bus::kDirectionOutput, 0)->channelCount, 2);
}

TEST(BaseProcessor, KeepsGivenConfiguration) {
  auto cfg = bus::NewBuilder().WithAudioInput("Mono", 1).WithAudioOutput("Quad", 4).MustBuild();
  TestProcessor p(cfg);
  EXPECT_EQ(p.GetBuses().GetBusInfo(bus::kMediaTypeAudio, bus::kDirectionOutput, 0)->name, "Quad");
}

// Switching on calls just the set-active callback; switching off calls reset first and then the
// callback with false. The failed Initialize does not prevent the later SetActive calls from
// succeeding.
TEST(BaseProcessor, CallbackOrderAndResults) {
  TestProcessor p;
  std::vector<std::string> calls;
  const Error refused = Error::New("refused");
  p.OnInitialize([&](double rate, int32_t block) {
    calls.push_back("init " + std::to_string(static_cast<int>(rate)) + " " + std::to_string(block));
    return refused;
  });
  p.OnSetActive([&](bool active) {
    calls.push_back(active ? "active" : "inactive");
    return Error();
  });
  p.OnReset([&] { calls.push_back("reset"); });

  Error err = p.Initialize(96000, 64);
  EXPECT_TRUE(Is(err, refused));
  EXPECT_EQ(p.SampleRate(), 96000);  // stored even when the callback fails
  EXPECT_OK(p.SetActive(true));
  EXPECT_OK(p.SetActive(false));
  const std::vector<std::string> want = {"init 96000 64", "active", "reset", "inactive"};
  EXPECT_EQ(calls, want);
}

// Reset runs before the set-active callback, so a refusal from that callback comes too late to
// prevent it.
TEST(BaseProcessor, SetActiveReturnsCallbackError) {
  TestProcessor p;
  const Error busy = Error::New("busy");
  bool reset = false;
  p.OnReset([&] { reset = true; });
  p.OnSetActive([&](bool) { return busy; });
  EXPECT_TRUE(Is(p.SetActive(false), busy));
  EXPECT_TRUE(reset);
}

// An editor and a custom state; the edition flag withdraws the editor the
// way a headless edition does.
class EditorAndState : public BaseProcessor, public EditorProvider, public StatefulProcessor {
 public:
  explicit EditorAndState(bool headless) : headless_(headless) {}
  void ProcessAudio(process::Context&) override {}
  std::unique_ptr<EditorView> CreateEditor(EditorContext) override { return nullptr; }
  Error SaveCustomState(io::Writer&) override { return {}; }
  Error LoadCustomState(io::Reader&) override { return {}; }
  // Takes the base answer and clears just the editor, so state stays on offer. The call must name
  // Processor, since a plain Offers() would call this override again without end.
  Capabilities Offers() override {
    Capabilities c = Processor::Offers();
    if (headless_) c.editor = nullptr;
    return c;
  }

 private:
  bool headless_;
};

class Plain : public BaseProcessor {
 public:
  void ProcessAudio(process::Context&) override {}
};

TEST(Capabilities, EditorIsOfferedLikeEveryOtherCapability) {
  EditorAndState full(false);
  const Capabilities c = full.Offers();
  // The offered pointers lead into the processor itself, so they are good only as long as it
  // lives.
  EXPECT_EQ(c.editor, static_cast<EditorProvider*>(&full));
  EXPECT_EQ(c.state, static_cast<StatefulProcessor*>(&full));
  EXPECT_EQ(c.automation, nullptr);
  EXPECT_EQ(c.factoryPrograms, nullptr);

  EditorAndState headless(true);
  const Capabilities h = headless.Offers();
  EXPECT_EQ(h.editor, nullptr);
  EXPECT_EQ(h.state, static_cast<StatefulProcessor*>(&headless));

  // A class that implements none of the optional interfaces gets null for them.
  Plain plain;
  const Capabilities p = plain.Offers();
  EXPECT_EQ(p.editor, nullptr);
  EXPECT_EQ(p.state, nullptr);
  EXPECT_EQ(p.hostCallObserver, nullptr);
}

}  // namespace
}  // namespace velkin::framework
