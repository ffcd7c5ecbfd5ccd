#pragma once
// The system's request to end the program (SIGTERM, SIGHUP, SIGINT) as a flag: a routine that holds the UI
// thread for long without running the event loop (saving a derived video) looks at it and stops, so
// that the close the request asks for follows at once.
#include <atomic>

namespace svc {

// Set by the signal handler (a lock-free atomic, so async-signal-safe); cleared on the UI thread once
// the close it asks for is under way.
inline std::atomic<bool> g_endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

inline bool endRequested() {
    return g_endRequested.load(std::memory_order_relaxed);
}

} // namespace svc
