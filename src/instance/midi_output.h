// Notes across the host boundary: host note velocities into MIDI data bytes,
// and the processor's output notes into the host's output event list.
//
// Threads: everything here runs on the audio thread inside the process call;
// nothing allocates (the instance's outputEvents list is sized at setup).
#pragma once

#include <cstdint>

#include "vst3/vst3.h"

namespace velkin::process {
class Context;
}

namespace velkin::instance {

class ComponentImpl;

// A host velocity (nominally 0..1) as a MIDI velocity: x127, rounded half
// away from zero, clamped to 0..127; NaN reads 0.
uint8_t MidiVelocity(float velocity);

// [audio thread] Hands the note-on and note-off events the processor queued
// during the chunk that started at chunkStart to the host, with offsets
// relative to the host block, then empties the output queue. Nothing is sent
// (and the queue is left alone) without a host list, without a note output
// bus, or while that bus is inactive. Events outside the chunk, of another
// type, or with bytes out of MIDI range are dropped.
void SendOutputNotes(ComponentImpl& impl, process::Context& ctx, Steinberg_Vst_IEventList* list,
                     int32_t chunkStart);

}  // namespace velkin::instance
