// Clang's thread-safety analysis (-Wthread-safety): which mutex guards a
// field, which functions need it held. The macros expand to nothing for a
// compiler without the analysis (GCC), so they only document there.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define WITNESS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define WITNESS_THREAD_ANNOTATION(x)
#endif

#define WITNESS_CAPABILITY(x) WITNESS_THREAD_ANNOTATION(capability(x))
#define WITNESS_SCOPED_CAPABILITY WITNESS_THREAD_ANNOTATION(scoped_lockable)
#define WITNESS_GUARDED_BY(x) WITNESS_THREAD_ANNOTATION(guarded_by(x))
#define WITNESS_REQUIRES(...) WITNESS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define WITNESS_ACQUIRE(...) WITNESS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define WITNESS_RELEASE(...) WITNESS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define WITNESS_EXCLUDES(...) WITNESS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace witness {

// A std::mutex the analysis knows as one.
class WITNESS_CAPABILITY("mutex") annotatedMutex {
 public:
  void lock() WITNESS_ACQUIRE() { mu_.lock(); }
  void unlock() WITNESS_RELEASE() { mu_.unlock(); }
  std::mutex& native() { return mu_; }

 private:
  std::mutex mu_;
};

// Holds an annotatedMutex for its scope; it may let go of it for a while
// (unlock, then lock) and wait on a condition variable.
class WITNESS_SCOPED_CAPABILITY heldLock {
 public:
  explicit heldLock(annotatedMutex& m) WITNESS_ACQUIRE(m) : lock_(m.native()) {}
  ~heldLock() WITNESS_RELEASE() {}
  heldLock(const heldLock&) = delete;
  heldLock& operator=(const heldLock&) = delete;

  void unlock() WITNESS_RELEASE() { lock_.unlock(); }
  void lock() WITNESS_ACQUIRE() { lock_.lock(); }
  // Lets go of the mutex until cv is notified (or wakes spuriously), then holds it again.
  void wait(std::condition_variable& cv) { cv.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace witness
