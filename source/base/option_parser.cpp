/*
 * Implements the option parser. addSwitch and addValue append Option records to options_ in
 * registration order. parse then walks the arguments left to right, finds each name by linear
 * search, and runs its handler at once. It stops at the first refusal, so handlers for earlier
 * options have already run by then. usage lists the options sorted by name, and quoted escapes
 * values shown in refusal messages.
 */
#include "base/option_parser.h"

#include <algorithm>
#include <cstdio>

namespace base {

namespace {

// Double-quoted, with backslash escapes for quotes, backslashes and control characters.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Bytes at or above 0x80 are copied unchanged, except for a 0xC2 lead byte that starts a C1
    // control.
    const auto c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default: {
        char escape[8];
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(escape, sizeof escape, "\\x%02x", c);
          out += escape;
        } else if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(value[i + 1]) <= 0x9F) {
          // A C1 control character, written as its code point.
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(value[i + 1]));
          out += escape;
          ++i;
        } else {
          out.push_back(static_cast<char>(c));
        }
      }
    }
  }
  out += '"';
  return out;
}

// The accepted spellings of an explicit switch value.
bool parseSwitchValue(std::string_view text, bool& on) {
  // Matching is exact and case-sensitive, so "yes" or "TRue" is refused.
  static constexpr std::string_view onForms[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view offForms[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(onForms), std::end(onForms), text) != std::end(onForms)) {
    on = true;
    return true;
  }
  if (std::find(std::begin(offForms), std::end(offForms), text) != std::end(offForms)) {
    on = false;
    return true;
  }
  return false;
}

}  // namespace

void OptionParser::addSwitch(std::string name, std::string usage, SwitchHandler handler) {
  Option option;
  option.name = std::move(name);
  option.usage = std::move(usage);
  option.switchHandler = std::move(handler);
  // No check for duplicate names is made; parse uses the first registered option with a name.
  options_.push_back(std::move(option));
}

void OptionParser::addValue(std::string name, std::string usage, ValueHandler handler) {
  Option option;
  option.name = std::move(name);
  option.usage = std::move(usage);
  option.takesValue = true;
  option.valueHandler = std::move(handler);
  options_.push_back(std::move(option));
}

OptionParser::Result OptionParser::parse(const std::vector<std::string>& arguments) {
  const auto refuse = [](std::string message) { return Result{Outcome::Refused, std::move(message)}; };
  std::size_t next = 0;
  while (next < arguments.size()) {
    const std::string& argument = arguments[next];
    // A non-option (or "-" alone) ends the options; what is left is ignored.
    if (argument.size() < 2 || argument[0] != '-') break;
    std::size_t dashes = 1;
    if (argument[1] == '-') {
      if (argument.size() == 2) break;  // "--" ends the options and is consumed
      dashes = 2;
    }
    std::string name = argument.substr(dashes);
    // Refuses forms such as "---x", "-=x" and "--=v".
    if (name.empty() || name[0] == '-' || name[0] == '=') return refuse("bad flag syntax: " + argument);
    ++next;
    bool hasValue = false;
    std::string value;
    // For example, "--edition=unicode" gives the name "edition" and the value "unicode". "-D="
    // gives an empty value, which parseSwitchValue then refuses.
    const std::size_t equals = name.find('=', 1);
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      hasValue = true;
      name.resize(equals);
    }
    const auto option = std::find_if(options_.begin(), options_.end(),
                                     [&](const Option& candidate) { return candidate.name == name; });
    if (option == options_.end()) {
      // Help is recognised only when no option named "h" or "help" is registered.
      if (name == "h" || name == "help") return Result{Outcome::UsageRequested, {}};
      return refuse("flag provided but not defined: -" + name);
    }
    if (!option->takesValue) {
      bool on = true;
      // A switch never consumes the next argument. In "-D false", "false" is a non-option, so the
      // loop stops there.
      if (hasValue && !parseSwitchValue(value, on)) {
        return refuse("invalid boolean value " + quoted(value) + " for -" + name + ": parse error");
      }
      if (option->switchHandler) option->switchHandler(on);
      continue;
    }
    if (!hasValue && next < arguments.size()) {
      // The next argument is taken whatever it looks like: "-target -D" gives target the value
      // "-D".
      value = arguments[next++];
      hasValue = true;
    }
    if (!hasValue) return refuse("flag needs an argument: -" + name);
    // An option without a handler accepts any value.
    if (option->valueHandler) {
      const Error error = option->valueHandler(value);
      if (error.failed()) {
        return refuse("invalid value " + quoted(value) + " for flag -" + name + ": " + error.message());
      }
    }
  }
  // Reached when the arguments run out or a non-option or "--" ends them.
  return Result{Outcome::Parsed, {}};
}

std::string OptionParser::usage(std::string_view programPath) const {
  std::vector<const Option*> sorted;
  for (const Option& option : options_) sorted.push_back(&option);
  std::sort(sorted.begin(), sorted.end(), [](const Option* a, const Option* b) { return a->name < b->name; });
  std::string text = "Usage of " + std::string(programPath) + ":\n";
  for (const Option* option : sorted) {
    std::string entry = "  -" + option->name;
    if (option->takesValue) entry += " value";
    // A one-letter switch keeps its usage on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    text += entry + option->usage + "\n";
  }
  return text;
}

}  // namespace base
