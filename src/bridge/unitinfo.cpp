// The IUnitInfo face: one root unit carrying the instance's factory program
// list. The face is offered only to instances with a list (see the interface
// query in component.cpp).
#include <cstring>

#include "bridge/component.h"
#include "plugin/callins.h"

namespace velkin::bridge {

namespace {

ProgramInfoInterface* self(void* thisInterface) {
  return static_cast<ProgramInfoInterface*>(thisInterface);
}

extern "C" {

Steinberg_tresult programs_query(void* thisInterface, const Steinberg_TUID iid, void** obj) {
  Steinberg_FUnknown* owner = self(thisInterface)->owner;
  return owner->lpVtbl->queryInterface(owner, iid, obj);
}
Steinberg_uint32 programs_add_ref(void* thisInterface) {
  Steinberg_FUnknown* owner = self(thisInterface)->owner;
  return owner->lpVtbl->addRef(owner);
}
Steinberg_uint32 programs_release(void* thisInterface) {
  Steinberg_FUnknown* owner = self(thisInterface)->owner;
  return owner->lpVtbl->release(owner);
}
Steinberg_int32 programs_unit_count(void*) {
  return 1;
}
Steinberg_tresult programs_unit_info(void* thisInterface, Steinberg_int32 unitIndex,
                                     Steinberg_Vst_UnitInfo* info) {
  if (unitIndex != 0 || !info) return Steinberg_kInvalidArgument;
  Steinberg_Vst_ProgramListInfo list;
  Steinberg_tresult r = plugin::FactoryProgramListInfo(self(thisInterface)->componentID, &list);
  if (r != Steinberg_kResultOk) return Steinberg_kResultFalse;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  info->parentUnitId = -1;
  std::memcpy(info->name, list.name, sizeof info->name);
  info->programListId = list.id;
  return Steinberg_kResultOk;
}
Steinberg_int32 programs_list_count(void* thisInterface) {
  return plugin::FactoryProgramListCount(self(thisInterface)->componentID);
}
Steinberg_tresult programs_list_info(void* thisInterface, Steinberg_int32 listIndex,
                                     Steinberg_Vst_ProgramListInfo* info) {
  if (listIndex != 0 || !info) return Steinberg_kInvalidArgument;
  return plugin::FactoryProgramListInfo(self(thisInterface)->componentID, info);
}
Steinberg_tresult programs_name(void* thisInterface, Steinberg_Vst_ProgramListID listId,
                                Steinberg_int32 programIndex, Steinberg_Vst_String128 name) {
  if (!name) return Steinberg_kInvalidArgument;
  return plugin::FactoryProgramName(self(thisInterface)->componentID, listId, programIndex, name);
}
Steinberg_tresult programs_attribute(void*, Steinberg_Vst_ProgramListID, Steinberg_int32,
                                     Steinberg_Vst_CString, Steinberg_Vst_String128) {
  return Steinberg_kResultFalse;
}
Steinberg_tresult programs_has_pitch_names(void*, Steinberg_Vst_ProgramListID, Steinberg_int32) {
  return Steinberg_kResultFalse;
}
Steinberg_tresult programs_pitch_name(void*, Steinberg_Vst_ProgramListID, Steinberg_int32,
                                      Steinberg_int16, Steinberg_Vst_String128) {
  return Steinberg_kResultFalse;
}
Steinberg_Vst_UnitID programs_selected_unit(void*) {
  return 0;
}
Steinberg_tresult programs_select_unit(void*, Steinberg_Vst_UnitID unitId) {
  return unitId == 0 ? Steinberg_kResultOk : Steinberg_kInvalidArgument;
}
Steinberg_tresult programs_unit_by_bus(void*, Steinberg_Vst_MediaType, Steinberg_Vst_BusDirection,
                                       Steinberg_int32, Steinberg_int32, Steinberg_Vst_UnitID*) {
  return Steinberg_kResultFalse;
}
Steinberg_tresult programs_set_data(void*, Steinberg_int32, Steinberg_int32, Steinberg_IBStream*) {
  return Steinberg_kNotImplemented;
}

}  // extern "C"

}  // namespace

const Steinberg_Vst_IUnitInfoVtbl programs_vtable = {
    programs_query,       programs_add_ref,         programs_release,    programs_unit_count,
    programs_unit_info,   programs_list_count,      programs_list_info,  programs_name,
    programs_attribute,   programs_has_pitch_names, programs_pitch_name, programs_selected_unit,
    programs_select_unit, programs_unit_by_bus,     programs_set_data,
};

}  // namespace velkin::bridge
