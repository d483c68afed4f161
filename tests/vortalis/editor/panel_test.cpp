// The phaser's panel driven as a user drives it, through pointer and key
// events: the hooks of each edition (the archive Rate knob, the 2008 grips
// and heard values) and typed values in every edition.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panelkit/controls.h"
#include "panelkit/panel.h"
#include "pngdump/pngfile.h"
#include "vortalis/editor/editor.h"
#include "vortalis/editor/stompbox_studio.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_studio.h"
#include "vortalis/response/geometry.h"
#include "vortalis/response/listening.h"
#include "vortalis/vst3/product.h"

namespace vortalis {
namespace {

namespace panelkit = velkin::panelkit;
namespace native = velkin::native;
namespace image = velkin::image;

// The host's side of parameter edits: every call logged, values stored as
// a host's setParamNormalized would.
class HostParams : public velkin::framework::EditorParameters {
 public:
  explicit HostParams(Processor& p) : p_(p) {}
  std::optional<double> Normalized(uint32_t id) override {
    auto param = p_.GetParameters().Get(id);
    if (!param) return std::nullopt;
    return param->GetNormalized();
  }
  velkin::Error BeginEdit(uint32_t id) override {
    log.push_back("begin " + std::to_string(id));
    return {};
  }
  velkin::Error PerformEdit(uint32_t id, double v) override {
    log.push_back("perform " + std::to_string(id));
    p_.GetParameters().Get(id)->SetNormalized(v);
    p_.ControllerParameterChanged(id, v);
    return {};
  }
  velkin::Error EndEdit(uint32_t id) override {
    log.push_back("end " + std::to_string(id));
    return {};
  }
  std::vector<std::string> log;

 private:
  Processor& p_;
};

class Window : public panelkit::Window {
 public:
  bool Capture() override { return true; }
  void ReleaseCapture() override {}
  void Focus() override {}
  void TakeFocus() override {}
  bool ReturnFocus() override { return false; }
  void Invalidate() override {}
  bool OpenList(double, double, double, double) override { return false; }
  void InvalidateList() override {}
  void CloseList() override {}
  void SetClipboardText(std::string_view) override {}
  void RequestClipboardText() override {}
};

// Keeps what the panel hands its skin.
class RecordingSkin : public panelkit::Skin {
 public:
  void Paint(image::RGBA&, double, std::span<const panelkit::State> s) override {
    states.assign(s.begin(), s.end());
  }
  bool Tick() override { return false; }
  std::vector<panelkit::State> states;
};

class PanelTest : public ::testing::Test {
 protected:
  void Make(Edition e) {
    processor = CreateProcessor(e);
    ASSERT_FALSE(processor->Initialize(44100, 512));
    params = std::make_unique<HostParams>(*processor);
    panelkit::Layout l = EditorLayout(*processor, [this] { ++dirty; });
    l.skin = skin;
    auto made = panelkit::Panel::New(params.get(), panelkit::SourceOf(processor->GetParameters()),
                                     std::move(l));
    ASSERT_TRUE(made.has_value());
    panel = std::move(*made);
    panel->Attach(&window);
  }
  Processor& P() { return *processor; }
  bool Pointer(native::EventKind k, double x, double y) {
    native::Event e;
    e.kind = k;
    e.x = x;
    e.y = y;
    e.button = native::kButtonLeft;
    e.clicks = 1;
    return panel->Event(e);
  }
  void Drag(double x, double y, double dx, double dy) {
    Pointer(native::EventKind::kPointerDown, x, y);
    Pointer(native::EventKind::kPointerMove, x + dx / 2, y + dy / 2);
    Pointer(native::EventKind::kPointerMove, x + dx, y + dy);
    Pointer(native::EventKind::kPointerUp, x + dx, y + dy);
  }
  bool Key(native::Key k, int32_t rune = 0) {
    native::Event e;
    e.kind = native::EventKind::kKeyDown;
    e.key = k;
    e.rune = rune;
    return panel->Event(e);
  }
  // The state the skin got for control id at the last paint.
  const panelkit::State& Shown(uint32_t id) {
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 512));
    panel->Paint(img, 1);
    for (const auto& s : skin->states) {
      if (s.id == id) return s;
    }
    ADD_FAILURE() << "no state for " << id;
    return skin->states.front();
  }
  panelkit::Widget& WidgetOf(uint32_t id) {
    for (const auto& w : panel->Widgets()) {
      if (w->Data().common.id == id) return *w;
    }
    throw std::logic_error("no widget");
  }
  double Plain(uint32_t id) {
    if (id < kControlCount) return Heard(P())[id];
    return P().GetParameters().Get(id)->GetPlain();
  }

