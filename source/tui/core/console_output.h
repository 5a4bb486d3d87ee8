#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tui {

// What a frame of the VtWriter becomes for a Windows console. Consoles process the plain cursor,
// colour and text sequences, but not all of them the private modes (ESC [ ? ... h / l): Wine's
// console and early Windows 10 builds print them as text. The console screen therefore keeps the
// private modes out of the text and does their work through the console API instead.
struct ConsoleFrame {
  std::string text;                   // the frame without private-mode sequences
  std::optional<bool> cursorVisible;  // the last cursor show (true) or hide (false) in the frame
};

ConsoleFrame splitPrivateModes(std::string_view frame);

}  // namespace tui
