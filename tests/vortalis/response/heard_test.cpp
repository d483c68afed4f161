#include <gtest/gtest.h>

#include <array>

#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"
#include "vortalis/response/geometry.h"
#include "vortalis/response/listening.h"
#include "vortalis/response/response.h"

namespace vortalis {
namespace {

// The host sets a 2008 sweep frequency through its smoothing recurrence,
// which can carry the heard value outside 20 Hz … 20 kHz. Two host changes
// (20 Hz, then about 760 Hz) leave Minimum at about 10 Hz: the grip and the
// screen draw it at the axis' left end and the text says what is heard.
TEST(Heard, Early2008MinimumBelowTheAxis) {
  Processor2008 p;
  ASSERT_FALSE(p.Initialize(44100, 512));
  const double targets[] = {20, 760.025};
  for (double hz : targets) {
    const double normalized = (hz - 20) / 19980;
    p.Control(2).SetNormalized(normalized);
    p.ControllerParameterChanged(2, normalized);
  }
  const std::array<float, 6> heard = Heard(p);
  EXPECT_NEAR(heard[2], 10, 0.1);
  EXPECT_EQ(heard[3], 1600);  // untouched: the 2008 default
  EXPECT_EQ(Grips(heard)[0], 134);
  EXPECT_EQ(ValueText(2, heard[2]), "10 Hz");
  // The sweep starts there too: the 2008 engine has no lower limit.
  EXPECT_EQ(Sweep(ModelOf(p), heard, 0), heard[2]);
  EXPECT_EQ(AxisX(Sweep(ModelOf(p), heard, 0)), 134);
}

// What a released instance plays before anything is touched is the engine's
// table, whatever its parameters' defaults map back to.
TEST(Heard, ReleasedDefaultsAndTouchedControls) {
  ReleasedProcessor p(kRetainedGUI);
  ASSERT_FALSE(p.Initialize(96000, 512));
  EXPECT_EQ(Heard(p), (std::array<float, 6>{30, 30, 300, 1000, 0.1f, 5}));
  const ModelSetup setup = ModelOf(p);
  EXPECT_EQ(setup.hostRate, 96000);
  EXPECT_FALSE(setup.designAtHostRate);
  EXPECT_FALSE(setup.early);
  p.Control(0).SetNormalized(0.5);
  p.ControllerParameterChanged(0, 0.5);
  EXPECT_EQ(Heard(p)[0], 50);

  ReleasedProcessor host(kRetainedHost);
  EXPECT_EQ(ModelOf(host).hostRate, 0);  // not yet initialized: the model reads 44100
  EXPECT_TRUE(ModelOf(host).designAtHostRate);
  EXPECT_TRUE(ModelOf(Processor2008()).early);
}

}  // namespace
}  // namespace vortalis
