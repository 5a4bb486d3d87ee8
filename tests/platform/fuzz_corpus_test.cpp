// Replays the fuzz corpora of the platform layer (seeds and every input that once made a fuzz
// target fail) through the targets' own checks, so a fault found by fuzzing stays fixed. A failed
// check aborts, which fails the test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

// The fuzz targets' entry points, renamed when they are built into this test.
extern "C" int optionParserFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int patternFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int pathFuzzOne(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

int replay(const std::string& corpus, int (*target)(const std::uint8_t*, std::size_t)) {
  int inputs = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(KVN_FUZZ_CORPUS) / corpus)) {
    const std::string data = kvn_test::readFile(entry.path());
    SCOPED_TRACE(entry.path().string());
    target(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++inputs;
  }
  return inputs;
}

TEST(FuzzCorpus, OptionParserInputsPassTheirChecks) { EXPECT_GT(replay("option_parser", optionParserFuzzOne), 0); }

TEST(FuzzCorpus, PatternInputsPassTheirChecks) { EXPECT_GT(replay("pattern", patternFuzzOne), 0); }

TEST(FuzzCorpus, PathInputsPassTheirChecks) { EXPECT_GT(replay("path", pathFuzzOne), 0); }

}  // namespace
