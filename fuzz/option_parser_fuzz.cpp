// Fuzzes the option parser with arbitrary argument vectors (the input split at NUL bytes), wired
// like the tool: a switch "D" and two value options, one of whose handlers refuses some values.
// Besides crashes and sanitizer reports it checks that a refusal always carries one of the
// parser's messages, that a quoted value holds no raw control character, that only a refusal
// carries a message, and that parsing is repeatable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/option_parser.h"

namespace {

using base::OptionParser;

struct Run {
  OptionParser::Result result;
  std::vector<std::string> seen;
};

Run parseOnce(const std::vector<std::string>& arguments) {
  Run run;
  OptionParser parser;
  parser.addSwitch("D", "use for debugging", [&](bool on) { run.seen.push_back(on ? "D1" : "D0"); });
  parser.addValue("edition", "classic or unicode", [&](const std::string& value) {
    run.seen.push_back("e" + value);
    if (value == "unicode") return base::Error::success();
    return base::Error::failure("edition must be classic or unicode");
  });
  parser.addValue("target", "valid target path", [&](const std::string& value) {
    run.seen.push_back("t" + value);
    return base::Error::success();
  });
  run.result = parser.parse(arguments);
  return run;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void checkRefusal(const std::string& message) {
  static constexpr std::string_view prefixes[] = {"bad flag syntax: ", "flag provided but not defined: -",
                                                  "flag needs an argument: -", "invalid value \"",
                                                  "invalid boolean value \""};
  bool known = false;
  for (std::string_view prefix : prefixes) known = known || startsWith(message, prefix);
  if (!known) std::abort();
  if (startsWith(message, "invalid value \"") || startsWith(message, "invalid boolean value \"")) {
    // The quoted value is escaped: no control character may appear raw anywhere in such a line.
    for (char c : message) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(static_cast<char>(data[i]));
    }
  }
  const Run first = parseOnce(arguments);
  if (first.result.outcome == OptionParser::Outcome::Refused) {
    checkRefusal(first.result.message);
  } else if (!first.result.message.empty()) {
    std::abort();
  }
  const Run second = parseOnce(arguments);
  if (second.result.outcome != first.result.outcome || second.result.message != first.result.message ||
      second.seen != first.seen) {
    std::abort();
  }
  return 0;
}
