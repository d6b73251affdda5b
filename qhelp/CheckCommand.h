#pragma once
// qhelp check [--json] FILE...: every problem of each file, as
// "FILE: topic N: error|warning: message" lines or one JSON document.

#include "qhelp/Program.h"

namespace quombix::qhelp {

int RunCheck(Context& context, const std::vector<std::string>& arguments);

}  // namespace quombix::qhelp
