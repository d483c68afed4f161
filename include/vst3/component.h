/* VST 3 C binary interface: IComponent, IAudioProcessor and the records of
 * buses, processing setup and the process call. */
#ifndef VST3_COMPONENT_H
#define VST3_COMPONENT_H

#include "vst3/base.h"
#include "vst3/events.h"
#include "vst3/vsttypes.h"

/* Gives C code the record layouts and function tables needed to call, or to implement, the
   processing half of a VST 3 plug-in. A host starts from IComponent, reaches the other two
   interfaces through queryInterface, agrees buses and a ProcessSetup, activates, and then hands
   process one ProcessData per block. That record points at the audio buffers, parameter queues,
   event lists and transport context for the call. Field order and slot order are the binary
   contract, so moving or inserting a member breaks modules built against it. */
struct Steinberg_Vst_BusInfo;
struct Steinberg_Vst_RoutingInfo;
struct Steinberg_Vst_ProcessSetup;
struct Steinberg_Vst_ProcessData;

/* ---- records ------------------------------------------------------------ */

struct Steinberg_Vst_BusInfo {
  Steinberg_Vst_MediaType mediaType;
  Steinberg_Vst_BusDirection direction;
  Steinberg_int32 channelCount;
  Steinberg_Vst_String128 name;
  Steinberg_Vst_BusType busType;
  Steinberg_uint32 flags;
};
typedef struct Steinberg_Vst_BusInfo Steinberg_Vst_BusInfo;

struct Steinberg_Vst_RoutingInfo {
  Steinberg_Vst_MediaType mediaType;
  Steinberg_int32 busIndex;
  Steinberg_int32 channel;
};
typedef struct Steinberg_Vst_RoutingInfo Steinberg_Vst_RoutingInfo;

struct Steinberg_Vst_ProcessSetup {
  Steinberg_int32 processMode;
  Steinberg_int32 symbolicSampleSize;
  /* Upper bound for ProcessData.numSamples. A plug-in can size its buffers from it before
     activation, because blocks may be shorter but not longer. */
  Steinberg_int32 maxSamplesPerBlock;
  Steinberg_Vst_SampleRate sampleRate;
};
typedef struct Steinberg_Vst_ProcessSetup Steinberg_Vst_ProcessSetup;

struct Steinberg_Vst_AudioBusBuffers {
  Steinberg_int32 numChannels;
  /* One bit per channel, bit 0 for channel 0, so a stereo bus with both channels silent carries
     0x3. The bits are a hint, and the sample buffers are still expected to hold zeros. */
  Steinberg_uint64 silenceFlags;
  /* Both members share one pointer slot and nothing in this record says which applies.
     ProcessData.symbolicSampleSize decides; reading 64-bit buffers through the 32-bit member would
     misread the samples. */
  union {
    Steinberg_Vst_Sample32** Steinberg_Vst_AudioBusBuffers_channelBuffers32;
    Steinberg_Vst_Sample64** Steinberg_Vst_AudioBusBuffers_channelBuffers64;
  };
};
typedef struct Steinberg_Vst_AudioBusBuffers Steinberg_Vst_AudioBusBuffers;

struct Steinberg_Vst_Chord {
  Steinberg_uint8 keyNote;
  Steinberg_uint8 rootNote;
  Steinberg_int16 chordMask;
};
typedef struct Steinberg_Vst_Chord Steinberg_Vst_Chord;

struct Steinberg_Vst_FrameRate {
  /* Nominal whole rate, corrected by the flags below. For 29.97 drop-frame this is 30 with both
     flags set, since pull-down scales by 1000/1001. */
  Steinberg_uint32 framesPerSecond;
  Steinberg_uint32 flags;
};
typedef struct Steinberg_Vst_FrameRate Steinberg_Vst_FrameRate;

enum {
  Steinberg_Vst_FrameRate_FrameRateFlags_kPullDownRate = 1 << 0,
  Steinberg_Vst_FrameRate_FrameRateFlags_kDropRate = 1 << 1
};

