/*
 * Builds the panel for the Studio edition and for the other editions that have an editor.
 * EditorLayout sends Studio to a layout of its own and assembles the others from dials, frequency
 * grips, a five-way stage selector and a skin; both share the grips and take each control's
 * behaviour from EditorCommon. Most callbacks look values up in the processor or its parameters at
 * the time of the call, so those objects must outlive the view. CreateEditor ties the layout to
 * the parameters and to the host's dirty mark.
 */
#include "vortalis/editor/editor.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panelkit/editor.h"
#include "vortalis/editor/stompbox.h"
#include "vortalis/editor/stompbox_studio.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_studio.h"
#include "vortalis/response/geometry.h"
#include "vortalis/response/listening.h"
#include "vortalis/vst3/product.h"

namespace vortalis {

namespace panelkit = velkin::panelkit;

// Starts from an ID and a text format, then adds overrides by edition. A control for which no case
// applies keeps just these two, and its value and edit callbacks stay unset.
panelkit::Common EditorCommon(Processor& p, uint32_t id, std::function<void()> markDirty) {
  panelkit::Common c;
  c.id = id;
  c.format = [&p, id](double v) { return ValueText(id, p.Plain(id, v)); };
  const Edition mode = p.Mode();
  // Studio leaves through its own return, so none of the overrides further down, which show what
  // the engine plays, reach its controls.
  if (mode == kStudio) {
    // Every control shows its own value; Sync is typed as a note value.
    if (id >= kControlCount) {
      // IDs from kControlCount up bypass the processor's Plain and are converted by the parameter
      // itself. If the parameter isn't found, the format set above stays in place.
      if (auto param = p.GetParameters().Get(id)) {
        c.format = [param, id](double v) { return ValueText(id, param->Denormalize(v)); };
      }
    }
    if (id == kSyncId) c.parse = SyncNote;
    // A synced sweep takes its pace from the host's tempo, not from Rate.
    if (auto sync = p.GetParameters().Get(kSyncId); id == kRateId && sync) {
      // Evaluated on each call, so Rate follows Sync as it changes. Sync counts in whole steps: 0
      // leaves Rate enabled, while 1 or more disables it; 0.5 is just the midpoint between them.
      c.enabled = [sync]() { return sync->GetPlain() < 0.5; };
    }
    return c;
  }
  // Position is (stages - 1) / 4: 5 stages give 1 and 1 stage gives 0. The callback ignores its
  // argument and asks for the heard value, so the display can differ from the stored control.
  if (id == kStagesId) {
    // The number of stages the engine really uses, ties to even as it rounds.
    c.value = [&p](double) { return 0.25 * (std::nearbyint(Heard(p)[kStagesId]) - 1); };
  } else if (mode == kArchive2008 && id < kStagesId) {
    // What the 2008 engine plays, also outside the control's range.
    c.value = [&p, id](double) {
      const double heard = Heard(p)[id];
      const velkin::param::Parameter& control = p.Control(id);
      // Checked before Normalize so that an out-of-range frequency isn't shown as if it sat at the
      // nearest end.
      if (heard < control.min) return -1.0;
      if (heard > control.max) return 2.0;
      return control.Normalize(heard);
    };
    if (id == kMinId || id == kMaxId) {
      // These edits go through the processor's own method and not the usual parameter path, so the
      // session has to be marked as changed here, after the value is stored.
      c.edit = [&p, id, markDirty](double v) {
        p.EditFrequency2008(id, v);
        markDirty();
      };
    }
  } else if (mode == kArchive && id == kRateId) {
    c.edit = [&p, markDirty](double v) {
      // Always a positive zero: a stored -0 would be refused when the
      // session is loaded again.
      p.SetArchiveRate(v == 0 ? 0.0 : v);
      markDirty();
    };
  }
  return c;
}

namespace {

// The two frequency grips on the screen's axis, Minimum first.
void AddGrips(panelkit::Layout& l, Processor& p, const std::function<void()>& markDirty) {
  for (uint32_t id : {kMinId, kMaxId}) {
    // The grip callbacks hold this reference, not a copy, so the parameter must stay at the same
    // address while the layout is in use.
    const velkin::param::Parameter& control = p.Control(id);
    // Gives 0 for Minimum and 1 for Maximum, which serves as the index into the pair of label
    // positions. It relies on kMaxId directly following kMinId.
    const int side = static_cast<int>(id - kMinId);
    l.controls.push_back(panelkit::Handle{
        .common = EditorCommon(p, id, markDirty),
        .x = kAxisX,
        .y = kGripY,
        .w = kAxisWidth,
        .gripW = kGripWidth,
        .gripH = kGripHeight,
        .place = [&control](double v) { return Place(control.Denormalize(v)); },
        .at =
            [&control](double t) {
              // Turns an axis position into a frequency by equal ratios, then into the control's
              // normalized value. Equal drags thus multiply the frequency by equal factors.
              return control.Normalize(kAxisLowest * std::pow(kAxisHighestRatio, t));
            },
        .field =
            [&p, side]() {
              // Computed from both heard frequencies at each call, because the position of one
              // label is worked out together with the other.
              return panelkit::Point{RangeLabels(Heard(p))[side], kRangeValueY};
            },
    });
  }
}

}  // namespace

// Turns typed text into the index of the matching note name, or no value if none matches. Spaces,
// tabs and ASCII case don't count, so "1 / 8 T" is compared as "1/8t"; the whole text has to
// match, not just its start.
std::optional<double> SyncNote(std::string_view text) {
  const auto squeezed = [](std::string_view t) {
    std::string out;
    for (char c : t) {
      if (c == ' ' || c == '\t') continue;
      // Folds only A to Z, independent of the locale; other bytes pass unchanged. The arithmetic
      // yields an int, hence the cast.
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
  };
  const std::string typed = squeezed(text);
  for (size_t i = 0; i < kSyncNotes.size(); ++i) {
    // The names go through the same squeezing as the input, so the table can keep its display
    // spelling. If two names squeezed to the same text, the earlier index would win.
    if (typed == squeezed(kSyncNotes[i].name)) return static_cast<double>(i);
  }
  return std::nullopt;
}

namespace {

// The Studio face: the family's upper half with a Stages row of twelve, and
// a lower row of two small knobs and two slide switches.
panelkit::Layout StudioLayout(Processor& p, const std::function<void()>& markDirty) {
  panelkit::Layout l;
  l.title = ClassName(p.Mode());
  l.width = static_cast<int32_t>(kEditorWidth);
  l.height = static_cast<int32_t>(kStudioHeight);
  // Position and size come from the list the skin class provides, so moving a knob there moves its
  // control as well.
  for (const StudioStompbox::Knob& k : StudioStompbox::Knobs()) {
    l.controls.push_back(panelkit::Dial{.common = EditorCommon(p, k.id, markDirty),
                                        .x = k.x,
                                        .y = k.y,
                                        .radius = k.radius,
                                        .valueY = k.valueY});
  }
  AddGrips(l, p, markDirty);
  std::vector<std::string> stages;
  // Counts from 1 and includes the maximum, so choice index 0 stands for one stage.
  for (int i = 1; i <= kStudioMaxStages; ++i) stages.push_back(std::to_string(i));
  l.controls.push_back(panelkit::Selector{.common = EditorCommon(p, kStagesId, markDirty),
                                          .x = kStudioStagesX,
                                          .y = kStagesY,
                                          .w = kStudioStagesWidth,
                                          .labelX = 0,
                                          .choices = std::move(stages),
                                          .height = kStagesHeight});
  // A press on either half of a slide switch moves it there.
  const struct {
    uint32_t id;
    // The centre of the switch, not its left edge; the loop below subtracts half the width to get
    // the selector's x.
    double x;
    std::vector<std::string> ends;
  } switches[] = {{kShapeId, kStudioShapeX, {"Rounded triangle", "Sine"}},
                  {kBypassId, kStudioBypassX, {"Off", "On"}}};
  for (const auto& s : switches) {
    l.controls.push_back(panelkit::Selector{.common = EditorCommon(p, s.id, markDirty),
                                            .x = s.x - kStudioSwitchWidth / 2,
                                            .y = kStudioRowY - kStudioSwitchHeight / 2,
                                            .w = kStudioSwitchWidth,
                                            .labelX = 0,
                                            .choices = s.ends,
                                            .height = kStudioSwitchHeight});
  }
  // The cast is unchecked. It relies on EditorLayout coming here only in kStudio mode and on such
  // a processor really being a StudioProcessor.
  if (auto skin = StudioStompbox::New(static_cast<const StudioProcessor&>(p))) {
    l.skin = std::move(*skin);
  }
  return l;
}

}  // namespace

panelkit::Layout EditorLayout(Processor& p, std::function<void()> markDirty) {
  // Has to come first: the code after it offers five stages and the smaller panel height, which
  // don't fit Studio.
  if (p.Mode() == kStudio) return StudioLayout(p, markDirty);
  panelkit::Layout l;
  l.title = ClassName(p.Mode());
  l.width = static_cast<int32_t>(kEditorWidth);
  l.height = static_cast<int32_t>(kEditorHeight);
  for (uint32_t id : {kDepthId, kFeedbackId, kRateId}) {
    l.controls.push_back(panelkit::Dial{.common = EditorCommon(p, id, markDirty),
                                        .x = *KnobX(id),
                                        .y = kKnobY,
                                        .radius = kKnobRadius,
                                        .valueY = kKnobValueY});
  }
  AddGrips(l, p, markDirty);
  l.controls.push_back(panelkit::Selector{.common = EditorCommon(p, kStagesId, markDirty),
                                          .x = kStagesX,
                                          .y = kStagesY,
                                          .w = kStagesWidth,
                                          .labelX = 0,
                                          .choices = {"1", "2", "3", "4", "5"},
                                          .height = kStagesHeight});
  // Without a skin the layout keeps its default one, and the controls are still returned.
  if (auto skin = Stompbox::New(p)) l.skin = std::move(*skin);
  return l;
}

std::unique_ptr<velkin::framework::EditorView> CreateEditor(Processor& p,
                                                            velkin::framework::EditorContext ctx) {
  // This edition has no editor, so callers must expect a null pointer.
  if (p.Mode() == kRetainedHost) return nullptr;
  auto markDirty = [ctx]() { (void)ctx.MarkDirty(); };
  return panelkit::NewEditor(ctx, panelkit::SourceOf(p.GetParameters()),
                             EditorLayout(p, markDirty));
}

}  // namespace vortalis
