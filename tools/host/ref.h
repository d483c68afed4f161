// Owning references to VST 3 interface pointers, as a host holds them.
#pragma once

#include <utility>

#include "vst3/base.h"

namespace velkin::host {

// Holds one reference to a VST 3 interface T (any struct whose first member
// is `lpVtbl` with FUnknown's three slots first) and releases it on
// destruction. Copying adds a reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns (from a create or query).
  static Ref Adopt(T* p) { return Ref(p); }
  // Adds a reference of its own.
  static Ref Share(T* p) {
    if (p) p->lpVtbl->addRef(p);
    return Ref(p);
  }

  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->lpVtbl->addRef(p_);
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { Reset(); }

  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The function table; call slots as ref.vtbl().slot(ref.get(), ...).
  const auto& Vtbl() const { return *p_->lpVtbl; }

  // Releases the held reference now; returns the count the object reported.
  Steinberg_uint32 Reset() {
    T* p = std::exchange(p_, nullptr);
    return p ? p->lpVtbl->release(p) : 0;
  }
  // Gives up ownership without releasing.
  T* Detach() { return std::exchange(p_, nullptr); }

  // queryInterface for another interface U of the same object. On failure
  // the Ref is empty and *result (if given) holds the slot's answer.
  template <typename U>
  Ref<U> Query(const Steinberg_TUID iid, Steinberg_tresult* result = nullptr) const {
    void* obj = nullptr;
    Steinberg_tresult r = p_->lpVtbl->queryInterface(p_, iid, &obj);
    if (result) *result = r;
    if (r != Steinberg_kResultOk) return Ref<U>();
    return Ref<U>::Adopt(static_cast<U*>(obj));
  }

 private:
  explicit Ref(T* p) : p_(p) {}
  T* p_ = nullptr;
};

}  // namespace velkin::host
