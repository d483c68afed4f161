// What the response model and the panel geometry read from a live phaser:
// the settings its engine hears, its rates and its published LFO phase.
// [any thread] atomic loads only; a result may combine values from slightly
// different moments of the audio thread.
#pragma once

#include <array>
#include <cstdint>

#include "vortalis/response/response.h"

namespace vortalis {

class Processor;

// The six plain values the running engine uses, in control order.
std::array<float, 6> Heard(const Processor& p);

// The engine and rates the model must reproduce for p.
ModelSetup ModelOf(const Processor& p);

// The LFO phase p published after its last audio block.
uint32_t PublishedPhase(const Processor& p);

}  // namespace vortalis
