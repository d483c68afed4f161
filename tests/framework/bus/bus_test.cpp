/*
 * Checks how a plugin's audio and event buses are built, counted, looked up and switched on or
 * off. A Builder gathers buses through chained calls, Validate judges them, and Build hands out a
 * Configuration or the error. The Configuration finds a bus by media type, direction and an index
 * within that pair. Its active state is shared: switching a bus also changes Info copies handed
 * out earlier, while the default given at construction stays.
 */
#include "framework/bus/bus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include "support/expect_ok.h"

namespace velkin::bus {
namespace {

// NewEffectStereo and Stereo must give the same layout, so both run through the same checks. A
// media type that is neither audio nor event counts zero buses and finds none, instead of failing.
TEST(Configuration, StereoEffectLayout) {
  for (const Configuration& c : {NewEffectStereo(), Stereo()}) {
    EXPECT_EQ(c.GetBusCount(kMediaTypeAudio, kDirectionInput), 1);
    EXPECT_EQ(c.GetBusCount(kMediaTypeAudio, kDirectionOutput), 1);
    EXPECT_EQ(c.GetBusCount(kMediaTypeEvent, kDirectionInput), 0);
    EXPECT_EQ(c.GetBusCount(kMediaTypeEvent, kDirectionOutput), 0);
    EXPECT_EQ(c.GetBusCount(static_cast<MediaType>(2), kDirectionInput), 0);

    auto in = c.GetBusInfo(kMediaTypeAudio, kDirectionInput, 0);
    // This has to stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(in);
    EXPECT_EQ(in->name, "Stereo In");
    EXPECT_EQ(in->channelCount, 2);
    EXPECT_EQ(in->busType, kTypeMain);
    EXPECT_EQ(in->mediaType, kMediaTypeAudio);
    EXPECT_EQ(in->direction, kDirectionInput);
    EXPECT_TRUE(in->isActive);
    auto out = c.GetBusInfo(kMediaTypeAudio, kDirectionOutput, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name, "Stereo Out");
    EXPECT_EQ(out->direction, kDirectionOutput);

    // One past the last index, a negative index, a media type without buses and an unknown media
    // type all give an empty result.
    EXPECT_FALSE(c.GetBusInfo(kMediaTypeAudio, kDirectionOutput, 1));
    EXPECT_FALSE(c.GetBusInfo(kMediaTypeAudio, kDirectionOutput, -1));
    EXPECT_FALSE(c.GetBusInfo(kMediaTypeEvent, kDirectionInput, 0));
    EXPECT_FALSE(c.GetBusInfo(static_cast<MediaType>(7), kDirectionInput, 0));
  }
}

// The message repeats the search key as numbers, with event and output both printed as 1. The
// error also matches ErrBusNotFound through Is, so callers need not compare text.
TEST(Configuration, SetBusActiveOnMissingBus) {
  Configuration c = NewEffectStereo();
  struct Case {
    MediaType media;
    Direction dir;
    int32_t index;
    const char* message;
  };
  const Case cases[] = {
      {kMediaTypeEvent, kDirectionInput, 0, "bus not found: mediaType=1, direction=0, index=0"},
      {kMediaTypeAudio, kDirectionOutput, 1, "bus not found: mediaType=0, direction=1, index=1"},
      {static_cast<MediaType>(5), kDirectionOutput, 0,
       "bus not found: mediaType=5, direction=1, index=0"},
      {kMediaTypeAudio, kDirectionInput, -2, "bus not found: mediaType=0, direction=0, index=-2"},
  };
  for (const auto& k : cases) {
    Error err = c.SetBusActive(k.media, k.dir, k.index, false);
    ASSERT_TRUE(err) << k.message;
    EXPECT_EQ(err.Message(), k.message);
    EXPECT_TRUE(Is(err, ErrBusNotFound));
  }
}

TEST(Configuration, DeactivationIsLiveAndKeepsDefault) {
  Configuration c = NewEffectStereo();
  // AudioBuses holds both directions in one list. The output bus is at position 1 there, but at
  // index 0 when looked up by direction.
  const Info* shared = &c.AudioBuses()[1];
  // Taken by value before the change, to show below that a copy does not freeze the active state.
  Info earlierCopy = *c.GetBusInfo(kMediaTypeAudio, kDirectionOutput, 0);

  ASSERT_OK(c.SetBusActive(kMediaTypeAudio, kDirectionOutput, 0, false));
  // A fresh lookup shows the current state in isActive as well as in Active(), while
  // DefaultActive() still answers with the value the bus was built with.
  auto info = c.GetBusInfo(kMediaTypeAudio, kDirectionOutput, 0);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->isActive);
  EXPECT_FALSE(info->Active());
  EXPECT_TRUE(info->DefaultActive());
  EXPECT_FALSE(shared->Active());
  // Copies handed out earlier share the flag, so a reader holding one sees it.
  EXPECT_FALSE(earlierCopy.Active());
  // The input bus is untouched.
  EXPECT_TRUE(c.GetBusInfo(kMediaTypeAudio, kDirectionInput, 0)->Active());

