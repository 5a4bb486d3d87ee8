#include "tui/screens/windows_console.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tui/screens/held_output.h"
#include "platform/system_error_windows.h"
#include "platform/wide_text_windows.h"
#include "tui/core/console_output.h"
#include "tui/screens/windows_console_restore.h"

namespace tui {
namespace {

constexpr std::string_view kAlternateScreenOn = "\x1b[?1049h";
constexpr std::string_view kAlternateScreenOff = "\x1b[?1049l";

// How long a wait goes without looking at the window size.
constexpr DWORD kSizePollMs = 500;

// The control handler's way to wake the waiting loop; null while no screen is open.
std::atomic<HANDLE> interruptEvent{nullptr};

void onInterrupt() {
  if (HANDLE event = interruptEvent.load()) SetEvent(event);
}

ConsoleInputRecord fromRecord(const INPUT_RECORD& record, Point origin) {
  switch (record.EventType) {
    case KEY_EVENT: {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      return ConsoleKeyRecord{key.bKeyDown != 0, key.wRepeatCount, key.wVirtualKeyCode,
                              static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState};
    }
    case MOUSE_EVENT: {
      const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
      return ConsoleMouseRecord{Point{mouse.dwMousePosition.X - origin.x, mouse.dwMousePosition.Y - origin.y},
                                mouse.dwButtonState, mouse.dwControlKeyState, mouse.dwEventFlags};
    }
    default:
      return ConsoleOtherRecord{};
  }
}

}  // namespace

WindowsConsoleScreen::WindowsConsoleScreen() = default;

WindowsConsoleScreen::~WindowsConsoleScreen() { close(); }

platform::Error WindowsConsoleScreen::failure(const char* operation) const {
  return platform::Error::failure(std::string(operation) + ": " + platform::windows::systemMessage(GetLastError()));
}

platform::Error WindowsConsoleScreen::open() {
  if (open_) return platform::Error::success();
  in_ = GetStdHandle(STD_INPUT_HANDLE);
  out_ = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD savedInputMode = 0;
  DWORD savedOutputMode = 0;
  if (!GetConsoleMode(in_, &savedInputMode)) return platform::Error::failure("standard input is not a console");
  if (!GetConsoleMode(out_, &savedOutputMode)) return platform::Error::failure("standard output is not a console");

  interrupt_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (interrupt_ == nullptr) return failure("cannot create the interrupt event");
  interruptEvent.store(interrupt_);
  open_ = true;  // from here on close() undoes what was done

  // Every undo step is pushed before its change, so any road out finds it. The input flush runs
  // after the input mode is back (last pushed, first run), so typeahead never reaches the shell.
  windows::ConsoleRestore::installHandlers(onInterrupt);
  const bool pushed = windows::ConsoleRestore::pushCodePages(GetConsoleCP(), GetConsoleOutputCP()) &&
                      windows::ConsoleRestore::pushInputFlush(in_) &&
                      windows::ConsoleRestore::pushMode(in_, savedInputMode) &&
                      windows::ConsoleRestore::pushMode(out_, savedOutputMode);
  if (!pushed) {
    close();
    return platform::Error::failure("cannot prepare the console: too many undo steps");
  }
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  const DWORD outputMode = savedOutputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (!SetConsoleMode(out_, outputMode | DISABLE_NEWLINE_AUTO_RETURN) && !SetConsoleMode(out_, outputMode)) {
    const platform::Error error = failure("the console cannot show virtual-terminal sequences");
    close();
    return error;
  }
  if (!SetConsoleMode(in_, inputMode())) {
    const platform::Error error = failure("cannot switch the console input mode");
    close();
    return error;
  }
  // The alternate screen keeps the user's buffer and scroll-back as they were; the cursor shape
  // is per buffer, so hiding it needs no undo step of its own.
  if (!windows::ConsoleRestore::pushWrite(out_, kAlternateScreenOff) || !writeOut(kAlternateScreenOn)) {
    const platform::Error error = outputFailure_.failed() ? outputFailure_ : failure("cannot prepare the console");
    close();
    return error;
  }
  showCursor(false);
  holdErrorOutput();
  readSize();
  writer_.reset();
  return platform::Error::success();
}

void WindowsConsoleScreen::close() {
  if (!open_) return;
  showCursor(true);
  windows::ConsoleRestore::runAll();
  windows::ConsoleRestore::uninstallHandlers();
  interruptEvent.store(nullptr);
  releaseErrorOutput();
  if (interrupt_ != nullptr) CloseHandle(interrupt_);
  interrupt_ = nullptr;
  open_ = false;
  ready_.clear();
  decoder_ = ConsoleInputDecoder();
}

DWORD WindowsConsoleScreen::inputMode() const {
  // No line input, echo or processed input (Ctrl+C is a key the application handles); extended
  // flags without Quick Edit, so the mouse belongs to the program and not to text selection.
  DWORD mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  if (mouseWanted_) mode |= ENABLE_MOUSE_INPUT;
  return mode;
}

bool WindowsConsoleScreen::writeOut(std::string_view utf8) {
  // UTF-16 to the console: right whatever its code page, and no character split across writes.
  const std::wstring wide = platform::windows::toWide(utf8);
  std::size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 1 << 20));
    if (!WriteConsoleW(out_, wide.data() + done, chunk, &written, nullptr) || written == 0) {
      if (outputFailure_.ok()) outputFailure_ = failure("cannot write to the console");
      return false;
    }
    done += written;
  }
  return true;
}

