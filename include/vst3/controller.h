/* VST 3 C binary interface: the edit controller and its host-side partners
 * (IEditController, IEditController2, IComponentHandler, IComponentHandler2,
 * IMidiMapping, IUnitInfo, IConnectionPoint, IHostApplication). */
#ifndef VST3_CONTROLLER_H
#define VST3_CONTROLLER_H

#include "vst3/base.h"
#include "vst3/vsttypes.h"

/* Gives C code the records and function tables for the parameter and user-interface half of a VST
   3 plug-in, together with the host objects it talks to. Values travel down through
   setParamNormalized and setComponentState, while user edits travel up through the
   IComponentHandler given to setComponentHandler. Optional abilities such as MIDI mapping and
   units are discovered by queryInterface. IConnectionPoint links the controller with the
   component, and IHostApplication is reached from the context passed to initialize. As in any
   binary interface, the order of fields and slots must stay fixed. */
struct Steinberg_IPlugView;
struct Steinberg_Vst_ParameterInfo;
struct Steinberg_Vst_UnitInfo;
struct Steinberg_Vst_ProgramListInfo;
/* Needed ahead of the IEditController table. A struct first named inside a parameter list would be
   a separate type local to that prototype, and real handler pointers would not match it. */
struct Steinberg_Vst_IComponentHandler;
struct Steinberg_Vst_IConnectionPoint;
struct Steinberg_Vst_IMessage; /* passed through IConnectionPoint only, never read */

/* ---- records ------------------------------------------------------------ */

enum {
  Steinberg_Vst_ParameterInfo_ParameterFlags_kNoFlags = 0,
  Steinberg_Vst_ParameterInfo_ParameterFlags_kCanAutomate = 1 << 0,
  Steinberg_Vst_ParameterInfo_ParameterFlags_kIsReadOnly = 1 << 1,
  Steinberg_Vst_ParameterInfo_ParameterFlags_kIsWrapAround = 1 << 2,
  Steinberg_Vst_ParameterInfo_ParameterFlags_kIsList = 1 << 3,
  Steinberg_Vst_ParameterInfo_ParameterFlags_kIsHidden = 1 << 4,
  Steinberg_Vst_ParameterInfo_ParameterFlags_kIsProgramChange = 1 << 15,
  /* Flags combine by OR, and this one needs more than 16 bits. An automatable bypass switch has
     flags 65536 + 1 = 65537, which a 16-bit copy would cut down to plain kCanAutomate. */
  Steinberg_Vst_ParameterInfo_ParameterFlags_kIsBypass = 1 << 16
};

struct Steinberg_Vst_ParameterInfo {
  /* Identifies the parameter in later calls and in automation. It is independent of the index used
     to enumerate, so the two must not be swapped even where they happen to be equal. */
  Steinberg_Vst_ParamID id;
  Steinberg_Vst_String128 title;
  Steinberg_Vst_String128 shortTitle;
  Steinberg_Vst_String128 units;
  /* Counts the steps between values, not the values. Zero means continuous, 1 a two-state switch,
     and 3 gives four states at normalized 0, 1/3, 2/3 and 1. Code that divides by it has to treat
     zero separately. */
  Steinberg_int32 stepCount;
  /* Lies in the range 0 to 1 like other normalized values, whatever units the plain value is shown
     in. */
  Steinberg_Vst_ParamValue defaultNormalizedValue;
  Steinberg_Vst_UnitID unitId;
  Steinberg_int32 flags;
};
typedef struct Steinberg_Vst_ParameterInfo Steinberg_Vst_ParameterInfo;

struct Steinberg_Vst_UnitInfo {
  Steinberg_Vst_UnitID id;
  /* Links units into a tree by ID, not by index. The root unit has ID 0 and uses -1 here to show
     that it has no parent. */
  Steinberg_Vst_UnitID parentUnitId;
  Steinberg_Vst_String128 name;
  /* Holds -1 when the unit has no program list, so test it before searching the lists for a match. */
  Steinberg_Vst_ProgramListID programListId;
};
typedef struct Steinberg_Vst_UnitInfo Steinberg_Vst_UnitInfo;

struct Steinberg_Vst_ProgramListInfo {
  Steinberg_Vst_ProgramListID id;
  Steinberg_Vst_String128 name;
  Steinberg_int32 programCount;
};
typedef struct Steinberg_Vst_ProgramListInfo Steinberg_Vst_ProgramListInfo;

/* ---- IEditController ---------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IEditController_iid, 0xDCD7BBE3, 0x7742448D, 0xA874AACC,
                      0x979C759E);

/* FUnknown and IPluginBase fill the first five slots, as they do in IComponent. Later slots mix
   two return styles: some give a result code and write through a pointer, others return the value
   itself and have no way to report failure. */