  std::unique_ptr<Processor> processor;
  std::unique_ptr<HostParams> params;
  std::shared_ptr<RecordingSkin> skin = std::make_shared<RecordingSkin>();
  std::unique_ptr<panelkit::Panel> panel;
  Window window;
  int dirty = 0;
};

constexpr double kRateX = 560, kDepthX = 208;

TEST_F(PanelTest, ArchiveRateKnobDragsAndStepsWithoutHostEdits) {
  Make(kArchive);
  const double before = P().Control(kRateId).GetNormalized();
  Drag(kRateX, kKnobY, 0, -60);  // up 60 units: +0.3
  EXPECT_TRUE(params->log.empty()) << "no begin, perform or end edit reaches the host";
  EXPECT_NEAR(P().Control(kRateId).GetNormalized(), before + 0.3, 1e-9);
  EXPECT_FLOAT_EQ(P().ArchiveRate(), static_cast<float>(before + 0.3)) << "the archive-rate path";
  EXPECT_EQ(dirty, 2) << "one mark per step of the drag";
  EXPECT_EQ(Shown(kRateId).text, ValueText(kRateId, P().Control(kRateId).GetPlain()));

  // Keys on the selected knob take the same path.
  dirty = 0;
  const double dragged = P().Control(kRateId).GetNormalized();
  EXPECT_TRUE(Key(native::kKeyUp));
  EXPECT_NEAR(P().Control(kRateId).GetNormalized(), dragged + 0.01, 1e-9);
  EXPECT_TRUE(Key(native::kKeyHome));
  EXPECT_EQ(P().Control(kRateId).GetNormalized(), 0);
  EXPECT_FALSE(std::signbit(P().ArchiveRate()));
  EXPECT_EQ(dirty, 2);
  EXPECT_TRUE(params->log.empty());
}

TEST_F(PanelTest, TheSameKnobOfAReleasedEditionEditsThroughTheHost) {
  Make(kRetainedGUI);
  Drag(kRateX, kKnobY, 0, -60);
  ASSERT_FALSE(params->log.empty());
  EXPECT_EQ(params->log.front(), "begin 4");
  EXPECT_EQ(params->log.back(), "end 4");
  EXPECT_EQ(dirty, 0);
}

TEST_F(PanelTest, A2008GripDragEditsTheFrequencyRecord) {
  Make(kArchive2008);
  const double minimum = Plain(kMinId);
  ASSERT_EQ(minimum, 440) << "the 2008 table's Minimum";
  Drag(AxisX(minimum), kGripY, 62, 0);  // an eighth of the axis: ×1000^(1/8)
  EXPECT_TRUE(params->log.empty());
  EXPECT_GT(dirty, 0);
  EXPECT_NEAR(P().FrequencyRecord(0).Plain(), 440 * std::pow(1000.0, 62.0 / kAxisWidth), 1);
  EXPECT_NEAR(Plain(kMinId), P().FrequencyRecord(0).Plain(), 1e-3);
  EXPECT_EQ(Plain(kMaxId), 1600) << "the other grip stays";

  // Keys step the selected grip by 1 % of the axis, through the record too.
  dirty = 0;
  const double dragged = Plain(kMinId);
  EXPECT_TRUE(Key(native::kKeyRight));
  EXPECT_NEAR(Plain(kMinId), dragged * std::pow(1000.0, 0.01), 0.5);
  EXPECT_EQ(dirty, 1);
  EXPECT_TRUE(params->log.empty());
}

