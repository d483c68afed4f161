// Replaces the allocation and blocking calls of the test binary that links
// this object, so that a HeapWindow can count what the calling thread does.
#include "support/heap_window.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// With 0 the second half of the file is built, which replaces operator new and delete instead of
// the C functions.
#define VELKIN_WINDOW_OWNS_C_CALLS 0  // the sanitizer owns the allocator and the locks
#else
#define VELKIN_WINDOW_OWNS_C_CALLS 1
#endif

namespace {

// Being thread-local, the flag and counters need no locking, and calls made by other threads leave
// a window's totals alone. Their constant initial values need no code to run, so the wrappers
// below work even for calls made before any constructor.
thread_local bool counting = false;
thread_local long heapCalls = 0;
thread_local long lockCalls = 0;

inline void countHeap() {
  if (counting) ++heapCalls;
}
inline void countLock() {
  if (counting) ++lockCalls;
}

}  // namespace

#if VELKIN_WINDOW_OWNS_C_CALLS

// ---- the C allocator: every allocation of the binary and of loaded modules --

extern "C" {
// The C library's own entry points. The wrappers forward to these because calling malloc or free
// by name from here would land in the wrappers again and recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

__attribute__((visibility("default"))) void* malloc(size_t n) {
  countHeap();
  return __libc_malloc(n);
}
__attribute__((visibility("default"))) void* calloc(size_t n, size_t size) {
  countHeap();
  return __libc_calloc(n, size);
}
// One realloc counts as one heap call, whether the block grows in place, moves or is released.
__attribute__((visibility("default"))) void* realloc(void* p, size_t n) {
  countHeap();
  return __libc_realloc(p, n);
}
__attribute__((visibility("default"))) void free(void* p) {
  // Releasing a null pointer does nothing, so it is not counted.
  if (p) countHeap();  // releasing on the audio thread is heap traffic too
  __libc_free(p);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t align, size_t n) {
  countHeap();
  return __libc_memalign(align, n);
}
__attribute__((visibility("default"))) void* memalign(size_t align, size_t n) {
  countHeap();
  return __libc_memalign(align, n);
}
// Reports failure through the return value, as POSIX asks, and leaves *out untouched in that case.
// The attempt is counted even when it fails.
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t align, size_t n) {
  countHeap();
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}  // extern "C"

// ---- blocking calls -------------------------------------------------------

namespace {

// The thread library's own entry points, looked up by name (the next
// definition after this binary's) before main, while one thread runs, so
// that no lookup happens inside a window; a call that comes even earlier
// looks its target up itself.
template <typename F>
F real(const char* name, F& slot) {
  // The acquire load pairs with the release store below. Two threads that both find the slot empty
  // each look up the same name and store the same address, so the race costs a second lookup and
  // nothing more.
  F f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
  if (!f) {
    // RTLD_NEXT skips this binary's own definition. A plain lookup could return the wrapper
    // itself, which would then call itself forever.
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    // Without a target there is nothing to forward to, and returning a made-up result would let
    // the caller believe it holds a lock.
    if (!f) std::abort();
    __atomic_store_n(&slot, f, __ATOMIC_RELEASE);
  }
  return f;
}

// name, return type, parameter list, argument list
#define VELKIN_BLOCKING_CALLS(X)                                                               \
  X(pthread_mutex_lock, int, (pthread_mutex_t * m), (m))                                       \
  X(pthread_mutex_trylock, int, (pthread_mutex_t * m), (m))                                    \
  X(pthread_mutex_timedlock, int, (pthread_mutex_t * m, const timespec* t), (m, t))            \
  X(pthread_mutex_clocklock, int, (pthread_mutex_t * m, clockid_t c, const timespec* t),       \
    (m, c, t))                                                                                 \
  X(pthread_rwlock_rdlock, int, (pthread_rwlock_t * l), (l))                                   \
  X(pthread_rwlock_wrlock, int, (pthread_rwlock_t * l), (l))                                   \
  X(pthread_rwlock_tryrdlock, int, (pthread_rwlock_t * l), (l))                                \
  X(pthread_rwlock_trywrlock, int, (pthread_rwlock_t * l), (l))                                \
  X(pthread_rwlock_timedrdlock, int, (pthread_rwlock_t * l, const timespec* t), (l, t))        \
  X(pthread_rwlock_timedwrlock, int, (pthread_rwlock_t * l, const timespec* t), (l, t))        \
  X(pthread_rwlock_clockrdlock, int, (pthread_rwlock_t * l, clockid_t c, const timespec* t),   \
    (l, c, t))                                                                                 \
  X(pthread_rwlock_clockwrlock, int, (pthread_rwlock_t * l, clockid_t c, const timespec* t),   \
    (l, c, t))                                                                                 \
  X(pthread_cond_wait, int, (pthread_cond_t * c, pthread_mutex_t * m), (c, m))                 \
  X(pthread_cond_timedwait, int, (pthread_cond_t * c, pthread_mutex_t * m, const timespec* t), \
    (c, m, t))                                                                                 \
  X(pthread_cond_clockwait, int,                                                               \
    (pthread_cond_t * c, pthread_mutex_t * m, clockid_t k, const timespec* t), (c, m, k, t))   \
  X(sem_wait, int, (sem_t * s), (s))                                                           \
  X(sem_trywait, int, (sem_t * s), (s))                                                        \
  X(sem_timedwait, int, (sem_t * s, const timespec* t), (s, t))                                \
  X(sem_clockwait, int, (sem_t * s, clockid_t c, const timespec* t), (s, c, t))

// Makes one null function pointer for each listed call. For sem_wait it expands to
// int(*sem_waitReal)(sem_t * s) = nullptr. The null is a constant initial value, so it is in place
// before the constructor below fills the slot.
#define VELKIN_SLOT(name, ret, params, args) ret(*name##Real) params = nullptr;
VELKIN_BLOCKING_CALLS(VELKIN_SLOT)
#undef VELKIN_SLOT

__attribute__((constructor(101))) void resolveBlockingCalls() {
// The returned pointer is dropped, since the call is made for its side effect of filling the slot.
// Priority 101 is the earliest one not reserved for the implementation, so this runs ahead of
// ordinary static constructors.
#define VELKIN_RESOLVE(name, ret, params, args) real(#name, name##Real);
  VELKIN_BLOCKING_CALLS(VELKIN_RESOLVE)
#undef VELKIN_RESOLVE
}

}  // namespace

