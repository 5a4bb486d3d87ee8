#include "tui/screens/held_output.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace tui {
namespace {

std::string& heldText() {
  static std::string text;
  return text;
}

bool holding = false;
// Set while the held text is being changed, so a signal handler does not read a half-made string.
std::atomic<bool> changing{false};

void printNow(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void printAfterRestore(std::string_view text) {
  if (!holding) {
    printNow(text);
    return;
  }
  changing.store(true);
  heldText().append(text);
  changing.store(false);
}

void holdErrorOutput() { holding = true; }

void releaseErrorOutput() {
  holding = false;
  changing.store(true);
  std::string text;
  text.swap(heldText());
  changing.store(false);
  if (!text.empty()) printNow(text);
}

bool heldErrorOutputForSignal(const char*& data, std::size_t& size) noexcept {
  if (changing.load()) return false;
  data = heldText().data();
  size = heldText().size();
  return true;
}

}  // namespace tui
