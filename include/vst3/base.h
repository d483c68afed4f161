/* VST 3 C binary interface: FUnknown, IPluginBase, IBStream and the plug-in
 * factory interfaces with their records.
 *
 * Every function table lists the inherited FUnknown slots first, so an
 * interface pointer is a pointer to a struct whose first word is its table. */
#ifndef VST3_BASE_H
#define VST3_BASE_H

#include "vst3/types.h"

/* Lays out, for C and C++ callers alike, the binary contract through which a host obtains a
   plug-in factory, lists its classes and creates objects from them. Calls go through the table
   pointer at the start of an object, which is also passed as the first argument. Control starts at
   the module entry points, moves to the factory and its class records, and ends with an object
   that is initialized, used, terminated and released. State travels through the stream interface.
   Slot order, parameter types and record layouts are the contract itself, so reordering them
   breaks binaries that still compile. */
struct Steinberg_PClassInfo2; /* reached only through IPluginFactory2/3, never filled */
struct Steinberg_PClassInfoW;

/* ---- FUnknown ----------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_FUnknown_iid, 0x00000000, 0x00000000, 0xC0000000, 0x00000046);

struct Steinberg_FUnknownVtbl {
  /* On success obj receives a pointer that carries its own reference, so the caller must pair each
     successful query with a release. */
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  /* Returns the count left after the drop; once it reaches zero the pointer must not be used
     again. */
  Steinberg_uint32 (*release)(void* thisInterface);
};
/* Holds nothing but the table pointer, so an implementation can place its own fields after it and
   cast the thisInterface argument back to its full struct. */
struct Steinberg_FUnknown {
  const struct Steinberg_FUnknownVtbl* lpVtbl;
};
/* C needs these typedefs to use the names without the struct keyword; in C++ they are redundant
   but legal. */
typedef struct Steinberg_FUnknownVtbl Steinberg_FUnknownVtbl;
typedef struct Steinberg_FUnknown Steinberg_FUnknown;

/* ---- IPluginBase -------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_IPluginBase_iid, 0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

struct Steinberg_IPluginBaseVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* The first slot after the three inherited ones: index 3, or byte 24 with 8-byte pointers. */
  Steinberg_tresult (*initialize)(void* thisInterface, struct Steinberg_FUnknown* context);
  /* Undoes initialize and comes before the final release, since the object must still exist to run
     it. */
  Steinberg_tresult (*terminate)(void* thisInterface);
};
struct Steinberg_IPluginBase {
  const struct Steinberg_IPluginBaseVtbl* lpVtbl;
};
typedef struct Steinberg_IPluginBaseVtbl Steinberg_IPluginBaseVtbl;
typedef struct Steinberg_IPluginBase Steinberg_IPluginBase;

/* ---- IBStream ----------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_IBStream_iid, 0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

/* The origin to which seek adds pos. In a 100-byte stream standing at 10, a pos of -4 leads to 6
   with kIBSeekCur and to 96 with kIBSeekEnd. */
enum {
  Steinberg_IBStream_IStreamSeekMode_kIBSeekSet = 0,
  Steinberg_IBStream_IStreamSeekMode_kIBSeekCur = 1,
  Steinberg_IBStream_IStreamSeekMode_kIBSeekEnd = 2
};

struct Steinberg_IBStreamVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* A stream may deliver fewer bytes than asked, so a reader has to go by numBytesRead and loop
     until it has enough or gets none. */
  Steinberg_tresult (*read)(void* thisInterface, void* buffer, Steinberg_int32 numBytes,
                            Steinberg_int32* numBytesRead);
  Steinberg_tresult (*write)(void* thisInterface, void* buffer, Steinberg_int32 numBytes,
                             Steinberg_int32* numBytesWritten);
  /* The offset is signed, because moves from the current position or the end can go backwards;
     result receives the new position counted from the start. */
  Steinberg_tresult (*seek)(void* thisInterface, Steinberg_int64 pos, Steinberg_int32 mode,
                            Steinberg_int64* result);
  Steinberg_tresult (*tell)(void* thisInterface, Steinberg_int64* pos);
};
struct Steinberg_IBStream {
  const struct Steinberg_IBStreamVtbl* lpVtbl;
};
typedef struct Steinberg_IBStreamVtbl Steinberg_IBStreamVtbl;
typedef struct Steinberg_IBStream Steinberg_IBStream;

