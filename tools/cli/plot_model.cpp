// The response model's side of the response plot, for the project's own
// classes. What an engine hears is not always what its parameters show: the
// released editions play table values for controls nobody touched, and the
// 2008 edition plays its own defaults and hears Minimum and Maximum through
// smoothing records that may lie far from the parameters' values. Rather than
// guess, the model restores the measured instance's saved state (parameters,
// touched mask, archived rate, frequency records) into a processor of the
// same edition built here from the phaser library, and asks it. The Studio
// engine's sweep glides and cannot stand still (its lowest Rate is 0.01 Hz),
// so for it the model runs that edition's own engine through the
// measurement's silence to learn where the sweep is when the impulse comes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/plot.h"
#include "framework/state/state.h"
#include "vortalis/engines/dsp.h"
#include "vortalis/engines/dsp_2008.h"
#include "vortalis/processor/processor.h"
#include "vortalis/processor/processor_studio.h"
#include "vortalis/response/listening.h"
#include "vortalis/response/response_studio.h"

namespace velkin::tool {

namespace {

std::optional<vortalis::Edition> EditionNamed(const std::string& className) {
  if (className == "Vortalis") return vortalis::kArchive;
  if (className == "Vortalis (Retained GUI)") return vortalis::kRetainedGUI;
  if (className == "Vortalis (Retained Headless)") return vortalis::kRetainedHost;
  if (className == "Vortalis (2008)") return vortalis::kArchive2008;
  if (className == "Vortalis (Studio)") return vortalis::kStudio;
  return std::nullopt;
}

}  // namespace

bool HasResponseModel(const std::string& className) {
  return EditionNamed(className).has_value();
}

Result<std::optional<ResponseModel>> ResponseModel::Of(const std::string& className,
                                                       std::span<const uint8_t> state,
                                                       double hostRate) {
  const std::optional<vortalis::Edition> edition = EditionNamed(className);
  if (!edition) return std::optional<ResponseModel>();

  std::unique_ptr<vortalis::Processor> proc = vortalis::CreateProcessor(*edition);
  if (Error err = proc->Initialize(hostRate, 1)) return std::unexpected(err);
  state::Manager manager(&proc->GetParameters());
  if (framework::StatefulProcessor* stateful = proc->Offers().state) {
    manager.SetCustomLoadFunc([stateful](io::Reader& r) { return stateful->LoadCustomState(r); });
  }
  io::BytesReader reader(state);
  if (Error err = manager.Load(reader)) return std::unexpected(err);

  ResponseModel model;
  model.heard_ = vortalis::Heard(*proc);
  model.setup_ = vortalis::ModelOf(*proc);
  if (auto* studio = dynamic_cast<vortalis::StudioProcessor*>(proc.get())) {
    model.studio_ = true;
    model.hostRate_ = hostRate;
    model.studioHeard_ = studio->StudioHeard();
    model.studioStart_ = studio->LfoPhase();
    // The measurement holds the sweep by moving Rate to its lowest value.
    if (param::Parameter* rate = studio->Parameters().Find(vortalis::kRateId)) {
      rate->SetNormalized(0);
    }
    model.studioHeld_ = studio->StudioHeard();
  }
  return std::optional<ResponseModel>(model);
}

std::string ResponseModel::Text(float plain) {
  return vortalis::FormatControl(plain);
}

double ResponseModel::StudioPhaseAtImpulse(int64_t heldAt) const {
  vortalis::StudioPhaser engine;
  engine.Reset(hostRate_, studioHeard_);
  engine.SetPhase(studioStart_);
  constexpr size_t kPiece = 1024;
  const std::vector<float> silence(kPiece, 0.0f);
  std::vector<float> left(kPiece), right(kPiece);
  const auto run = [&](int64_t frames) {
    for (int64_t done = 0; done < frames;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(kPiece, frames - done));
      engine.Process(silence.data(), silence.data(), left.data(), right.data(), n,
                     vortalis::HostPosition{});
      done += static_cast<int64_t>(n);
    }
  };
  run(heldAt);
  engine.SetTargets(studioHeld_);
  run(kPlotSettleFrames);
  return engine.Phase();
}

uint64_t ResponseModel::StepPerFrame(int32_t channels) const {
  // The released engine steps its LFO once a frame; the 2008 engine once for
  // every channel of a frame.
  if (setup_.early) {
    vortalis::Phaser2008 engine;
    engine.Configure(vortalis::Settings::FromControlOrder(heard_));
    return uint64_t(engine.step) * uint64_t(std::clamp(channels, 1, 2));
  }
  return vortalis::LfoStep(2.0 * vortalis::EngineRate(setup_), heard_[vortalis::kRateId]);
}

std::optional<double> ResponseModel::RiseFrames(int32_t channels) const {
  if (studio_) {
    // Half a cycle of the LFO: at Sync's note value at the engine's
    // tempo when the host gives none (120 BPM), else at Rate.
    const auto& s = studioHeard_;
    const double quarters = s.sync > 0 && s.sync < static_cast<int>(vortalis::kSyncNotes.size())
                                ? vortalis::kSyncNotes[static_cast<size_t>(s.sync)].quarters
                                : 0;
    const double hz = quarters > 0 ? 120 / (60 * quarters) : s.rate;
    if (!(hz > 0)) return std::nullopt;
    return 0.5 * hostRate_ / hz;
  }
  // From phase 0 at Minimum to half a turn at Maximum.
  const uint64_t step = StepPerFrame(channels);
  if (step == 0) return std::nullopt;
  return 2147483648.0 / double(step);
}

std::vector<double> ResponseModel::Levels(int64_t heldAt, int32_t channels,
                                          std::span<const double> hz) const {
  if (studio_) {
    const vortalis::Response response =
        vortalis::StudioResponseAt(studioHeld_, hostRate_, StudioPhaseAtImpulse(heldAt), 0);
    std::vector<double> out;
    out.reserve(hz.size());
    for (double f : hz) out.push_back(response.Decibels(f, 0));
    return out;
  }
  // The LFO ran heldAt frames at the heard Rate from phase 0, then stood.
  const auto phase = static_cast<uint32_t>(static_cast<uint64_t>(heldAt) * StepPerFrame(channels));

  const vortalis::Response response = vortalis::ResponseAt(setup_, heard_, phase);
  std::vector<double> out;
  out.reserve(hz.size());
  for (double f : hz) out.push_back(response.Decibels(f, 0));
  return out;
}

}  // namespace velkin::tool
