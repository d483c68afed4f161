#include "framework/bus/bus.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velkin::bus {
namespace {

TEST(Configuration, StereoEffectLayout) {
  for (const Configuration& c : {NewEffectStereo(), Stereo()}) {
    EXPECT_EQ(c.GetBusCount(MediaTypeAudio, DirectionInput), 1);
    EXPECT_EQ(c.GetBusCount(MediaTypeAudio, DirectionOutput), 1);
    EXPECT_EQ(c.GetBusCount(MediaTypeEvent, DirectionInput), 0);
    EXPECT_EQ(c.GetBusCount(MediaTypeEvent, DirectionOutput), 0);
    EXPECT_EQ(c.GetBusCount(static_cast<MediaType>(2), DirectionInput), 0);

    auto in = c.GetBusInfo(MediaTypeAudio, DirectionInput, 0);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->Name, "Stereo In");
    EXPECT_EQ(in->ChannelCount, 2);
    EXPECT_EQ(in->BusType, TypeMain);
    EXPECT_EQ(in->MediaType, MediaTypeAudio);
    EXPECT_EQ(in->Direction, DirectionInput);
    EXPECT_TRUE(in->IsActive);
    auto out = c.GetBusInfo(MediaTypeAudio, DirectionOutput, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Name, "Stereo Out");
    EXPECT_EQ(out->Direction, DirectionOutput);

    EXPECT_FALSE(c.GetBusInfo(MediaTypeAudio, DirectionOutput, 1));
    EXPECT_FALSE(c.GetBusInfo(MediaTypeAudio, DirectionOutput, -1));
    EXPECT_FALSE(c.GetBusInfo(MediaTypeEvent, DirectionInput, 0));
    EXPECT_FALSE(c.GetBusInfo(static_cast<MediaType>(7), DirectionInput, 0));
  }
}

TEST(Configuration, SetBusActiveOnMissingBus) {
  Configuration c = NewEffectStereo();
  struct Case {
    MediaType media;
    Direction dir;
    int32_t index;
    const char* message;
  };
  const Case cases[] = {
      {MediaTypeEvent, DirectionInput, 0, "bus not found: mediaType=1, direction=0, index=0"},
      {MediaTypeAudio, DirectionOutput, 1, "bus not found: mediaType=0, direction=1, index=1"},
      {static_cast<MediaType>(5), DirectionOutput, 0,
       "bus not found: mediaType=5, direction=1, index=0"},
      {MediaTypeAudio, DirectionInput, -2, "bus not found: mediaType=0, direction=0, index=-2"},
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
  const Info* shared = &c.AudioBuses()[1];
  Info earlierCopy = *c.GetBusInfo(MediaTypeAudio, DirectionOutput, 0);

  ASSERT_FALSE(c.SetBusActive(MediaTypeAudio, DirectionOutput, 0, false));
  auto info = c.GetBusInfo(MediaTypeAudio, DirectionOutput, 0);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->IsActive);
  EXPECT_FALSE(info->Active());
  EXPECT_TRUE(info->DefaultActive());
  EXPECT_FALSE(shared->Active());
  // Copies handed out earlier share the flag, so a reader holding one sees it.
  EXPECT_FALSE(earlierCopy.Active());
  // The input bus is untouched.
  EXPECT_TRUE(c.GetBusInfo(MediaTypeAudio, DirectionInput, 0)->Active());

  ASSERT_FALSE(c.SetBusActive(MediaTypeAudio, DirectionOutput, 0, true));
  EXPECT_TRUE(earlierCopy.Active());
}

TEST(Info, WithoutSharedFlagUsesIsActive) {
  Info plain;
  plain.IsActive = true;
  EXPECT_FALSE(plain.HasSharedFlag());
  EXPECT_TRUE(plain.Active());
  EXPECT_TRUE(plain.DefaultActive());
  plain.SetActive(false);
  EXPECT_FALSE(plain.IsActive);
  EXPECT_FALSE(plain.Active());
  EXPECT_FALSE(plain.DefaultActive());

  Info made = newInfo(MediaTypeEvent, DirectionOutput, 1, "Notes", TypeAux, false);
  EXPECT_TRUE(made.HasSharedFlag());
  EXPECT_FALSE(made.Active());
  made.SetActive(true);
  EXPECT_TRUE(made.Active());
  EXPECT_FALSE(made.DefaultActive());
}

TEST(Builder, CountsBusesPerDirection) {
  auto c = NewBuilder()
               .WithAudioInput("Main In", 2)
               .WithAudioBus(DirectionInput, "Side", 1, TypeAux, false)
               .WithAudioOutput("Main Out", 6)
               .WithEventBus(DirectionInput, "MIDI In", 16, TypeMain, true)
               .Build();
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->GetBusCount(MediaTypeAudio, DirectionInput), 2);
  EXPECT_EQ(c->GetBusCount(MediaTypeAudio, DirectionOutput), 1);
  EXPECT_EQ(c->GetBusCount(MediaTypeEvent, DirectionInput), 1);
  auto side = c->GetBusInfo(MediaTypeAudio, DirectionInput, 1);
  ASSERT_TRUE(side);
  EXPECT_EQ(side->Name, "Side");
  EXPECT_EQ(side->BusType, TypeAux);
  EXPECT_FALSE(side->IsActive);
  EXPECT_EQ(c->GetBusInfo(MediaTypeAudio, DirectionOutput, 0)->ChannelCount, 6);
  EXPECT_EQ(c->GetBusInfo(MediaTypeEvent, DirectionInput, 0)->Name, "MIDI In");
}

TEST(Builder, Validation) {
  struct Case {
    const char* name;
    Builder builder;
    Error cause;  // empty: valid
    const char* message;
  };
  Case cases[] = {
      {"stereo effect", NewBuilder().WithStereoInput("In").WithStereoOutput("Out"), {}, ""},
      {"only event main output",
       NewBuilder().WithEventBus(DirectionOutput, "Notes", 1, TypeMain, true),
       {},
       ""},
      {"only aux output",
       NewBuilder().WithStereoInput("In").WithAudioBus(DirectionOutput, "Aux", 2, TypeAux, true),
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
       NewBuilder().WithStereoOutput("Out").WithEventBus(DirectionInput, "MIDI", 0, TypeMain, true),
       {},
       ""},
      {"builder errors first",
       NewBuilder().WithAudioBus(static_cast<Direction>(3), "Odd", 0, TypeMain, true), Error(),
       "builder errors: invalid direction 3 for bus \"Odd\""},
  };
  for (auto& c : cases) {
    Error err = c.builder.Validate();
    EXPECT_EQ(err.Message(), c.message) << c.name;
    if (c.cause) {
      EXPECT_TRUE(Is(err, c.cause)) << c.name;
    }
    auto built = c.builder.Build();
    EXPECT_EQ(built.has_value(), !err) << c.name;
    if (err) {
      EXPECT_THROW(c.builder.MustBuild(), std::logic_error) << c.name;
    } else {
      EXPECT_NO_THROW(c.builder.MustBuild()) << c.name;
    }
  }
}

TEST(Builder, CollectedErrorsAreJoined) {
  Error err = NewBuilder()
                  .WithAudioBus(DirectionOutput, "X", 2, static_cast<Type>(9), true)
                  .WithEventBus(static_cast<Direction>(-1), "Y", 1, TypeMain, true)
                  .WithStereoOutput("Out")
                  .Validate();
  EXPECT_EQ(err.Message(),
            "builder errors: invalid bus type 9 for bus \"X\"\ninvalid direction -1 for bus \"Y\"");
}

}  // namespace
}  // namespace velkin::bus