/* ---- factory records ---------------------------------------------------- */

enum {
  /* The flags are single bits to be joined with OR: kClassesDiscardable and kUnicode together give
     17. No name is defined for the value 4. */
  Steinberg_PFactoryInfo_FactoryFlags_kNoFlags = 0,
  Steinberg_PFactoryInfo_FactoryFlags_kClassesDiscardable = 1,
  Steinberg_PFactoryInfo_FactoryFlags_kLicenseCheck = 2,
  Steinberg_PFactoryInfo_FactoryFlags_kComponentNonDiscardable = 8,
  Steinberg_PFactoryInfo_FactoryFlags_kUnicode = 16
};
enum {
  /* Sizes count bytes including the terminating zero, so a vendor name has at most 63 bytes of
     text. The record below repeats them as literals; the two must agree. */
  Steinberg_PFactoryInfo_kURLSize = 256,
  Steinberg_PFactoryInfo_kEmailSize = 128,
  Steinberg_PFactoryInfo_kNameSize = 64
};

/* The caller owns this memory and the factory fills it. The text arrays take 64 + 256 + 128 = 448
   bytes, which puts flags at offset 448 without padding. */
struct Steinberg_PFactoryInfo {
  Steinberg_char8 vendor[64];
  Steinberg_char8 url[256];
  Steinberg_char8 email[128];
  Steinberg_int32 flags;
};
typedef struct Steinberg_PFactoryInfo Steinberg_PFactoryInfo;

/* The largest signed 32-bit value, so it fits the cardinality field exactly. */
enum { Steinberg_PClassInfo_ClassCardinality_kManyInstances = 0x7FFFFFFF };
enum { Steinberg_PClassInfo_kCategorySize = 32, Steinberg_PClassInfo_kNameSize = 64 };

/* With a 16-byte cid the fields start at offsets 0, 16, 20 and 52, for 116 bytes in total. */
struct Steinberg_PClassInfo {
  Steinberg_TUID cid;
  Steinberg_int32 cardinality;
  Steinberg_char8 category[32];
  Steinberg_char8 name[64];
};
typedef struct Steinberg_PClassInfo Steinberg_PClassInfo;

/* The category text of an audio processor component class. */
#define Steinberg_kVstAudioEffectClass "Audio Module Class"

/* ---- IPluginFactory, IPluginFactory2, IPluginFactory3 ------------------- */

STEINBERG_DECLARE_IID(Steinberg_IPluginFactory_iid, 0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
/* Each factory version has its own identifier, so a host can query for a newer one and fall back
   to the older table when refused. */
STEINBERG_DECLARE_IID(Steinberg_IPluginFactory2_iid, 0x0007B650, 0xF24B4C0B, 0xA464EDB9,
                      0xF00B2ABB);
STEINBERG_DECLARE_IID(Steinberg_IPluginFactory3_iid, 0x4555A2AB, 0xC1234E57, 0x9B122910,
                      0x36878931);

struct Steinberg_IPluginFactoryVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*getFactoryInfo)(void* thisInterface, struct Steinberg_PFactoryInfo* info);
  Steinberg_int32 (*countClasses)(void* thisInterface);
  /* Valid indexes run from 0 to countClasses() - 1. */
  Steinberg_tresult (*getClassInfo)(void* thisInterface, Steinberg_int32 index,
                                    struct Steinberg_PClassInfo* info);
  /* Both identifiers are typed as strings but point to 16 raw bytes that may contain zeros, so
     string functions must not be used on them. The created object arrives with a reference the
     caller has to release. */
  Steinberg_tresult (*createInstance)(void* thisInterface, Steinberg_FIDString cid,
                                      Steinberg_FIDString iid, void** obj);
};
struct Steinberg_IPluginFactory {
  const struct Steinberg_IPluginFactoryVtbl* lpVtbl;
};
typedef struct Steinberg_IPluginFactoryVtbl Steinberg_IPluginFactoryVtbl;
typedef struct Steinberg_IPluginFactory Steinberg_IPluginFactory;

