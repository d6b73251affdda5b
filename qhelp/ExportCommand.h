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
// failed export removes what it wrote (and a directory it made).

#include <string>
#include <vector>

namespace quombix::qhelp {

// Exit codes: 0 done; 1 done, but some topics could not be read (they say
// so in the output and on standard error); 2 usage error or failure.
constexpr int ExportDone = 0;
constexpr int ExportIncomplete = 1;
constexpr int ExportFailed = 2;

// arguments: those after "export". Messages go to standard error.
int ExportCommand(const std::vector<std::string>& arguments);

// The usage text of the command.
const char* ExportUsage();

}  // namespace quombix::qhelp
