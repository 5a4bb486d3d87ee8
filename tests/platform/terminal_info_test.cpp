/*
 * Tests reading the cursor-addressing capability from compiled terminal descriptions.
 * description() builds the bytes and strings() builds the string-offset table, so each case can
 * vary the format width, the padding and the capability's entry. The second test asks about
 * installed descriptions by name and is skipped where xterm's is not found.
 */
#include "platform/terminal_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
namespace {

// A compiled terminal description: the header, the names, the flags, the numbers (16 or 32 bits)
// and the string offsets; `offsets` are the string capabilities' entries, -1 absent.
std::string description(int magic, std::string names, int flags, int numbers, const std::vector<int>& offsets) {
  std::string bytes;
  // Each header field and offset is written as two bytes, low byte first; only the low 16 bits are
  // kept, so -1 becomes 0xFF 0xFF.
  const auto put = [&bytes](int value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
  };
  // The terminating NUL counts toward the names size written in the header.
  names.push_back('\0');
  // The six header fields end with 8, the size of the string table appended last.
  for (int value : {magic, static_cast<int>(names.size()), flags, numbers, static_cast<int>(offsets.size()), 8}) put(value);
  bytes += names;
  bytes.append(static_cast<std::size_t>(flags), '\1');
  // Header, names and flags are padded to an even length. For "vt|x" that is 12 + 5 + 2 = 19
  // bytes, so one NUL is added.
  if (bytes.size() % 2 != 0) bytes.push_back('\0');
  // With magic 01036 each number takes four bytes, otherwise two.
  bytes.append(static_cast<std::size_t>(numbers) * (magic == 01036 ? 4 : 2), '\x7f');
  for (int offset : offsets) put(offset);
  bytes.append("\x1b[%i\0\0\0\0", 8);
  return bytes;
}

std::vector<int> strings(int count, int cursorAddress) {
  std::vector<int> offsets(static_cast<std::size_t>(count), -1);
  // Entry 10 is the cursor-addressing slot, so a table of 10 or fewer entries never reaches it.
  if (count > 10) offsets[10] = cursorAddress;
  return offsets;
}

TEST(TerminalDescription, CursorAddressingIsReadFromTheCompiledDescription) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<bool> moves;
  };
  // A nullopt expectation marks bytes that cannot be read as a description; -1 (absent) and -2
  // (cancelled) both mean no cursor movement.
  const Case cases[] = {
      {"cursor addressing present", description(0432, "xterm|an emulator", 3, 4, strings(20, 0)), true},
      {"an odd length of names and flags is padded", description(0432, "vt|x", 2, 1, strings(12, 0)), true},
      {"32-bit numbers", description(01036, "kitty|a terminal", 1, 5, strings(30, 0)), true},
      {"cursor addressing absent", description(0432, "dumb|80-column dumb tty", 1, 1, strings(20, -1)), false},
      {"cursor addressing cancelled", description(0432, "glass", 1, 1, strings(20, -2)), false},
      {"fewer strings than cursor addressing", description(0432, "tty33", 1, 1, strings(4, 0)), false},
      {"not a description", std::string("#!/bin/sh\necho hello\n"), std::nullopt},
      {"cut short", description(0432, "xterm", 3, 4, strings(20, 0)).substr(0, 30), std::nullopt},
      {"empty", std::string(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describedTerminalMovesCursor(c.bytes), c.moves);
  }
}

// Names that look like paths and the empty name give nullopt, the same answer as for an unknown
// terminal.
TEST(TerminalDescription, TheSystemsDescriptionsAreFoundAndNamesAreNoPaths) {
  if (!terminalMovesCursor("xterm").has_value()) GTEST_SKIP() << "no terminal descriptions installed here";
  EXPECT_EQ(terminalMovesCursor("xterm"), true);
  EXPECT_EQ(terminalMovesCursor("dumb"), false);
  EXPECT_EQ(terminalMovesCursor("no-such-terminal-kvn"), std::nullopt);
  EXPECT_EQ(terminalMovesCursor("../x/xterm"), std::nullopt);
  EXPECT_EQ(terminalMovesCursor(""), std::nullopt);
}

}  // namespace
}  // namespace platform