TEST_F(PanelTest, The2008ControlsShowWhatTheEngineHears) {
  Make(kArchive2008);
  // The knobs show what the engine plays, whatever the parameter holds: a
  // value stored without reaching the engine is not what is heard.
  P().Control(kDepthId).SetNormalized(0.2);
  ASSERT_EQ(Plain(kDepthId), 100);
  EXPECT_EQ(Shown(kDepthId).value, 1);
  EXPECT_EQ(Shown(kDepthId).text, "100 %");
  EXPECT_EQ(Shown(kFeedbackId).text, "70 %");
  // Two host changes leave the heard Minimum at 10 Hz, below the range.
  for (double hz : {20.0, 760.025}) {
    const double normalized = (hz - 20) / 19980;
    P().Control(kMinId).SetNormalized(normalized);
    P().ControllerParameterChanged(kMinId, normalized);
  }
  ASSERT_LT(Plain(kMinId), 20);
  EXPECT_EQ(Shown(kMinId).value, -1);
  EXPECT_EQ(Shown(kMinId).text, "10 Hz");

  // A key on the heard value: Depth steps down from the heard 100 %.
  params->log.clear();
  Pointer(native::EventKind::kPointerDown, kDepthX, kKnobY);
  Pointer(native::EventKind::kPointerUp, kDepthX, kKnobY);
  params->log.clear();
  EXPECT_TRUE(Key(native::kKeyDown));
  EXPECT_EQ(params->log, (std::vector<std::string>{"begin 0", "perform 0", "end 0"}));
  EXPECT_NEAR(Plain(kDepthId), 99, 1e-4);
  // And the Minimum grip, drawn at the axis's left end for its heard 10 Hz,
  // selected there and stepped right, lands at 1 % of the axis.
  Pointer(native::EventKind::kPointerDown, kAxisX, kGripY);
  Pointer(native::EventKind::kPointerUp, kAxisX, kGripY);
  ASSERT_EQ(panel->Focus(), &WidgetOf(kMinId));
  EXPECT_LT(Plain(kMinId), 20) << "a click without motion changes nothing";
  EXPECT_TRUE(Key(native::kKeyRight));
  EXPECT_NEAR(Plain(kMinId), 20 * std::pow(1000.0, 0.01), 0.01);
}

