/*
 * Describes a plug-in's audio and event buses and tracks which are active. A Builder collects
 * buses and notes bad ones without stopping; Build or MustBuild then checks the whole and copies
 * it into a Configuration, which finds a bus by media type, direction and index. The active state
 * of a bus made by NewInfo lives in a shared atomic, so copies of that bus see the same state.
 */
#include "framework/bus/bus.h"

#include <stdexcept>

#include "base/format.h"

namespace velkin::bus {

const Error ErrBusNotFound = Error::New("bus not found");
const Error ErrNoMainOutputBus =
    Error::New("configuration must have at least one main output bus (audio or event)");
const Error ErrInvalidChannelCount = Error::New("invalid channel count");
const Error ErrChannelCountTooHigh = Error::New("channel count exceeds maximum");

// ---- Info --------------------------------------------------------------------

bool Info::Active() const {
  // The acquire load pairs with the release store in SetActive. An Info made without NewInfo has
  // no shared flag, and its plain field counts instead.
  if (active_) return active_->load(std::memory_order_acquire);
  return isActive;
}

bool Info::DefaultActive() const {
  // The default is what NewInfo was given and does not follow SetActive. Without the shared flag
  // no default was recorded, so the current field stands in.
  return active_ ? defaultActive_ : isActive;
}

void Info::SetActive(bool active) {
  if (active_) {
    // isActive is left as it was, so for such a bus the current state comes from Active(), not
    // from the field.
    active_->store(active, std::memory_order_release);
  } else {
    isActive = active;
  }
}

Info NewInfo(MediaType mediaType, Direction direction, int32_t channelCount, std::string name,
             Type busType, bool active) {
  Info info;
  info.mediaType = mediaType;
  info.direction = direction;
  info.channelCount = channelCount;
  info.name = std::move(name);
  info.busType = busType;
  info.isActive = active;
  info.defaultActive_ = active;
  info.active_ = std::make_shared<std::atomic<bool>>(active);
  return info;
}

// ---- Configuration -----------------------------------------------------------

Configuration::Configuration(std::vector<Info> audioBuses, std::vector<Info> eventBuses)
    : audioBuses_(std::move(audioBuses)), eventBuses_(std::move(eventBuses)) {}

// The index counts just the buses of one direction, in list order: in a list of input, output,
// output, output 1 is the third element. An unknown media type, a negative index or one past the
// last match gives null. The pointer leads into this Configuration's list and is valid no longer
// than that.
const Info* Configuration::Find(MediaType mediaType, Direction direction, int32_t index) const {
  const std::vector<Info>* list = nullptr;
  if (mediaType == kMediaTypeAudio) {
    list = &audioBuses_;
  } else if (mediaType == kMediaTypeEvent) {
    list = &eventBuses_;
  } else {
    return nullptr;
  }
  if (index < 0) return nullptr;
  int32_t seen = 0;
  for (const Info& info : *list) {
    if (info.direction != direction) continue;
    if (seen == index) return &info;
    ++seen;
  }
  return nullptr;
}

// Valid indexes for the same media type and direction run from 0 to this count minus 1.
int32_t Configuration::GetBusCount(MediaType mediaType, Direction direction) const {
  const std::vector<Info>* list = nullptr;
  if (mediaType == kMediaTypeAudio) {
    list = &audioBuses_;
  } else if (mediaType == kMediaTypeEvent) {
    list = &eventBuses_;
  } else {
    return 0;
  }
  int32_t n = 0;
  for (const Info& info : *list) {
    if (info.direction == direction) ++n;
  }
  return n;
}

std::optional<Info> Configuration::GetBusInfo(MediaType mediaType, Direction direction,
                                              int32_t index) const {
  const Info* info = Find(mediaType, direction, index);
  if (!info) return std::nullopt;
  Info copy = *info;
  // Brings the plain field up to date for readers of the copy. The copy still shares the atomic,
  // so calling SetActive on it would switch the real bus.
  copy.isActive = info->Active();
  return copy;
}

Error Configuration::SetBusActive(MediaType mediaType, Direction direction, int32_t index,
                                  bool active) {
  // The lists never change shape, so the const lookup may hand out a bus to
  // modify: only its (shared, atomic) flag changes.
  Info* info = const_cast<Info*>(Find(mediaType, direction, index));
  if (!info) {
    return Errorf("%w: mediaType=%d, direction=%d, index=%d", ErrBusNotFound,
                  static_cast<int32_t>(mediaType), static_cast<int32_t>(direction), index);
  }
  info->SetActive(active);
  return {};
}

// ---- Builder -----------------------------------------------------------------

Builder NewBuilder() {
  return Builder();
}

// A bad direction or bus type is recorded and the bus left out, so a chain of calls can go on and
// Validate reports all such errors together. Channel counts are not looked at until then.
Builder& Builder::Add(bool audio, MediaType mediaType, Direction direction, std::string name,
                      int32_t channels, Type busType, bool active) {
  if (direction != kDirectionInput && direction != kDirectionOutput) {
    errors_.push_back(
        Errorf("invalid direction %d for bus %q", static_cast<int32_t>(direction), name));
    return *this;
  }
  if (busType != kTypeMain && busType != kTypeAux) {
    errors_.push_back(
        Errorf("invalid bus type %d for bus %q", static_cast<int32_t>(busType), name));
    return *this;
  }
  Info info = NewInfo(mediaType, direction, channels, std::move(name), busType, active);
  (audio ? audio_ : events_).push_back(std::move(info));
  return *this;
}

Builder& Builder::WithAudioInput(std::string name, int32_t channels) {
  return Add(true, kMediaTypeAudio, kDirectionInput, std::move(name), channels, kTypeMain, true);
}

Builder& Builder::WithAudioOutput(std::string name, int32_t channels) {
  return Add(true, kMediaTypeAudio, kDirectionOutput, std::move(name), channels, kTypeMain, true);
}

Builder& Builder::WithAudioBus(Direction direction, std::string name, int32_t channels,
                               Type busType, bool active) {
  return Add(true, kMediaTypeAudio, direction, std::move(name), channels, busType, active);
}

Builder& Builder::WithEventBus(Direction direction, std::string name, int32_t channels,
                               Type busType, bool active) {
  return Add(false, kMediaTypeEvent, direction, std::move(name), channels, busType, active);
}

Error Builder::Validate() const {
  // Comes first because refused buses are missing from the lists: a main output with a bad
  // direction would otherwise show up as a missing main output.
  if (!errors_.empty()) return Errorf("builder errors: %w", Join(errors_));

  bool hasMainOutput = false;
  for (const Info& info : audio_) {
    if (info.direction == kDirectionOutput && info.busType == kTypeMain) hasMainOutput = true;
  }
  // An event output counts too, so a layout without any audio output can pass.
  for (const Info& info : events_) {
    if (info.direction == kDirectionOutput && info.busType == kTypeMain) hasMainOutput = true;
  }
  if (!hasMainOutput) return ErrNoMainOutputBus;

  // Applies to audio buses alone. A count of 0 is refused, while exactly kMaxChannelsPerBus is
  // accepted.
  for (const Info& info : audio_) {
    if (info.channelCount <= 0) {
      return Errorf("%w %d for bus %q", ErrInvalidChannelCount, info.channelCount, info.name);
    }
    if (info.channelCount > kMaxChannelsPerBus) {
      return Errorf("%w: %d exceeds %d for bus %q", ErrChannelCountTooHigh, info.channelCount,
                    kMaxChannelsPerBus, info.name);
    }
  }
  return {};
}

// The lists are copied but the flags in them are shared, so two configurations built from one
// Builder switch their buses together.
Result<Configuration> Builder::Build() const {
  if (Error err = Validate()) return std::unexpected(err);
  return Configuration(audio_, events_);
}

// For layouts fixed in code, where a failed check is a programming error and not something the
// caller can handle.
Configuration Builder::MustBuild() const {
  if (Error err = Validate()) throw std::logic_error("bus configuration: " + err.Message());
  return Configuration(audio_, events_);
}

// ---- ready-made layouts ------------------------------------------------------

Configuration Stereo() {
  // Made directly, without Validate. Each call creates new flags, so configurations from separate
  // calls are independent.
  return Configuration(
      {NewInfo(kMediaTypeAudio, kDirectionInput, 2, "Stereo In", kTypeMain, true),
       NewInfo(kMediaTypeAudio, kDirectionOutput, 2, "Stereo Out", kTypeMain, true)},
      {});
}

Configuration NewEffectStereo() {
  return NewBuilder().WithStereoInput("Stereo In").WithStereoOutput("Stereo Out").MustBuild();
}

}  // namespace velkin::bus
