#pragma once
// The command line of the commands that write a file (export, build):
// `--name value` or `--name=value`, `-o OUT` or `-oOUT`, flags, and "--",
// after which every argument is a name. A command asks each argument in turn
// what it is and keeps its own table of options.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quombix::qhelp {

class OptionScanner {
 public:
  explicit OptionScanner(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  // Moves to the next argument, stepping over a "--" that ends the options;
  // false after the last.
  bool Next();
  const std::string& Argument() const { return arguments_[at_]; }
  // The option is `name` or `alias` (with or without a value after '=').
  bool Is(std::string_view name, std::string_view alias = {}) const;
  // The option is a flag `name` or `alias`, written without a value.
  bool IsFlag(std::string_view name, std::string_view alias = {}) const { return Is(name, alias) && !inline_; }
  // An option that no test above took: one this command does not know.
  bool IsOption() const { return options_ && Argument().size() > 1 && Argument()[0] == '-'; }
  // The option's name without its value ("-o" for "-oOUT").
  std::string_view Name() const { return name_; }
  // The option's value: after '=', or the next argument. false when there
  // is none.
  bool TakeValue(std::string_view& value);

 private:
  const std::vector<std::string>& arguments_;
  std::size_t at_ = 0;
  bool started_ = false;
  bool options_ = true;
  bool inline_ = false;
  std::string_view name_, value_;
};

// The directory part and the last component of a file path ("." for a name
// without a '/').
void SplitPath(const std::string& path, std::string& directory, std::string& name);

}  // namespace quombix::qhelp
