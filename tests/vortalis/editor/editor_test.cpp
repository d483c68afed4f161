/*
 * Checks the panel description that EditorLayout builds for a processor: which controls it holds,
 * in what order and where, and the hooks that EditorCommon gives a control. The hooks turn a
 * normalized value into text, parse typed text, replace the shown value by the heard one, or take
 * an edit in place of the host. The tests build a processor, ask for its layout or for one
 * control's hooks, and call those directly, without attaching a view to a window. Each test makes
 * its own processors, so no parameter value carries over to the next.
 */
#include "vortalis/editor/editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/io.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_2008.h"
#include "vortalis/processor/processor_released.h"
#include "vortalis/processor/processor_studio.h"
#include "vortalis/response/geometry.h"
#include "vortalis/response/listening.h"
#include "vortalis/vst3/product.h"

namespace vortalis {
namespace {

namespace panelkit = velkin::panelkit;

// The lambda spells out its reference return type because plain deduction would copy the Common
// and leave this function returning a dangling reference. The result points into the control, so
// the layout has to outlive it.
const panelkit::Common& commonOf(const panelkit::Control& c) {
  return std::visit([](const auto& x) -> const panelkit::Common& { return x.common; }, c);
}

TEST(Editor, EveryEditionButTheHeadlessOneOffersAnEditorOfItsSize) {
  SetEditorFactory(&CreateEditor);
  struct Case {
    Edition e;
    bool editor;
    int32_t height;
  } cases[] = {{kArchive, true, 512},
               {kRetainedGUI, true, 512},
               {kRetainedHost, false, 512},
               {kArchive2008, true, 512},
               {kStudio, true, 656}};
  for (const Case& c : cases) {
    // The unique_ptr owns the processor; provider is a second view of the same object and is valid
    // only while made lives.
    auto made = CreateProcessor(c.e);
    auto* provider = dynamic_cast<velkin::framework::EditorProvider*>(made.get());
    ASSERT_NE(provider, nullptr);
    if (c.editor) {
      EXPECT_NE(made->Offers().editor, nullptr) << int(c.e);
    }
    auto view = provider->CreateEditor({});
    EXPECT_EQ(view != nullptr, c.editor) << int(c.e);
    if (view) {
      EXPECT_EQ(view->InitialSize(), (velkin::framework::EditorSize{768, c.height}));
    }
    // The layout is built for the edition without a view too, so its title and skin must be there
    // even when CreateEditor gives null.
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
  // This has to be an ASSERT: the code below indexes six controls, and a shorter vector would be
  // read past its end.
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
    // std::get throws if the control is of another kind, so these index ranges also check that the
    // grips come right after the three dials.
    const auto& h = std::get<panelkit::Handle>(l.controls[i]);
    EXPECT_EQ(h.x, 134);
    EXPECT_EQ(h.w, 496);
    EXPECT_EQ(h.gripW, 31);
    // Place and At are inverse, on the logarithmic axis.
    for (double t : {0.0, 0.25, 0.5, 1.0}) EXPECT_NEAR(h.place(h.at(t)), t, 1e-9);
    const velkin::param::Parameter& control = p.Control(commonOf(l.controls[i]).id);
    EXPECT_NEAR(h.at(0), control.Normalize(20), 1e-12);
    // Halfway along the axis lies the geometric mean of its ends, 20 * sqrt(1000), about 632 Hz,
    // and not the arithmetic mean near 10 kHz.
    EXPECT_NEAR(h.at(0.5), control.Normalize(20 * std::sqrt(1000.0)), 1e-12);
    EXPECT_NEAR(h.place(control.Normalize(2000)), Place(2000), 1e-9);
    // The text field follows the grip's label.
    const auto f = h.field();
    // RangeLabels is indexed from Minimum, so controls 3 and 4 read its entries 0 and 1.
    EXPECT_EQ(f.x, RangeLabels(Heard(p))[i - 3]);
    EXPECT_EQ(f.y, 437);
  }
  const auto& sel = std::get<panelkit::Selector>(l.controls[5]);
  EXPECT_EQ(sel.choices, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(sel.height, 42);
  EXPECT_LE(sel.labelX, 0);
}

// The Studio face: the family's knobs, grips and stage row, then two small
// knobs and two switches, each control shown with its own value.
TEST(Editor, StudioLayoutHoldsTenControlsInOrder) {
  StudioProcessor p;
  const panelkit::Layout l = EditorLayout(p, [] {});
  EXPECT_EQ(l.height, 656);
  ASSERT_EQ(l.controls.size(), 10u);
  const uint32_t ids[] = {kDepthId, kFeedbackId, kRateId,   kSpreadId, kSyncId,
                          kMinId,   kMaxId,      kStagesId, kShapeId,  kBypassId};
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(commonOf(l.controls[i]).id, ids[i]) << i;
    // Empty value and edit hooks mean that the control shows its parameter and is edited through
    // the host.
    EXPECT_FALSE(commonOf(l.controls[i]).value) << i;
    EXPECT_FALSE(commonOf(l.controls[i]).edit) << i;
  }
  for (size_t i = 0; i < 5; ++i) {
    const auto& d = std::get<panelkit::Dial>(l.controls[i]);
    EXPECT_EQ(d.radius, i < 3 ? 56 : 34) << i;
    EXPECT_EQ(d.y, i < 3 ? 127 : 566) << i;
  }
  EXPECT_EQ(std::get<panelkit::Handle>(l.controls[5]).y, 397);
  const auto& stages = std::get<panelkit::Selector>(l.controls[7]);
  // back() needs a non-empty vector, hence the ASSERT on the count.
  ASSERT_EQ(stages.choices.size(), 12u);
  EXPECT_EQ(stages.choices.back(), "12");
  // The switches do not overlap and lie on the lower row, below the lamps.
  const auto& shape = std::get<panelkit::Selector>(l.controls[8]);
  const auto& bypass = std::get<panelkit::Selector>(l.controls[9]);
  EXPECT_EQ(shape.choices.size(), 2u);
  EXPECT_EQ(bypass.choices, (std::vector<std::string>{"Off", "On"}));
  EXPECT_LT(shape.x + shape.w, bypass.x);
  EXPECT_GT(shape.y, stages.y + stages.height);
  EXPECT_LT(bypass.y + bypass.height, 656);
  EXPECT_NE(l.skin, nullptr);
}

TEST(Editor, StudioValueTextsAndTypedNoteValues) {
  StudioProcessor p;
  struct Text {
    uint32_t id;
    double normalized;
    std::string text;
  } texts[] = {{kSyncId, 0, "Off"},
               {kSyncId, 1, "1/32 triplet"},
               {kSyncId, 7.0 / 18, "1/4 dotted"},
               {kSpreadId, 0.5, "90°"},
               {kShapeId, 0, "Rounded triangle"},
               {kShapeId, 1, "Sine"},
               {kBypassId, 1, "On"},
               {kStagesId, 1, "12"},
               {kRateId, 0, "0.01 Hz"}};
  for (const Text& t : texts) {
    EXPECT_EQ(EditorCommon(p, t.id, [] {}).format(t.normalized), t.text) << t.id;
  }
  struct Typed {
    std::string_view text;
    std::optional<double> index;
  } typed[] = {{"1/4 dotted", 7},    {"1/4DOTTED", 7}, {" 2 bars ", 2},       {"off", 0},
               {"1/32 triplet", 18}, {"1/4", 8},       {"1/3", std::nullopt}, {"", std::nullopt},
               {"4", std::nullopt}};
  for (const Typed& t : typed) EXPECT_EQ(SyncNote(t.text), t.index) << t.text;
  EXPECT_TRUE(EditorCommon(p, kSyncId, [] {}).parse);
  EXPECT_FALSE(EditorCommon(p, kSpreadId, [] {}).parse);
}

TEST(Editor, Stages2008ValuesAndTexts) {
  Processor2008 p;
  ASSERT_FALSE(p.Initialize(44100, 512));
  // Two host changes leave the heard 2008 Minimum near 10 Hz.
  for (double hz : {20.0, 760.025}) {
    const double normalized = (hz - 20) / 19980;
    // Both calls are needed: the first stores the parameter, the second tells the processor of the
    // change, which is what alters the heard value.
    p.Control(kMinId).SetNormalized(normalized);
    p.ControllerParameterChanged(kMinId, normalized);
  }
  const panelkit::Common minimum = EditorCommon(p, kMinId, [] {});
  ASSERT_TRUE(minimum.value);
  // The heard value is below the 20 Hz end of the range, so the hook answers -1 and ignores the
  // 0.7 passed in.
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
    // Without an edit hook there is nothing to call, and the case ends here.
    if (!common.edit) continue;
    common.edit(0.25);
    EXPECT_EQ(dirty, 1);
    if (c.id == kRateId) {
      // ArchiveRate keeps the normalized value as a float, not a frequency in Hz.
      EXPECT_FLOAT_EQ(p.ArchiveRate(), 0.25f);
    } else {
      // The record index is the id's distance from kMinId, so Minimum uses record 0. The record
      // holds a plain frequency, hence the comparison with the denormalized 0.25.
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
  // The sign bit is tested because -0.0 == 0 holds, so an equality check alone would miss a stored
  // negative zero.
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
