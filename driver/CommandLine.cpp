#include "driver/CommandLine.h"

#include "platform/Console.h"
#include "platform/Program.h"
#include "platform/UpperCase.h"

namespace quombix {

PString SourceName;
PString TargetName;
bool WordWrap = true;

namespace {

using platform::Console;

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

PString BaseName(const PString& name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == ':' || IsSeparator(name[i])) start = i + 1;
  std::size_t end = start;
  while (end < name.size() && name[end] != '.') ++end;
  return PString(name.data() + start, end - start);
}

void ShowBanner() {
  Console::WriteLine("QUOMBIX v. 1.0 - Convert TurboPower .HLP files to Borland .TPH files");
  Console::WriteLine("");
}

void ShowUsage(std::string_view message) {
  if (!message.empty()) {
    Console::WriteLine(Concat({"Error:  ", message}));
    Console::WriteLine("");
  }
  Console::WriteLine("Syntax:  QUOMBIX popfile[.HLP] [newfile[.TPH]] [/Option]");
  Console::WriteLine("  will convert TurboPower POPHELP format help file to Borland");
  Console::WriteLine("  .TPH format.  If second filename is not given, original filename");
  Console::WriteLine("  will be used with new extension.");
  Console::WriteLine("");
  Console::WriteLine("  Option:");
  Console::WriteLine("    /F:    keep fixed lines (no word wrapping)");
  platform::Exit(ExitFailure);
}

void ParseCommandLine() {
  SourceName.Clear();
  TargetName.Clear();
  WordWrap = true;
  int count = platform::ArgumentCount();
  if (count == 0) ShowUsage("");
  int names = 0;
  for (int i = 1; i <= count; ++i) {
    PString argument = platform::Argument(i);
    if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) {
      if (argument.size() != 2 || UpCase(argument[1]) != 'F')
        ShowUsage(Concat({"Unrecognized option ", argument.view()}).view());
      WordWrap = !WordWrap;
      continue;
    }
    ++names;
    if (names == 1) {
      SourceName = UpperCase(DefaultExtension(argument, "HLP"));
    } else if (names == 2) {
      TargetName = UpperCase(DefaultExtension(argument, "TPH"));
    } else {
      ShowUsage(Concat({"Unrecognized parameter ", argument.view()}).view());
    }
  }
  if (names == 0) ShowUsage("");
  if (names == 1) TargetName = ForceExtension(SourceName, "TPH");
  if (SourceName == TargetName)
    ShowUsage(Concat({"Output filename ", SourceName.view(), " same as input filename."}).view());
}

}  // namespace quombix
