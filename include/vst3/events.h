/* VST 3 C binary interface: events, IEventList, IParameterChanges and
 * IParamValueQueue. */
#ifndef VST3_EVENTS_H
#define VST3_EVENTS_H

#include "vst3/base.h"
#include "vst3/vsttypes.h"

/* Describes the timed input and output of a process call: notes and similar messages as Event
   records in an IEventList, and parameter automation as one IParamValueQueue per parameter inside
   an IParameterChanges. Readers take a count and then fetch by index; writers append with the add
   calls. Times are sample offsets from the start of the current block. These layouts are shared
   with separately built modules, so neither fields nor slots may move. */
struct Steinberg_Vst_Event;
struct Steinberg_Vst_IParamValueQueue;
struct Steinberg_Vst_IParameterChanges;
struct Steinberg_Vst_IEventList;

/* ---- event records ------------------------------------------------------ */

struct Steinberg_Vst_NoteOnEvent {
  Steinberg_int16 channel;
  Steinberg_int16 pitch;
  float tuning;
  float velocity;
  Steinberg_int32 length;
  /* Ties later note-off, pressure and expression events to this note. A value of -1 means no ID
     was given, and matching then falls back on channel and pitch. */
  Steinberg_int32 noteId;
};
typedef struct Steinberg_Vst_NoteOnEvent Steinberg_Vst_NoteOnEvent;

struct Steinberg_Vst_NoteOffEvent {
  Steinberg_int16 channel;
  Steinberg_int16 pitch;
  float velocity;
  Steinberg_int32 noteId;
  float tuning;
};
typedef struct Steinberg_Vst_NoteOffEvent Steinberg_Vst_NoteOffEvent;

struct Steinberg_Vst_DataEvent {
  Steinberg_uint32 size;
  Steinberg_uint32 type;
  /* Points at size bytes held outside the event. Copying the event copies just this pointer, so
     data needed after the process call must be copied separately. */
  const Steinberg_uint8* bytes;
};
typedef struct Steinberg_Vst_DataEvent Steinberg_Vst_DataEvent;

struct Steinberg_Vst_PolyPressureEvent {
  Steinberg_int16 channel;
  Steinberg_int16 pitch;
  float pressure;
  Steinberg_int32 noteId;
};
typedef struct Steinberg_Vst_PolyPressureEvent Steinberg_Vst_PolyPressureEvent;

struct Steinberg_Vst_NoteExpressionValueEvent {
  Steinberg_Vst_NoteExpressionTypeID typeId;
  Steinberg_int32 noteId;
  Steinberg_Vst_NoteExpressionValue value;
};
typedef struct Steinberg_Vst_NoteExpressionValueEvent Steinberg_Vst_NoteExpressionValueEvent;

struct Steinberg_Vst_NoteExpressionTextEvent {
  Steinberg_Vst_NoteExpressionTypeID typeId;
  Steinberg_int32 noteId;
  /* Counts characters, not bytes, and leaves out the terminator. With 16-bit characters a length
     of 5 covers 10 bytes of text. */
  Steinberg_uint32 textLen;
  const Steinberg_Vst_TChar* text;
};
typedef struct Steinberg_Vst_NoteExpressionTextEvent Steinberg_Vst_NoteExpressionTextEvent;

struct Steinberg_Vst_NoteExpressionIntValueEvent {
  Steinberg_Vst_NoteExpressionTypeID typeId;
  Steinberg_int32 noteId;
  Steinberg_uint64 value;
};
typedef struct Steinberg_Vst_NoteExpressionIntValueEvent Steinberg_Vst_NoteExpressionIntValueEvent;

struct Steinberg_Vst_ChordEvent {
  Steinberg_int16 root;
  Steinberg_int16 bassNote;
  /* One bit per semitone above the root, in the low 12 bits. A major triad sets bits 0, 4 and 7,
     giving 1 + 16 + 128 = 145. */
  Steinberg_int16 mask;
  Steinberg_uint16 textLen;
  const Steinberg_Vst_TChar* text;
};
typedef struct Steinberg_Vst_ChordEvent Steinberg_Vst_ChordEvent;

struct Steinberg_Vst_ScaleEvent {
  Steinberg_int16 root;
  Steinberg_int16 mask;
  Steinberg_uint16 textLen;
  const Steinberg_Vst_TChar* text;
};
typedef struct Steinberg_Vst_ScaleEvent Steinberg_Vst_ScaleEvent;

struct Steinberg_Vst_LegacyMIDICCOutEvent {
  /* Unsigned because codes above 127 are used for messages that are not plain controllers, such as
     129 for pitch bend. A signed byte would turn these negative. */
  Steinberg_uint8 controlNumber;
  Steinberg_int8 channel;
  Steinberg_int8 value;
  /* Second data byte for messages that need one. A 14-bit pitch bend is split into two 7-bit
     halves across value and value2. */
  Steinberg_int8 value2;
};
typedef struct Steinberg_Vst_LegacyMIDICCOutEvent Steinberg_Vst_LegacyMIDICCOutEvent;

enum {
  Steinberg_Vst_Event_EventFlags_kIsLive = 1 << 0,
  Steinberg_Vst_Event_EventFlags_kUserReserved1 = 1 << 14,
  Steinberg_Vst_Event_EventFlags_kUserReserved2 = 1 << 15
};
enum {
  Steinberg_Vst_Event_EventTypes_kNoteOnEvent = 0,
  Steinberg_Vst_Event_EventTypes_kNoteOffEvent = 1,
  Steinberg_Vst_Event_EventTypes_kDataEvent = 2,
  Steinberg_Vst_Event_EventTypes_kPolyPressureEvent = 3,
  Steinberg_Vst_Event_EventTypes_kNoteExpressionValueEvent = 4,
  Steinberg_Vst_Event_EventTypes_kNoteExpressionTextEvent = 5,
  Steinberg_Vst_Event_EventTypes_kChordEvent = 6,
  Steinberg_Vst_Event_EventTypes_kScaleEvent = 7,
  Steinberg_Vst_Event_EventTypes_kNoteExpressionIntValueEvent = 8,
  /* The largest value the 16-bit type field can hold. Since it is far from the others, the types
     cannot serve directly as indexes into a small table. */
  Steinberg_Vst_Event_EventTypes_kLegacyMIDICCOutEvent = 65535
};

