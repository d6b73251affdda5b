#pragma once
// qhelp check [--json] [--links] [--reserved FILE] FILE...: every problem of
// each file, as "FILE: topic N: error|warning: message" lines or one JSON
// document; --links adds the link report (LinkReport).

#include "qhelp/Program.h"

namespace quombix::qhelp {

int RunCheck(Context& context, const std::vector<std::string>& arguments);

}  // namespace quombix::qhelp