/* ProcessContext.state: which fields are valid, and the transport state. */
enum {
  Steinberg_Vst_ProcessContext_StatesAndFlags_kPlaying = 1 << 1,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleActive = 1 << 2,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kRecording = 1 << 3,
  /* From this bit up the flags tell which fields may be read, while the lower three describe the
     transport. A state of 0x402 means playing (0x2) with a valid tempo (0x400), so the time
     signature must not be used. */
  Steinberg_Vst_ProcessContext_StatesAndFlags_kSystemTimeValid = 1 << 8,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kProjectTimeMusicValid = 1 << 9,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kTempoValid = 1 << 10,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kBarPositionValid = 1 << 11,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kCycleValid = 1 << 12,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kTimeSigValid = 1 << 13,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kSmpteValid = 1 << 14,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kClockValid = 1 << 15,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kContTimeValid = 1 << 17,
  Steinberg_Vst_ProcessContext_StatesAndFlags_kChordValid = 1 << 18
};

/* Fields without a validity bit, such as sampleRate and projectTimeSamples, can be read whatever
   state holds. Some bits cover a pair: kCycleValid governs both cycle ends, and kSmpteValid both
   the offset and the frame rate. */
struct Steinberg_Vst_ProcessContext {
  Steinberg_uint32 state;
  double sampleRate;
  Steinberg_Vst_TSamples projectTimeSamples;
  Steinberg_int64 systemTime;
  Steinberg_Vst_TSamples continousTimeSamples;
  Steinberg_Vst_TQuarterNotes projectTimeMusic;
  /* Start of the current bar in quarter notes, not a bar number. In 7/8 a bar lasts 7 * 4 / 8 =
     3.5, so successive bars start at 0, 3.5 and 7. */
  Steinberg_Vst_TQuarterNotes barPositionMusic;
  Steinberg_Vst_TQuarterNotes cycleStartMusic;
  Steinberg_Vst_TQuarterNotes cycleEndMusic;
  double tempo;
  Steinberg_int32 timeSigNumerator;
  Steinberg_int32 timeSigDenominator;
  struct Steinberg_Vst_Chord chord;
  Steinberg_int32 smpteOffsetSubframes;
  struct Steinberg_Vst_FrameRate frameRate;
  /* Distance to the nearest MIDI clock at 24 per quarter note, possibly negative. At 120 BPM and
     48000 Hz a quarter is 24000 samples, so clocks lie 1000 apart. */
  Steinberg_int32 samplesToNextClock;
};
typedef struct Steinberg_Vst_ProcessContext Steinberg_Vst_ProcessContext;

/* Valid for the duration of one process call, so pointers from it must not be kept. The inputs and
   outputs arrays hold numInputs and numOutputs entries. Parameter, event and context pointers can
   be null and need a test before use. */
struct Steinberg_Vst_ProcessData {
  Steinberg_int32 processMode;
  Steinberg_int32 symbolicSampleSize;
  /* May be zero when the host only wants to deliver parameter changes; the sample loops then do
     nothing, but the queues still have to be read. */
  Steinberg_int32 numSamples;
  Steinberg_int32 numInputs;
  Steinberg_int32 numOutputs;
  struct Steinberg_Vst_AudioBusBuffers* inputs;
  struct Steinberg_Vst_AudioBusBuffers* outputs;
  struct Steinberg_Vst_IParameterChanges* inputParameterChanges;
  struct Steinberg_Vst_IParameterChanges* outputParameterChanges;
  struct Steinberg_Vst_IEventList* inputEvents;
  struct Steinberg_Vst_IEventList* outputEvents;
  struct Steinberg_Vst_ProcessContext* processContext;
};
typedef struct Steinberg_Vst_ProcessData Steinberg_Vst_ProcessData;

/* ---- IComponent --------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IComponent_iid, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

/* The first three slots repeat FUnknown and the next two IPluginBase, which lets a pointer to this
   interface be used as either. Slots are found by position, not by name. */
