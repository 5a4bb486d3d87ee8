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

HANDLE openConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

HANDLE newScreenBuffer() {
  return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CONSOLE_TEXTMODE_BUFFER, nullptr);
}

void closeHandle(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// Whether the console acts on virtual-terminal sequences, tried in a screen buffer of its own that
// is never shown. Accepting the mode proves nothing: Wine's console accepts it and then stores each
// sequence as text, cell by cell, wrapping it at the row's end; only a cursor that moved without
// printing shows a console that understood.
bool actsOnSequences() {
  HANDLE probe = newScreenBuffer();
  if (probe == INVALID_HANDLE_VALUE) return false;
  bool acts = false;
  DWORD mode = 0;
  if (GetConsoleMode(probe, &mode) &&
      SetConsoleMode(probe, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      SetConsoleCursorPosition(probe, COORD{0, 0})) {
    constexpr wchar_t forwardThree[] = L"\x1b[3C";
    DWORD written = 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    acts = WriteConsoleW(probe, forwardThree, 4, &written, nullptr) && GetConsoleScreenBufferInfo(probe, &info) &&
           info.dwCursorPosition.X == 3 && info.dwCursorPosition.Y == 0;
  }
  CloseHandle(probe);
  return acts;
}

// Wine's console, which draws its buffer on a Unix terminal, prints every cell it holds; see
// WideRightHalf.
bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

WindowsConsoleScreen::WindowsConsoleScreen() = default;

WindowsConsoleScreen::~WindowsConsoleScreen() { close(); }

base::Error WindowsConsoleScreen::failure(const char* operation) const {
  return base::Error::failure(std::string(operation) + ": " + platform::windows::systemMessage(GetLastError()));
}

base::Error WindowsConsoleScreen::open() {
  if (open_) return base::Error::success();
  // The console itself: standard input or output may be redirected (`< nul`) while a user sits at
  // the console.
  in_ = openConsole(L"CONIN$");
  userOut_ = openConsole(L"CONOUT$");
  DWORD savedInputMode = 0;
  DWORD savedOutputMode = 0;
  if (!GetConsoleMode(in_, &savedInputMode) || !GetConsoleMode(userOut_, &savedOutputMode)) {
    closeHandle(in_);
    closeHandle(userOut_);
    return base::Error::failure("the process has no console");
  }
  out_ = userOut_;

  interrupt_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (interrupt_ == nullptr) {
    const base::Error error = failure("cannot create the interrupt event");
    closeHandle(in_);
    closeHandle(userOut_);
    return error;
  }
  interruptEvent.store(interrupt_);
  open_ = true;  // from here on close() undoes what was done

  // Every undo step is pushed before its change, so any road out finds it. The input flush runs
  // after the input mode is back (last pushed, first run), so typeahead never reaches the shell.
  windows::ConsoleRestore::installHandlers(onInterrupt);
  CONSOLE_CURSOR_INFO savedCursor{};
  if (!GetConsoleCursorInfo(userOut_, &savedCursor)) savedCursor = CONSOLE_CURSOR_INFO{25, TRUE};
  // The cursor comes back after the user's buffer is shown again (pushed before that step).
  const bool pushed = windows::ConsoleRestore::pushCodePages(GetConsoleCP(), GetConsoleOutputCP()) &&
                      windows::ConsoleRestore::pushInputFlush(in_) &&
                      windows::ConsoleRestore::pushMode(in_, savedInputMode) &&
                      windows::ConsoleRestore::pushMode(userOut_, savedOutputMode) &&
                      windows::ConsoleRestore::pushCursor(userOut_, savedCursor);
  if (!pushed) {
    close();
    return base::Error::failure("cannot prepare the console: too many undo steps");
  }
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
  if (!SetConsoleMode(in_, inputMode())) {
    const base::Error error = failure("cannot switch the console input mode");
    close();
    return error;
  }
  path_ = actsOnSequences() ? OutputPath::VirtualTerminal : OutputPath::Cells;
  wideRightHalf_ = runsUnderWine() ? WideRightHalf::ZeroWidthSpace : WideRightHalf::Repeat;
  sizeRecordsFollowWindow_ = false;
  const base::Error opened = path_ == OutputPath::VirtualTerminal ? openVirtualTerminal(savedOutputMode) : openCells();
  if (opened.failed()) {
    close();
    return opened;
  }
  showCursor(false);
  holdErrorOutput();
  readSize();
  writer_.reset();
  shownCursor_.reset();
  return base::Error::success();
}

base::Error WindowsConsoleScreen::openVirtualTerminal(DWORD savedOutputMode) {
  const DWORD outputMode = savedOutputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (!SetConsoleMode(out_, outputMode | DISABLE_NEWLINE_AUTO_RETURN) && !SetConsoleMode(out_, outputMode)) {
    return failure("the console cannot show virtual-terminal sequences");
  }
  // The alternate screen keeps the user's buffer and scroll-back as they were; the cursor as the
  // user had it is put back after it (a step of its own, whatever ends the program).
  if (!windows::ConsoleRestore::pushWrite(out_, kAlternateScreenOff) || !writeOut(kAlternateScreenOn)) {
    return outputFailure_.failed() ? outputFailure_ : failure("cannot prepare the console");
  }
  return base::Error::success();
}

base::Error WindowsConsoleScreen::openCells() {
  // A screen buffer of our own is the console's alternate screen: the user's buffer, its
  // scroll-back and cursor are not touched, and showing it again gives them back.
  CONSOLE_SCREEN_BUFFER_INFO user{};
  if (!GetConsoleScreenBufferInfo(userOut_, &user)) return failure("cannot read the console's size");
  defaultAttributes_ = user.wAttributes & 0xFF;
  cellBuffer_ = newScreenBuffer();
  if (cellBuffer_ == INVALID_HANDLE_VALUE) return failure("cannot create a console screen buffer");
  out_ = cellBuffer_;
  const SMALL_RECT window{0, 0, static_cast<SHORT>(user.srWindow.Right - user.srWindow.Left),
                          static_cast<SHORT>(user.srWindow.Bottom - user.srWindow.Top)};
  // A buffer exactly the window's size: no scroll bars, and a larger window shows as a new size.
  // Either order can be refused depending on the sizes involved, so both are tried.
  const COORD size{static_cast<SHORT>(window.Right + 1), static_cast<SHORT>(window.Bottom + 1)};
  if (!SetConsoleScreenBufferSize(cellBuffer_, size)) {
    SetConsoleWindowInfo(cellBuffer_, TRUE, &window);
    SetConsoleScreenBufferSize(cellBuffer_, size);
  }
  SetConsoleWindowInfo(cellBuffer_, TRUE, &window);
  if (!windows::ConsoleRestore::pushActiveBuffer(userOut_)) {
    return base::Error::failure("cannot prepare the console: too many undo steps");
  }
  if (!SetConsoleActiveScreenBuffer(cellBuffer_)) return failure("cannot show a console screen buffer");
  return base::Error::success();
}

void WindowsConsoleScreen::close() {
  if (!open_) return;
  windows::ConsoleRestore::runAll();
  windows::ConsoleRestore::uninstallHandlers();
  interruptEvent.store(nullptr);
  releaseErrorOutput();
  if (interrupt_ != nullptr) CloseHandle(interrupt_);
  interrupt_ = nullptr;
  closeHandle(cellBuffer_);
  closeHandle(in_);
  closeHandle(userOut_);
  out_ = INVALID_HANDLE_VALUE;
  open_ = false;
  ready_.clear();
  runs_.clear();
  reader_.reset();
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

void WindowsConsoleScreen::writeCells(int x, int y, std::span<const Cell> cells) {
  if (path_ == OutputPath::VirtualTerminal) {
    writer_.writeCells(x, y, cells);
    return;
  }
  runs_.push_back(CellRun{Point{x, y}, toConsoleCells(cells, defaultAttributes_, wideRightHalf_)});
}

void WindowsConsoleScreen::setCursor(std::optional<Point> position) {
  if (path_ == OutputPath::VirtualTerminal) {
    writer_.setCursor(position);
    return;
  }
  wantedCursor_ = position;
}

void WindowsConsoleScreen::flush() {
  if (path_ == OutputPath::Cells) {
    flushCells();
    return;
  }
  const ConsoleFrame frame = splitPrivateModes(writer_.takeFrame());
  if (!frame.text.empty()) writeOut(frame.text);
  if (frame.cursorVisible) showCursor(*frame.cursorVisible);
}

void WindowsConsoleScreen::flushCells() {
  // Writing cells moves no cursor, so the last column and the last row are written like any other:
  // nothing wraps or scrolls.
  std::vector<CHAR_INFO> row;
  for (const CellRun& run : runs_) {
    row.resize(run.cells.size());
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
      row[i].Char.UnicodeChar = static_cast<WCHAR>(run.cells[i].character);
      row[i].Attributes = run.cells[i].attributes;
    }
    const SHORT left = static_cast<SHORT>(origin_.x + run.at.x);
    const SHORT top = static_cast<SHORT>(origin_.y + run.at.y);
    SMALL_RECT area{left, top, static_cast<SHORT>(left + static_cast<SHORT>(row.size()) - 1), top};
    if (!WriteConsoleOutputW(out_, row.data(), COORD{static_cast<SHORT>(row.size()), 1}, COORD{0, 0}, &area) &&
        outputFailure_.ok()) {
      outputFailure_ = failure("cannot write to the console");
    }
  }
  runs_.clear();
  if (shownCursor_ && *shownCursor_ == wantedCursor_) return;
  if (wantedCursor_) {
    SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(origin_.x + wantedCursor_->x),
                                         static_cast<SHORT>(origin_.y + wantedCursor_->y)});
  }
  showCursor(wantedCursor_.has_value());
  shownCursor_ = wantedCursor_;
}