// Typed values in each edition: what a musician types into a field, and
// either the value it sets or the sign that it was refused (the entry stays
// open, its text marked as refused).
TEST_F(PanelTest, TypedValuesPerEditionAndControl) {
  struct Case {
    Edition edition;
    uint32_t id;
    std::u32string typed;
    std::optional<double> plain;  // none: refused
  };
  const std::u32string chars24 = U"000000000000000000000450";
  const Case cases[] = {
      {kArchive, kRateId, U"4 hz", 4},
      {kArchive, kRateId, U"5hz", 5},
      {kArchive, kRateId, U"7 HZ", 7},
      {kArchive, kRateId, U"0,25 Hz", 0.25},
      {kArchive, kRateId, U"3 KHZ", 10},  // kilohertz, then the top of the range
      {kArchive, kRateId, U"1.5 kHz", 10},
      {kArchive, kRateId, U"2e-1", 0.2},
      {kArchive, kRateId, U"", std::nullopt},
      {kArchive, kRateId, U"   ", std::nullopt},
      {kArchive, kRateId, U"fast", std::nullopt},
      {kArchive, kRateId, U"4 %", std::nullopt},
      {kRetainedGUI, kRateId, U"1.5 kHz", 10},
      {kRetainedGUI, kRateId, U"0.5", 0.5},
      {kRetainedGUI, kMinId, U"1e3", 1000},
      {kRetainedGUI, kMinId, U"2k", 2000},
      {kRetainedGUI, kMinId, U"450 hz", 450},
      {kRetainedGUI, kMinId, U"1e3 Hz", 1000},
      {kRetainedGUI, kMinId, U"20 KHZ", 20000},
      {kRetainedGUI, kMinId, chars24, 450},
      {kRetainedGUI, kMinId, chars24 + U"9", 450},  // the 25th character is dropped
      {kRetainedGUI, kMinId, U"-", std::nullopt},
      {kRetainedGUI, kMinId, U"1e", std::nullopt},
      {kRetainedGUI, kMinId, U" ", std::nullopt},
      {kRetainedGUI, kDepthId, U"50 %", 50},
      {kRetainedGUI, kDepthId, U"5e1", 50},
      {kArchive2008, kMaxId, U"1e3", 1000},
      {kArchive2008, kMaxId, U"2k", 2000},
      {kArchive2008, kMaxId, U"450 HZ", 450},
      {kArchive2008, kMaxId, U"", std::nullopt},
      {kArchive2008, kDepthId, U"33", 33},
      {kArchive2008, kRateId, U"4 hz", 4},
      {kStudio, kSyncId, U"1/8 triplet", 12},
      {kStudio, kSyncId, U"1 BAR", 3},
      {kStudio, kSyncId, U"off", 0},
      {kStudio, kSyncId, U"1/5", std::nullopt},
      {kStudio, kSpreadId, U"90°", 90},
      {kStudio, kSpreadId, U"45", 45},
      {kStudio, kSpreadId, U"45 %", std::nullopt},
      {kStudio, kRateId, U"0.01", 0.01},
      {kStudio, kDepthId, U"75 %", 75},
  };
  for (const Case& c : cases) {
    Make(c.edition);
    const std::string name = ClassName(c.edition) + " " + std::to_string(c.id) + " \"" +
                             panelkit::ToUtf8(c.typed) + "\"";
    const double before = Plain(c.id);
    panelkit::Widget& w = WidgetOf(c.id);
    panel->Open(w);
    ASSERT_NE(panel->OpenEntry(), nullptr) << name;
    if (c.typed.empty()) Key(native::kKeyBackspace);  // the whole value was selected
    for (char32_t r : c.typed) Key(native::kKeyNone, static_cast<int32_t>(r));
    Key(native::kKeyEnter);
    if (c.plain) {
      EXPECT_EQ(panel->OpenEntry(), nullptr) << name;
      EXPECT_NEAR(Plain(c.id), *c.plain, *c.plain * 1e-5 + 1e-4) << name;
    } else {
      ASSERT_NE(panel->OpenEntry(), nullptr) << name << ": the entry stays for a correction";
      EXPECT_TRUE(panel->OpenEntry()->refused) << name;
      EXPECT_EQ(panel->OpenEntry()->Selected(), panel->OpenEntry()->Text()) << name;
      EXPECT_EQ(Plain(c.id), before) << name;
      // Closed by a click elsewhere instead, the field keeps the sign a moment.
      Pointer(native::EventKind::kPointerDown, 20, 20);
      EXPECT_NE(panel->Refusal(), nullptr) << name;
      EXPECT_EQ(Plain(c.id), before) << name;
    }
  }
}

