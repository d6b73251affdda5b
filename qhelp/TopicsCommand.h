#pragma once
// qhelp topics FILE: a line per topic: number, size, link count, title.

#include "qhelp/Program.h"

namespace quombix::qhelp {

int RunTopics(Context& context, const std::vector<std::string>& arguments);

}  // namespace quombix::qhelp