void WindowsConsoleScreen::clearAll() {
  // Blanks in the default colours over the whole screen, through the API: not every console
  // erases on the sequence. The writer then knows nothing of the cursor and the style.
  flush();
  if (path_ == OutputPath::VirtualTerminal) writeOut(vt::ResetStyle);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out_, &info)) {
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const WORD attributes = path_ == OutputPath::Cells ? defaultAttributes_ : info.wAttributes;
    DWORD done = 0;
    FillConsoleOutputCharacterW(out_, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(out_, attributes, cells, COORD{0, 0}, &done);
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
  reader_.reset();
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
  if (size_ != before && path_ == OutputPath::Cells) fitCellBuffer();
  writer_.setSize(size_);
  return size_ != before;
}

void WindowsConsoleScreen::fitCellBuffer() {
  // The program's buffer follows its window, so the window sits at the buffer's corner and a later
  // change of the window changes the buffer too, which the console reports.
  const SMALL_RECT window{0, 0, static_cast<SHORT>(size_.width - 1), static_cast<SHORT>(size_.height - 1)};
  SetConsoleWindowInfo(out_, TRUE, &window);
  SetConsoleScreenBufferSize(out_, COORD{static_cast<SHORT>(size_.width), static_cast<SHORT>(size_.height)});
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out_, &info)) origin_ = Point{info.srWindow.Left, info.srWindow.Top};
}

