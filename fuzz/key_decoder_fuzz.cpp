// Fuzzes the key decoder with arbitrary bytes and arbitrary read boundaries. Besides crashes and
// sanitizer reports it checks that splitting the input differently never changes the events, also
// when the reads come late (a busy reader: time passes, but nothing is judged by time until the
// reader finds nothing more waiting), and that every event it produces is well formed.
//
// Input layout: byte 0 picks how many of the next bytes are read lengths (0-7); the rest is the
// byte stream the terminal sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tui/core/key_decoder.h"

namespace {

using tui::Event;
using tui::KeyDecoder;

void checkWellFormed(const Event& event) {
  if (const auto* key = std::get_if<tui::KeyEvent>(&event)) {
    if (key->key > tui::Key::F12) std::abort();
    if (key->key == tui::Key::Rune && (key->rune > 0x10FFFF || (key->rune >= 0xD800 && key->rune <= 0xDFFF))) {
      std::abort();
    }
  } else if (const auto* mouse = std::get_if<tui::MouseEvent>(&event)) {
    if (mouse->position.x < 0 || mouse->position.y < 0) std::abort();
  }
}

// How time passes between reads: not at all; 30 ms a read with nothing judged in between (a busy
// reader that finds the next bytes already waiting); 30 ms a read with expire() in between (an idle
// reader whose input comes slowly).
enum class Timing { OneInstant, LateReads, IdleBetweenReads };

std::vector<Event> decode(std::string_view stream, const std::vector<std::size_t>& reads, Timing timing) {
  KeyDecoder decoder;
  auto now = KeyDecoder::Clock::time_point{};
  std::vector<Event> events;
  const auto take = [&](std::vector<Event> more) {
    for (Event& event : more) events.push_back(std::move(event));
  };
  std::size_t at = 0;
  std::size_t next = 0;
  while (at < stream.size()) {
    std::size_t length = next < reads.size() ? reads[next++] : stream.size() - at;
    if (length == 0 || length > stream.size() - at) length = stream.size() - at;
    take(decoder.feed(stream.substr(at, length), now));
    at += length;
    if (timing != Timing::OneInstant) now += std::chrono::milliseconds(30);
    if (timing == Timing::IdleBetweenReads) take(decoder.expire(now));
  }
  // Past the longest wait (a paste's quiet time) nothing stays held: an open paste has ended too.
  take(decoder.expire(now + KeyDecoder::kPasteQuietTime));
  if (decoder.deadline()) std::abort();
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t readCount = std::min<std::size_t>(data[0] % 8, size - 1);
  std::vector<std::size_t> reads;
  for (std::size_t i = 0; i < readCount; ++i) reads.push_back(data[1 + i] % 32);
  const std::string_view stream(reinterpret_cast<const char*>(data + 1 + readCount), size - 1 - readCount);

  const std::vector<Event> whole = decode(stream, {}, Timing::OneInstant);
  if (decode(stream, reads, Timing::OneInstant) != whole) std::abort();
  if (decode(stream, reads, Timing::LateReads) != whole) std::abort();
  for (const Event& event : whole) checkWellFormed(event);
  for (const Event& event : decode(stream, reads, Timing::IdleBetweenReads)) checkWellFormed(event);
  return 0;
}
