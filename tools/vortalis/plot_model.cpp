// The response model's side of the response plot. The project's response
// model library is not linked yet, so no class has a model curve and the
// plot's model column stays empty; linking it means answering the request
// here from the model (its settings from request.normalized, its LFO phase
// from heldAt frames at runningRate).
#include "vortalis/plot.h"

namespace velkin::tool {

std::optional<std::vector<double>> ModelLevels(const ModelRequest&) {
  return std::nullopt;
}

}  // namespace velkin::tool
