// A processor's parameters offered to its editor as a host with nothing to
// automate offers them: values read from the processor's registry, every
// gesture accepted and none of them changing a value, so that what an editor
// shows depends on the processor alone.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "framework/contracts/plugin.h"
#include "framework/editor/editor.h"

namespace velkin::testing {

class ProcessorParameters : public framework::EditorParameters {
 public:
  explicit ProcessorParameters(framework::Processor& p) : p_(p) {}
  std::optional<double> Normalized(uint32_t id) override {
    auto param = p_.GetParameters().Get(id);
    if (!param) return std::nullopt;
    return param->GetNormalized();
  }
  Error BeginEdit(uint32_t) override { return {}; }
  Error PerformEdit(uint32_t, double) override { return {}; }
  Error EndEdit(uint32_t) override { return {}; }

 private:
  framework::Processor& p_;
};

}  // namespace velkin::testing
