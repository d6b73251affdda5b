#pragma once
// The program's fixed console texts, as tests expect them byte for byte.

#include <string>

namespace quombix::test {

inline const std::string kBanner =
    "QUOMBIX v. 1.0 - Convert TurboPower .HLP files to Borland .TPH files\n\n";

// What --version prints: the build's version, not the banner's fixed "1.0".
inline const std::string kVersionLine = "quombix (QUOMBIX) " QUOMBIX_VERSION "\n";

inline const std::string kUsage =
    "Syntax:  QUOMBIX popfile[.HLP] [newfile[.TPH]] [/Option]\n"
    "  will convert TurboPower POPHELP format help file to Borland\n"
    "  .TPH format.  If second filename is not given, original filename\n"
    "  will be used with new extension.\n"
    "\n"
    "  Option:\n"
    "    /F:    keep fixed lines (no word wrapping)\n";

// What a run that stops with message prints: banner, error line, usage.
inline std::string ErrorOutput(const std::string& message) {
  return kBanner + (message.empty() ? "" : "Error:  " + message + "\n\n") + kUsage;
}

}  // namespace quombix::test
