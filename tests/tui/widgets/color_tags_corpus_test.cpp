// Replays the colour-tag fuzz corpus (the seeds and every input that once crashed the fuzzer)
// through the fuzz target's own checks, which abort on a broken invariant.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(ColorTagsCorpus, EveryStoredInputPassesTheFuzzChecks) {
  const std::filesystem::path corpus = KVN_COLOR_TAGS_CORPUS;
  bool any = false;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    any = true;
  }
  EXPECT_TRUE(any) << "no corpus in " << corpus;
}

}  // namespace
