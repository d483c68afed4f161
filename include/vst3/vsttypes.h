/* VST 3 C binary interface: the Vst scalar types and shared constants. */
#ifndef VST3_VSTTYPES_H
#define VST3_VSTTYPES_H

#include "vst3/types.h"

/* Unsigned, so a negative interval converts silently to a huge one instead of being recognisable
   as an error. The run loop table in view.h takes its timer and descriptor types from here. */
typedef Steinberg_uint64 Steinberg_Linux_TimerInterval;
typedef int Steinberg_Linux_FileDescriptor;

typedef Steinberg_char16 Steinberg_Vst_TChar;
typedef const Steinberg_char8* Steinberg_Vst_CString;
/* An array type of 128 16-bit units, 256 bytes in all, including the terminator. As a function
   parameter it decays to a pointer, so sizeof there yields the pointer size and not 256. */
typedef Steinberg_Vst_TChar Steinberg_Vst_String128[128];
typedef Steinberg_int32 Steinberg_Vst_MediaType;
typedef Steinberg_int32 Steinberg_Vst_BusDirection;
typedef Steinberg_int32 Steinberg_Vst_BusType;
typedef Steinberg_int32 Steinberg_Vst_IoMode;
typedef Steinberg_int32 Steinberg_Vst_UnitID;
typedef double Steinberg_Vst_ParamValue;
/* Unsigned, unlike the unit and program list IDs. Its "none" marker is therefore all ones and not
   -1, and a test for a negative ID would never be true. */
typedef Steinberg_uint32 Steinberg_Vst_ParamID;
typedef Steinberg_int32 Steinberg_Vst_ProgramListID;
typedef Steinberg_int16 Steinberg_Vst_CtrlNumber;
typedef double Steinberg_Vst_TQuarterNotes;
typedef Steinberg_int64 Steinberg_Vst_TSamples;
typedef Steinberg_uint32 Steinberg_Vst_ColorSpec;
typedef float Steinberg_Vst_Sample32;
typedef double Steinberg_Vst_Sample64;
typedef double Steinberg_Vst_SampleRate;
typedef Steinberg_uint64 Steinberg_Vst_SpeakerArrangement;
typedef Steinberg_uint64 Steinberg_Vst_Speaker;
typedef Steinberg_uint32 Steinberg_Vst_NoteExpressionTypeID;
typedef double Steinberg_Vst_NoteExpressionValue;
typedef Steinberg_uint32 Steinberg_Vst_KeyswitchTypeID;
typedef Steinberg_uint32 Steinberg_Vst_PhysicalUITypeID;
typedef Steinberg_int32 Steinberg_Vst_KnobMode;
typedef Steinberg_uint32 Steinberg_Vst_ChannelContext_ColorSpec;
typedef Steinberg_uint8 Steinberg_Vst_ChannelContext_ColorComponent;
typedef Steinberg_uint32 Steinberg_Vst_PrefetchableSupport;
typedef Steinberg_uint32 Steinberg_Vst_DataExchangeQueueID;
typedef Steinberg_uint32 Steinberg_Vst_DataExchangeBlockID;
typedef Steinberg_uint32 Steinberg_Vst_DataExchangeUserContextID;
typedef Steinberg_uint8 Steinberg_Vst_MidiGroup;
typedef Steinberg_uint8 Steinberg_Vst_MidiChannel;
typedef Steinberg_int32 Steinberg_Vst_BusIndex;
/* Single precision, unlike the double used for parameter values. */
typedef float Steinberg_IPlugViewContentScaleSupport_ScaleFactor;
typedef Steinberg_uint64 Steinberg_Vst_IProgress_ID;

/* The enums in this header only supply constants. Fields and arguments use the fixed-width
   typedefs above, so their size doesn't depend on what a compiler picks for an enum. */
enum { Steinberg_Vst_MediaTypes_kAudio = 0, Steinberg_Vst_MediaTypes_kEvent = 1 };
enum { Steinberg_Vst_BusDirections_kInput = 0, Steinberg_Vst_BusDirections_kOutput = 1 };
enum { Steinberg_Vst_BusTypes_kMain = 0, Steinberg_Vst_BusTypes_kAux = 1 };
/* Bits to be combined: a bus that has both properties carries 1 | 2 = 3, so test with & and not
   with ==. */
