#pragma once
// `qhelp export`: writes a help file as an HTML site, Markdown pages, one
// text file or one JSON file.
//
//   qhelp export --to html|markdown|text|json [--codepage 437|850|852]
//                [--force] [--quiet] -o OUT FILE
//
// An HTML or Markdown OUT is a directory that must be new or empty unless
// --force; a text or JSON OUT is a file that must be new or empty unless
// --force, or "-" for standard output. Every file is written under a
// temporary name beside its final one and renamed into place once whole; a
// failed or stopped export into a directory that was new or empty removes
// what it wrote (and a directory it made). A read-only file, one the user
// may not write or another user's in a sticky directory is never replaced.

#include <string>
#include <vector>

#include "qhelp/Program.h"

namespace quombix::qhelp {

// arguments: those after "export". Exit codes: 0 done; 1 done, but some
// topics could not be read (the output and a message say which); 2 a usage
// error or a failure. Messages go to context.Err, the progress line straight
// to standard error, a text or JSON export to "-" to context.Out.
int RunExport(Context& context, const std::vector<std::string>& arguments);

}  // namespace quombix::qhelp
