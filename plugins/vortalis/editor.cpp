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

panelkit::Common EditorCommon(processor& p, uint32_t id, std::function<void()> markDirty) {
  panelkit::Common c;
  c.id = id;
  c.format = [&p, id](double v) { return ValueText(id, p.plain(id, v)); };
  const edition mode = p.Mode();
  if (id == stagesID) {
    // The number of stages the engine really uses, ties to even as it rounds.
    c.value = [&p](double) { return 0.25 * (std::nearbyint(Heard(p)[stagesID]) - 1); };
  } else if (mode == archive2008 && id < stagesID) {
    // What the 2008 engine plays, also outside the control's range.
    c.value = [&p, id](double) {
      const double heard = Heard(p)[id];
      const velkin::param::Parameter& control = p.Control(id);
      if (heard < control.Min) return -1.0;
      if (heard > control.Max) return 2.0;
      return control.Normalize(heard);
    };
    if (id == minID || id == maxID) {
      c.edit = [&p, id, markDirty](double v) {
        p.editFrequency2008(id, v);
        markDirty();
      };
    }
  } else if (mode == archive && id == rateID) {
    c.edit = [&p, markDirty](double v) {
      // Always a positive zero: a stored -0 would be refused when the
      // session is loaded again.
      p.setArchiveRate(v == 0 ? 0.0 : v);
      markDirty();
    };
  }
  return c;
}

panelkit::Layout EditorLayout(processor& p, std::function<void()> markDirty) {
  panelkit::Layout l;
  l.title = className(p.Mode());
  l.width = static_cast<int32_t>(kEditorWidth);
  l.height = static_cast<int32_t>(kEditorHeight);
  for (uint32_t id : {depthID, feedbackID, rateID}) {
    l.controls.push_back(panelkit::Dial{.common = EditorCommon(p, id, markDirty),
                                        .x = *KnobX(id),
                                        .y = kKnobY,
                                        .radius = kKnobRadius,
                                        .valueY = kKnobValueY});
  }
  for (uint32_t id : {minID, maxID}) {
    const velkin::param::Parameter& control = p.Control(id);
    const int side = static_cast<int>(id - minID);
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
              return control.Normalize(kAxisLowest * std::pow(kAxisHighestRatio, t));
            },
        .field =
            [&p, side]() {
              return panelkit::Point{RangeLabels(Heard(p))[side], kRangeValueY};
            },
    });
  }
  l.controls.push_back(panelkit::Selector{.common = EditorCommon(p, stagesID, markDirty),
                                          .x = kStagesX,
                                          .y = kStagesY,
                                          .w = kStagesWidth,
                                          .labelX = 0,
                                          .choices = {"1", "2", "3", "4", "5"},
                                          .height = kStagesHeight});
  if (auto skin = Stompbox::New(p)) l.skin = std::move(*skin);
  return l;
}

std::unique_ptr<velkin::framework::EditorView> CreateEditor(processor& p,
                                                            velkin::framework::EditorContext ctx) {
  if (p.Mode() == retainedHost) return nullptr;
  auto markDirty = [ctx]() { (void)ctx.MarkDirty(); };
  return panelkit::NewEditor(ctx, panelkit::SourceOf(p.GetParameters()),
                             EditorLayout(p, markDirty));
}

}  // namespace vortalis
