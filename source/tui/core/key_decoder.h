#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/core/event.h"

namespace tui {

// Turns the bytes a terminal sends into key, mouse and paste events. A pure state machine: it is
// fed bytes with the time they arrived and may be asked what the passage of time completes; it
// never reads or waits itself, so reads may be split anywhere.
//
// The lone-Escape policy: an Escape byte starts many sequences (arrows, F-keys, Alt+key), so on its
// own it is held. Only expire() judges by time: the reader feeds everything that is waiting first
// and calls expire() only when nothing more is waiting, so bytes that were already there are never
// split, however late they are read (a busy program, a sequence cut by the size of a read). If
// nothing more has come `escapeTimeout` after the last byte, expire() reports the Escape key.
// Terminals send a whole sequence in one write, so the wait only matters for a bare Escape press.
//
// Understood: UTF-8 text; Enter (CR or LF), Tab, Shift+Tab, Backspace (DEL or BS), Ctrl+letters;
// Alt+key (Escape before a key or sequence); arrows, Home, End, Insert, Delete, Page Up/Down and
// F1-F12 in the xterm, VT220, rxvt and Linux console forms, with xterm modifier parameters; SGR
// mouse reports (mode 1006) and X10 ones; bracketed paste (modes 200/201) as one event.
// Sequences it does not know are dropped whole.
//
// The paste policy: everything between the start and the end mark is one paste event, however it
// was split. What it holds is bounded: past kMaximumPaste bytes the rest is dropped (the event then
// says it is not complete), but still swallowed up to the end mark, so the tail of a long paste is
// never taken as typed keys. A start mark whose end mark never comes (a cut connection, a stray
// sequence) ends the paste once no byte has come for kPasteQuietTime; keys work again after it.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultEscapeTimeout{25};
  static constexpr std::chrono::milliseconds kMaximumEscapeTimeout{50};
  static constexpr std::chrono::milliseconds kPasteQuietTime{500};
  static constexpr std::size_t kMaximumPaste = std::size_t{1} << 20;

  // The timeout is clamped to at most kMaximumEscapeTimeout, so Escape always answers promptly.
  explicit KeyDecoder(std::chrono::milliseconds escapeTimeout = kDefaultEscapeTimeout);

  // Decodes what `bytes` completes; they arrived at `now`. Held input is joined with them, never
  // settled by time here.
  std::vector<Event> feed(std::string_view bytes, Clock::time_point now);
  // Reports what time alone completes by `now` (a held lone Escape, an unfinished sequence). For
  // the reader to call when nothing more is waiting.
  std::vector<Event> expire(Clock::time_point now);
  // When held input will be given up waiting for; none when nothing is held. In a paste: when it
  // ends without its end mark, kPasteQuietTime after its last byte.
  std::optional<Clock::time_point> deadline() const;

 private:
  enum class Step { Complete, Skipped, Incomplete, PasteStart };
  void decode(std::vector<Event>& events, bool force);
  Step decodeOne(std::string_view in, bool force, std::size_t& used, std::optional<Event>& event) const;
  Step decodeEscape(std::string_view in, bool force, std::size_t& used, std::optional<Event>& event) const;
  Step decodeCsi(std::string_view in, std::size_t& used, std::optional<Event>& event) const;
  Step decodeSs3(std::string_view in, std::size_t& used, std::optional<Event>& event) const;
  void collectPaste(std::vector<Event>& events);
  void appendToPaste(std::string_view bytes);
  void finishPaste(std::vector<Event>& events);

  std::chrono::milliseconds escapeTimeout_;
  std::string pending_;
  Clock::time_point lastByte_{};
  bool inPaste_ = false;
  bool pasteCut_ = false;  // bytes past kMaximumPaste were dropped
  std::string paste_;
};

}  // namespace tui
