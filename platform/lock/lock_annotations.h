// What ThreadSanitizer is told about the display lock, in its build only:
// that the lock is a mutex, taken and released where these notes stand.
// The program's side of the lock hands over through a plain store and load
// that the display's side orders with a membarrier, which the sanitizer
// cannot model; told that the lock is a mutex, it checks every access to what
// the lock guards against the lock's real entries and exits, and reports a
// thread entering while another is inside ("double lock of a mutex"). In
// every other build the notes are empty. Included by display_lock.h alone.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define DISPLAY_LOCK_ANNOTATED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DISPLAY_LOCK_ANNOTATED 1
#endif
#endif

#if defined(DISPLAY_LOCK_ANNOTATED)
#include <sanitizer/tsan_interface.h>
#endif

namespace display::annotate {

#if defined(DISPLAY_LOCK_ANNOTATED)
// The lock's own atomics between a pre and its post are hidden from the
// sanitizer: the hand-over it sees is the one these notes state.
inline void lockBegins(void* lock) { __tsan_mutex_pre_lock(lock, 0); }
inline void lockTaken(void* lock) { __tsan_mutex_post_lock(lock, 0, 0); }
inline void unlockBegins(void* lock) { __tsan_mutex_pre_unlock(lock, 0); }
inline void unlockDone(void* lock) { __tsan_mutex_post_unlock(lock, 0); }
#else
inline void lockBegins(void*) {}
inline void lockTaken(void*) {}
inline void unlockBegins(void*) {}
inline void unlockDone(void*) {}
#endif

}  // namespace display::annotate
