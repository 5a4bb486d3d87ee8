#pragma once

// The deployment log as a test reads it back.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace kvn_test {

// The messages of the log's entries, whole entries only: a time stamp line, then a blank and the
// message, one after the other. Anything else in the log fails the test that reads it.
inline std::vector<std::string> logEntries(const std::filesystem::path& log) {
  const std::string text = readFile(log);
  std::vector<std::string> entries;
  const std::regex entry(R"(([A-Z][a-z]{2} [ 123][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2})\n ([^\n]*)\n)");
  std::size_t consumed = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    if (static_cast<std::size_t>(it->position()) != consumed) break;
    consumed += static_cast<std::size_t>(it->length());
    entries.push_back((*it)[2]);
  }
  EXPECT_EQ(consumed, text.size()) << "the log holds more than whole entries:\n" << text;
  return entries;
}

}  // namespace kvn_test
