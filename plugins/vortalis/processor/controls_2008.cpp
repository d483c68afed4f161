#include "vortalis/processor/controls_2008.h"

#include <bit>
#include <cmath>
#include <limits>

#include "vortalis/engines/dsp.h"

namespace vortalis {

uint64_t PackHistory(float first, float second) {
  return static_cast<uint64_t>(std::bit_cast<uint32_t>(second)) << 32 |
         std::bit_cast<uint32_t>(first);
}

float HistoryFirst(uint64_t history) {
  return std::bit_cast<float>(static_cast<uint32_t>(history));
}

float HistorySecond(uint64_t history) {
  return std::bit_cast<float>(static_cast<uint32_t>(history >> 32));
}

double FiniteFrequency(double x) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (x > kLargest) return kLargest;
  if (x < -kLargest) return -kLargest;
  return x;  // NaN passes through
}

std::optional<Frequency2008::Edit> Frequency2008::ReadEdit(uint64_t id) const {
  const Slot& s = slots_[id % kSlotCount];
  const uint32_t before = s.seq.load(std::memory_order_acquire);
  if (before & 1) return std::nullopt;  // being rewritten: id is no longer current
  // Acquire loads keep the second sequence read after the field reads; a
  // field written by a concurrent rewrite then makes that read see the odd
  // (or newer) sequence number stored before it.
  const uint64_t slotId = s.id.load(std::memory_order_acquire);
  const uint64_t history = s.history.load(std::memory_order_acquire);
  const uint32_t bits = s.valueBits.load(std::memory_order_acquire);
  if (s.seq.load(std::memory_order_acquire) != before || slotId != id) return std::nullopt;
  return Edit{history, std::bit_cast<float>(bits)};
}

Frequency2008::Current Frequency2008::CurrentEdit() const {
  for (;;) {
    const uint64_t id = direct_.load(std::memory_order_acquire);
    if (id == 0) return {};
    if (auto e = ReadEdit(id)) return {id, e};
    // The slot was recycled, which happens only after a newer edit replaced
    // this one: look again.
  }
}

Frequency2008::View Frequency2008::Snapshot() const {
  View v;
  v.history = history_.load(std::memory_order_acquire);
  const auto [id, e] = CurrentEdit();
  if (e && e->history == v.history) v.direct = e->value;
  return v;
}

float Frequency2008::Plain() const {
  const View v = Snapshot();
  return v.direct ? *v.direct : HistorySecond(v.history);
}

uint64_t Frequency2008::Publish(uint64_t history, float value) {
  for (;;) {
    const uint64_t id = nextId_++;
    Slot& s = slots_[id % kSlotCount];
    const uint64_t held = s.id.load(std::memory_order_relaxed);
    // Never overwrite the edit readers may be looking up right now.
    if (held != 0 && held == direct_.load(std::memory_order_acquire)) continue;
    const uint32_t seq = s.seq.load(std::memory_order_relaxed);
    s.seq.store(seq + 1, std::memory_order_relaxed);
    // Release stores: none of them can become visible before the odd number.
    s.id.store(id, std::memory_order_release);
    s.history.store(history, std::memory_order_release);
    s.valueBits.store(std::bit_cast<uint32_t>(value), std::memory_order_release);
    s.seq.store(seq + 2, std::memory_order_release);
    direct_.store(id, std::memory_order_release);
    return id;
  }
}

void Frequency2008::Withdraw(uint64_t id) {
  direct_.compare_exchange_strong(id, 0, std::memory_order_acq_rel);
}

void Frequency2008::SetDirect(float value) {
  std::lock_guard lock(writersMu_);
  const uint64_t h = history_.load(std::memory_order_acquire);
  const uint64_t id = Publish(h, value);
  // A smoothing step that slipped in between makes this edit stale at once.
  if (history_.load(std::memory_order_acquire) != h) Withdraw(id);
}

void Frequency2008::Smooth(float target) {
  for (;;) {
    const auto [id, d] = CurrentEdit();
    uint64_t h = history_.load(std::memory_order_acquire);
    const double first = HistoryFirst(h);
    const double second = HistorySecond(h);
    // 20 and -19 are exact; only the stored halves are rounded.
    const float first2 = F32(FiniteFrequency(20.0 * static_cast<double>(target) - 19.0 * first));
    const float second2 = F32(FiniteFrequency(20.0 * static_cast<double>(first2) - 19.0 * second));
    const uint64_t expected = h;
    if (!history_.compare_exchange_weak(h, PackHistory(first2, second2),
                                        std::memory_order_acq_rel)) {
      continue;
    }
    if (d && d->history == expected) Withdraw(id);
    return;
  }
}

void Frequency2008::Restore(uint64_t history, float value) {
  std::lock_guard lock(writersMu_);
  history_.store(history, std::memory_order_release);
  if (std::bit_cast<uint32_t>(value) == static_cast<uint32_t>(history >> 32)) {
    direct_.store(0, std::memory_order_release);
  } else {
    Publish(history, value);
  }
}

}  // namespace vortalis
