// Replays the key decoder's fuzz corpus (seeds and any input that once made the fuzz target
// fail) through the target's own checks: split-independence and well-formed events. A failed
// check aborts, which fails the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The fuzz target's entry point, renamed when it is built into this test.
extern "C" int keyDecoderFuzzOne(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzCorpus, KeyDecoderInputsPassTheirChecks) {
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KVN_FUZZ_CORPUS) / "key_decoder")) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    keyDecoderFuzzOne(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++inputs;
  }
  EXPECT_GT(inputs, 0);
}

}  // namespace