struct Steinberg_Vst_IEditControllerVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*initialize)(void* thisInterface, struct Steinberg_FUnknown* context);
  Steinberg_tresult (*terminate)(void* thisInterface);
  /* Takes the stream written by the component's getState, so the controller must read that exact
     format. It brings the displayed parameters in line with the processor after a preset or
     project is loaded. */
  Steinberg_tresult (*setComponentState)(void* thisInterface, struct Steinberg_IBStream* state);
  /* Carries the controller's own data, such as view settings, and is paired with getState below.
     Its stream is distinct from the one given to setComponentState. */
  Steinberg_tresult (*setState)(void* thisInterface, struct Steinberg_IBStream* state);
  Steinberg_tresult (*getState)(void* thisInterface, struct Steinberg_IBStream* state);
  Steinberg_int32 (*getParameterCount)(void* thisInterface);
  Steinberg_tresult (*getParameterInfo)(void* thisInterface, Steinberg_int32 paramIndex,
                                        struct Steinberg_Vst_ParameterInfo* info);
  /* The string argument is an array in name only and arrives as a pointer to the caller's buffer.
     Output has to fit 128 characters including the terminator. */
  Steinberg_tresult (*getParamStringByValue)(void* thisInterface, Steinberg_Vst_ParamID id,
                                             Steinberg_Vst_ParamValue valueNormalized,
                                             Steinberg_Vst_String128 string);
  Steinberg_tresult (*getParamValueByString)(void* thisInterface, Steinberg_Vst_ParamID id,
                                             Steinberg_Vst_TChar* string,
                                             Steinberg_Vst_ParamValue* valueNormalized);
  /* Converts without changing the parameter. With a linear range of -60 to 0, normalized 0.5
     becomes -30, and plainParamToNormalized has to turn -30 back into 0.5. */
  Steinberg_Vst_ParamValue (*normalizedParamToPlain)(void* thisInterface, Steinberg_Vst_ParamID id,
                                                     Steinberg_Vst_ParamValue valueNormalized);
  Steinberg_Vst_ParamValue (*plainParamToNormalized)(void* thisInterface, Steinberg_Vst_ParamID id,
                                                     Steinberg_Vst_ParamValue plainValue);
  Steinberg_Vst_ParamValue (*getParamNormalized)(void* thisInterface, Steinberg_Vst_ParamID id);
  /* Updates the controller's copy and its display when the host moves a parameter. It must not
     answer with performEdit, or the host's own change would come back as a new user edit. */
  Steinberg_tresult (*setParamNormalized)(void* thisInterface, Steinberg_Vst_ParamID id,
                                          Steinberg_Vst_ParamValue value);
  /* Supplies the object through which edits are reported. Until it is called there is nowhere to
     send them, so a controller that keeps the pointer also has to hold a reference to it. */
  Steinberg_tresult (*setComponentHandler)(void* thisInterface,
                                           struct Steinberg_Vst_IComponentHandler* handler);
  /* Returns a new view carrying one reference that the caller must release, or null if the named
     view is not offered. The name is matched by its characters, not by its address. */
  struct Steinberg_IPlugView* (*createView)(void* thisInterface, Steinberg_FIDString name);
};
struct Steinberg_Vst_IEditController {
  const struct Steinberg_Vst_IEditControllerVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IEditControllerVtbl Steinberg_Vst_IEditControllerVtbl;
typedef struct Steinberg_Vst_IEditController Steinberg_Vst_IEditController;

/* The view name a host asks createView for. */
#define Steinberg_Vst_ViewType_kEditor "editor"

/* ---- IEditController2 --------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IEditController2_iid, 0x7F4EFE59, 0xF3204967, 0xAC27A3AE,
                      0xAFB63038);

struct Steinberg_Vst_IEditController2Vtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*setKnobMode)(void* thisInterface, Steinberg_Vst_KnobMode mode);
  /* With onlyCheck true the call just asks whether help exists and opens nothing, which lets a
     host decide whether to show a menu entry. openAboutBox follows the same rule. */
  Steinberg_tresult (*openHelp)(void* thisInterface, Steinberg_TBool onlyCheck);
  Steinberg_tresult (*openAboutBox)(void* thisInterface, Steinberg_TBool onlyCheck);
};
struct Steinberg_Vst_IEditController2 {
  const struct Steinberg_Vst_IEditController2Vtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IEditController2Vtbl Steinberg_Vst_IEditController2Vtbl;
typedef struct Steinberg_Vst_IEditController2 Steinberg_Vst_IEditController2;

/* ---- IComponentHandler, IComponentHandler2 ------------------------------ */

STEINBERG_DECLARE_IID(Steinberg_Vst_IComponentHandler_iid, 0x93A0BEA3, 0x0BD045DB, 0x8E890B0C,
                      0xC1E46AC6);

/* Implemented by the host and called by the controller. One gesture is beginEdit, any number of
   performEdit calls, then endEdit, with the same ID throughout. A missing endEdit leaves the host
   believing that the control is still held, which can disturb automation recording. */
struct Steinberg_Vst_IComponentHandlerVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*beginEdit)(void* thisInterface, Steinberg_Vst_ParamID id);
  Steinberg_tresult (*performEdit)(void* thisInterface, Steinberg_Vst_ParamID id,
                                   Steinberg_Vst_ParamValue valueNormalized);
  Steinberg_tresult (*endEdit)(void* thisInterface, Steinberg_Vst_ParamID id);
  /* Several reasons for a restart can be combined in one flags mask, so the receiver tests bits
     and does not compare for equality. */
  Steinberg_tresult (*restartComponent)(void* thisInterface, Steinberg_int32 flags);
};
struct Steinberg_Vst_IComponentHandler {
  const struct Steinberg_Vst_IComponentHandlerVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IComponentHandlerVtbl Steinberg_Vst_IComponentHandlerVtbl;
typedef struct Steinberg_Vst_IComponentHandler Steinberg_Vst_IComponentHandler;

STEINBERG_DECLARE_IID(Steinberg_Vst_IComponentHandler2_iid, 0xF040B4B3, 0xA36045EC, 0xABCDC045,
                      0xB4D5A2CC);

struct Steinberg_Vst_IComponentHandler2Vtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*setDirty)(void* thisInterface, Steinberg_TBool state);
  Steinberg_tresult (*requestOpenEditor)(void* thisInterface, Steinberg_FIDString name);
  /* Opens a group in which edits to several parameters count as simultaneous. Each parameter still
     needs its own beginEdit and endEdit inside it, and finishGroupEdit must close the group. */
  Steinberg_tresult (*startGroupEdit)(void* thisInterface);
  Steinberg_tresult (*finishGroupEdit)(void* thisInterface);
};
struct Steinberg_Vst_IComponentHandler2 {
  const struct Steinberg_Vst_IComponentHandler2Vtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IComponentHandler2Vtbl Steinberg_Vst_IComponentHandler2Vtbl;
typedef struct Steinberg_Vst_IComponentHandler2 Steinberg_Vst_IComponentHandler2;

/* ---- IMidiMapping ------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IMidiMapping_iid, 0xDF0FF9F7, 0x49B74669, 0xB63AB732,
                      0x7ADBF5E5);

struct Steinberg_Vst_IMidiMappingVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* Lets a host turn incoming controllers into parameter changes. The id is meaningful only when
     the result is success, which tells the host that the combination is assigned. Numbers above
     the MIDI range 0 to 127 stand for other messages, such as 128 for aftertouch and 129 for pitch
     bend. */
  Steinberg_tresult (*getMidiControllerAssignment)(void* thisInterface, Steinberg_int32 busIndex,
                                                   Steinberg_int16 channel,
                                                   Steinberg_Vst_CtrlNumber midiControllerNumber,
                                                   Steinberg_Vst_ParamID* id);
};
struct Steinberg_Vst_IMidiMapping {
  const struct Steinberg_Vst_IMidiMappingVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IMidiMappingVtbl Steinberg_Vst_IMidiMappingVtbl;
typedef struct Steinberg_Vst_IMidiMapping Steinberg_Vst_IMidiMapping;

/* ---- IUnitInfo ---------------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IUnitInfo_iid, 0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

/* Enumeration uses an index below the matching count, while the later calls take the IDs found in
   the returned records. A list at index 0 may have any ID, so getProgramName needs
   ProgramListInfo.id and not the index. */
struct Steinberg_Vst_IUnitInfoVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_int32 (*getUnitCount)(void* thisInterface);
  Steinberg_tresult (*getUnitInfo)(void* thisInterface, Steinberg_int32 unitIndex,
                                   struct Steinberg_Vst_UnitInfo* info);
  Steinberg_int32 (*getProgramListCount)(void* thisInterface);
  Steinberg_tresult (*getProgramListInfo)(void* thisInterface, Steinberg_int32 listIndex,
                                          struct Steinberg_Vst_ProgramListInfo* info);
  Steinberg_tresult (*getProgramName)(void* thisInterface, Steinberg_Vst_ProgramListID listId,
                                      Steinberg_int32 programIndex, Steinberg_Vst_String128 name);
  Steinberg_tresult (*getProgramInfo)(void* thisInterface, Steinberg_Vst_ProgramListID listId,
                                      Steinberg_int32 programIndex,
                                      Steinberg_Vst_CString attributeId,
                                      Steinberg_Vst_String128 attributeValue);
  /* Answers with a result code in which success means yes. Ask this before getProgramPitchName,
     which supplies names for single pitches, as in a drum kit. */
  Steinberg_tresult (*hasProgramPitchNames)(void* thisInterface, Steinberg_Vst_ProgramListID listId,
                                            Steinberg_int32 programIndex);
  Steinberg_tresult (*getProgramPitchName)(void* thisInterface, Steinberg_Vst_ProgramListID listId,
                                           Steinberg_int32 programIndex, Steinberg_int16 midiPitch,
                                           Steinberg_Vst_String128 name);
  Steinberg_Vst_UnitID (*getSelectedUnit)(void* thisInterface);
  Steinberg_tresult (*selectUnit)(void* thisInterface, Steinberg_Vst_UnitID unitId);
  Steinberg_tresult (*getUnitByBus)(void* thisInterface, Steinberg_Vst_MediaType type,
                                    Steinberg_Vst_BusDirection dir, Steinberg_int32 busIndex,
                                    Steinberg_int32 channel, Steinberg_Vst_UnitID* unitId);
  /* The first number is either a program list ID or a unit ID, and programIndex tells them apart:
     a negative index marks a unit. */
  Steinberg_tresult (*setUnitProgramData)(void* thisInterface, Steinberg_int32 listOrUnitId,
                                          Steinberg_int32 programIndex,
                                          struct Steinberg_IBStream* data);
};
struct Steinberg_Vst_IUnitInfo {
  const struct Steinberg_Vst_IUnitInfoVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IUnitInfoVtbl Steinberg_Vst_IUnitInfoVtbl;
typedef struct Steinberg_Vst_IUnitInfo Steinberg_Vst_IUnitInfo;

/* ---- IConnectionPoint --------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IConnectionPoint_iid, 0x70A4156F, 0x6E6E4026, 0x989148BF,
                      0xAA60D8D1);

struct Steinberg_Vst_IConnectionPointVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  /* Links one direction only, so the host calls it on both the component and the controller,
     giving each the other. The pointer may be a host proxy, so it must not be cast to the peer's
     concrete type. */
  Steinberg_tresult (*connect)(void* thisInterface, struct Steinberg_Vst_IConnectionPoint* other);
  /* Expects the same pointer that connect received. Both sides have to let go before either is
     terminated, or a later notify could reach a dead object. */
  Steinberg_tresult (*disconnect)(void* thisInterface,
                                  struct Steinberg_Vst_IConnectionPoint* other);
  Steinberg_tresult (*notify)(void* thisInterface, struct Steinberg_Vst_IMessage* message);
};
struct Steinberg_Vst_IConnectionPoint {
  const struct Steinberg_Vst_IConnectionPointVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IConnectionPointVtbl Steinberg_Vst_IConnectionPointVtbl;
typedef struct Steinberg_Vst_IConnectionPoint Steinberg_Vst_IConnectionPoint;

/* ---- IHostApplication --------------------------------------------------- */

STEINBERG_DECLARE_IID(Steinberg_Vst_IHostApplication_iid, 0x58E595CC, 0xDB2D4969, 0x8B6AAF8C,
                      0x36A664E5);

/* Implemented by the host. A plug-in gets it by calling queryInterface on the FUnknown context it
   received in initialize. */
struct Steinberg_Vst_IHostApplicationVtbl {
  Steinberg_tresult (*queryInterface)(void* thisInterface, const Steinberg_TUID iid, void** obj);
  Steinberg_uint32 (*addRef)(void* thisInterface);
  Steinberg_uint32 (*release)(void* thisInterface);
  Steinberg_tresult (*getName)(void* thisInterface, Steinberg_Vst_String128 name);
  /* Takes a class ID and the ID of the interface wanted on the new object. On success obj receives
     a pointer that the caller owns and must release. */
  Steinberg_tresult (*createInstance)(void* thisInterface, Steinberg_TUID cid, Steinberg_TUID iid,
                                      void** obj);
};
struct Steinberg_Vst_IHostApplication {
  const struct Steinberg_Vst_IHostApplicationVtbl* lpVtbl;
};
typedef struct Steinberg_Vst_IHostApplicationVtbl Steinberg_Vst_IHostApplicationVtbl;
typedef struct Steinberg_Vst_IHostApplication Steinberg_Vst_IHostApplication;

#endif /* VST3_CONTROLLER_H */
