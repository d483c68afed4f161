/*
 * Builds the panel for the editions that have an editor. CreateEditor wraps the host's dirty call,
 * EditorLayout places the dials, grips, stage selector and skin, and EditorCommon gives each
 * control its text and, where an edition needs it, its own way to show or store a value. The
 * callbacks keep a reference to the processor and read it when called, so the processor must
 * outlive the view.
 */
#include "vortalis/editor.h"

#include <cmath>
#include <string>
#include <utility>

#include "panelkit/editor.h"
#include "vortalis/geometry.h"
#include "vortalis/listening.h"
#include "vortalis/processor.h"
#include "vortalis/product.h"
#include "vortalis/stompbox.h"

namespace vortalis {

namespace panelkit = velkin::panelkit;

panelkit::Common EditorCommon(Processor& p, uint32_t id, std::function<void()> markDirty) {
  panelkit::Common c;
  c.id = id;
  c.format = [&p, id](double v) { return ValueText(id, p.Plain(id, v)); };
  const Edition mode = p.Mode();
  // Maps 1..5 stages onto 0..1 in quarter steps: 3 stages give 0.25 * (3 - 1) = 0.5, and a stored
  // 2.5 rounds to 2 and gives 0.25.
  if (id == kStagesId) {
    // The number of stages the engine really uses, ties to even as it rounds.
    c.value = [&p](double) { return 0.25 * (std::nearbyint(Heard(p)[kStagesId]) - 1); };
  } else if (mode == kArchive2008 && id < kStagesId) {
    // What the 2008 engine plays, also outside the control's range.
    c.value = [&p, id](double) {
      const double heard = Heard(p)[id];
      const velkin::param::Parameter& control = p.Control(id);
      // The results -1 and 2 lie outside the normalized 0..1, so a value beyond the range stays
      // distinct from one exactly at its end.
      if (heard < control.min) return -1.0;
      if (heard > control.max) return 2.0;
      return control.Normalize(heard);
    };
    if (id == kMinId || id == kMaxId) {
      c.edit = [&p, id, markDirty](double v) {
        p.EditFrequency2008(id, v);
        markDirty();
      };
    }
  } else if (mode == kArchive && id == kRateId) {
    // The comparison v == 0 also holds for -0, so both zeros become the literal 0.0.
    c.edit = [&p, markDirty](double v) {
      // Always a positive zero: a stored -0 would be refused when the
      // session is loaded again.
      p.SetArchiveRate(v == 0 ? 0.0 : v);
      markDirty();
    };
  }
  return c;
}

panelkit::Layout EditorLayout(Processor& p, std::function<void()> markDirty) {
  panelkit::Layout l;
  l.title = ClassName(p.Mode());
  l.width = static_cast<int32_t>(kEditorWidth);
  l.height = static_cast<int32_t>(kEditorHeight);
  // KnobX is dereferenced without a check, so only IDs that have a knob position may stand in this
  // list.
  for (uint32_t id : {kDepthId, kFeedbackId, kRateId}) {
    l.controls.push_back(panelkit::Dial{.common = EditorCommon(p, id, markDirty),
                                        .x = *KnobX(id),
                                        .y = kKnobY,
                                        .radius = kKnobRadius,
                                        .valueY = kKnobValueY});
  }
  for (uint32_t id : {kMinId, kMaxId}) {
    const velkin::param::Parameter& control = p.Control(id);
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
              // The axis is logarithmic: t = 0 is the lowest frequency, t = 1 is that times the
              // full ratio, and t = 0.5 is their geometric mean.
              return control.Normalize(kAxisLowest * std::pow(kAxisHighestRatio, t));
            },
        .field =
            [&p, side]() {
              return panelkit::Point{RangeLabels(Heard(p))[side], kRangeValueY};
            },
    });
  }
  l.controls.push_back(panelkit::Selector{.common = EditorCommon(p, kStagesId, markDirty),
                                          .x = kStagesX,
                                          .y = kStagesY,
                                          .w = kStagesWidth,
                                          .labelX = 0,
                                          .choices = {"1", "2", "3", "4", "5"},
                                          .height = kStagesHeight});
  if (auto skin = Stompbox::New(p)) l.skin = std::move(*skin);
  return l;
}

std::unique_ptr<velkin::framework::EditorView> CreateEditor(Processor& p,
                                                            velkin::framework::EditorContext ctx) {
  if (p.Mode() == kRetainedHost) return nullptr;
  // Copies the context, because the callback is still called after this function's parameter is
  // gone.
  auto markDirty = [ctx]() { (void)ctx.MarkDirty(); };
  return panelkit::NewEditor(ctx, panelkit::SourceOf(p.GetParameters()),
                             EditorLayout(p, markDirty));
}

}  // namespace vortalis
