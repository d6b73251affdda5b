#include "driver/CommandLine.h"

#include "platform/Console.h"
#include "platform/NameMapping.h"
#include "platform/Program.h"

namespace quombix {

PString SourceName;
PString TargetName;
PString SourcePath;
PString TargetPath;
bool WordWrap = true;

namespace {

using platform::Console;
using platform::NameUpCase;

bool IsSeparator(std::uint8_t c) { return c == '\\' || c == '/'; }

// Position of the last "." that no separator follows, or -1.
int ExtensionDot(const PString& name) {
  for (int i = static_cast<int>(name.size()) - 1; i >= 0; --i) {
    if (name[i] == '.') return i;
    if (IsSeparator(name[i])) return -1;
  }
  return -1;
}

PString WithExtension(PString stem, std::string_view extension) {
  stem.Append(std::string_view("."));
  stem.Append(extension);
  return stem;
}

constexpr std::string_view BannerLine =
    "QUOMBIX v. 1.0 - Convert TurboPower .HLP files to Borland .TPH files";

#ifndef QUOMBIX_VERSION
#error "QUOMBIX_VERSION must be defined by the build"
#endif
// The release's version; the banner above stays as it is whatever the release.
constexpr std::string_view VersionLine = "quombix (QUOMBIX) " QUOMBIX_VERSION;

void WriteUsage() {
  Console::WriteLine("Syntax:  QUOMBIX popfile[.HLP] [newfile[.TPH]] [/Option]");
  Console::WriteLine("  will convert TurboPower POPHELP format help file to Borland");
  Console::WriteLine("  .TPH format.  If second filename is not given, original filename");
  Console::WriteLine("  will be used with new extension.");
  Console::WriteLine("");
  Console::WriteLine("  Option:");
  Console::WriteLine("    /F:    keep fixed lines (no word wrapping)");
}

// The length DefaultExtension (force: ForceExtension) would give without the
// cut to 255 characters.
std::size_t ExtendedLength(const PString& name, std::size_t extension, bool force) {
  if (name.empty()) return 0;
  int dot = ExtensionDot(name);
  if (dot >= 0 && !force) return name.size();
  return (dot >= 0 ? static_cast<std::size_t>(dot) : name.size()) + 1 + extension;
}

struct Extension {
  std::string_view Upper;
  std::string_view Lower;
};
constexpr Extension SourceExtension{"HLP", "hlp"};
constexpr Extension TargetExtension{"TPH", "tph"};

// An added part is in lower case when the name's last component has a
// lower-case letter and no upper-case one, so that "demo" gets "demo.hlp"
// and "Docs/OPLIB" gets "Docs/OPLIB.HLP".
bool LowerCaseName(const PString& name) {
  bool lower = false;
  for (std::size_t i = name.size(); i > 0 && !IsSeparator(name[i - 1]); --i) {
    std::uint8_t c = name[i - 1];
    if (c >= 'A' && c <= 'Z') return false;
    if (c >= 'a' && c <= 'z') lower = true;
  }
  return lower;
}

// `path` with an extension added in the case of its last component (force:
// replacing one it has), and its upper-cased name. false when the result would
// be longer than a name may be.
bool Extend(const PString& path, const Extension& extension, bool force, PString& extended,
            PString& name) {
  if (ExtendedLength(path, extension.Upper.size(), force) > PString::MaxLength) return false;
  std::string_view added = LowerCaseName(path) ? extension.Lower : extension.Upper;
  extended = force ? ForceExtension(path, added) : DefaultExtension(path, added);
  name = platform::UpperCaseName(extended);
  return true;
}

// An option unless it is a name: "/" followed by a further separator is an
// absolute path (a file in the root is "//NAME").
bool IsOption(std::string_view argument) {
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find_first_of("/\\", 1) == std::string_view::npos;
}

enum class Request { Convert, Help, Version, Usage };

// Walks the arguments in order and fills the settings. Usage: the walk stopped
// with `message` (empty: usage text only).
Request ReadArguments(PString& message) {
  SourceName.Clear();
  TargetName.Clear();
  SourcePath.Clear();
  TargetPath.Clear();
  WordWrap = true;
  const PString tooLong("File name too long.");
  int count = platform::ArgumentCount();
  if (count == 0) return Request::Usage;
  int names = 0;
  bool optionsEnded = false;
  for (int i = 1; i <= count; ++i) {
    std::string_view argument = platform::Argument(i);
    if (argument.empty()) continue;  // as if absent
    if (!optionsEnded && IsOption(argument)) {
      if (argument == "--") {
        optionsEnded = true;
        continue;
      }
      if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "/?")
        return Request::Help;
      if (argument == "--version") return Request::Version;
      if (argument.size() != 2 || NameUpCase(static_cast<std::uint8_t>(argument[1])) != 'F') {
        message = Concat({"Unrecognized option ", argument});
        return Request::Usage;
      }
      WordWrap = !WordWrap;
      continue;
    }
    ++names;
    if (names > 2) {
      message = Concat({"Unrecognized parameter ", argument});
      return Request::Usage;
    }
    bool source = names == 1;
    if (argument.size() > PString::MaxLength ||
        !Extend(PString(argument), source ? SourceExtension : TargetExtension, false,
                source ? SourcePath : TargetPath, source ? SourceName : TargetName)) {
      message = tooLong;
      return Request::Usage;
    }
  }
  if (names == 0) return Request::Usage;
  if (names == 1 && !Extend(SourcePath, TargetExtension, true, TargetPath, TargetName)) {
    message = tooLong;
    return Request::Usage;
  }
  if (SourceName == TargetName) {
    message = Concat({"Output filename ", SourceName.view(), " same as input filename."});
    return Request::Usage;
  }
  return Request::Convert;
}

}  // namespace

PString DefaultExtension(const PString& name, std::string_view extension) {
  if (name.empty() || ExtensionDot(name) >= 0) return name;
  return WithExtension(name, extension);
}

PString ForceExtension(const PString& name, std::string_view extension) {
  if (name.empty()) return name;
  PString stem = name;
  int dot = ExtensionDot(name);
  if (dot >= 0) stem.Resize(static_cast<std::size_t>(dot));
  return WithExtension(stem, extension);
}

void ShowBanner() {
  Console::WriteLine(BannerLine);
  Console::WriteLine("");
}

void ShowUsage(std::string_view message) {
  if (!message.empty()) {
    Console::WriteLine(Concat({"Error:  ", message}));
    Console::WriteLine("");
  }
  WriteUsage();
  platform::Exit(ExitFailure);
}

void ParseCommandLine() {
  PString message;
  Request request = ReadArguments(message);
  if (request == Request::Version) {
    Console::WriteLine(VersionLine);
    platform::Exit(ExitSuccess);
  }
  ShowBanner();
  if (request == Request::Help) {
    WriteUsage();
    platform::Exit(ExitSuccess);
  }
  if (request == Request::Usage) ShowUsage(message.view());
}

}  // namespace quombix
