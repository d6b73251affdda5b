#include "qhelp/ExportCommand.h"

#include <memory>
#include <string_view>

#include "document/CodePage.h"
#include "export/Escape.h"
#include "export/Exporter.h"
#include "export/HtmlSite.h"
#include "platform/Clock.h"
#include "platform/OutputFiles.h"
#include "qhelp/ExportTargets.h"
#include "qhelp/OpenDocument.h"
#include "qhelp/OptionScanner.h"

namespace quombix::qhelp {
namespace {

constexpr const char* kUsage =
    "Usage: qhelp export --to html|markdown|text|json|source [--codepage 437|850|852|895|auto]\n"
    "                    [--force] [--quiet] -o OUT FILE\n"
    "       qhelp export --to html [options] -o OUT FILE FILE...\n"
    "Writes the help file FILE (POPHELP or TPH) as an HTML site or Markdown pages\n"
    "in the directory OUT, or as one text, JSON or help source file OUT (\"-\":\n"
    "standard output); `qhelp build` makes a TPH file from a help source again.\n"
    "Several files make one HTML site: a folder for each under OUT, and a top\n"
    "index.html with the files, the entries of all their indexes and one search.\n"
    "  --to FORMAT       html, markdown, text, json or source\n"
    "  --codepage PAGE   code page of the help text: 437, 850, 852, 895 or auto;\n"
    "                    by default the detected one where that is sure, else 437\n"
    "  -o, --output OUT  a directory must be new or empty, a file new or empty\n"
    "  --force           write into a directory that is not empty, replace a file\n"
    "  -q, --quiet       no progress line on a terminal\n"
    "Exit status: 0 done, 1 done but some topics could not be read, 2 failed.";

// At 100000 the line changes about ten times a second at most, however fast the topics go by.
constexpr std::uint64_t kProgressInterval = 100000;  // microseconds between progress lines

struct Arguments {
  bool HaveFormat = false;
  exporting::ExportFormat Format = exporting::ExportFormat::Html;
  CodePageRequest PageRequest = CodePageRequest::Default;
  document::CodePage Page = document::CodePage::Cp437;
  bool Force = false;
  bool Quiet = false;
  bool Help = false;
  std::string Out;
  std::vector<std::string> Files;
};

// Help files in one site at the most: each folder stays open, ready to be
// taken back, until the whole site is written.
constexpr std::size_t kMostSiteFiles = 60;

void Message(Output& err, std::string_view text) {
  std::string line = "qhelp export: ";
  // The newline is added after SafeName, which would turn it into '?' like other control bytes.
  line += SafeName(text);  // names and reasons may hold control bytes
  line += '\n';
  err.Write(line);
}

// Returns the exit code, so that Run can return the call itself and Parse can store it in code.
int UsageError(Output& err, std::string_view text) {
  Message(err, text);
  err.Write("Try 'qhelp export --help'.\n");
  return ExitFailure;
}

// false after a message when the arguments are not usable.
bool Parse(Output& err, const std::vector<std::string>& arguments, Arguments& parsed, int& code) {
  bool haveOut = false;
  std::string_view value;
  auto needsValue = [&](const OptionScanner& scan) {
    code = UsageError(err, std::string(scan.Name()) + " needs a value");
    return false;
  };
  for (OptionScanner scan(arguments); scan.Next();) {
    if (scan.Is("--help", "-h")) {
      parsed.Help = true;
    } else if (scan.Is("--to")) {
      if (!scan.TakeValue(value)) return needsValue(scan);
      if (!exporting::ParseExportFormat(value, parsed.Format)) {
        code = UsageError(err, "unknown format '" + std::string(value) + "' (html, markdown, text, json or source)");
        return false;
      }
      parsed.HaveFormat = true;
    } else if (scan.Is("--codepage")) {
      if (!scan.TakeValue(value)) return needsValue(scan);
      if (value == "auto") {
        parsed.PageRequest = CodePageRequest::Auto;
      } else if (document::ParseCodePage(value, parsed.Page)) {
        parsed.PageRequest = CodePageRequest::Given;
      } else {
        code = UsageError(err, "unknown code page '" + std::string(value) + "' (437, 850, 852, 895 or auto)");
        return false;
      }
    } else if (scan.Is("-o", "--output")) {
      if (!scan.TakeValue(value)) return needsValue(scan);
      if (haveOut) {
        code = UsageError(err, "only one -o OUT");
        return false;
      }
      parsed.Out = value;
      haveOut = true;
    } else if (scan.IsFlag("--force")) {
      parsed.Force = true;
    } else if (scan.IsFlag("--quiet", "-q")) {
      parsed.Quiet = true;
    } else if (scan.IsOption()) {
      code = UsageError(err, "unknown option '" + scan.Argument() + "'");
      return false;
    } else if (scan.Argument().empty()) {
      code = UsageError(err, "FILE is needed");
      return false;
    } else {
      parsed.Files.push_back(scan.Argument());
    }
  }
  if (parsed.Help) return true;
  if (!parsed.HaveFormat) code = UsageError(err, "--to html|markdown|text|json|source is needed");
  else if (!haveOut || parsed.Out.empty()) code = UsageError(err, "-o OUT is needed");
  else if (parsed.Files.empty()) code = UsageError(err, "FILE is needed");
  else if (parsed.Files.size() > 1 && parsed.Format != exporting::ExportFormat::Html)
    code = UsageError(err, "only an HTML export takes several files (one site); export the others one at a time");
  else if (parsed.Files.size() > kMostSiteFiles)
    code = UsageError(err, "at most " + std::to_string(kMostSiteFiles) + " help files make one site");
  else return true;
  return false;
}

// "812 bytes", "3.4 MB", "2.4 GB": a size as the progress line shows it.
std::string ShownSize(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  const char* unit = bytes < 1000000 ? "kB" : bytes < 1000000000 ? "MB" : "GB";
  std::uint64_t scale = bytes < 1000000 ? 1000 : bytes < 1000000000 ? 1000000 : 1000000000;
  std::uint64_t tenths = (bytes * 10 + scale / 2) / scale;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + unit;
}

class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  ~Progress() { Clear(); }
  void Update(std::size_t done, std::size_t total, std::uint64_t bytes) {
    if (!shown_) return;
    std::uint64_t now = platform::MonotonicMicroseconds();
    if (done < total && now - last_ < kProgressInterval) return;
    last_ = now;
    // The bytes too: topics that share one large text (aliases) each write it.
    std::string line = std::to_string(done) + "/" + std::to_string(total) + " topics, " + ShownSize(bytes);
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

// Opens OUT for an HTML or Markdown export: a new directory, an empty one, or
// with --force any directory. ExitOk, or the exit code after a message.
int OpenExportDirectory(Context& context, const Arguments& arguments, platform::OutputDirectory& directory,
                        bool& created) {
  const std::string& out = arguments.Out;
  bool wasEmpty = false;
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
  return ExitOk;
}

// The exit code of a whole export: a warning when topics could not be read.
int Finished(Context& context, std::uint32_t unreadable) {
  if (unreadable == 0) return ExitOk;
  Message(context.Err, std::to_string(unreadable) + (unreadable == 1 ? " topic" : " topics") +
          " could not be read; the export says so where they belong");
  return ExitWarnings;
}

int RunSite(Context& context, const Arguments& arguments);

int Run(Context& context, const Arguments& arguments) {
  if (arguments.Files.size() > 1) return RunSite(context, arguments);
  const std::string& helpFile = arguments.Files.front();
  const bool directoryFormat = exporting::WritesDirectory(arguments.Format);
  const std::string& out = arguments.Out;

  std::string why;
  std::unique_ptr<document::HelpDocument> document = OpenDocument(helpFile, why);
  if (document == nullptr) {
    Message(context.Err, helpFile + ": " + why);
    return ExitFailure;
  }

  platform::OutputDirectory directory;
  bool created = false;
  std::string fileName;
  bool toStandardOutput = false;
  bool replacing = false;
  if (directoryFormat) {
    if (int code = OpenExportDirectory(context, arguments, directory, created); code != ExitOk) return code;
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
    if (kind != platform::PathKind::Missing && platform::SamePath(out, helpFile)) {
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
  ChooseCodePage(context, *document);
  options.Page = context.Page;
  options.Progress = [&](std::size_t done, std::size_t total, std::uint64_t bytes) {
    progress.Update(done, total, bytes);
  };
  options.Unreadable = [&](std::uint16_t number, const std::string& reason) {
    Message(context.Err, helpFile + ": topic " + std::to_string(number) + ": cannot be read: " + reason);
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
  return Finished(context, result.Unreadable);
}

// The name without the directories.
std::string_view BaseOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// A folder name for each help file, after its name without the directories:
// letters, digits, ".", "_" and "-" of ASCII kept, anything else "_" (so the
// name needs no escaping in a link and means the same on every system), no
// dot first, and made unique without regard to case (a second "A.HLP" is
// "A.HLP-2") among themselves and the site's own files.
std::vector<std::string> SiteFolders(const std::vector<std::string>& files) {
  std::vector<std::string> taken = {"index.html", "style.css", "search.html", "search.js", "search-index.js"};
  std::vector<std::string> folders;
  for (const std::string& file : files) {
    std::string name;
    for (char c : BaseOf(file)) {
      const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
      name += safe ? c : '_';
    }
    if (name.empty() || name.front() == '.') name.insert(0, "_");
    std::string unique = name;
    for (int k = 2;; ++k) {
      bool clash = false;
      for (const std::string& other : taken) clash = clash || other == Lower(unique);
      if (!clash) break;
      unique = name + "-" + std::to_string(k);
    }
    taken.push_back(Lower(unique));
    folders.push_back(unique);
  }
  return folders;
}

// Several help files as one HTML site: a folder for each under OUT, then the
// site's own files above them. Nothing is written until every file opens;
// a failure or a stop takes back what was written, folders first.
int RunSite(Context& context, const Arguments& arguments) {
  const std::vector<std::string>& files = arguments.Files;
  std::vector<std::unique_ptr<document::HelpDocument>> documents;
  for (std::size_t k = 0; k < files.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (platform::SamePath(files[j], files[k])) {
        Message(context.Err, files[k] + ": given twice (as " + files[j] + ")");
        return ExitFailure;
      }
    }
    std::string why;
    documents.push_back(OpenDocument(files[k], why));
    if (documents.back() == nullptr) {
      Message(context.Err, files[k] + ": " + why);
      return ExitFailure;
    }
  }
  const std::vector<std::string> folders = SiteFolders(files);

  platform::OutputDirectory directory;
  bool created = false;
  if (int code = OpenExportDirectory(context, arguments, directory, created); code != ExitOk) return code;
  std::string root = arguments.Out;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string title(BaseOf(root));
  if (title.empty() || title == "." || title == ".." || title == "/") title = "Help files";
  std::string shownTitle;
  exporting::AppendValidUtf8(shownTitle, title);
  exporting::HtmlSite site(shownTitle);

  std::size_t total = 0, before = 0;
  for (const auto& document : documents) total += document->Info().Topics.size();
  Progress progress(!arguments.Quiet && platform::ErrorIsTerminal());
  exporting::ExportOptions options;
  options.Site = &site;
  std::uint64_t bytesBefore = 0, bytesNow = 0;  // of the files exported before this one, and of this one
  options.Progress = [&](std::size_t done, std::size_t, std::uint64_t bytes) {
    bytesNow = bytes;
    progress.Update(before + done, total, bytesBefore + bytes);
  };

  std::vector<std::unique_ptr<platform::OutputDirectory>> subfolders;
  auto takeBack = [&] {
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) (*it)->TakeBack();
    directory.TakeBack();
  };
  std::uint32_t unreadable = 0;
  std::string error;
  for (std::size_t k = 0; k < documents.size() && error.empty(); ++k) {
    const std::string path = root + "/" + folders[k];
    subfolders.push_back(std::make_unique<platform::OutputDirectory>());
    platform::OutputDirectory& folder = *subfolders.back();
    bool made = false;
    const bool existed = platform::KindOfPath(path) != platform::PathKind::Missing;
    if (int code = folder.Open(path, true, made); code != 0) {
      error = path + ": cannot " + (existed ? "open" : "create") + " the directory: " + platform::ErrorText(code);
      break;
    }
    if (!made) {
      bool empty = false;
      if (folder.IsEmpty(empty) == 0 && empty) folder.TakeBackOnStop();
    }
    options.Unreadable = [&](std::uint16_t number, const std::string& reason) {
      Message(context.Err, files[k] + ": topic " + std::to_string(number) + ": cannot be read: " + reason);
    };
    // A file is shown by its name, or by its path as given when another
    // file of the site has the same name.
    bool shared = false;
    for (std::size_t j = 0; j < files.size(); ++j)
      shared = shared || (j != k && Lower(BaseOf(files[j])) == Lower(BaseOf(files[k])));
    std::string shown;
    exporting::AppendValidUtf8(shown, shared ? std::string_view(files[k]) : BaseOf(files[k]));
    site.AddFile(folders[k] + "/", shown);
    ChooseCodePage(context, *documents[k]);  // each file in its own code page
    options.Page = context.Page;
    DirectoryTarget target(folder, path, {}, false);
    exporting::ExportResult result = exporting::Export(exporting::ExportFormat::Html, *documents[k], target, options);
    if (!result.Written) error = result.Error;
    unreadable += result.Unreadable;
    before += documents[k]->Info().Topics.size();
    bytesBefore += bytesNow;
    bytesNow = 0;
  }
  if (error.empty()) {
    DirectoryTarget target(directory, arguments.Out, {}, false);
    if (!site.WriteTop(target)) error = target.Error();
  }
  progress.Clear();
  if (!error.empty()) {
    takeBack();
    Message(context.Err, error);
    return ExitFailure;
  }
  for (auto& folder : subfolders) {
    folder->KeepWritten();
    (void)folder->Sync();
  }
  directory.KeepWritten();
  (void)directory.Sync();
  return Finished(context, unreadable);
}

}  // namespace

int RunExport(Context& context, const std::vector<std::string>& arguments) {
  Arguments parsed;
  parsed.PageRequest = context.PageRequest;
  parsed.Page = context.Page;
  int code = ExitFailure;
  if (!Parse(context.Err, arguments, parsed, code)) return code;
  if (parsed.Help) {
    context.Out.Write(kUsage);
    context.Out.Write("\n");
    return ExitOk;
  }
  context.PageRequest = parsed.PageRequest;
  context.Page = parsed.Page;
  return Run(context, parsed);
}

}  // namespace quombix::qhelp