// The Studio panel's own controls under the pointer and the keyboard: a
// press on either half of a slide switch moves it there and Enter flips it,
// a press on a stage lamp chooses it, the Sync switch steps through the note
// values, and a host's change reaches the skin.
TEST_F(PanelTest, StudioSwitchesLampsAndSyncSteps) {
  Make(kStudio);
  const auto press = [&](double x, double y) {
    Pointer(native::EventKind::kPointerDown, x, y);
    Pointer(native::EventKind::kPointerUp, x, y);
  };
  press(kStudioShapeX + 30, kStudioRowY);
  EXPECT_EQ(Plain(kShapeId), 1);
  press(kStudioShapeX - 30, kStudioRowY);
  EXPECT_EQ(Plain(kShapeId), 0);
  press(kStudioBypassX + 20, kStudioRowY + 10);
  EXPECT_EQ(Plain(kBypassId), 1);
  ASSERT_EQ(panel->Focus(), &WidgetOf(kBypassId));
  EXPECT_TRUE(Key(native::kKeyEnter));
  EXPECT_EQ(Plain(kBypassId), 0);
  EXPECT_EQ(params->log.back(), "end " + std::to_string(kBypassId));

  // The twelfth lamp, at the row's right end, and the first.
  press(kStudioStagesX + kStudioStagesWidth - 20, kStagesY + 20);
  EXPECT_EQ(Plain(kStagesId), 12);
  press(kStudioStagesX + 20, kStagesY + 20);
  EXPECT_EQ(Plain(kStagesId), 1);

  press(kStudioSyncX, kStudioRowY);
  ASSERT_EQ(panel->Focus(), &WidgetOf(kSyncId));
  EXPECT_EQ(Plain(kSyncId), 0) << "a click without motion changes nothing";
  EXPECT_TRUE(Key(native::kKeyRight));
  EXPECT_TRUE(Key(native::kKeyRight));
  EXPECT_EQ(Plain(kSyncId), 2);
  EXPECT_EQ(Shown(kSyncId).text, "2 bars");
  EXPECT_TRUE(Key(native::kKeyEnd));
  EXPECT_EQ(Shown(kSyncId).text, "1/32 triplet");
  // Synced, the sweep ignores Rate: its knob is shown disabled and refuses
  // the pointer; Sync off gives it back.
  EXPECT_TRUE(Shown(kRateId).disabled);
  const double rate = Plain(kRateId);
  Drag(560, 127, 0, -60);
  EXPECT_EQ(Plain(kRateId), rate);
  press(kStudioSyncX, kStudioRowY);
  EXPECT_TRUE(Key(native::kKeyHome));
  EXPECT_FALSE(Shown(kRateId).disabled);
  Drag(560, 127, 0, -60);
  EXPECT_GT(Plain(kRateId), rate);

  // The host moves Spread: the skin is told the new value and its text.
  P().GetParameters().Get(kSpreadId)->SetNormalized(0.25);
  EXPECT_EQ(Shown(kSpreadId).value, 0.25);
  EXPECT_EQ(Shown(kSpreadId).text, "45°");
}

// On the stomp box's own face: a long typed value stays inside the Rate
// knob's field, and a refused one is framed there; set VELKIN_PNG_DIR to
// look at the pictures.
TEST_F(PanelTest, EntriesStayInsideTheirFieldsOnTheStompBox) {
  skin.reset();
  processor = CreateProcessor(kArchive);
  params = std::make_unique<HostParams>(*processor);
  panelkit::Layout l = EditorLayout(*processor, [] {});
  ASSERT_NE(l.skin, nullptr);
  auto made = panelkit::Panel::New(params.get(), panelkit::SourceOf(processor->GetParameters()),
                                   std::move(l));
  ASSERT_TRUE(made.has_value());
  panel = std::move(*made);
  panel->Attach(&window);
  auto paint = [&] {
    image::RGBA img = image::RGBA::New(image::Rect(0, 0, 768, 512));
    panel->Paint(img, 1);
    return img;
  };
  panelkit::Widget& rate = WidgetOf(kRateId);
  const panelkit::Rect box = *rate.Field();
  panel->Open(rate);
  Key(native::kKeyNone, '7');
  const image::RGBA shortText = paint();
  for (char32_t r : std::u32string(U"12345678901234567890123")) {
    Key(native::kKeyNone, static_cast<int32_t>(r));
  }
  const image::RGBA longText = paint();
  velkin::pngdump::DumpIfAsked("stompbox-entry-long", longText);
  int spilled = 0, inside = 0;
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 768; ++x) {
      const bool differ = !(longText.At(x, y) == shortText.At(x, y));
      (box.Contains(x + 0.5, y + 0.5) ? inside : spilled) += differ;
    }
  }
  EXPECT_EQ(spilled, 0);
  EXPECT_GT(inside, 100) << "the long text is drawn, inside";

  // Refused on Enter: framed in the refusal colour, the text marked.
  Key(native::kKeyEnd);
  Key(native::kKeyBackspace);  // room for one more
  Key(native::kKeyNone, 'x');
  Key(native::kKeyEnter);
  ASSERT_NE(panel->OpenEntry(), nullptr);
  ASSERT_TRUE(panel->OpenEntry()->refused);
  const image::RGBA refused = paint();
  velkin::pngdump::DumpIfAsked("stompbox-entry-refused", refused);
  int frame = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y) {
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x) {
      frame += refused.At(x, y) == panelkit::kColorRefused;
    }
  }
  EXPECT_GT(frame, 100);
}

}  // namespace
}  // namespace vortalis
