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

void printHeldPart(const char* data, std::size_t size) noexcept { printNow(std::string_view(data, size)); }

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
  // Waits only while another thread (the Windows control handler) writes the held text itself.
  while (!writeHeldErrorOutput(printHeldPart)) {
  }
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
