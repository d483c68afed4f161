// The 2008 edition's sweep-frequency records: one for Minimum, one for
// Maximum. Host and automation changes move a record through a two-step
// smoothing recurrence; the editor sets an exact value ("direct edit") that
// holds until the next smoothing step.
//
// Threads: every operation is lock-free for readers and allocates nothing.
// Smooth() runs on [any thread], the audio thread included. SetDirect() and
// Restore() publish edits; they run on the [main thread] and are serialised
// among themselves by a writers' mutex the audio thread never takes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vortalis {

// The history word: first (older smoothed value) in the low half, second
// (the current smoothed frequency in Hz) in the high half.
uint64_t PackHistory(float first, float second);
float HistoryFirst(uint64_t history);
float HistorySecond(uint64_t history);

// x limited to the single-precision range so rounding cannot overflow; NaN
// stays NaN.
double FiniteFrequency(double x);

class Frequency2008 {
 public:
  // What a reader sees: the history and, when valid for it, the direct edit.
  struct View {
    uint64_t history = 0;
    std::optional<float> direct;  // the edited frequency, while valid
  };

  Frequency2008() = default;
  Frequency2008(const Frequency2008&) = delete;
  Frequency2008& operator=(const Frequency2008&) = delete;

  // [any thread] the history and its own valid edit, or the history alone.
  View Snapshot() const;
  // [any thread] the valid edit's value, else the current smoothed frequency.
  float Plain() const;
  // [any thread] the history word alone.
  uint64_t History() const { return history_.load(std::memory_order_acquire); }

  // [main thread] an exact edit against the current history.
  void SetDirect(float value);
  // [any thread, audio included] one smoothing step towards target.
  void Smooth(float target);
  // [main thread] restores a saved history; value equal (bit for bit)
  // to the history's second half means "no direct edit", anything else is
  // published as an edit against that history.
  void Restore(uint64_t history, float value);

 private:
  // Published edits live in a few recycled slots rather than on the heap: a
  // reader holding an edit's id can always dereference its slot, and memory
  // stays fixed however long the editor edits. A slot is rewritten only when
  // it does not hold the current edit, and each rewrite is bracketed by an
  // odd sequence number, so a reader that raced with one notices and starts
  // again from the (by then newer) current edit.
  struct Slot {
    std::atomic<uint32_t> seq{0};  // odd while being written
    std::atomic<uint64_t> id{0};
    std::atomic<uint64_t> history{0};
    std::atomic<uint32_t> valueBits{0};
  };
  static constexpr size_t kSlotCount = 4;

  struct Edit {
    uint64_t history;
    float value;
  };

  // The edit with this id, or none when its slot has been recycled.
  std::optional<Edit> ReadEdit(uint64_t id) const;
  // The current edit and its id (0 = none).
  struct Current {
    uint64_t id = 0;
    std::optional<Edit> edit;
  };
  Current CurrentEdit() const;
  // [writers' mutex held] writes {history, value} to a free slot and makes it
  // the current edit; returns its id.
  uint64_t Publish(uint64_t history, float value);
  // Withdraws the edit id if it is still the current one.
  void Withdraw(uint64_t id);

  std::atomic<uint64_t> history_{0};
  std::atomic<uint64_t> direct_{0};  // id of the current edit; 0 = none
  std::array<Slot, kSlotCount> slots_{};
  uint64_t nextId_ = 1;   // guarded by writersMu_
  std::mutex writersMu_;  // SetDirect and Restore only
};

}  // namespace vortalis
