#include "qhelp/ExportCommand.h"

#include <memory>
#include <string_view>

#include "document/CodePage.h"
#include "export/Exporter.h"
#include "platform/Clock.h"
#include "platform/OutputFiles.h"
#include "qhelp/ExportTargets.h"
#include "qhelp/OpenDocument.h"

namespace quombix::qhelp {
namespace {

constexpr const char* kUsage =
    "Usage: qhelp export --to html|markdown|text|json [--codepage 437|850|852]\n"
    "                    [--force] [--quiet] -o OUT FILE\n"
    "Writes the help file FILE (POPHELP or TPH) as an HTML site or Markdown pages\n"
    "in the directory OUT, or as one text or JSON file OUT (\"-\": standard output).\n"
    "  --to FORMAT       html, markdown, text or json\n"
    "  --codepage N      code page of the help text: 437 (default), 850 or 852\n"
    "  -o, --output OUT  a directory must be new or empty, a file new or empty\n"
    "  --force           write into a directory that is not empty, replace a file\n"
    "  -q, --quiet       no progress line on a terminal\n"
    "Exit status: 0 done, 1 done but some topics could not be read, 2 failed.";

constexpr std::uint64_t kProgressInterval = 100000;  // microseconds between progress lines

struct Arguments {
  bool HaveFormat = false;
  exporting::ExportFormat Format = exporting::ExportFormat::Html;
  document::CodePage Page = document::CodePage::Cp437;
  bool Force = false;
  bool Quiet = false;
  bool Help = false;
  std::string Out;
  std::string File;
};

void Message(Output& err, std::string_view text) {
  std::string line = "qhelp export: ";
  line += SafeName(text);  // names and reasons may hold control bytes
  line += '\n';
  err.Write(line);
}

int UsageError(Output& err, std::string_view text) {
  Message(err, text);
  err.Write("Try 'qhelp export --help'.\n");
  return ExitFailure;
}

// false after a message when the arguments are not usable.
bool Parse(Output& err, const std::vector<std::string>& arguments, Arguments& parsed, int& code) {
  bool haveOut = false, haveFile = false, options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string_view name = argument, value;
    bool inlineValue = false;
    if (options && name.size() > 2 && name.substr(0, 2) == "--") {
      std::size_t equals = name.find('=');
      if (equals != std::string_view::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        inlineValue = true;
      }
    } else if (options && name.size() > 2 && name.substr(0, 2) == "-o") {
      value = name.substr(2);
      name = "-o";
      inlineValue = true;
    }
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= arguments.size()) {
        code = UsageError(err, std::string(name) + " needs a value");
        return false;
      }
      value = arguments[++i];
      return true;
    };
    if (options && argument == "--") {
      options = false;
    } else if (options && (name == "--help" || name == "-h")) {
      parsed.Help = true;
    } else if (options && name == "--to") {
      if (!takeValue()) return false;
      if (!exporting::ParseExportFormat(value, parsed.Format)) {
        code = UsageError(err, "unknown format '" + std::string(value) + "' (html, markdown, text or json)");
        return false;
      }
      parsed.HaveFormat = true;
    } else if (options && name == "--codepage") {
      if (!takeValue()) return false;
      if (!document::ParseCodePage(value, parsed.Page)) {
        code = UsageError(err, "unknown code page '" + std::string(value) + "' (437, 850 or 852)");
        return false;
      }
    } else if (options && (name == "-o" || name == "--output")) {
      if (!takeValue()) return false;
      if (haveOut) {
        code = UsageError(err, "only one -o OUT");
        return false;
      }
      parsed.Out = value;
      haveOut = true;
    } else if (options && name == "--force" && !inlineValue) {
      parsed.Force = true;
    } else if (options && (name == "--quiet" || name == "-q") && !inlineValue) {
      parsed.Quiet = true;
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      code = UsageError(err, "unknown option '" + argument + "'");
      return false;
    } else if (haveFile) {
      code = UsageError(err, "only one FILE can be exported at a time");
      return false;
    } else {
      parsed.File = argument;
      haveFile = true;
    }
  }
  if (parsed.Help) return true;
  if (!parsed.HaveFormat) code = UsageError(err, "--to html|markdown|text|json is needed");
  else if (!haveOut || parsed.Out.empty()) code = UsageError(err, "-o OUT is needed");
  else if (!haveFile || parsed.File.empty()) code = UsageError(err, "FILE is needed");
  else return true;
  return false;
}

// The directory part and the last component of a file path.
void SplitPath(const std::string& path, std::string& directory, std::string& name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  ~Progress() { Clear(); }
  void Update(std::size_t done, std::size_t total) {
    if (!shown_) return;
    std::uint64_t now = platform::MonotonicMicroseconds();
    if (done < total && now - last_ < kProgressInterval) return;
    last_ = now;
    std::string line = std::to_string(done) + "/" + std::to_string(total) + " topics";
    platform::WriteErrorProgress(line);
    visible_ = true;
  }
  void Clear() {
    if (visible_) platform::WriteErrorProgress({});
    visible_ = false;
  }

 private:
  bool shown_;
  bool visible_ = false;
  std::uint64_t last_ = 0;
};

