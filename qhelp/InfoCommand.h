#pragma once
// qhelp info FILE: what the file holds (format, size, topics, index entries
// and keywords, main topic, width, compression, longest topic) and the
// viewer warnings that apply to it.

#include "qhelp/Program.h"

namespace quombix::qhelp {

int RunInfo(Context& context, const std::vector<std::string>& arguments);

}  // namespace quombix::qhelp
