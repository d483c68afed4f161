#include "vortalis/editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "base/io.h"
#include "vortalis/geometry.h"
#include "vortalis/listening.h"
#include "vortalis/processor.h"
#include "vortalis/processor_2008.h"
#include "vortalis/processor_released.h"
#include "vortalis/product.h"

namespace vortalis {
namespace {

namespace panelkit = velkin::panelkit;

const panelkit::Common& commonOf(const panelkit::Control& c) {
  return std::visit([](const auto& x) -> const panelkit::Common& { return x.common; }, c);
}

TEST(Editor, EveryEditionButTheHeadlessOneOffersA768By512Editor) {
  SetEditorFactory(&CreateEditor);
  struct Case {
    Edition e;
    bool editor;
  } cases[] = {
      {kArchive, true}, {kRetainedGUI, true}, {kRetainedHost, false}, {kArchive2008, true}};
  for (const Case& c : cases) {
    auto made = CreateProcessor(c.e);
    auto* provider = dynamic_cast<velkin::framework::EditorProvider*>(made.get());
    ASSERT_NE(provider, nullptr);
    auto view = provider->CreateEditor({});
    EXPECT_EQ(view != nullptr, c.editor) << int(c.e);
    if (view) {
      EXPECT_EQ(view->InitialSize(), (velkin::framework::EditorSize{768, 512}));
    }
    Processor& p = *made;
    const panelkit::Layout l = EditorLayout(p, [] {});
    EXPECT_EQ(l.title, ClassName(c.e));
    EXPECT_FALSE(l.title.empty());
    EXPECT_NE(l.skin, nullptr);
  }
}

TEST(Editor, LayoutHoldsSixControlsInOrder) {
  ReleasedProcessor p(kRetainedGUI);
  const panelkit::Layout l = EditorLayout(p, [] {});
  ASSERT_EQ(l.controls.size(), 6u);
  const uint32_t ids[] = {kDepthId, kFeedbackId, kRateId, kMinId, kMaxId, kStagesId};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(commonOf(l.controls[i]).id, ids[i]) << i;
  const double knobX[] = {208, 384, 560};
  for (size_t i = 0; i < 3; ++i) {
    const auto& d = std::get<panelkit::Dial>(l.controls[i]);
    EXPECT_EQ(d.x, knobX[i]);
    EXPECT_EQ(d.y, 127);
    EXPECT_EQ(d.radius, 56);
    EXPECT_EQ(d.valueY, 219);
  }
  for (size_t i = 3; i < 5; ++i) {
    const auto& h = std::get<panelkit::Handle>(l.controls[i]);
    EXPECT_EQ(h.x, 134);
    EXPECT_EQ(h.w, 496);
    EXPECT_EQ(h.gripW, 31);
    // Place and At are inverse, on the logarithmic axis.
    for (double t : {0.0, 0.25, 0.5, 1.0}) EXPECT_NEAR(h.place(h.at(t)), t, 1e-9);
    const velkin::param::Parameter& control = p.Control(commonOf(l.controls[i]).id);
    EXPECT_NEAR(h.at(0), control.Normalize(20), 1e-12);
    EXPECT_NEAR(h.at(0.5), control.Normalize(20 * std::sqrt(1000.0)), 1e-12);
    EXPECT_NEAR(h.place(control.Normalize(2000)), Place(2000), 1e-9);
    // The text field follows the grip's label.
    const auto f = h.field();
    EXPECT_EQ(f.x, RangeLabels(Heard(p))[i - 3]);
    EXPECT_EQ(f.y, 437);
  }
  const auto& sel = std::get<panelkit::Selector>(l.controls[5]);
  EXPECT_EQ(sel.choices, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(sel.height, 42);
  EXPECT_LE(sel.labelX, 0);
}

TEST(Editor, Stages2008ValuesAndTexts) {
  Processor2008 p;
  ASSERT_FALSE(p.Initialize(44100, 512));
  // Two host changes leave the heard 2008 Minimum near 10 Hz.
  for (double hz : {20.0, 760.025}) {
    const double normalized = (hz - 20) / 19980;
    p.Control(kMinId).SetNormalized(normalized);
    p.ControllerParameterChanged(kMinId, normalized);
  }
  const panelkit::Common minimum = EditorCommon(p, kMinId, [] {});
  ASSERT_TRUE(minimum.value);
  EXPECT_EQ(minimum.value(0.7), -1);
  EXPECT_EQ(ValueText(kMinId, Heard(p)[kMinId]), "10 Hz");
  // Inside the range the value is the heard one, whatever the control holds.
  const panelkit::Common maximum = EditorCommon(p, kMaxId, [] {});
  EXPECT_NEAR(maximum.value(0.9), p.Control(kMaxId).Normalize(1600), 1e-12);
  // Stages show what the engine uses: 5 heard stages light the last lamp.
  EXPECT_EQ(EditorCommon(p, kStagesId, [] {}).value(0.1), 1);
  // Released editions have no value hook but for Stages.
  ReleasedProcessor released(kRetainedGUI);
  for (uint32_t id : {kDepthId, kMinId, kRateId}) {
    EXPECT_FALSE(EditorCommon(released, id, [] {}).value) << id;
  }
  EXPECT_EQ(EditorCommon(released, kDepthId, [] {}).format(0.5),
            ValueText(kDepthId, released.Plain(kDepthId, 0.5)));
}

TEST(Editor, EditHooksBypassTheHostWhereTheEditionSaysSo) {
  struct Case {
    Edition e;
    uint32_t id;
    bool edit;
  } cases[] = {{kArchive, kRateId, true},      {kArchive, kDepthId, false},
               {kRetainedGUI, kRateId, false}, {kArchive2008, kMinId, true},
               {kArchive2008, kMaxId, true},   {kArchive2008, kRateId, false}};
  for (const Case& c : cases) {
    auto pOwned = CreateProcessor(c.e);
    Processor& p = *pOwned;
    int dirty = 0;
    const panelkit::Common common = EditorCommon(p, c.id, [&] { ++dirty; });
    EXPECT_EQ(static_cast<bool>(common.edit), c.edit) << int(c.e) << " " << c.id;
    if (!common.edit) continue;
    common.edit(0.25);
    EXPECT_EQ(dirty, 1);
    if (c.id == kRateId) {
      EXPECT_FLOAT_EQ(p.ArchiveRate(), 0.25f);
    } else {
      EXPECT_NEAR(p.FrequencyRecord(static_cast<int>(c.id - kMinId)).Plain(),
                  p.Control(c.id).Denormalize(0.25), 0.01);
    }
  }
}

// A Rate of -0 from the knob is stored as +0, so the session loads again.
TEST(Editor, ArchiveRateKnobStoresPositiveZero) {
  ArchiveProcessor p;
  const panelkit::Common rate = EditorCommon(p, kRateId, [] {});
  rate.edit(-0.0);
  EXPECT_FALSE(std::signbit(p.ArchiveRate()));
  velkin::io::BytesWriter w;
  ASSERT_FALSE(p.SaveCustomState(w));
  ArchiveProcessor restored;
  velkin::io::BytesReader r(w.Bytes());
  EXPECT_FALSE(restored.LoadCustomState(r));
  EXPECT_EQ(restored.ArchiveRate(), 0);
}

}  // namespace
}  // namespace vortalis
