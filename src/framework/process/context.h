// The per-block process context: audio channel views, sample rate and count,
// the block's parameter changes, transport, and MIDI event queues.
//
// Threads: a context is built on the [main thread] at processing setup
// (everything is allocated there) and then used by the [audio thread] only,
// one call at a time. Nothing below allocates or locks on the audio thread:
// every list has a capacity fixed at setup and refuses what does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "framework/bus/bus.h"
#include "midi/event.h"

namespace velkin::param {
class Registry;
}

namespace velkin::process {

inline constexpr int32_t kMinParameterChanges = 128;
inline constexpr int32_t kMaxParameterChanges = 16384;
// Room for the input events of one block.
inline constexpr size_t kInputEventCapacity = 512;

// One channel's samples for the block or chunk (a view into host memory).
using Channel = std::span<float>;

// A list of channel views whose capacity is fixed when it is reserved (at
// setup): PushBack never allocates and refuses entries beyond the capacity.
//
// size, empty, begin, end and swap keep their standard spelling so that
// range-for, std::size, std::empty and std::swap work on the list.
class ChannelList {
 public:
  ChannelList() = default;
  explicit ChannelList(size_t capacity) { Reserve(capacity); }

  // [main thread] at setup: allocates; keeps the entries.
  void Reserve(size_t capacity) { items_.reserve(capacity); }
  // [audio thread] false, and nothing stored, when the list is full.
  bool PushBack(Channel ch) {
    if (items_.size() >= items_.capacity()) return false;
    items_.push_back(ch);
    return true;
  }
  // Shrinks to n entries (no effect when n >= size()).
  void Truncate(size_t n) {
    if (n < items_.size()) items_.resize(n);
  }
  void Clear() { items_.clear(); }

  size_t size() const { return items_.size(); }
  size_t Capacity() const { return items_.capacity(); }
  bool empty() const { return items_.empty(); }
  Channel& operator[](size_t i) { return items_[i]; }
  const Channel& operator[](size_t i) const { return items_[i]; }
  Channel* begin() { return items_.data(); }
  Channel* end() { return items_.data() + items_.size(); }
  const Channel* begin() const { return items_.data(); }
  const Channel* end() const { return items_.data() + items_.size(); }
  std::span<Channel> View() { return items_; }
  std::span<const Channel> View() const { return items_; }

  // Swapping two lists exchanges their storage without allocating.
  void swap(ChannelList& other) noexcept { items_.swap(other.items_); }

 private:
  std::vector<Channel> items_;
};

inline void swap(ChannelList& a, ChannelList& b) noexcept {
  a.swap(b);
}

// MIDI events in offset order (equal offsets keep their insertion order),
// with a capacity fixed when it is reserved: Add never allocates or locks and
// refuses an event beyond the capacity. Owned by one context, used by one
// thread at a time.
class EventList {
 public:
  EventList() = default;
  explicit EventList(size_t capacity) { Reserve(capacity); }

  // [main thread] at setup: allocates; keeps the events.
  void Reserve(size_t capacity) { events_.reserve(capacity); }
  // False, and nothing stored, when the list is full.
  bool Add(midi::Event event);
  void Clear() { events_.clear(); }
  size_t Size() const { return events_.size(); }
  size_t Capacity() const { return events_.capacity(); }
  std::span<const midi::Event> View() const { return events_; }
  // Appends every event to list, in order (list allocates if it must grow).
  void AppendTo(std::vector<midi::Event>& list) const {
    list.insert(list.end(), events_.begin(), events_.end());
  }

 private:
  std::vector<midi::Event> events_;
};

struct ParameterChange {
  uint32_t paramId = 0;
  double value = 0;          // normalized
  int32_t sampleOffset = 0;  // position in the host block
};

struct TransportInfo {
  bool isPlaying = false;
  bool isRecording = false;
  bool isCycling = false;
  double tempo = 0;  // beats per minute
  int32_t timeSigNumerator = 0;
  int32_t timeSigDenominator = 0;
  double projectTimeMusic = 0;  // quarter notes
  double barPositionMusic = 0;
  double cycleStartMusic = 0;
  double cycleEndMusic = 0;
  int64_t projectTimeSamples = 0;
  int64_t continuousTimeSamples = 0;
  int32_t samplesToNextClock = 0;
  bool hasTempo = false;
  bool hasTimeSignature = false;
  bool hasMusicalTime = false;
  bool hasBarPosition = false;
  bool hasCycle = false;
  bool hasContinuousTime = false;

