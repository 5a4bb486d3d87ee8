#include "platform/stop_request.h"

#include <atomic>

namespace platform {

namespace {

// Lock-free, so a signal handler (or the Windows console handler thread) may set it.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void requestStop(int reason) noexcept { requested.store(reason == 0 ? -1 : reason, std::memory_order_relaxed); }

int stopReason() noexcept { return requested.load(std::memory_order_relaxed); }

void clearStopRequest() noexcept { requested.store(0, std::memory_order_relaxed); }

}  // namespace platform