enum {
  Steinberg_Vst_BusInfo_BusFlags_kDefaultActive = 1,
  Steinberg_Vst_BusInfo_BusFlags_kIsControlVoltage = 2
};
enum {
  Steinberg_Vst_IoModes_kSimple = 0,
  Steinberg_Vst_IoModes_kAdvanced = 1,
  Steinberg_Vst_IoModes_kOfflineProcessing = 2
};
/* Alternatives, not bits: 3 would not mean prefetch plus offline. */
enum {
  Steinberg_Vst_ProcessModes_kRealtime = 0,
  Steinberg_Vst_ProcessModes_kPrefetch = 1,
  Steinberg_Vst_ProcessModes_kOffline = 2
};
enum {
  Steinberg_Vst_SymbolicSampleSizes_kSample32 = 0,
  Steinberg_Vst_SymbolicSampleSizes_kSample64 = 1
};

/* Speakers and arrangements are 64-bit masks, hence macros, not enums. */
#define Steinberg_Vst_kSpeakerL ((Steinberg_Vst_Speaker)1)
#define Steinberg_Vst_kSpeakerR ((Steinberg_Vst_Speaker)2)
/* The cast applies before the shift, so the shift is done in 64 bits; an int operand would fail
   for speakers from bit 31 up. This one is bit 19, or 524288. */
#define Steinberg_Vst_kSpeakerM ((Steinberg_Vst_Speaker)1 << 19)
#define Steinberg_Vst_SpeakerArr_kEmpty ((Steinberg_Vst_SpeakerArrangement)0)
#define Steinberg_Vst_SpeakerArr_kMono ((Steinberg_Vst_SpeakerArrangement)Steinberg_Vst_kSpeakerM)
/* Combines bits 0 and 1 to the value 3. Mono is not a subset of it, since mono uses its own
   speaker bit and not the left one. */
#define Steinberg_Vst_SpeakerArr_kStereo \
  ((Steinberg_Vst_SpeakerArrangement)(Steinberg_Vst_kSpeakerL | Steinberg_Vst_kSpeakerR))

/* No parameter: the all-ones ID. */
#define Steinberg_Vst_kNoParamId ((Steinberg_Vst_ParamID)0xFFFFFFFFu)

/* Zero is a real unit, the root, so "none" needs the value -1. Checking an ID for truth would mix
   the two up. */
enum {
  Steinberg_Vst_kRootUnitId = 0,
  Steinberg_Vst_kNoParentUnitId = -1,
  Steinberg_Vst_kNoProgramListId = -1
};

/* One bit per kind of change, so several can be reported at once: changed values and changed
   latency together are 4 | 8 = 12. */
enum {
  Steinberg_Vst_RestartFlags_kReloadComponent = 1 << 0,
  Steinberg_Vst_RestartFlags_kIoChanged = 1 << 1,
  Steinberg_Vst_RestartFlags_kParamValuesChanged = 1 << 2,
  Steinberg_Vst_RestartFlags_kLatencyChanged = 1 << 3,
  Steinberg_Vst_RestartFlags_kParamTitlesChanged = 1 << 4,
  Steinberg_Vst_RestartFlags_kMidiCCAssignmentChanged = 1 << 5,
  Steinberg_Vst_RestartFlags_kNoteExpressionChanged = 1 << 6,
  Steinberg_Vst_RestartFlags_kIoTitlesChanged = 1 << 7,
  Steinberg_Vst_RestartFlags_kPrefetchableSupportChanged = 1 << 8,
  Steinberg_Vst_RestartFlags_kRoutingInfoChanged = 1 << 9,
  Steinberg_Vst_RestartFlags_kKeyswitchChanged = 1 << 10,
  Steinberg_Vst_RestartFlags_kParamIDMappingChanged = 1 << 11
};

/* MIDI controller numbers: 0..127 are the controllers, then the two
 * pseudo-controllers after touch (128) and pitch bend (129). */
enum {
  Steinberg_Vst_ControllerNumbers_kAfterTouch = 128,
  Steinberg_Vst_ControllerNumbers_kPitchBend = 129,
  /* One past the last number, so a table indexed by controller needs 130 entries, 0 to 129. */
  Steinberg_Vst_ControllerNumbers_kCountCtrlNumber = 130
};

#endif /* VST3_VSTTYPES_H */
