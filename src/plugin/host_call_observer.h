// The host calls reported to a processor that observes them
// (framework::HostCallObserver), by method name. What each carries:
//
//   method                                   Int                         Float
//   IComponent.initialize/terminate/getState  -                           -
//   IComponent.setIoMode                      mode                        -
//   IComponent.getBusCount                    media type, direction       -
//   IComponent.getBusInfo                     media type, direction, idx  -
//   IComponent.activateBus                    media type, direction, idx  state 1.0/0.0
//   IComponent.setActive                      state 1/0                   -
//   IComponent.setState                       -                           -
//   IAudioProcessor.setBusArrangements        inputs, outputs             -
//   IAudioProcessor.getBusArrangement         direction, index            -
//   IAudioProcessor.canProcessSampleSize      symbolic sample size        -
//   IAudioProcessor.getLatencySamples/...Tail -                           -
//   IAudioProcessor.setupProcessing           max block, mode, size       sample rate
//   IAudioProcessor.setProcessing             state 1/0                   -
//   IAudioProcessor.process                   samples, inputs, outputs    -
//   IAudioProcessor.process.parameter         parameter ID, offset        value
//   IEditController.set/getState, setComponentState  0                    -
//   IEditController.getParameterCount, createView    -                    -
//   IEditController.getParameterInfo          index                       -
//   IEditController.getParamStringByValue     parameter ID                value
//   IEditController.getParamValueByString     parameter ID                -
//   IEditController.normalizedParamToPlain,
//     plainParamToNormalized                  parameter ID                value given
//   IEditController.getParamNormalized        parameter ID                value returned
//   IEditController.setParamNormalized        parameter ID                value given
//   IEditController.setComponentHandler       1 with a handler, else 0    -
//   IPlugView.attached, IPlugView.removed     -                           -
//
// Calls are reported synchronously on the calling thread (the audio thread
// for the process entries) before the work is done.
#pragma once

#include <string_view>

namespace velkin::plugin::hostcall {

inline constexpr std::string_view componentInitialize = "IComponent.initialize";
inline constexpr std::string_view componentTerminate = "IComponent.terminate";
inline constexpr std::string_view componentSetIoMode = "IComponent.setIoMode";
inline constexpr std::string_view componentGetBusCount = "IComponent.getBusCount";
inline constexpr std::string_view componentGetBusInfo = "IComponent.getBusInfo";
inline constexpr std::string_view componentActivateBus = "IComponent.activateBus";
inline constexpr std::string_view componentSetActive = "IComponent.setActive";
inline constexpr std::string_view componentSetState = "IComponent.setState";
inline constexpr std::string_view componentGetState = "IComponent.getState";

inline constexpr std::string_view audioSetBusArrangements = "IAudioProcessor.setBusArrangements";
inline constexpr std::string_view audioGetBusArrangement = "IAudioProcessor.getBusArrangement";
inline constexpr std::string_view audioCanProcessSampleSize =
    "IAudioProcessor.canProcessSampleSize";
inline constexpr std::string_view audioGetLatencySamples = "IAudioProcessor.getLatencySamples";
inline constexpr std::string_view audioGetTailSamples = "IAudioProcessor.getTailSamples";
inline constexpr std::string_view audioSetupProcessing = "IAudioProcessor.setupProcessing";
inline constexpr std::string_view audioSetProcessing = "IAudioProcessor.setProcessing";
inline constexpr std::string_view audioProcess = "IAudioProcessor.process";
inline constexpr std::string_view audioProcessParameter = "IAudioProcessor.process.parameter";

inline constexpr std::string_view controllerSetComponentState = "IEditController.setComponentState";
inline constexpr std::string_view controllerSetState = "IEditController.setState";
inline constexpr std::string_view controllerGetState = "IEditController.getState";
inline constexpr std::string_view controllerGetParameterCount = "IEditController.getParameterCount";
inline constexpr std::string_view controllerGetParameterInfo = "IEditController.getParameterInfo";
inline constexpr std::string_view controllerGetParamStringByValue =
    "IEditController.getParamStringByValue";
inline constexpr std::string_view controllerGetParamValueByString =
    "IEditController.getParamValueByString";
inline constexpr std::string_view controllerNormalizedParamToPlain =
    "IEditController.normalizedParamToPlain";
inline constexpr std::string_view controllerPlainParamToNormalized =
    "IEditController.plainParamToNormalized";
inline constexpr std::string_view controllerGetParamNormalized =
    "IEditController.getParamNormalized";
inline constexpr std::string_view controllerSetParamNormalized =
    "IEditController.setParamNormalized";
inline constexpr std::string_view controllerSetComponentHandler =
    "IEditController.setComponentHandler";
inline constexpr std::string_view controllerCreateView = "IEditController.createView";

inline constexpr std::string_view viewAttached = "IPlugView.attached";
inline constexpr std::string_view viewRemoved = "IPlugView.removed";

}  // namespace velkin::plugin::hostcall
