/*
 * Turns Win32 error codes into English text where the system has it, builds "<operation> <path>:
 * <text>" errors from them, and recognises the codes that mean something does not exist.
 */
#include "platform/system_error_windows.h"

#include <windows.h>

#include "platform/wide_text_windows.h"

namespace platform::windows {

namespace {

std::wstring formatMessage(DWORD code, DWORD language) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which must be released with LocalFree. Inserts are ignored,
  // so placeholders such as %1 stay literal instead of reading missing arguments.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length =
      FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  // The length is in wide characters, without the terminating null.
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

}  // namespace

std::string systemMessage(unsigned long code) {
  std::wstring text = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // Falls back to the system's default language when no English text is installed for the code.
  if (text.empty()) text = formatMessage(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // When no text exists in either language, the code itself is shown, for example "system error
  // 5".
  if (text.empty()) return "system error " + std::to_string(code);
  return toUtf8(text);
}

base::Error systemError(std::string_view operation, std::string_view path, unsigned long code) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += systemMessage(code);
  return base::Error::failure(std::move(message));
}

bool isMissingError(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return true;
    default:
      return false;
  }
}

}  // namespace platform::windows
