// Bus configuration: the audio and event buses a processor declares.
//
// Threads: a Configuration never changes shape after it is built; only the
// activation flags change. They are shared atomics, so the main thread
// may activate a bus while the audio thread reads it (Info::Active).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace velkin::bus {

enum MediaType : int32_t { kMediaTypeAudio = 0, kMediaTypeEvent = 1 };
enum Direction : int32_t { kDirectionInput = 0, kDirectionOutput = 1 };
enum Type : int32_t { kTypeMain = 0, kTypeAux = 1 };

inline constexpr int32_t kMaxChannelsPerBus = 32;

extern const Error ErrBusNotFound;  // "bus not found"
// "configuration must have at least one main output bus (audio or event)"
extern const Error ErrNoMainOutputBus;
extern const Error ErrInvalidChannelCount;  // "invalid channel count"
extern const Error ErrChannelCountTooHigh;  // "channel count exceeds maximum"

// One bus. Copies share the activation flag of the bus they were copied from.
class Info {
 public:
  bus::MediaType mediaType = kMediaTypeAudio;
  bus::Direction direction = kDirectionInput;
  int32_t channelCount = 0;
  std::string name;
  Type busType = kTypeMain;
  bool isActive = false;  // the activation state when there is no shared flag

  // [any thread] the shared flag if present, else isActive.
  bool Active() const;
  // The declared activation (isActive when there is no shared flag).
  bool DefaultActive() const;
  // [any thread] sets the shared flag atomically, or isActive without one.
  void SetActive(bool active);
  bool HasSharedFlag() const { return active_ != nullptr; }

 private:
  friend Info NewInfo(bus::MediaType, bus::Direction, int32_t, std::string, Type, bool);

  bool defaultActive_ = false;
  std::shared_ptr<std::atomic<bool>> active_;
};

// An Info with isActive = defaultActive = active and a new shared flag.
Info NewInfo(MediaType mediaType, Direction direction, int32_t channelCount, std::string name,
             Type busType, bool active);

class Configuration {
 public:
  Configuration() = default;
  Configuration(std::vector<Info> audioBuses, std::vector<Info> eventBuses);

  std::span<const Info> AudioBuses() const { return audioBuses_; }
  std::span<const Info> EventBuses() const { return eventBuses_; }

  // 0 for an unknown media type.
  int32_t GetBusCount(MediaType mediaType, Direction direction) const;
  // A copy whose isActive is the current activation; none when absent.
  std::optional<Info> GetBusInfo(MediaType mediaType, Direction direction, int32_t index) const;
  // [any thread] "bus not found: mediaType=%d, direction=%d, index=%d" when absent.
  [[nodiscard]] Error SetBusActive(MediaType mediaType, Direction direction, int32_t index,
                                   bool active);

 private:
  const Info* Find(MediaType mediaType, Direction direction, int32_t index) const;

  std::vector<Info> audioBuses_;
  std::vector<Info> eventBuses_;
};

class Builder {
 public:
  // Main audio buses, active by default.
  Builder& WithAudioInput(std::string name, int32_t channels);
  Builder& WithAudioOutput(std::string name, int32_t channels);
  Builder& WithStereoInput(std::string name) { return WithAudioInput(std::move(name), 2); }
  Builder& WithStereoOutput(std::string name) { return WithAudioOutput(std::move(name), 2); }
  // Any bus; a direction or bus type outside the enumeration is recorded as a
  // builder error.
  Builder& WithAudioBus(Direction direction, std::string name, int32_t channels, Type busType,
                        bool active);
  Builder& WithEventBus(Direction direction, std::string name, int32_t channels, Type busType,
                        bool active);

  [[nodiscard]] Error Validate() const;
  [[nodiscard]] Result<Configuration> Build() const;
  // A validation error is a programming fault: throws std::logic_error.
  Configuration MustBuild() const;

 private:
  Builder& Add(bool audio, MediaType mediaType, Direction direction, std::string name,
               int32_t channels, Type busType, bool active);

  std::vector<Info> audio_;
  std::vector<Info> events_;
  std::vector<Error> errors_;
};

Builder NewBuilder();

// "Stereo In" and "Stereo Out", 2 channels, main, active; built unvalidated.
Configuration Stereo();
// The same two buses through the builder (MustBuild), no event buses.
Configuration NewEffectStereo();

}  // namespace velkin::bus
