#pragma once

#include <cstddef>
#include <string_view>

namespace tui {

// Text meant for standard error while a full-screen terminal is up would land in the middle of the
// picture and vanish with the alternate screen. The screens hold it instead and print it once the
// terminal has been restored.
//
// Prints `text` on standard error now, or, while a screen holds error output, after it is restored.
void printAfterRestore(std::string_view text);

// Used by the terminal screens: open() starts holding, close() releases (prints and stops holding).
void holdErrorOutput();
void releaseErrorOutput();

// For the crash path, which must not allocate or lock: the held text as it stands, unless it is
// being changed at this very moment (then nothing). Async-signal-safe.
bool heldErrorOutputForSignal(const char*& data, std::size_t& size) noexcept;

}  // namespace tui
