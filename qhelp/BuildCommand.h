#pragma once
// `qhelp build`: writes a TPH help file from a help source, one UTF-8
// CommonMark file (docs/help-source.md).
//
//   qhelp build [--codepage 437|850|852] [--replace] [--force] -o OUT SOURCE
//
// Messages go to context.Err as SOURCE:LINE:COLUMN: error|warning: text. On
// an error nothing is written. OUT is written under a temporary name beside
// it and renamed into place; an existing OUT that is not a TPH file (nor
// empty) is replaced only with --force, and a POPHELP file never. The built
// file is then checked with the rules of `qhelp check`, whose warnings are
// the Free Pascal IDE's limits.

#include <string>
#include <vector>

#include "qhelp/Program.h"

namespace quombix::qhelp {

// Exit codes: 0 built; 1 built, with warnings; 2 a usage error, an error in
// the source or a failure to write OUT.
int RunBuild(Context& context, const std::vector<std::string>& arguments);

}  // namespace quombix::qhelp
