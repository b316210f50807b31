// The command line of razud: a subcommand, its positional arguments and GNU-style options
// (--name VALUE, --name=VALUE, -h), which may stand before or after the subcommand. "--" ends
// the options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace razud::cli {

struct OptionInfo {
  const char* name;  // without the leading "--"
  bool takesValue;
  char shortName;    // 0 when there is none
};

// Every option razud knows, for any subcommand.
const std::vector<OptionInfo>& knownOptions();

class CommandLine {
 public:
  // Parses the arguments after the program name. Throws UsageError for an unknown option, a
  // missing value or a value given to an option that takes none.
  static CommandLine parse(const std::vector<std::string>& arguments);

  // The first positional argument, or empty.
  const std::string& command() const { return command_; }
  // Positional arguments after the command.
  const std::vector<std::string>& operands() const { return operands_; }

  bool has(const std::string& name) const { return options_.count(name) != 0; }
  // The last value given for the option.
  std::optional<std::string> value(const std::string& name) const;
  // The names of the options given, in no particular order.
  std::vector<std::string> optionNames() const;

  // Throws UsageError naming the first option that is not in allowed (global options are
  // always allowed).
  void allowOnly(const std::vector<std::string>& allowed) const;
  // Throws UsageError unless there are between min and max operands.
  void expectOperands(size_t min, size_t max, const std::string& synopsis) const;

  // Parses an option value as a non-negative decimal number no larger than max.
  long number(const std::string& name, long fallback, long max) const;

 private:
  std::string command_;
  std::vector<std::string> operands_;
  std::map<std::string, std::vector<std::string>> options_;
};

// The options every subcommand accepts.
const std::vector<std::string>& globalOptionNames();

}  // namespace razud::cli
