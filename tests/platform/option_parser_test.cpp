/*
 * Checks base::OptionParser on the tool's own options: a switch and two value options whose
 * handlers can refuse. Each case parses with a fresh Recorder and compares the outcome, the exact
 * message and the handler calls in order. The recorded calls show that a handler runs as soon as
 * its option is met. They also show that parsing stops at the first refusal, at a help name, or
 * where the options end, so later arguments are never handled. The last two tests fix the layout
 * of the usage text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/option_parser.h"

namespace {

using Outcome = base::OptionParser::Outcome;

// The tool's own three options; each handler records what it saw, and "-target" refuses "missing".
struct Recorder {
  base::OptionParser parser;
  // Holds one entry per handler call, as name=value or D=on/off, in the order the parser made the
  // calls.
  std::vector<std::string> calls;

  Recorder() {
    parser.addSwitch("D", "use for debugging", [this](bool on) { calls.push_back(on ? "D=on" : "D=off"); });
    parser.addValue("edition", "classic or unicode", [this](const std::string& value) {
      calls.push_back("edition=" + value);
      // The text of this failure becomes the tail of the parser's "invalid value" message, as
      // RefusesWithTheExactMessage shows.
      if (value == "classic") return base::Error::failure("classic edition only available from x86 deployment tool");
      return base::Error::success();
    });
    parser.addValue("target", "valid target path", [this](const std::string& value) {
      calls.push_back("target=" + value);
      if (value == "missing") return base::Error::failure("target path does not exist");
      return base::Error::success();
    });
  }
};

// Holds one table row. The calls include the call for a value that was then refused, because the
// handler runs before the refusal.
struct ParseCase {
  std::vector<std::string> arguments;
  Outcome outcome;
  std::string message;
  std::vector<std::string> calls;
};

// Parses each row's arguments with a fresh recorder and checks the outcome, message and handler calls.
void expectParses(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    // A new recorder per row keeps calls from one row out of the next.
    Recorder recorder;
    const base::OptionParser::Result result = recorder.parser.parse(c.arguments);
    // Failures are labelled with the printed argument list, so a broken row can be found in the
    // table.
    const std::string row = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.outcome, c.outcome) << row;
    EXPECT_EQ(result.message, c.message) << row;
    EXPECT_EQ(recorder.calls, c.calls) << row;
  }
}

// Options end at the first non-option argument ("false", "app", a lone "-"), and "--" ends them
// and is consumed. After that nothing is handled: in the "-D", "false" row, "-edition" is never
// seen. A bare switch means on, "-D=T" also means on, and a repeated option calls its handler each
// time.
TEST(OptionParser, ReadsTheCommandLineInOrder) {
  const std::vector<ParseCase> cases = {
      {{}, Outcome::Parsed, "", {}},
      {{"-edition", "unicode", "-target", "/app"}, Outcome::Parsed, "", {"edition=unicode", "target=/app"}},
      {{"--edition=unicode", "--target", "/app"}, Outcome::Parsed, "", {"edition=unicode", "target=/app"}},
      {{"-edition=a=b"}, Outcome::Parsed, "", {"edition=a=b"}},  // the first "=" splits
      {{"-edition="}, Outcome::Parsed, "", {"edition="}},         // an empty value is a value
      {{"-edition", "-target"}, Outcome::Parsed, "", {"edition=-target"}},  // the next argument, whatever it is
      {{"-D"}, Outcome::Parsed, "", {"D=on"}},
      {{"-D=false", "-D=T"}, Outcome::Parsed, "", {"D=off", "D=on"}},
      {{"-D", "false", "-edition", "unicode"}, Outcome::Parsed, "", {"D=on"}},  // "false" ends the options
      {{"-edition", "unicode", "--", "-bogus"}, Outcome::Parsed, "", {"edition=unicode"}},
      {{"-", "-edition", "unicode"}, Outcome::Parsed, "", {}},
      {{"app", "-bogus"}, Outcome::Parsed, "", {}},
      {{"-target", "/a", "-target", "/b"}, Outcome::Parsed, "", {"target=/a", "target=/b"}},
  };
  expectParses(cases);
}

// Messages name the flag with one dash even when it was given with two ("--Edition" becomes
// "-Edition"). Three dashes or an empty name is bad syntax. Syntax errors, unknown names and a
// missing argument refuse before any handler runs for that argument. In the last row the handler
// saw "missing" and "-edition" was never reached.
TEST(OptionParser, RefusesWithTheExactMessage) {
  const std::vector<ParseCase> cases = {
      {{"---edition"}, Outcome::Refused, "bad flag syntax: ---edition", {}},
      {{"-=x"}, Outcome::Refused, "bad flag syntax: -=x", {}},
      {{"--=x"}, Outcome::Refused, "bad flag syntax: --=x", {}},
      {{"-x"}, Outcome::Refused, "flag provided but not defined: -x", {}},
      {{"-d"}, Outcome::Refused, "flag provided but not defined: -d", {}},  // names are case-sensitive
      {{"--Edition=unicode"}, Outcome::Refused, "flag provided but not defined: -Edition", {}},
      {{"-edition"}, Outcome::Refused, "flag needs an argument: -edition", {}},
      {{"-edition", "classic"},
       Outcome::Refused,
       "invalid value \"classic\" for flag -edition: classic edition only available from x86 deployment tool",
       {"edition=classic"}},
      {{"--target=missing"},
       Outcome::Refused,
       "invalid value \"missing\" for flag -target: target path does not exist",
       {"target=missing"}},
      {{"-D=maybe"}, Outcome::Refused, "invalid boolean value \"maybe\" for -D: parse error", {}},
      {{"-D="}, Outcome::Refused, "invalid boolean value \"\" for -D: parse error", {}},
      {{"-target", "/a", "-target", "missing", "-edition", "unicode"},
       Outcome::Refused,
       "invalid value \"missing\" for flag -target: target path does not exist",
       {"target=/a", "target=missing"}},
  };
  expectParses(cases);
}

TEST(OptionParser, QuotesTheRefusedValueWithEscapes) {
  Recorder recorder;
  const auto result = recorder.parser.parse({"-D=a\"b\\c\td\n\x01\x7f\xC2\x85\xC3\xA9"});
  EXPECT_EQ(result.message, "invalid boolean value \"a\\\"b\\\\c\\td\\n\\x01\\x7f\\u0085\xC3\xA9\" for -D: parse error");
}

TEST(OptionParser, HelpNamesAskForTheUsageText) {
  // Every help form works, even one given a value; the handler for the option before it has
  // already run, and "-x" after it is never checked.
  for (const char* argument : {"-h", "--h", "-help", "--help", "-h=1"}) {
    Recorder recorder;
    const auto result = recorder.parser.parse({"-edition", "unicode", argument, "-x"});
    EXPECT_EQ(result.outcome, Outcome::UsageRequested) << argument;
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"edition=unicode"}) << argument;
  }
}

TEST(OptionParser, UsageTextListsOptionsInByteOrder) {
  Recorder recorder;
  // Options are sorted by name in byte order, so "D" comes before "edition". A value option shows
  // "value" and puts its help on the next line after four spaces and a tab. A one-letter switch
  // keeps its help on its own line after a tab.
  EXPECT_EQ(recorder.parser.usage("./kvn_my.deployment.x64"),
            "Usage of ./kvn_my.deployment.x64:\n"
            "  -D\tuse for debugging\n"
            "  -edition value\n"
            "    \tclassic or unicode\n"
            "  -target value\n"
            "    \tvalid target path\n");
}

TEST(OptionParser, LongSwitchUsageGoesOnTheNextLine) {
  // Handlers are null here; only usage is called, never parse.
  base::OptionParser parser;
  parser.addSwitch("verbose", "say more", nullptr);
  parser.addValue("o", "output", nullptr);
  parser.addSwitch("v", "short", nullptr);
  // Byte order gives o, v, verbose, and a switch name longer than one letter has its help moved to
  // the next line, as a value option does.
  EXPECT_EQ(parser.usage("tool"),
            "Usage of tool:\n"
            "  -o value\n"
            "    \toutput\n"
            "  -v\tshort\n"
            "  -verbose\n"
            "    \tsay more\n");
}

}  // namespace