  ASSERT_OK(c.SetBusActive(kMediaTypeAudio, kDirectionOutput, 0, true));
  EXPECT_TRUE(earlierCopy.Active());
}

// An Info made without NewInfo has no shared flag. SetActive then writes isActive itself, and
// because DefaultActive reads the same field, the default changes along with it. NewInfo attaches
// a flag, so the default survives.
TEST(Info, WithoutSharedFlagUsesIsActive) {
  Info plain;
  plain.isActive = true;
  EXPECT_FALSE(plain.HasSharedFlag());
  EXPECT_TRUE(plain.Active());
  EXPECT_TRUE(plain.DefaultActive());
  plain.SetActive(false);
  EXPECT_FALSE(plain.isActive);
  EXPECT_FALSE(plain.Active());
  EXPECT_FALSE(plain.DefaultActive());

  Info made = NewInfo(kMediaTypeEvent, kDirectionOutput, 1, "Notes", kTypeAux, false);
  EXPECT_TRUE(made.HasSharedFlag());
  EXPECT_FALSE(made.Active());
  made.SetActive(true);
  EXPECT_TRUE(made.Active());
  EXPECT_FALSE(made.DefaultActive());
}

TEST(Builder, CountsBusesPerDirection) {
  auto c = NewBuilder()
               .WithAudioInput("Main In", 2)
               .WithAudioBus(kDirectionInput, "Side", 1, kTypeAux, false)
               .WithAudioOutput("Main Out", 6)
               .WithEventBus(kDirectionInput, "MIDI In", 16, kTypeMain, true)
               .Build();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->GetBusCount(kMediaTypeAudio, kDirectionInput), 2);
  EXPECT_EQ(c->GetBusCount(kMediaTypeAudio, kDirectionOutput), 1);
  EXPECT_EQ(c->GetBusCount(kMediaTypeEvent, kDirectionInput), 1);
  // Indexes count within one media type and direction, in the order of the With calls. "Side" is
  // therefore audio input 1, after "Main In", and "MIDI In" is event input 0 although it was added
  // last.
  auto side = c->GetBusInfo(kMediaTypeAudio, kDirectionInput, 1);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->name, "Side");
  EXPECT_EQ(side->busType, kTypeAux);
  EXPECT_FALSE(side->isActive);
  EXPECT_EQ(c->GetBusInfo(kMediaTypeAudio, kDirectionOutput, 0)->channelCount, 6);
  EXPECT_EQ(c->GetBusInfo(kMediaTypeEvent, kDirectionInput, 0)->name, "MIDI In");
}

