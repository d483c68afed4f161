// Reference counting shared by the host-side VST 3 objects, and the owning
// pointer a test or a host holds them with.
//
// Each host object is a C++ object with one or more C faces: small structs
// whose first word is the interface's function table, which is what the
// plug-in receives as the interface pointer. Every face of an object shares
// the object's one atomic reference count; the object deletes itself when
// the count reaches zero, whoever releases last (the plug-in may keep a
// reference longer than the host).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "vst3/base.h"

namespace velkin::host {

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // [any thread]
  uint32_t AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() noexcept {
    uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  // The current count, for tests that check who holds references.
  uint32_t RefCount() const noexcept { return refs_.load(std::memory_order_acquire); }

 protected:
  Object() = default;  // count 1, owned by whoever created the object
  virtual ~Object() = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

// A C face of an object: the interface pointer handed to the plug-in. Its
// first word is the interface's function table, whichever interface it is.
struct Face {
  const void* lpVtbl;
  Object* owner;
};

// The object behind a face pointer the plug-in called through.
template <typename T>
T* OwnerOf(void* face) {
  return static_cast<T*>(static_cast<Face*>(face)->owner);
}

// True when a 16-byte interface ID equals iid.
inline bool SameIID(const Steinberg_TUID a, const Steinberg_TUID b) {
  return std::memcmp(a, b, sizeof(Steinberg_TUID)) == 0;
}

// Holds one reference to a host object T (derived from Object).
template <typename T>
class Ptr {
 public:
  Ptr() = default;
  // Takes over the creation reference.
  static Ptr Adopt(T* p) { return Ptr(p); }

  Ptr(const Ptr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ptr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ptr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

}  // namespace velkin::host
