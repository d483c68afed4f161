// The factory program list as the IUnitInfo face reports it: one list, its
// programs' names.
#include <cstring>

#include "instance/host_text.h"
#include "instance/programs.h"
#include "instance/registry.h"

namespace velkin::instance {

namespace {}  // namespace

int32_t FactoryProgramListCount(InstanceID id) {
  return WithInstance("FactoryProgramListCount", id, int32_t{0},
                      [](ComponentImpl& c) { return c.programs ? int32_t{1} : int32_t{0}; });
}

// Without a factory list the answer is kFalse and info is left untouched.
Steinberg_tresult FactoryProgramListInfo(InstanceID id, Steinberg_Vst_ProgramListInfo* info) {
  return WithInstance("FactoryProgramListInfo", id, kFalse, [&](ComponentImpl& c) {
    if (!c.programs) return kFalse;
    const framework::FactoryProgramList& list = c.programs->list;
    std::memset(info, 0, sizeof *info);
    info->id = list.id;
    // The cast cannot overflow, because NewFactoryPrograms refuses a list with more than INT32_MAX
    // names.
    info->programCount = static_cast<int32_t>(list.names.size());
    CopyUtf16(list.name, info->name);
    return kOk;
  });
}

Steinberg_tresult FactoryProgramName(InstanceID id, Steinberg_Vst_ProgramListID listID,
                                     int32_t programIndex, Steinberg_Vst_TChar* name) {
  return WithInstance("FactoryProgramName", id, kFalse, [&](ComponentImpl& c) {
    // There is a single list, so another list ID is refused rather than answered with this list's
    // names.
    if (!c.programs || c.programs->list.id != listID) return kFalse;
    const std::vector<std::string>& names = c.programs->list.names;
    // The sign test comes first, so the casts to size_t see only non-negative indexes. With 3
    // names, 0 to 2 pass, and a refusal leaves name unwritten.
    if (programIndex < 0 || static_cast<size_t>(programIndex) >= names.size()) return kFalse;
    CopyUtf16(names[static_cast<size_t>(programIndex)], name);
    return kOk;
  });
}

}  // namespace velkin::instance
