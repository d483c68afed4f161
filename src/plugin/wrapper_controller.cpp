// Placeholder until the edit-controller and state call-ins land.
#include "plugin/wrapper.h"
#include "vst3/stream.h"

namespace velkin::plugin {

namespace {
constexpr Steinberg_tresult kFalse = Steinberg_kResultFalse;

Steinberg_tresult notYet(std::string_view name, InstanceID id) {
  return WithInstance(name, id, kFalse, [](componentImpl&) { return kFalse; });
}
}  // namespace

Steinberg_tresult ComponentSetState(InstanceID id, Steinberg_IBStream*) {
  return notYet("ComponentSetState", id);
}
Steinberg_tresult ComponentGetState(InstanceID id, Steinberg_IBStream*) {
  return notYet("ComponentGetState", id);
}
Steinberg_tresult EditControllerSetComponentState(InstanceID id, Steinberg_IBStream*) {
  return notYet("EditControllerSetComponentState", id);
}
Steinberg_tresult EditControllerSetState(InstanceID id, Steinberg_IBStream*) {
  return notYet("EditControllerSetState", id);
}
Steinberg_tresult EditControllerGetState(InstanceID id, Steinberg_IBStream*) {
  return notYet("EditControllerGetState", id);
}
int32_t EditControllerGetParameterCount(InstanceID id) {
  return WithInstance("EditControllerGetParameterCount", id, int32_t{0},
                      [](componentImpl&) { return int32_t{0}; });
}
Steinberg_tresult EditControllerGetParameterInfo(InstanceID id, int32_t,
                                                 Steinberg_Vst_ParameterInfo*) {
  return notYet("EditControllerGetParameterInfo", id);
}
Steinberg_tresult EditControllerGetParamStringByValue(InstanceID id, Steinberg_Vst_ParamID,
                                                      Steinberg_Vst_ParamValue,
                                                      Steinberg_Vst_TChar*) {
  return notYet("EditControllerGetParamStringByValue", id);
}
Steinberg_tresult EditControllerGetParamValueByString(InstanceID id, Steinberg_Vst_ParamID,
                                                      Steinberg_Vst_TChar*,
                                                      Steinberg_Vst_ParamValue*) {
  return notYet("EditControllerGetParamValueByString", id);
}
Steinberg_Vst_ParamValue EditControllerNormalizedParamToPlain(InstanceID id, Steinberg_Vst_ParamID,
                                                              Steinberg_Vst_ParamValue value) {
  return WithInstance("EditControllerNormalizedParamToPlain", id, value, 0.0,
                      [&](componentImpl&) { return value; });
}
Steinberg_Vst_ParamValue EditControllerPlainParamToNormalized(InstanceID id, Steinberg_Vst_ParamID,
                                                              Steinberg_Vst_ParamValue value) {
  return WithInstance("EditControllerPlainParamToNormalized", id, value, 0.0,
                      [&](componentImpl&) { return value; });
}
Steinberg_Vst_ParamValue EditControllerGetParamNormalized(InstanceID id, Steinberg_Vst_ParamID) {
  return WithInstance("EditControllerGetParamNormalized", id, 0.0,
                      [](componentImpl&) { return 0.0; });
}
Steinberg_tresult EditControllerSetParamNormalized(InstanceID id, Steinberg_Vst_ParamID,
                                                   Steinberg_Vst_ParamValue) {
  return notYet("EditControllerSetParamNormalized", id);
}
Steinberg_tresult EditControllerSetComponentHandler(InstanceID id,
                                                    Steinberg_Vst_IComponentHandler*) {
  return notYet("EditControllerSetComponentHandler", id);
}

void componentWrapper::notifyParamBeginEdit(uint32_t) {}
void componentWrapper::notifyParamPerformEdit(uint32_t, double) {}
void componentWrapper::notifyParamEndEdit(uint32_t) {}
void componentWrapper::notifyLatencyChanged() {}
Error componentWrapper::markEditorDirty() {
  return vst3::ErrNotImplemented;
}

}  // namespace velkin::plugin