/* Slots 0 to 6 match the first factory table, so a pointer to this version also works where the
   older one is expected; getClassInfo2 takes slot 7. */
struct Steinberg_IPluginFactory2Vtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*getFactoryInfo)(void* thisInterface, struct Steinberg_PFactoryInfo* info);
  Steinberg_int32 (*countClasses)(void* thisInterface);
  Steinberg_tresult (*getClassInfo)(void* thisInterface, Steinberg_int32 index,
                                    struct Steinberg_PClassInfo* info);
  Steinberg_tresult (*createInstance)(void* thisInterface, Steinberg_FIDString cid,
                                      Steinberg_FIDString iid, void** obj);
  Steinberg_tresult (*getClassInfo2)(void* thisInterface, Steinberg_int32 index,
                                     struct Steinberg_PClassInfo2* info);
};
struct Steinberg_IPluginFactory2 {
  const struct Steinberg_IPluginFactory2Vtbl* lpVtbl;
};
typedef struct Steinberg_IPluginFactory2Vtbl Steinberg_IPluginFactory2Vtbl;
typedef struct Steinberg_IPluginFactory2 Steinberg_IPluginFactory2;

/* Repeats the eight slots of version 2 and appends slots 8 and 9; additions must stay at the end
   to keep that prefix. */
struct Steinberg_IPluginFactory3Vtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*getFactoryInfo)(void* thisInterface, struct Steinberg_PFactoryInfo* info);
  Steinberg_int32 (*countClasses)(void* thisInterface);
  Steinberg_tresult (*getClassInfo)(void* thisInterface, Steinberg_int32 index,
                                    struct Steinberg_PClassInfo* info);
  Steinberg_tresult (*createInstance)(void* thisInterface, Steinberg_FIDString cid,
                                      Steinberg_FIDString iid, void** obj);
  Steinberg_tresult (*getClassInfo2)(void* thisInterface, Steinberg_int32 index,
                                     struct Steinberg_PClassInfo2* info);
  Steinberg_tresult (*getClassInfoUnicode)(void* thisInterface, Steinberg_int32 index,
                                           struct Steinberg_PClassInfoW* info);
  Steinberg_tresult (*setHostContext)(void* thisInterface, struct Steinberg_FUnknown* context);
};
struct Steinberg_IPluginFactory3 {
  const struct Steinberg_IPluginFactory3Vtbl* lpVtbl;
};
typedef struct Steinberg_IPluginFactory3Vtbl Steinberg_IPluginFactory3Vtbl;
typedef struct Steinberg_IPluginFactory3 Steinberg_IPluginFactory3;

/* ---- module entry points ------------------------------------------------ */

/* What a host looks up after loading the module (C calling convention; the
 * two entry functions return a C bool). */
typedef struct Steinberg_IPluginFactory* (*Steinberg_GetFactoryProc)(void);
#ifdef __cplusplus
/* C++ has bool built in, whereas C before C23 offers only _Bool without an extra header, hence the
   two spellings of the same signatures. */
typedef bool (*Steinberg_ModuleEntryProc)(void* sharedLibraryHandle);
typedef bool (*Steinberg_ModuleExitProc)(void);
#else
typedef _Bool (*Steinberg_ModuleEntryProc)(void* sharedLibraryHandle);
typedef _Bool (*Steinberg_ModuleExitProc)(void);
#endif

#endif /* VST3_BASE_H */
