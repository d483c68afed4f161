// The response model's side of the response plot: the project's own
// released editions, evaluated by the model library the editor draws with.
// The 2008 edition hears its Minimum and Maximum through smoothing records
// that live only inside a running processor, so it has no model curve here.
#include <cmath>

#include "vortalis/dsp.h"
#include "vortalis/edition.h"
#include "vortalis/plot.h"
#include "vortalis/processor.h"
#include "vortalis/response.h"

namespace velkin::tool {

std::optional<std::vector<double>> ModelLevels(const ModelRequest& request) {
  using namespace vortalis;
  ModelSetup setup{.hostRate = request.hostRate};
  if (request.className == "Vortalis (Retained Headless)") {
    setup.designAtHostRate = true;
  } else if (request.className != "Vortalis" && request.className != "Vortalis (Retained GUI)") {
    return std::nullopt;
  }

  // The settings the engine hears: a control keeps its default plain value
  // until it is changed or differs from its default.
  std::array<float, 6> heard = defaults;
  for (uint32_t id = 0; id < heard.size(); id++) {
    const float v = f32(request.normalized[id]);
    if (request.touched[id] || v != f32(request.defaultNormalized[id])) {
      heard[id] = releasedPlain(id, v);
    }
  }
  // The LFO ran heldAt frames at the heard Rate from phase 0, then stood.
  const uint32_t step = lfoStep(2.0 * EngineRate(setup), heard[rateID]);
  const auto phase = static_cast<uint32_t>(static_cast<uint64_t>(request.heldAt) * step);

  const vortalis::Response response = ResponseAt(setup, heard, phase);
  std::vector<double> out;
  out.reserve(request.hz.size());
  for (double hz : request.hz) out.push_back(response.Decibels(hz, 0));
  return out;
}

}  // namespace velkin::tool
