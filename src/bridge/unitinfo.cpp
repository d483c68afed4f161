// The IUnitInfo face: one root unit carrying the instance's factory program
// list. The face is offered only to instances with a list (see the interface
// query in component.cpp).
#include <cstring>

#include "bridge/component.h"
#include "instance/callins.h"

namespace velkin::bridge {

namespace {

// Valid because the table pointer is the first member of the face. The result is the face embedded
// in the component, not the component itself.
ProgramInfoInterface* Self(void* thisInterface) {
  return static_cast<ProgramInfoInterface*>(thisInterface);
}

extern "C" {

// The owner answers for all its faces, so a query made here gives the same results as one made on
// the component.
Steinberg_tresult unitInfo_queryInterface(void* thisInterface, const Steinberg_TUID iid,
                                          void** obj) {
  Steinberg_FUnknown* owner = Self(thisInterface)->owner;
  return owner->lpVtbl->queryInterface(owner, iid, obj);
}
Steinberg_uint32 unitInfo_addRef(void* thisInterface) {
  Steinberg_FUnknown* owner = Self(thisInterface)->owner;
  return owner->lpVtbl->addRef(owner);
}
// The face has no count of its own and lives inside the component. This call may therefore free
// the very memory thisInterface points to, and nothing may read the face after it.
Steinberg_uint32 unitInfo_release(void* thisInterface) {
  Steinberg_FUnknown* owner = Self(thisInterface)->owner;
  return owner->lpVtbl->release(owner);
}
Steinberg_int32 unitInfo_getUnitCount(void*) {
  return 1;
}
// Describes the root unit, the only valid index being 0. The list is fetched into a local first,
// so info stays untouched on failure, and any error from the call-in is reported as kResultFalse.
Steinberg_tresult unitInfo_getUnitInfo(void* thisInterface, Steinberg_int32 unitIndex,
                                       Steinberg_Vst_UnitInfo* info) {
  if (unitIndex != 0 || !info) return Steinberg_kInvalidArgument;
  Steinberg_Vst_ProgramListInfo list;
  Steinberg_tresult r = instance::FactoryProgramListInfo(Self(thisInterface)->componentID, &list);
  if (r != Steinberg_kResultOk) return Steinberg_kResultFalse;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  // In VST 3, -1 means no parent, which marks this unit as the root.
  info->parentUnitId = -1;
  // The unit borrows the program list's name; the whole fixed-size array is copied, terminator
  // included.
  std::memcpy(info->name, list.name, sizeof info->name);
  // Links the unit to its list: the host passes this same ID back to getProgramName.
  info->programListId = list.id;
  return Steinberg_kResultOk;
}
Steinberg_int32 unitInfo_getProgramListCount(void* thisInterface) {
  return instance::FactoryProgramListCount(Self(thisInterface)->componentID);
}
Steinberg_tresult unitInfo_getProgramListInfo(void* thisInterface, Steinberg_int32 listIndex,
                                              Steinberg_Vst_ProgramListInfo* info) {
  if (listIndex != 0 || !info) return Steinberg_kInvalidArgument;
  return instance::FactoryProgramListInfo(Self(thisInterface)->componentID, info);
}
// Only the buffer is checked here. The list ID and program index go on as given, and the call-in's
// result is returned unchanged.
Steinberg_tresult unitInfo_getProgramName(void* thisInterface, Steinberg_Vst_ProgramListID listId,
                                          Steinberg_int32 programIndex,
                                          Steinberg_Vst_String128 name) {
  if (!name) return Steinberg_kInvalidArgument;
  return instance::FactoryProgramName(Self(thisInterface)->componentID, listId, programIndex, name);
}
// Reports that there is no attribute to give and leaves the output string unwritten.
Steinberg_tresult unitInfo_getProgramInfo(void*, Steinberg_Vst_ProgramListID, Steinberg_int32,
                                          Steinberg_Vst_CString, Steinberg_Vst_String128) {
  return Steinberg_kResultFalse;
}
Steinberg_tresult unitInfo_hasProgramPitchNames(void*, Steinberg_Vst_ProgramListID,
                                                Steinberg_int32) {
  return Steinberg_kResultFalse;
}
Steinberg_tresult unitInfo_getProgramPitchName(void*, Steinberg_Vst_ProgramListID, Steinberg_int32,
                                               Steinberg_int16, Steinberg_Vst_String128) {
  return Steinberg_kResultFalse;
}
Steinberg_Vst_UnitID unitInfo_getSelectedUnit(void*) {
  return 0;
}
// Selection is not stored, since unit 0 is the only one: selecting 0 succeeds and changes nothing,
// while 3, say, is rejected.
Steinberg_tresult unitInfo_selectUnit(void*, Steinberg_Vst_UnitID unitId) {
  return unitId == 0 ? Steinberg_kResultOk : Steinberg_kInvalidArgument;
}
// No bus is mapped to a unit; the output ID is left unwritten, so the host must go by the result
// code.
Steinberg_tresult unitInfo_getUnitByBus(void*, Steinberg_Vst_MediaType, Steinberg_Vst_BusDirection,
                                        Steinberg_int32, Steinberg_int32, Steinberg_Vst_UnitID*) {
  return Steinberg_kResultFalse;
}
Steinberg_tresult unitInfo_setUnitProgramData(void*, Steinberg_int32, Steinberg_int32,
                                              Steinberg_IBStream*) {
  return Steinberg_kNotImplemented;
}

}  // extern "C"

}  // namespace

// Entries are matched by position. The extern declaration in component.h gives this const table
// external linkage; without it, the name would be local to this source file.
const Steinberg_Vst_IUnitInfoVtbl kUnitInfoVtbl = {
    unitInfo_queryInterface,
    unitInfo_addRef,
    unitInfo_release,
    unitInfo_getUnitCount,
    unitInfo_getUnitInfo,
    unitInfo_getProgramListCount,
    unitInfo_getProgramListInfo,
    unitInfo_getProgramName,
    unitInfo_getProgramInfo,
    unitInfo_hasProgramPitchNames,
    unitInfo_getProgramPitchName,
    unitInfo_getSelectedUnit,
    unitInfo_selectUnit,
    unitInfo_getUnitByBus,
    unitInfo_setUnitProgramData,
};

}  // namespace velkin::bridge
