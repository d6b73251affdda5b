#pragma once
// The command line "QUOMBIX popfile[.HLP] [newfile[.TPH]] [/Option]", the
// program-wide settings it fills, and the one routine through which every
// user-level error is reported (error line, usage text, exit code 99).
//
// Each name is kept twice: upper-cased (SourceName, TargetName), which is what
// the program compares, prints and writes into the help file, and as typed
// (SourcePath, TargetPath), which is what it hands to the file system. The
// parts the program adds to a typed name take the case of its last component.

#include <string_view>

#include "platform/PString.h"

namespace quombix {

// Set once by ParseCommandLine, read by the conversion.
extern PString SourceName;  // the POPHELP file: first name, default extension HLP, upper case
extern PString TargetName;  // the TPH file: second name (default extension TPH) or SourceName with TPH
extern PString SourcePath;  // SourceName as typed, for the disk
extern PString TargetPath;  // TargetName as typed, for the disk
extern bool WordWrap;       // false with /F: every source line stays a fixed line

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 99;

void ShowBanner();
// "Error:  " + message and an empty line (unless message is empty), then the
// usage text; ends the program with exit code 99.
[[noreturn]] void ShowUsage(std::string_view message);
// Shows the banner and fills the settings from the program's arguments, or
// ends the program: through ShowUsage on an error, with exit code 0 after the
// usage text for --help, -h, -? or /?, and after the banner's first line alone
// for --version. Returns only with both names set and different.
void ParseCommandLine();

// File-name helpers: text only, never the disk. "\" and "/" both separate
// directories; a name has an extension when no separator follows its last ".".
PString DefaultExtension(const PString& name, std::string_view extension);
PString ForceExtension(const PString& name, std::string_view extension);

}  // namespace quombix