  // 0 without a valid positive tempo, else 60 / tempo * sampleRate.
  double GetSamplesPerBeat(double sampleRate) const;
};

// One bus's channels (a sub-range of the context's input or output) and the bus.
struct BusBuffers {
  std::span<Channel> channels;
  bus::Info busInfo;  // shares the live activation flag of the configuration's bus
};

// The per-bus view of a context, filled by the host bridge at setup.
struct MultiBusContext {
  std::vector<BusBuffers> inputBuses;
  std::vector<BusBuffers> outputBuses;
  bus::Configuration busConfig;
};

class Context {
 public:
  // Blocks of up to max(maxBlockSize, 0) samples; a change table of
  // clamp(maxBlockSize, 128, 16384) entries. registry may be null.
  Context(int32_t maxBlockSize, param::Registry* registry);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // All channels of all buses, in bus order; each as long as the block/chunk.
  ChannelList input;
  ChannelList output;
  double sampleRate = 0;
  // Present when the bridge set up a bus configuration; owned by the context.
  MultiBusContext* buses = nullptr;
  TransportInfo transport;

  // The largest block this context was set up for (never negative).
  int32_t MaxBlockSize() const { return maxBlockSize_; }

  // ---- sample count ----
  void SetNumSamples(int32_t n);  // negative counts as 0
  // The explicit count if set, else the first non-empty input channel's
  // length, else the first output channel's length, else 0.
  int32_t NumSamples() const;

  // ---- parameter changes [audio thread] ----
  void AddParameterChange(uint32_t id, double value, int32_t offset);
  std::span<const ParameterChange> GetParameterChanges() const {
    return {changes_.get(), static_cast<size_t>(changeCount_)};
  }
  bool HasParameterChanges() const { return changeCount_ > 0; }
  int32_t CoalescedParameterChanges() const { return coalescedCount_; }
  int32_t DroppedParameterChanges() const { return droppedCount_; }
  int32_t ParameterChangeCapacity() const { return changeCapacity_; }
  void ResetParameterChanges();
  // Stable by sampleOffset, without allocating.
  void SortParameterChanges();
  // Sets the registered parameter's normalized value; unknown IDs are ignored.
  void ApplyParameterChange(const ParameterChange& change);
  param::Registry* Parameters() const { return params_; }

  // ---- MIDI events ----
  // The chunk's input events (room for kInputEventCapacity) and the
  // processor's output events (room for midi::kDefaultQueueCapacity, or what
  // setup reserved).
  EventList& InputEvents() { return inputEvents_; }
  EventList& OutputEvents() { return outputEvents_; }
  const EventList& InputEvents() const { return inputEvents_; }
  const EventList& OutputEvents() const { return outputEvents_; }
  // False when the list is full.
  bool AddInputEvent(midi::Event event) { return inputEvents_.Add(std::move(event)); }
  void AppendInputEvents(std::vector<midi::Event>& list) const { inputEvents_.AppendTo(list); }
  bool AddOutputEvent(midi::Event event) { return outputEvents_.Add(std::move(event)); }
  void AppendOutputEvents(std::vector<midi::Event>& list) const { outputEvents_.AppendTo(list); }
  void ClearInputEvents() { inputEvents_.Clear(); }
  void ClearOutputEvents() { outputEvents_.Clear(); }
  void ClearAllEvents() {
    inputEvents_.Clear();
    outputEvents_.Clear();
  }
  // [main thread] at setup: raises the output list's capacity to at least
  // count.
  void ReserveOutputEvents(size_t count) { outputEvents_.Reserve(count); }

 private:
  friend MultiBusContext& NewMultiBusContext(Context& ctx, bus::Configuration config);

  int32_t maxBlockSize_ = 0;
  int32_t numSamples_ = 0;
  bool hasNumSamples_ = false;
  param::Registry* params_ = nullptr;
  std::unique_ptr<ParameterChange[]> changes_;
  std::unique_ptr<ParameterChange[]> sortScratch_;
  int32_t changeCapacity_ = 0;
  int32_t changeCount_ = 0;
  int32_t coalescedCount_ = 0;
  int32_t droppedCount_ = 0;
  EventList inputEvents_;
  EventList outputEvents_;
  std::unique_ptr<MultiBusContext> multiBus_;
};

// [main thread] at setup: a new context; registry may be null.
std::unique_ptr<Context> NewContext(int32_t maxBlockSize, param::Registry* registry);

// [main thread] at setup: gives ctx its bus part (replacing any earlier one)
// with empty bus lists for the bridge to fill, and points ctx.buses at it.
MultiBusContext& NewMultiBusContext(Context& ctx, bus::Configuration config);

}  // namespace velkin::process
