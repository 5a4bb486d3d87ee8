#pragma once

#include <cstddef>
#include <string_view>

namespace tui {

// Text meant for standard error while a full-screen terminal is up would land in the middle of the
// picture and vanish with the alternate screen. The screens hold it instead and print it once the
// terminal has been restored.
//
// The held text lives in fixed storage made before main() (nothing is built on first use), so the
// crash path and the Windows control handler, which runs on a thread of its own, can write it
// without allocating. Whoever reads or changes the text takes a flag first: a reader that finds it
// taken gives up rather than wait (a signal handler must never wait for the code it interrupted);
// the main thread waits, which only happens while the control handler's thread is writing.
//
// Text beyond kHeldErrorCapacity bytes is dropped, and a line saying so is printed after it.
inline constexpr std::size_t kHeldErrorCapacity = 32 * 1024;
inline constexpr std::string_view kHeldErrorDropped = "(more error output was dropped)\n";

// Prints `text` on standard error now, or, while a screen holds error output, after it is restored.
// Main thread only.
void printAfterRestore(std::string_view text);

// Used by the terminal screens: open() starts holding, close() releases (prints and stops holding).
void holdErrorOutput();
void releaseErrorOutput();

// For the crash and control paths: hands the whole held text to `write` (in one or two pieces,
// the note on dropped text being the second) and empties it, unless the main thread is changing
// it at this very moment (then nothing is written and false returned). Allocates nothing, takes no
// lock, never waits: async-signal-safe when `write` is.
using HeldErrorWriter = void (*)(const char* data, std::size_t size) noexcept;
bool writeHeldErrorOutput(HeldErrorWriter write) noexcept;

}  // namespace tui
