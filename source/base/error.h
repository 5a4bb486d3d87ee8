#pragma once

#include <string>
#include <utility>

namespace base {

// The outcome of an operation that can fail: success, or a failure carrying one message text.
// Failures are values in every layer; nothing throws across a layer boundary.
class Error {
 public:
  Error() = default;  // success

  static Error success() { return Error(); }
  static Error failure(std::string message) {
    Error error;
    error.failed_ = true;
    error.message_ = std::move(message);
    return error;
  }

  bool ok() const { return !failed_; }
  bool failed() const { return failed_; }
  // Empty for a success.
  const std::string& message() const { return message_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  bool failed_ = false;
  std::string message_;
};

}  // namespace base