TEST(Builder, Validation) {
  struct Case {
    const char* name;
    Builder builder;
    Error cause;  // empty: valid
    const char* message;
  };
  // An audio bus takes 1 to 32 channels: 0 and -3 are invalid, 33 is too high, 32 passes. The
  // count of an event bus is not checked. One main output is required, and an event bus can fill
  // that role, but an aux output cannot. Errors collected by the With calls hide the rest: the
  // "Odd" bus also has 0 channels and there is no main output, yet only its direction is reported.
  Case cases[] = {
      {"stereo effect", NewBuilder().WithStereoInput("In").WithStereoOutput("Out"), {}, ""},
      {"only event main output",
       NewBuilder().WithEventBus(kDirectionOutput, "Notes", 1, kTypeMain, true),
       {},
       ""},
      {"only aux output",
       NewBuilder().WithStereoInput("In").WithAudioBus(kDirectionOutput, "Aux", 2, kTypeAux, true),
       ErrNoMainOutputBus, "configuration must have at least one main output bus (audio or event)"},
      {"empty", NewBuilder(), ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"only inputs", NewBuilder().WithStereoInput("In"), ErrNoMainOutputBus,
       "configuration must have at least one main output bus (audio or event)"},
      {"zero channels", NewBuilder().WithAudioInput("Mic", 0).WithStereoOutput("Out"),
       ErrInvalidChannelCount, "invalid channel count 0 for bus \"Mic\""},
      {"negative channels", NewBuilder().WithStereoInput("In").WithAudioOutput("Out", -3),
       ErrInvalidChannelCount, "invalid channel count -3 for bus \"Out\""},
      {"33 channels", NewBuilder().WithAudioInput("Wide", 33).WithStereoOutput("Out"),
       ErrChannelCountTooHigh, "channel count exceeds maximum: 33 exceeds 32 for bus \"Wide\""},
      {"32 channels", NewBuilder().WithAudioInput("Wide", 32).WithAudioOutput("Out", 32), {}, ""},
      {"first failing bus wins",
       NewBuilder().WithAudioInput("A", 40).WithAudioInput("B", 0).WithStereoOutput("Out"),
       ErrChannelCountTooHigh, "channel count exceeds maximum: 40 exceeds 32 for bus \"A\""},
      {"event bus channels are not checked",
       NewBuilder().WithStereoOutput("Out").WithEventBus(kDirectionInput, "MIDI", 0, kTypeMain,
                                                         true),
       {},
       ""},
      {"builder errors first",
       NewBuilder().WithAudioBus(static_cast<Direction>(3), "Odd", 0, kTypeMain, true), Error(),
       "builder errors: invalid direction 3 for bus \"Odd\""},
  };
  for (auto& c : cases) {
    Error err = c.builder.Validate();
    // For a valid builder this also requires that an empty Error has an empty message.
    EXPECT_EQ(err.Message(), c.message) << c.name;
    // The builder-errors case has a message but no cause, so it is checked by its text alone.
    if (c.cause) {
      EXPECT_TRUE(Is(err, c.cause)) << c.name;
    }
    // The same builder goes through Validate, Build and MustBuild in turn, so none of them may use
    // it up, and all must agree on whether it is valid. MustBuild differs only in throwing where
    // Build returns the error.
    auto built = c.builder.Build();
    EXPECT_EQ(built.has_value(), !err) << c.name;
    if (err) {
      EXPECT_THROW(c.builder.MustBuild(), std::logic_error) << c.name;
    } else {
      EXPECT_NO_THROW(c.builder.MustBuild()) << c.name;
    }
  }
}

// The With calls return the builder to allow chaining, so a bad argument is remembered and
// surfaces only in Validate. The messages appear in call order, one per line, under a single
// "builder errors: " prefix. The valid output bus added afterwards does not clear them.
TEST(Builder, CollectedErrorsAreJoined) {
  Error err = NewBuilder()
                  .WithAudioBus(kDirectionOutput, "X", 2, static_cast<Type>(9), true)
                  .WithEventBus(static_cast<Direction>(-1), "Y", 1, kTypeMain, true)
                  .WithStereoOutput("Out")
                  .Validate();
  EXPECT_EQ(err.Message(),
            "builder errors: invalid bus type 9 for bus \"X\"\ninvalid direction -1 for bus \"Y\"");
}

}  // namespace
}  // namespace velkin::bus