void WindowsConsoleScreen::showCursor(bool visible) {
  CONSOLE_CURSOR_INFO cursor{};
  if (!GetConsoleCursorInfo(out_, &cursor)) cursor.dwSize = 25;
  cursor.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(out_, &cursor);
}

void WindowsConsoleScreen::flush() {
  const ConsoleFrame frame = splitPrivateModes(writer_.takeFrame());
  if (!frame.text.empty()) writeOut(frame.text);
  if (frame.cursorVisible) showCursor(*frame.cursorVisible);
}

void WindowsConsoleScreen::clearAll() {
  // Blanks in the default colours over the whole screen, through the API: not every console
  // erases on the sequence. The writer then knows nothing of the cursor and the style.
  flush();
  writeOut(vt::ResetStyle);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(out_, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(out_, info.wAttributes, cells, COORD{0, 0}, &done);
  }
  writer_.reset();
}

void WindowsConsoleScreen::setMouseReporting(bool on) {
  mouseWanted_ = on;
  if (open_) SetConsoleMode(in_, inputMode());
}

void WindowsConsoleScreen::discardInput() {
  if (!open_) return;
  FlushConsoleInputBuffer(in_);
  decoder_ = ConsoleInputDecoder();
  discardInputEvents(ready_);
}

bool WindowsConsoleScreen::readSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const Size before = size_;
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    const int height = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (width > 0 && height > 0) size_ = Size{width, height};
    origin_ = Point{info.srWindow.Left, info.srWindow.Top};
  }
  writer_.setSize(size_);
  return size_ != before;
}

platform::Error WindowsConsoleScreen::readInput() {
  // Every record that is waiting is read before the loop goes on, so a backlog is handled as one
  // batch and drawn once.
  std::vector<Event> events;
  bool resized = false;
  DWORD waiting = 1;
  while (waiting > 0) {
    INPUT_RECORD records[128];
    DWORD count = 0;
    if (!ReadConsoleInputW(in_, records, static_cast<DWORD>(std::size(records)), &count)) {
      return failure("cannot read console input");
    }
    for (DWORD i = 0; i < count; ++i) {
      // A size record carries the buffer's size; the window is what counts, read below.
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized = true;
      } else {
        decoder_.feed(fromRecord(records[i], origin_), events);
      }
    }
    if (!GetNumberOfConsoleInputEvents(in_, &waiting)) waiting = 0;
  }
  // Every size notice repaints, even one that ends at the old size.
  if (resized) {
    readSize();
    events.emplace_back(ResizeEvent{size_});
  }
  for (Event& event : events) ready_.push_back(std::move(event));
  return platform::Error::success();
}

WaitResult WindowsConsoleScreen::waitEvent(std::optional<SteadyClock::time_point> deadline) {
  WaitResult result;
  for (;;) {
    if (outputFailure_.failed()) {
      result.kind = WaitResult::Kind::Failure;
      result.error = outputFailure_;
      return result;
    }
    if (readSize()) {
      std::vector<Event> events;
      decoder_.feed(ConsoleResizeRecord{size_}, events);
      for (Event& event : events) ready_.push_back(std::move(event));
    }
    if (!ready_.empty()) {
      result.kind = WaitResult::Kind::Event;
      result.event = std::move(ready_.front());
      ready_.pop_front();
      return result;
    }

    DWORD timeout = kSizePollMs;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
      timeout = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, kSizePollMs));
    }
    const HANDLE handles[2] = {in_, interrupt_};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (woke == WAIT_OBJECT_0) {
      if (platform::Error error = readInput(); error.failed()) {
        result.kind = WaitResult::Kind::Failure;
        result.error = error;
        return result;
      }
    } else if (woke == WAIT_OBJECT_0 + 1) {
      ready_.push_back(KeyEvent::ctrl('c'));
    } else if (woke == WAIT_TIMEOUT) {
      if (deadline && SteadyClock::now() >= *deadline) return result;  // Timeout
    } else {
      result.kind = WaitResult::Kind::Failure;
      result.error = failure("cannot wait for console input");
      return result;
    }
  }
}

}  // namespace tui