struct Steinberg_Vst_IComponentVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*initialize)(void* thisInterface, struct Steinberg_FUnknown* context);
  Steinberg_tresult (*terminate)(void* thisInterface);
  Steinberg_tresult (*getControllerClassId)(void* thisInterface, Steinberg_TUID classId);
  Steinberg_tresult (*setIoMode)(void* thisInterface, Steinberg_Vst_IoMode mode);
  Steinberg_int32 (*getBusCount)(void* thisInterface, Steinberg_Vst_MediaType type,
                                 Steinberg_Vst_BusDirection dir);
  Steinberg_tresult (*getBusInfo)(void* thisInterface, Steinberg_Vst_MediaType type,
                                  Steinberg_Vst_BusDirection dir, Steinberg_int32 index,
                                  struct Steinberg_Vst_BusInfo* bus);
  Steinberg_tresult (*getRoutingInfo)(void* thisInterface, struct Steinberg_Vst_RoutingInfo* inInfo,
                                      struct Steinberg_Vst_RoutingInfo* outInfo);
  Steinberg_tresult (*activateBus)(void* thisInterface, Steinberg_Vst_MediaType type,
                                   Steinberg_Vst_BusDirection dir, Steinberg_int32 index,
                                   Steinberg_TBool state);
  /* Comes after setupProcessing when switching on. On the way down setProcessing(false) precedes
     setActive(false), and terminate follows last. */
  Steinberg_tresult (*setActive)(void* thisInterface, Steinberg_TBool state);
  Steinberg_tresult (*setState)(void* thisInterface, struct Steinberg_IBStream* state);
  Steinberg_tresult (*getState)(void* thisInterface, struct Steinberg_IBStream* state);
};
struct Steinberg_Vst_IComponent {
  const struct Steinberg_Vst_IComponentVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IComponentVtbl Steinberg_Vst_IComponentVtbl;
typedef struct Steinberg_Vst_IComponent Steinberg_Vst_IComponent;

/* ---- IAudioProcessor ---------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IAudioProcessor_iid, 0x42043F99, 0xB7DA453C, 0xA569E79D,
                      0x9AAEC33D);

struct Steinberg_Vst_IAudioProcessorVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*setBusArrangements)(void* thisInterface,
                                          Steinberg_Vst_SpeakerArrangement* inputs,
                                          Steinberg_int32 numIns,
                                          Steinberg_Vst_SpeakerArrangement* outputs,
                                          Steinberg_int32 numOuts);
  Steinberg_tresult (*getBusArrangement)(void* thisInterface, Steinberg_Vst_BusDirection dir,
                                         Steinberg_int32 index,
                                         Steinberg_Vst_SpeakerArrangement* arr);
  /* Answers with a result code, where success is zero. Testing it as a C truth value would invert
     the answer. */
  Steinberg_tresult (*canProcessSampleSize)(void* thisInterface,
                                            Steinberg_int32 symbolicSampleSize);
  Steinberg_uint32 (*getLatencySamples)(void* thisInterface);
  Steinberg_tresult (*setupProcessing)(void* thisInterface,
                                       struct Steinberg_Vst_ProcessSetup* setup);
  Steinberg_tresult (*setProcessing)(void* thisInterface, Steinberg_TBool state);
  Steinberg_tresult (*process)(void* thisInterface, struct Steinberg_Vst_ProcessData* data);
  /* Samples of sound that continue after the input falls silent. Zero means no tail and the
     largest 32-bit value means an endless one, so check for that value before adding to it. */
  Steinberg_uint32 (*getTailSamples)(void* thisInterface);
};
/* An object with several interfaces has a separate lpVtbl for each. Pass the pointer
   queryInterface returned for this one, since the IComponent pointer may lead to a different
   table. */
struct Steinberg_Vst_IAudioProcessor {
  const struct Steinberg_Vst_IAudioProcessorVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IAudioProcessorVtbl Steinberg_Vst_IAudioProcessorVtbl;
typedef struct Steinberg_Vst_IAudioProcessor Steinberg_Vst_IAudioProcessor;

/* ---- IProcessContextRequirements ---------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IProcessContextRequirements_iid, 0x2A654303, 0xEF764E3D,
                      0x95B5FE83, 0x730EF6D0);

struct Steinberg_Vst_IProcessContextRequirementsVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* Returns a bit mask of the context fields the plug-in wants. Its bits are numbered differently
     from ProcessContext.state, so the two masks cannot be compared directly. */
  Steinberg_uint32 (*getProcessContextRequirements)(void* thisInterface);
};
struct Steinberg_Vst_IProcessContextRequirements {
  const struct Steinberg_Vst_IProcessContextRequirementsVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IProcessContextRequirementsVtbl
    Steinberg_Vst_IProcessContextRequirementsVtbl;
typedef struct Steinberg_Vst_IProcessContextRequirements Steinberg_Vst_IProcessContextRequirements;

#endif /* VST3_COMPONENT_H */