// Defines the public function itself. For pthread_mutex_lock the body becomes countLock(); return
// real("pthread_mutex_lock", pthread_mutex_lockReal) (m); so the args column has to carry its own
// parentheses. Counting comes before the call, so try and timed variants count even when they fail
// to get the lock.
#define VELKIN_FORWARD(name, ret, params, args)                       \
  extern "C" __attribute__((visibility("default"))) ret name params { \
    countLock();                                                      \
    return real(#name, name##Real) args;                              \
  }
VELKIN_BLOCKING_CALLS(VELKIN_FORWARD)
#undef VELKIN_FORWARD
#undef VELKIN_BLOCKING_CALLS

#else  // the sanitizer owns the C calls: count the C++ allocation functions

namespace {

// Shared by the operator new forms below. An align of 0 means that the caller asked for no special
// alignment.
void* allocate(std::size_t size, std::size_t align = 0) {
  countHeap();
  // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
  // null.
  if (size == 0) size = 1;
  // malloc already satisfies alignments up to max_align_t. Above that the size is rounded up to a
  // multiple of the alignment, as aligned_alloc traditionally requires: 100 bytes at 64 become
  // (100 + 63) / 64 * 64 = 128.
  void* p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (size + align - 1) / align * align)
                : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

// free accepts memory from both malloc and aligned_alloc, which is why the delete forms below can
// ignore their size and alignment arguments.
void release(void* p) noexcept {
  if (p) countHeap();
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate(n, static_cast<std::size_t>(a));
}
// The nothrow forms must report failure as null, so the bad_alloc thrown by allocate is caught
// here. Letting it out of a noexcept function would end the program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}

#endif

namespace velkin::testing {

// Counting is switched on last, after both totals are cleared. The state belongs to the thread and
// not to the object, so a second window on the same thread restarts the totals, and closing either
// one stops the counting.
HeapWindow::HeapWindow() {
  heapCalls = 0;
  lockCalls = 0;
  counting = true;
}
HeapWindow::~HeapWindow() {
  counting = false;
}
// Reads the calling thread's total, so it has to be called on the thread that opened the window.
// Reading does not stop the count.
long HeapWindow::Count() const {
  return heapCalls;
}
long HeapWindow::Locks() const {
  return lockCalls;
}
// Fixed when the file is built. A test that expects a nonzero lock count has to ask this first.
bool HeapWindow::SeesLocks() {
  return VELKIN_WINDOW_OWNS_C_CALLS != 0;
}

}  // namespace velkin::testing