base::Error WindowsConsoleScreen::readInput() {
  // Every record that is waiting is read before the loop goes on, so a backlog is handled as one
  // batch and drawn once.
  std::vector<Event> events;
  bool resized = false;
  COORD buffer{};
  DWORD waiting = 1;
  while (waiting > 0) {
    INPUT_RECORD records[128];
    DWORD count = 0;
    if (!ReadConsoleInputW(in_, records, static_cast<DWORD>(std::size(records)), &count)) {
      return failure("cannot read console input");
    }
    // A size record carries the buffer's size; the window is what counts, read below.
    if (const std::optional<COORD> size = reader_.read(std::span(records, count), origin_, events)) {
      resized = true;
      buffer = *size;
    }
    if (!GetNumberOfConsoleInputEvents(in_, &waiting)) waiting = 0;
  }
  // Every size notice repaints, even one that ends at the old size.
  if (resized) {
    readSize();
    // A buffer the size of its window (Windows Terminal) changes with it, so records report every
    // change. On the cells path the buffer is fitted to the window by this program, and a console
    // may shrink the window alone: there the poll stays.
    if (path_ == OutputPath::VirtualTerminal && buffer.X == size_.width && buffer.Y == size_.height) {
      sizeRecordsFollowWindow_ = true;
    }
    events.emplace_back(ResizeEvent{size_});
  }
  for (Event& event : events) ready_.push_back(std::move(event));
  return base::Error::success();
}

WaitResult WindowsConsoleScreen::waitEvent(std::optional<SteadyClock::time_point> deadline) {
  WaitResult result;
  for (;;) {
    if (outputFailure_.failed()) {
      result.kind = WaitResult::Kind::Failure;
      result.error = outputFailure_;
      return result;
    }
    // The size is looked at once the events already read are handed out, not once for each.
    if (ready_.empty() && readSize()) ready_.push_back(ResizeEvent{size_});
    if (!ready_.empty()) {
      result.kind = WaitResult::Kind::Event;
      result.event = std::move(ready_.front());
      ready_.pop_front();
      return result;
    }

    // Without size records that follow the window, the size is looked at every kSizePollMs.
    const long long longest = sizeRecordsFollowWindow_ ? INFINITE - 1 : kSizePollMs;
    DWORD timeout = sizeRecordsFollowWindow_ ? INFINITE : kSizePollMs;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
      timeout = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, longest));
    }
    const HANDLE handles[2] = {in_, interrupt_};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (woke == WAIT_OBJECT_0) {
      if (base::Error error = readInput(); error.failed()) {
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
