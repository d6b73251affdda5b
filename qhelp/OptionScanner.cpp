/*
 * Walks a command's arguments one at a time, splitting an attached value off an option so that the
 * name tests see the name alone. Next must have returned true before the current argument is
 * examined. TakeValue may step onto a further argument, and the following Next then continues
 * after it.
 */
#include "qhelp/OptionScanner.h"

namespace quombix::qhelp {

bool OptionScanner::Next() {
  if (started_) ++at_;
  started_ = true;
  // Only the first "--" is dropped: of "--", "--", "x", the second comes back as a name.
  if (options_ && at_ < arguments_.size() && arguments_[at_] == "--") {
    options_ = false;
    ++at_;
  }
  if (at_ >= arguments_.size()) return false;
  name_ = arguments_[at_];
  value_ = {};
  inline_ = false;
  if (!options_) return true;
  if (name_.size() > 2 && name_.substr(0, 2) == "--") {
    std::size_t equals = name_.find('=');
    if (equals != std::string_view::npos) {
      value_ = name_.substr(equals + 1);
      name_ = name_.substr(0, equals);
      inline_ = true;
    }
  } else if (name_.size() > 2 && name_.substr(0, 2) == "-o") {
    value_ = name_.substr(2);
    name_ = "-o";
    inline_ = true;
  }
  return true;
}

bool OptionScanner::Is(std::string_view name, std::string_view alias) const {
  return options_ && (name_ == name || (!alias.empty() && name_ == alias));
}

bool OptionScanner::TakeValue(std::string_view& value) {
  if (!inline_) {
    if (at_ + 1 >= arguments_.size()) return false;
    value_ = arguments_[++at_];
  }
  value = value_;
  return true;
}

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

}  // namespace quombix::qhelp
