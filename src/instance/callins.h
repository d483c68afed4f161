// The call-in layer: one function per host operation of an instance. Each
// takes the instance ID and the host's raw arguments, looks the instance up
// (lock-free), runs under the fault barrier (barrier.h) and maps the outcome
// to a VST 3 result. The value after "no instance:" is what a call-in answers
// for ID 0 or an ID that is not (or no longer) registered; a caught fault
// answers the same except where noted.
//
// Threads: AudioProcess on the host's audio thread (no lock, no allocation
// once set up); everything else on the host's main thread.
#pragma once

#include <cstdint>

#include "vst3/vst3.h"

namespace velkin::instance {

// The number under which an instance is registered; 0 stands for none.
using InstanceID = uintptr_t;

// The two answers of most call-ins.
inline constexpr Steinberg_tresult kOk = Steinberg_kResultOk;
inline constexpr Steinberg_tresult kFalse = Steinberg_kResultFalse;

// ---- lifecycle, buses and processing setup --------------------------------
// no instance: kResultFalse unless stated.

Steinberg_tresult ComponentInitialize(InstanceID id, Steinberg_FUnknown* context);
Steinberg_tresult ComponentTerminate(InstanceID id);
Steinberg_tresult ComponentSetIoMode(InstanceID id, Steinberg_Vst_IoMode mode);
// no instance: 0
int32_t ComponentGetBusCount(InstanceID id, Steinberg_Vst_MediaType type,
                             Steinberg_Vst_BusDirection dir);
Steinberg_tresult ComponentGetBusInfo(InstanceID id, Steinberg_Vst_MediaType type,
                                      Steinberg_Vst_BusDirection dir, int32_t index,
                                      Steinberg_Vst_BusInfo* info);
Steinberg_tresult ComponentActivateBus(InstanceID id, Steinberg_Vst_MediaType type,
                                       Steinberg_Vst_BusDirection dir, int32_t index, bool state);
Steinberg_tresult ComponentSetActive(InstanceID id, bool state);

Steinberg_tresult AudioSetBusArrangements(InstanceID id, Steinberg_Vst_SpeakerArrangement* inputs,
                                          int32_t numIns, Steinberg_Vst_SpeakerArrangement* outputs,
                                          int32_t numOuts);
Steinberg_tresult AudioGetBusArrangement(InstanceID id, Steinberg_Vst_BusDirection dir,
                                         int32_t index, Steinberg_Vst_SpeakerArrangement* arr);
Steinberg_tresult AudioCanProcessSampleSize(InstanceID id, int32_t symbolicSampleSize);
// no instance: 0
uint32_t AudioGetLatencySamples(InstanceID id);
// no instance: 0
uint32_t AudioGetTailSamples(InstanceID id);
Steinberg_tresult AudioSetupProcessing(InstanceID id, Steinberg_Vst_ProcessSetup* setup);
Steinberg_tresult AudioSetProcessing(InstanceID id, bool state);

// ---- the process call [audio thread] --------------------------------------

Steinberg_tresult AudioProcess(InstanceID id, Steinberg_Vst_ProcessData* data);

// ---- state and edit controller --------------------------------------------

Steinberg_tresult ComponentSetState(InstanceID id, Steinberg_IBStream* stream);
Steinberg_tresult ComponentGetState(InstanceID id, Steinberg_IBStream* stream);

Steinberg_tresult EditControllerSetComponentState(InstanceID id, Steinberg_IBStream* stream);
Steinberg_tresult EditControllerSetState(InstanceID id, Steinberg_IBStream* stream);
Steinberg_tresult EditControllerGetState(InstanceID id, Steinberg_IBStream* stream);
// no instance: 0
int32_t EditControllerGetParameterCount(InstanceID id);
Steinberg_tresult EditControllerGetParameterInfo(InstanceID id, int32_t index,
                                                 Steinberg_Vst_ParameterInfo* info);
// string: a 128-unit field, or null.
Steinberg_tresult EditControllerGetParamStringByValue(InstanceID id, Steinberg_Vst_ParamID param,
                                                      Steinberg_Vst_ParamValue normalized,
                                                      Steinberg_Vst_TChar* string);
Steinberg_tresult EditControllerGetParamValueByString(InstanceID id, Steinberg_Vst_ParamID param,
                                                      Steinberg_Vst_TChar* string,
                                                      Steinberg_Vst_ParamValue* normalized);
// no instance: the value unchanged; fault: 0.0
Steinberg_Vst_ParamValue EditControllerNormalizedParamToPlain(InstanceID id,
                                                              Steinberg_Vst_ParamID param,
                                                              Steinberg_Vst_ParamValue value);
// no instance: the value unchanged; fault: 0.0
Steinberg_Vst_ParamValue EditControllerPlainParamToNormalized(InstanceID id,
                                                              Steinberg_Vst_ParamID param,
                                                              Steinberg_Vst_ParamValue value);
// no instance: 0.0
Steinberg_Vst_ParamValue EditControllerGetParamNormalized(InstanceID id,
                                                          Steinberg_Vst_ParamID param);
Steinberg_tresult EditControllerSetParamNormalized(InstanceID id, Steinberg_Vst_ParamID param,
                                                   Steinberg_Vst_ParamValue value);
Steinberg_tresult EditControllerSetComponentHandler(InstanceID id,
                                                    Steinberg_Vst_IComponentHandler* handler);

// ---- factory programs and MIDI controller mapping -------------------------

// no instance: 0. 1 when the instance has a factory program list.
int32_t FactoryProgramListCount(InstanceID id);
// Zeroes info and fills it from the list; kResultFalse without a list.
Steinberg_tresult FactoryProgramListInfo(InstanceID id, Steinberg_Vst_ProgramListInfo* info);
// name: a 128-unit field.
Steinberg_tresult FactoryProgramName(InstanceID id, Steinberg_Vst_ProgramListID listID,
                                     int32_t programIndex, Steinberg_Vst_TChar* name);
// no instance: 0. 1 when the processor maps MIDI controllers.
int32_t HasMIDIControllerMapping(InstanceID id);
Steinberg_tresult GetMIDIControllerAssignment(InstanceID id, int32_t busIndex, int16_t channel,
                                              Steinberg_Vst_CtrlNumber controller,
                                              Steinberg_Vst_ParamID* paramID);

// ---- final release ---------------------------------------------------------

// Unregisters the instance (so no later call-in reaches it), terminates it
// and releases the host's component handler. ID 0 or an unknown ID: nothing.
void ReleaseComponent(InstanceID id);

}  // namespace velkin::instance
