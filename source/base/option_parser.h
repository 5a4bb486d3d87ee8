#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// A small command-line option parser: options written with one or two dashes, values after "=" or
// as the next argument, switches that never take the next argument, "-h"/"-help" for the usage text.
class OptionParser {
 public:
  using ValueHandler = std::function<Error(const std::string& value)>;
  using SwitchHandler = std::function<void(bool on)>;

  void addSwitch(std::string name, std::string usage, SwitchHandler handler);
  void addValue(std::string name, std::string usage, ValueHandler handler);

  enum class Outcome { Parsed, UsageRequested, Refused };
  struct Result {
    Outcome outcome = Outcome::Parsed;
    std::string message;  // for Refused: the one message line, without its line end
  };

  // `arguments` excludes the program's own name. Handlers run in command-line order.
  Result parse(const std::vector<std::string>& arguments);

  // The usage text, beginning "Usage of <programPath>:", every line ended by a line end.
  std::string usage(std::string_view programPath) const;

 private:
  struct Option {
    std::string name;
    std::string usage;
    bool takesValue = false;
    ValueHandler valueHandler;
    SwitchHandler switchHandler;
  };
  std::vector<Option> options_;
};

}  // namespace base
