#pragma once

// A Windows command line made from separate arguments. Windows-only test helper.

#include <string>

namespace kvn_test {

// One argument as the C runtime splits the command line again: quoted when it holds blanks or
// quotes (or is empty), backslashes doubled where they come before a quote.
inline std::wstring quotedArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace kvn_test
