/*
 * Turns the notes a processor queued during one chunk into host events. Each queued event passes a
 * range and type check, is rebuilt as a host note-on or note-off, and is added to the host's list.
 * The queue is emptied once the loop has gone through it, so the next chunk starts with none of
 * these notes.
 */
#include "instance/midi_output.h"

#include <cmath>

#include "framework/process/context.h"
#include "instance/component.h"

namespace velkin::instance {

namespace {

constexpr uint8_t kMaxDataByte = 127;
constexpr uint8_t kMaxChannel = 15;
constexpr Steinberg_int32 kNoNoteId = -1;

bool Sendable(const midi::Event& e, int32_t length) {
  if (e.offset < 0 || e.offset >= length) return false;
  if (e.data1 > kMaxDataByte || e.data2 > kMaxDataByte || e.channel > kMaxChannel) return false;
  return e.type == midi::kNoteOn || e.type == midi::kNoteOff;
}

}  // namespace

uint8_t MidiVelocity(float velocity) {
  // std::round rounds halves away from zero: 0.5 * 127 = 63.5 gives 64.
  const double v = std::round(static_cast<double>(velocity) * 127.0);
  if (!(v > 0)) return 0;  // also NaN
  // Clamping comes before the cast because converting an out-of-range double to uint8_t is
  // undefined: velocity 1.5 gives 190.5, rounds to 191 and returns 127.
  if (v > kMaxDataByte) return kMaxDataByte;
  return static_cast<uint8_t>(v);
}

void SendOutputNotes(ComponentImpl& impl, process::Context& ctx, Steinberg_Vst_IEventList* list,
                     int32_t chunkStart) {
  if (!list || !impl.noteOutputBus || !impl.noteOutputBus->Active()) return;

  const int32_t length = ctx.NumSamples();
  for (const midi::Event& e : ctx.OutputEvents().View()) {
    if (!Sendable(e, length)) continue;
    Steinberg_Vst_Event out{};
    out.busIndex = 0;
    // Event offsets count from the chunk's start, the host's from the block's: offset 10 in a
    // chunk starting at 256 becomes 266.
    out.sampleOffset = chunkStart + e.offset;
    out.ppqPosition = 0;
    out.flags = 0;
    const float velocity = static_cast<float>(e.data2) / 127.0f;
    if (e.type == midi::kNoteOn) {
      out.type = Steinberg_Vst_Event_EventTypes_kNoteOnEvent;
      out.Steinberg_Vst_Event_noteOn.channel = e.channel;
      out.Steinberg_Vst_Event_noteOn.pitch = e.data1;
      out.Steinberg_Vst_Event_noteOn.tuning = 0;
      out.Steinberg_Vst_Event_noteOn.velocity = velocity;
      out.Steinberg_Vst_Event_noteOn.length = 0;
      // The queued events carry no note ID, so -1 leaves the host to match note-offs by channel
      // and pitch.
      out.Steinberg_Vst_Event_noteOn.noteId = kNoNoteId;
    } else {
      out.type = Steinberg_Vst_Event_EventTypes_kNoteOffEvent;
      out.Steinberg_Vst_Event_noteOff.channel = e.channel;
      out.Steinberg_Vst_Event_noteOff.pitch = e.data1;
      out.Steinberg_Vst_Event_noteOff.velocity = velocity;
      out.Steinberg_Vst_Event_noteOff.noteId = kNoNoteId;
      out.Steinberg_Vst_Event_noteOff.tuning = 0;
    }
    // A host list that is full refuses the note; there is nothing better to
    // do with it on the audio thread than to let it go.
    list->lpVtbl->addEvent(list, &out);
  }
  ctx.ClearOutputEvents();
}

}  // namespace velkin::instance
