#include <cstdint>

#include "platform/terminal_info.h"

namespace platform {

namespace {

constexpr int legacyMagic = 0432;    // numbers of 16 bits
constexpr int extendedMagic = 01036;  // numbers of 32 bits
constexpr int cursorAddress = 10;    // "cup", the tenth string capability from zero

int readShort(std::string_view bytes, std::size_t at) {
  const auto low = static_cast<unsigned char>(bytes[at]);
  const auto high = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

std::optional<bool> describedTerminalMovesCursor(std::string_view description) {
  // Header: magic, then the sizes of the names, the flags, the numbers, the string offsets and
  // the string table; then those parts in that order, the numbers starting at an even offset.
  constexpr std::size_t headerSize = 12;
  if (description.size() < headerSize) return std::nullopt;
  const int magic = readShort(description, 0);
  if (magic != legacyMagic && magic != extendedMagic) return std::nullopt;
  const int names = readShort(description, 2);
  const int flags = readShort(description, 4);
  const int numbers = readShort(description, 6);
  const int strings = readShort(description, 8);
  if (names < 0 || flags < 0 || numbers < 0 || strings < 0) return std::nullopt;
  std::size_t at = headerSize + static_cast<std::size_t>(names) + static_cast<std::size_t>(flags);
  if (at % 2 != 0) ++at;
  at += static_cast<std::size_t>(numbers) * (magic == extendedMagic ? 4 : 2);
  if (strings <= cursorAddress) return false;
  at += static_cast<std::size_t>(cursorAddress) * 2;
  if (at + 2 > description.size()) return std::nullopt;
  return readShort(description, at) >= 0;  // -1: absent, -2: cancelled
}

}  // namespace platform
