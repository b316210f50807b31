/*
 * Turns the argument list into a command word, operands and named option values, and answers later
 * questions about them. parse() makes one pass and checks options against knownOptions(), without
 * knowing which subcommand takes which. That second check is allowOnly(), for use once the command
 * is known, while expectOperands() and number() validate operand counts and numeric values on
 * request. Problems are thrown as UsageError with a text meant for the user.
 */
#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "cli_error.h"

namespace razud::cli {

// parse() accepts an option that stands here; whether a command takes it is decided by
// allowOnly(), so a new option that is not global also needs an entry in the command's own list.
// findLong and findShort return pointers into this list, which stay valid because it is static and
// const.
const std::vector<OptionInfo>& knownOptions() {
  static const std::vector<OptionInfo> options = {
      {"help", false, 'h'},
      {"version", false, 'V'},
      {"host", true, 0},
      {"port", true, 0},
      {"user", true, 'u'},
      {"password-file", true, 0},
      {"config", true, 0},
      {"timeout", true, 0},
      {"format", true, 'f'},
      {"charset", true, 0},
      {"db-password-file", true, 0},
      {"db-password-prompt", false, 0},
      {"mode", true, 0},
      {"key", true, 'k'},
      {"serial", false, 0},
      {"backward", false, 0},
      {"record", true, 'r'},
      {"items", true, 'i'},
      {"limit", true, 'n'},
      {"host-command", false, 0},
      {"text", false, 0},
      {"orders", true, 0},
      {"keep", false, 0},
      {"host-binary", true, 0},
      {"ini", true, 0},
      {"terminal", false, 0},
  };
  return options;
}

const std::vector<std::string>& globalOptionNames() {
  static const std::vector<std::string> names = {"help", "version", "host", "port", "user",
                                                 "password-file", "config", "charset", "timeout"};
  return names;
}

namespace {

const OptionInfo* findLong(const std::string& name) {
  for (const OptionInfo& o : knownOptions()) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

const OptionInfo* findShort(char c) {
  for (const OptionInfo& o : knownOptions()) {
    if (o.shortName != 0 && o.shortName == c) return &o;
  }
  return nullptr;
}

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  auto positional = [&line](const std::string& text) {
    if (line.command_.empty() && line.operands_.empty()) {
      line.command_ = text;
    } else {
      line.operands_.push_back(text);
    }
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionInfo* option = nullptr;
    std::optional<std::string> inlineValue;
    std::string shown;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      // Splits at the first '=': --key=A=B gives the value "A=B", and --key= gives an empty value
      // that still counts as given.
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      option = findLong(name);
      shown = "--" + name;
    } else {
      if (arg.size() != 2) {
        // "-k VALUE" only; a negative number is an operand ("-5").
        if (arg[1] >= '0' && arg[1] <= '9') {
          positional(arg);
          continue;
        }
        throw UsageError("unknown option '" + arg + "'");
      }
      // A digit after the dash marks a negative number, so "-5" is an operand and a digit cannot
      // serve as a short option.
      if (arg[1] >= '0' && arg[1] <= '9') {
        positional(arg);
        continue;
      }
      option = findShort(arg[1]);
      shown = arg;
    }
    if (option == nullptr) throw UsageError("unknown option '" + shown + "'");
    std::string value;
    if (option->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else {
        if (i + 1 >= arguments.size()) throw UsageError("option '" + shown + "' needs a value");
        // The next argument is taken whatever it looks like, so --key -5 yields "-5"; advancing i
        // keeps it from being read again as an operand.
        value = arguments[++i];
      }
    } else if (inlineValue) {
      throw UsageError("option '" + shown + "' takes no value");
    }
    // Stored under the long name, so -k and --key share one list. A flag stores an empty string,
    // which is enough for has().
    line.options_[option->name].push_back(value);
  }
  return line;
}

std::optional<std::string> CommandLine::value(const std::string& name) const {
  auto it = options_.find(name);
  if (it == options_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> CommandLine::optionNames() const {
  std::vector<std::string> names;
  for (const auto& [name, values] : options_) names.push_back(name);
  return names;
}

void CommandLine::allowOnly(const std::vector<std::string>& allowed) const {
  const auto& global = globalOptionNames();
  // The map iterates in name order, so of several unsuitable options the alphabetically first is
  // reported, not the first typed.
  for (const auto& [name, values] : options_) {
    bool ok = std::find(allowed.begin(), allowed.end(), name) != allowed.end() ||
              std::find(global.begin(), global.end(), name) != global.end();
    if (!ok) throw UsageError("option '--" + name + "' does not apply to '" + command_ + "'");
  }
}

void CommandLine::expectOperands(size_t min, size_t max, const std::string& synopsis) const {
  if (operands_.size() < min) throw UsageError("missing arguments; usage: razud " + synopsis);
  if (operands_.size() > max) {
    throw UsageError("unexpected argument '" + operands_[max] + "'; usage: razud " + synopsis);
  }
}

long CommandLine::number(const std::string& name, long fallback, long max) const {
  auto text = value(name);
  if (!text) return fallback;
  // strtol sets errno on overflow but does not clear it on success, so an earlier error must be
  // wiped first.
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(text->c_str(), &end, 10);
  // Empty text needs its own test, because strtol then leaves end at the terminating zero, just as
  // after a full parse. "20x" fails on *end, "-1" on the sign.
  if (text->empty() || *end != '\0' || errno != 0 || n < 0 || n > max) {
    throw UsageError("option '--" + name + "' needs a number from 0 to " + std::to_string(max) +
                     ", not '" + *text + "'");
  }
  return n;
}

}  // namespace razud::cli
