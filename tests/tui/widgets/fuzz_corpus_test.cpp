// Replays the widgets' fuzz corpora (the seeds and every input that once failed a fuzz target)
// through the targets' own checks, which abort on a broken invariant.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The fuzz targets' entry points, renamed when they are built into this test.
extern "C" int colorTagsFuzzOne(const std::uint8_t* data, std::size_t size);
extern "C" int inputFieldFuzzOne(const std::uint8_t* data, std::size_t size);

namespace {

int replay(const std::string& corpus, int (*target)(const std::uint8_t*, std::size_t)) {
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KVN_FUZZ_CORPUS) / corpus)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++inputs;
  }
  return inputs;
}

TEST(ColorTagsCorpus, EveryStoredInputPassesTheFuzzChecks) { EXPECT_GT(replay("color_tags", colorTagsFuzzOne), 0); }

TEST(InputFieldCorpus, EveryStoredInputPassesTheFuzzChecks) { EXPECT_GT(replay("input_field", inputFieldFuzzOne), 0); }

}  // namespace