/* Read type first, as it alone tells which union member is live. With 64-bit pointers and 8-byte
   alignment the header ends at byte 20, the union starts at 24, and the whole record takes 48
   bytes. */
struct Steinberg_Vst_Event {
  Steinberg_int32 busIndex;
  /* Counts from the start of the block, so in a block of 512 samples it runs from 0 to 511. */
  Steinberg_int32 sampleOffset;
  Steinberg_Vst_TQuarterNotes ppqPosition;
  Steinberg_uint16 flags;
  Steinberg_uint16 type;
  union {
    struct Steinberg_Vst_NoteOnEvent Steinberg_Vst_Event_noteOn;
    struct Steinberg_Vst_NoteOffEvent Steinberg_Vst_Event_noteOff;
    struct Steinberg_Vst_DataEvent Steinberg_Vst_Event_data;
    struct Steinberg_Vst_PolyPressureEvent Steinberg_Vst_Event_polyPressure;
    struct Steinberg_Vst_NoteExpressionValueEvent Steinberg_Vst_Event_noteExpressionValue;
    struct Steinberg_Vst_NoteExpressionTextEvent Steinberg_Vst_Event_noteExpressionText;
    struct Steinberg_Vst_NoteExpressionIntValueEvent Steinberg_Vst_Event_noteExpressionIntValue;
    struct Steinberg_Vst_ChordEvent Steinberg_Vst_Event_chord;
    struct Steinberg_Vst_ScaleEvent Steinberg_Vst_Event_scale;
    struct Steinberg_Vst_LegacyMIDICCOutEvent Steinberg_Vst_Event_midiCCOut;
  };
};
typedef struct Steinberg_Vst_Event Steinberg_Vst_Event;

/* ---- IParamValueQueue --------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IParamValueQueue_iid, 0x01263A18, 0xED074F6F, 0x98C9D356,
                      0x4686F9BA);

/* Holds the changes of one parameter within one block, as points in rising sample order. Values
   between points are read as a straight line: from 0.0 at sample 0 to 1.0 at sample 100, sample 25
   has 0.25. */
struct Steinberg_Vst_IParamValueQueueVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_Vst_ParamID (*getParameterId)(void* thisInterface);
  Steinberg_int32 (*getPointCount)(void* thisInterface);
  Steinberg_tresult (*getPoint)(void* thisInterface, Steinberg_int32 index,
                                Steinberg_int32* sampleOffset, Steinberg_Vst_ParamValue* value);
  /* Reports through index where the point was placed, which need not be the end if the queue keeps
     its points sorted. */
  Steinberg_tresult (*addPoint)(void* thisInterface, Steinberg_int32 sampleOffset,
                                Steinberg_Vst_ParamValue value, Steinberg_int32* index);
};
struct Steinberg_Vst_IParamValueQueue {
  const struct Steinberg_Vst_IParamValueQueueVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IParamValueQueueVtbl Steinberg_Vst_IParamValueQueueVtbl;
typedef struct Steinberg_Vst_IParamValueQueue Steinberg_Vst_IParamValueQueue;

/* ---- IParameterChanges -------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IParameterChanges_iid, 0xA4779663, 0x0BB64A56, 0xB44384A8,
                      0x466FEB9D);

struct Steinberg_Vst_IParameterChangesVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_int32 (*getParameterCount)(void* thisInterface);
  /* The returned queue still belongs to this object, so the caller does not release it. Null has
     to be handled, for instance when the index is out of range. */
  struct Steinberg_Vst_IParamValueQueue* (*getParameterData)(void* thisInterface,
                                                             Steinberg_int32 index);
  /* Finds or creates the queue for the ID, which keeps one queue per parameter. The ID is passed
     by address because the C++ interface takes a reference, so it must not be null. */
  struct Steinberg_Vst_IParamValueQueue* (*addParameterData)(void* thisInterface,
                                                             const Steinberg_Vst_ParamID* id,
                                                             Steinberg_int32* index);
};
struct Steinberg_Vst_IParameterChanges {
  const struct Steinberg_Vst_IParameterChangesVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IParameterChangesVtbl Steinberg_Vst_IParameterChangesVtbl;
typedef struct Steinberg_Vst_IParameterChanges Steinberg_Vst_IParameterChanges;

/* ---- IEventList --------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IEventList_iid, 0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

struct Steinberg_Vst_IEventListVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_int32 (*getEventCount)(void* thisInterface);
  /* Fills a record supplied by the caller. Text and data pointers inside it still refer to the
     sender's memory. */
  Steinberg_tresult (*getEvent)(void* thisInterface, Steinberg_int32 index,
                                struct Steinberg_Vst_Event* e);
  Steinberg_tresult (*addEvent)(void* thisInterface, struct Steinberg_Vst_Event* e);
};
struct Steinberg_Vst_IEventList {
  const struct Steinberg_Vst_IEventListVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IEventListVtbl Steinberg_Vst_IEventListVtbl;
typedef struct Steinberg_Vst_IEventList Steinberg_Vst_IEventList;

#endif /* VST3_EVENTS_H */