int Run(Context& context, const Arguments& arguments) {
  const bool directoryFormat = exporting::WritesDirectory(arguments.Format);
  const std::string& out = arguments.Out;

  std::string why;
  std::unique_ptr<document::HelpDocument> document = OpenDocument(arguments.File, why);
  if (document == nullptr) {
    Message(context.Err, arguments.File + ": " + why);
    return ExitFailure;
  }

  platform::OutputDirectory directory;
  bool created = false;
  bool wasEmpty = false;
  std::string fileName;
  bool toStandardOutput = false;
  bool replacing = false;
  if (directoryFormat) {
    if (out == "-") return UsageError(context.Err, "an HTML or Markdown export needs a directory, not '-'");
    std::string path = out;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    platform::PathKind kind = platform::KindOfPath(path);
    if (kind != platform::PathKind::Missing && kind != platform::PathKind::Directory) {
      Message(context.Err, out + ": exists and is not a directory" +
              (kind == platform::PathKind::Link ? " (a symbolic link is not followed)" : ""));
      return ExitFailure;
    }
    int error = directory.Open(path, true, created);
    if (error != 0) {
      Message(context.Err, out + ": cannot " + (kind == platform::PathKind::Missing ? "create" : "open") +
              " the directory: " + platform::ErrorText(error));
      return ExitFailure;
    }
    if (!created) {
      error = directory.IsEmpty(wasEmpty);
      if (error != 0) {
        Message(context.Err, out + ": cannot list the directory: " + platform::ErrorText(error));
        return ExitFailure;
      }
      if (!wasEmpty && !arguments.Force) {
        Message(context.Err, out + ": the directory is not empty (--force writes into it)");
        return ExitFailure;
      }
      // One made here takes back from the start; an empty one given is
      // emptied again.
      if (wasEmpty) directory.TakeBackOnStop();
    }
  } else if (out == "-") {
    toStandardOutput = true;
  } else {
    std::string parent;
    SplitPath(out, parent, fileName);
    if (fileName.empty() || fileName == "." || fileName == "..") {
      Message(context.Err, out + ": names no file");
      return ExitFailure;
    }
    platform::PathKind kind = platform::KindOfPath(out);
    if (kind == platform::PathKind::Directory) {
      Message(context.Err, out + ": is a directory");
      return ExitFailure;
    }
    if (kind != platform::PathKind::Missing && platform::SamePath(out, arguments.File)) {
      Message(context.Err, out + ": is the help file itself");
      return ExitFailure;
    }
    // A device or FIFO is never replaced, --force or not: renaming a file
    // over /dev/null would take it away from every program.
    if (kind == platform::PathKind::Other) {
      Message(context.Err, out + ": is not a regular file (\"-\" writes to standard output)");
      return ExitFailure;
    }
    // Neither a file the user may not write nor another user's file in a
    // shared directory is replaced, --force or not.
    platform::Replacement refusal = platform::CheckReplacement(out.c_str());
    if (refusal != platform::Replacement::Allowed) {
      Message(context.Err, out + ": cannot be replaced: " + platform::ReplacementText(refusal));
      return ExitFailure;
    }
    if (kind == platform::PathKind::Link && !arguments.Force) {
      Message(context.Err, out + ": exists as a symbolic link (--force replaces the link, not what it names)");
      return ExitFailure;
    }
    if (kind == platform::PathKind::File && !arguments.Force && !platform::FileIsEmpty(out)) {
      Message(context.Err, out + ": exists (--force replaces it)");
      return ExitFailure;
    }
    replacing = kind != platform::PathKind::Missing;
    bool made = false;  // never: the directory must exist
    int error = directory.Open(parent, false, made, true);
    if (error != 0) {
      Message(context.Err, parent + ": cannot open the directory: " + platform::ErrorText(error));
      return ExitFailure;
    }
  }

  // Export text shown on the same terminal would be cut into by the line.
  const bool outputOnScreen = toStandardOutput && context.Terminal;
  Progress progress(!arguments.Quiet && !outputOnScreen && platform::ErrorIsTerminal());
  exporting::ExportOptions options;
  options.Page = arguments.Page;
  options.Progress = [&](std::size_t done, std::size_t total) { progress.Update(done, total); };
  options.Unreadable = [&](std::uint16_t number, const std::string& reason) {
    Message(context.Err, arguments.File + ": topic " + std::to_string(number) + ": cannot be read: " + reason);
  };

  exporting::ExportResult result;
  if (toStandardOutput) {
    StandardOutputTarget target(context.Out);
    result = exporting::Export(arguments.Format, *document, target, options);
  } else {
    // A file that replaces another reaches the disk before its rename, so a
    // crash leaves the old one or the new one; new files and pages are not
    // synced one by one (twenty thousand syncs would take minutes).
    DirectoryTarget target(directory, directoryFormat ? out : std::string(), fileName,
                           !directoryFormat && replacing);
    result = exporting::Export(arguments.Format, *document, target, options);
    // A failed export into a directory of its own, new or empty before,
    // takes its files back (and a directory it made), so that it can simply
    // be run again; so does a stop signal until the export is whole.
    if (result.Written) {
      directory.KeepWritten();
      (void)directory.Sync();
    } else {
      directory.TakeBack();
    }
  }
  progress.Clear();
  if (!result.Written) {
    Message(context.Err, result.Error);
    return ExitFailure;
  }
  if (result.Unreadable > 0) {
    Message(context.Err, std::to_string(result.Unreadable) + (result.Unreadable == 1 ? " topic" : " topics") +
            " could not be read; the export says so where they belong");
    return ExitWarnings;
  }
  return ExitOk;
}

}  // namespace

int RunExport(Context& context, const std::vector<std::string>& arguments) {
  Arguments parsed;
  parsed.Page = context.Page;
  int code = ExitFailure;
  if (!Parse(context.Err, arguments, parsed, code)) return code;
  if (parsed.Help) {
    context.Out.Write(kUsage);
    context.Out.Write("\n");
    return ExitOk;
  }
  context.Page = parsed.Page;
  return Run(context, parsed);
}

}  // namespace quombix::qhelp
