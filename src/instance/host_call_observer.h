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

namespace velkin::instance::hostcall {

inline constexpr std::string_view kComponentInitialize = "IComponent.initialize";
inline constexpr std::string_view kComponentTerminate = "IComponent.terminate";
inline constexpr std::string_view kComponentSetIoMode = "IComponent.setIoMode";
inline constexpr std::string_view kComponentGetBusCount = "IComponent.getBusCount";
inline constexpr std::string_view kComponentGetBusInfo = "IComponent.getBusInfo";
inline constexpr std::string_view kComponentActivateBus = "IComponent.activateBus";
inline constexpr std::string_view kComponentSetActive = "IComponent.setActive";
inline constexpr std::string_view kComponentSetState = "IComponent.setState";
inline constexpr std::string_view kComponentGetState = "IComponent.getState";

inline constexpr std::string_view kAudioSetBusArrangements = "IAudioProcessor.setBusArrangements";
inline constexpr std::string_view kAudioGetBusArrangement = "IAudioProcessor.getBusArrangement";
inline constexpr std::string_view kAudioCanProcessSampleSize =
    "IAudioProcessor.canProcessSampleSize";
inline constexpr std::string_view kAudioGetLatencySamples = "IAudioProcessor.getLatencySamples";
inline constexpr std::string_view kAudioGetTailSamples = "IAudioProcessor.getTailSamples";
inline constexpr std::string_view kAudioSetupProcessing = "IAudioProcessor.setupProcessing";
inline constexpr std::string_view kAudioSetProcessing = "IAudioProcessor.setProcessing";
inline constexpr std::string_view kAudioProcess = "IAudioProcessor.process";
inline constexpr std::string_view kAudioProcessParameter = "IAudioProcessor.process.parameter";

inline constexpr std::string_view kControllerSetComponentState =
    "IEditController.setComponentState";
inline constexpr std::string_view kControllerSetState = "IEditController.setState";
inline constexpr std::string_view kControllerGetState = "IEditController.getState";
inline constexpr std::string_view kControllerGetParameterCount =
    "IEditController.getParameterCount";
inline constexpr std::string_view kControllerGetParameterInfo = "IEditController.getParameterInfo";
inline constexpr std::string_view kControllerGetParamStringByValue =
    "IEditController.getParamStringByValue";
inline constexpr std::string_view kControllerGetParamValueByString =
    "IEditController.getParamValueByString";
inline constexpr std::string_view kControllerNormalizedParamToPlain =
    "IEditController.normalizedParamToPlain";
inline constexpr std::string_view kControllerPlainParamToNormalized =
    "IEditController.plainParamToNormalized";
inline constexpr std::string_view kControllerGetParamNormalized =
    "IEditController.getParamNormalized";
inline constexpr std::string_view kControllerSetParamNormalized =
    "IEditController.setParamNormalized";
inline constexpr std::string_view kControllerSetComponentHandler =
    "IEditController.setComponentHandler";
inline constexpr std::string_view kControllerCreateView = "IEditController.createView";

inline constexpr std::string_view kViewAttached = "IPlugView.attached";
inline constexpr std::string_view kViewRemoved = "IPlugView.removed";

}  // namespace velkin::instance::hostcall
