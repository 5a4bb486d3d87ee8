#include "tui/screens/held_output.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tui {
namespace {

// Static storage, zero-filled before main(): nothing here is constructed on first use.
char heldText[kHeldErrorCapacity];
std::size_t heldLength = 0;
bool heldDropped = false;
bool holding = false;
// Taken by whoever reads or changes the three values above.
std::atomic_flag heldBusy = ATOMIC_FLAG_INIT;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal path needs lock-free atomics");

void printNow(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The main thread's side: waits only while another thread (the Windows control handler) writes.
class HeldTextAccess {
 public:
  HeldTextAccess() {
    while (heldBusy.test_and_set(std::memory_order_acquire)) {
    }
  }
  HeldTextAccess(const HeldTextAccess&) = delete;
  HeldTextAccess& operator=(const HeldTextAccess&) = delete;
  ~HeldTextAccess() { heldBusy.clear(std::memory_order_release); }
};

void printHeld(std::string_view text, bool dropped) {
  printNow(text);
  if (dropped) printNow(kHeldErrorDropped);
}

}  // namespace

void printAfterRestore(std::string_view text) {
  if (!holding) {
    printNow(text);
    return;
  }
  const HeldTextAccess access;
  const std::size_t room = kHeldErrorCapacity - heldLength;
  const std::size_t taken = text.size() < room ? text.size() : room;
  if (taken > 0) std::memcpy(heldText + heldLength, text.data(), taken);
  heldLength += taken;
  if (taken < text.size()) heldDropped = true;
}

void holdErrorOutput() { holding = true; }

void releaseErrorOutput() {
  holding = false;
  const HeldTextAccess access;
  if (heldLength > 0 || heldDropped) printHeld(std::string_view(heldText, heldLength), heldDropped);
  heldLength = 0;
  heldDropped = false;
}

bool writeHeldErrorOutput(HeldErrorWriter write) noexcept {
  if (heldBusy.test_and_set(std::memory_order_acquire)) return false;
  if (heldLength > 0) write(heldText, heldLength);
  if (heldDropped) write(kHeldErrorDropped.data(), kHeldErrorDropped.size());
  heldLength = 0;
  heldDropped = false;
  heldBusy.clear(std::memory_order_release);
  return true;
}

}  // namespace tui
