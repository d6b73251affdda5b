#include "qhelp/BuildCommand.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "helpsource/SourceBuilder.h"
#include "platform/FileSystem.h"
#include "platform/HostFile.h"
#include "platform/OutputFiles.h"
#include "qhelp/Checker.h"
#include "qhelp/OpenDocument.h"
#include "qhelp/OptionScanner.h"
#include "writer/TphFormat.h"

namespace quombix::qhelp {
namespace {

constexpr const char* kUsage =
    "Usage: qhelp build [--codepage 437|850|852|895] [--replace] [--force] -o OUT SOURCE\n"
    "Writes the TPH help file OUT from SOURCE, a UTF-8 CommonMark help source\n"
    "(front matter, a '# Title {#id keywords=\"A; B\"}' heading per topic).\n"
    "  --codepage N      the help file's code page: 437, 850, 852 or 895 (default: the\n"
    "                    source's codepage, else 437)\n"
    "  --replace         write '?' for a character the code page lacks (a warning)\n"
    "  -o, --output OUT  the TPH file to write\n"
    "  --force           replace an OUT that is not a TPH file (never a POPHELP file)\n"
    "Messages: SOURCE:LINE:COLUMN: error|warning: text.\n"
    "Exit status: 0 built, 1 built with warnings, 2 errors (nothing written).";

constexpr std::uint32_t ReadPiece = 1 << 20;

struct Arguments {
  document::CodePage Page = document::CodePage::Cp437;
  bool PageGiven = false;
  bool Replace = false;
  bool Force = false;
  bool Help = false;
  std::string Out;
  std::string Source;
};

void Message(Output& err, std::string_view text) {
  err.Write("qhelp build: " + SafeName(text) + "\n");
}

int UsageError(Output& err, std::string_view text) {
  Message(err, text);
  err.Write("Try 'qhelp build --help'.\n");
  return ExitFailure;
}

bool Parse(Output& err, const std::vector<std::string>& arguments, Arguments& parsed, int& code) {
  bool haveOut = false, haveSource = false;
  std::string_view value;
  auto needsValue = [&](const OptionScanner& scan) {
    code = UsageError(err, std::string(scan.Name()) + " needs a value");
    return false;
  };
  for (OptionScanner scan(arguments); scan.Next();) {
    if (scan.Is("--help", "-h")) {
      parsed.Help = true;
    } else if (scan.Is("--codepage")) {
      if (!scan.TakeValue(value)) return needsValue(scan);
      if (!document::ParseCodePage(value, parsed.Page)) {
        code = UsageError(err, "unknown code page '" + std::string(value) + "' (437, 850, 852 or 895)");
        return false;
      }
      parsed.PageGiven = true;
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
    } else if (scan.IsFlag("--replace")) {
      parsed.Replace = true;
    } else if (scan.IsOption()) {
      code = UsageError(err, "unknown option '" + scan.Argument() + "'");
      return false;
    } else if (haveSource) {
      code = UsageError(err, "only one SOURCE can be built at a time");
      return false;
    } else {
      parsed.Source = scan.Argument();
      haveSource = true;
    }
  }
  if (parsed.Help) return true;
  if (!haveOut || parsed.Out.empty()) code = UsageError(err, "-o OUT is needed");
  else if (parsed.Out == "-") code = UsageError(err, "a help file is written to a file, not to '-'");
  else if (!haveSource || parsed.Source.empty()) code = UsageError(err, "SOURCE is needed");
  else return true;
  return false;
}

// The whole source file; false after a message.
bool ReadSource(Output& err, const std::string& path, std::string& text) {
  platform::FileHandle handle = platform::NoHandle;
  const char* why = nullptr;
  switch (platform::OpenHostFile(path, handle)) {
    case platform::HostOpen::Done:
      break;
    case platform::HostOpen::NotFound:
      why = "no such file";
      break;
    case platform::HostOpen::Directory:
      why = "is a directory";
      break;
    case platform::HostOpen::NotRegular:
      why = "not a regular file";
      break;
    case platform::HostOpen::Denied:
      why = "permission denied";
      break;
    case platform::HostOpen::Failed:
      why = "cannot open the file";
      break;
  }
  if (why != nullptr) {
    Message(err, path + ": " + why);
    return false;
  }
  std::int64_t size = 0;
  bool ok = platform::GetFileSize(handle, size) == 0;
  if (ok && size > 0x7FFFFFFF) {
    (void)platform::CloseFile(handle);
    Message(err, path + ": too large for a help source");
    return false;
  }
  if (ok) text.resize(static_cast<std::size_t>(size));
  for (std::int64_t at = 0; ok && at < size;) {
    std::uint32_t want = static_cast<std::uint32_t>(std::min<std::int64_t>(size - at, ReadPiece));
    std::uint32_t done = 0;
    ok = platform::ReadFileAt(handle, at, text.data() + at, want, done) == 0 && done == want;
    at += done;
  }
  (void)platform::CloseFile(handle);
  if (!ok) Message(err, path + ": cannot read the file");
  return ok;
}

// The first bytes of an existing file, to tell what it is.
std::string FileStart(const std::string& path) {
  platform::FileHandle handle = platform::NoHandle;
  if (platform::OpenHostFile(path, handle) != platform::HostOpen::Done) return {};
  char start[TphStampLength] = {};
  std::uint32_t done = 0;
  if (platform::ReadFileAt(handle, 0, start, sizeof start, done) != 0) done = 0;
  (void)platform::CloseFile(handle);
  return std::string(start, done);
}

// Whether OUT may be written; false after a message.
bool OutputAllowed(Output& err, const Arguments& arguments, bool& replacing) {
  const std::string& out = arguments.Out;
  platform::PathKind kind = platform::KindOfPath(out);
  replacing = kind != platform::PathKind::Missing;
  switch (kind) {
    case platform::PathKind::Missing:
      return true;
    case platform::PathKind::Directory:
      Message(err, out + ": is a directory");
      return false;
    case platform::PathKind::Other:
      Message(err, out + ": is not a regular file");
      return false;
    case platform::PathKind::Link:
      if (arguments.Force) return true;
      Message(err, out + ": exists as a symbolic link (--force replaces the link, not what it names)");
      return false;
    case platform::PathKind::File:
      break;
  }
  if (platform::SamePath(out, arguments.Source)) {
    Message(err, out + ": is the source itself");
    return false;
  }
  platform::Replacement refusal = platform::CheckReplacement(out.c_str());
  if (refusal != platform::Replacement::Allowed) {
    Message(err, out + ": cannot be replaced: " + platform::ReplacementText(refusal));
    return false;
  }
  std::string start = FileStart(out);
  if (start.size() >= 4 && start.compare(0, 4, "OPH1") == 0) {
    Message(err, out + ": is a POPHELP help file, which is never replaced");
    return false;
  }
  bool tph = start.size() == TphStampLength && std::memcmp(start.data(), TphStamp, TphStampLength) == 0;
  if (tph || platform::FileIsEmpty(out) || arguments.Force) return true;
  Message(err, out + ": exists and is not a TPH file (--force replaces it)");
  return false;
}

std::string Where(const std::string& source, std::uint32_t line, std::uint32_t column) {
  std::string where = SafeName(source);
  if (line > 0) where += ":" + std::to_string(line) + ":" + std::to_string(column == 0 ? 1 : column);
  return where;
}

// The built file's problems as the checker finds them, at the lines of their topics.
class SourceSink final : public ProblemSink {
 public:
  SourceSink(Output& err, std::string source, const helpsource::BuildResult& result)
      : err_(err), source_(std::move(source)) {
    for (const auto& [number, line] : result.TopicLines) lines_[number] = line;
  }
  void Report(const Problem& problem) override {
    std::uint32_t line = 0;
    if (problem.InTopic) {
      auto it = lines_.find(problem.Topic);
      if (it != lines_.end()) line = it->second;
    }
    std::string text = Where(source_, line, 1) + ": " + (problem.Error ? "error: " : "warning: ");
    if (problem.InTopic && line == 0) text += "topic " + std::to_string(problem.Topic) + ": ";
    text += SafeName(problem.Message);
    err_.Write(text + "\n");
    (problem.Error ? errors : warnings)++;
  }
  std::size_t errors = 0;
  std::size_t warnings = 0;

 private:
  Output& err_;
  std::string source_;
  std::map<std::uint16_t, std::uint32_t> lines_;
};

int Run(Context& context, const Arguments& arguments) {
  bool replacing = false;
  if (!OutputAllowed(context.Err, arguments, replacing)) return ExitFailure;
  std::string source;
  if (!ReadSource(context.Err, arguments.Source, source)) return ExitFailure;

  std::string directory, fileName;
  SplitPath(arguments.Out, directory, fileName);
  if (fileName.empty() || fileName == "." || fileName == "..") {
    Message(context.Err, arguments.Out + ": names no file");
    return ExitFailure;
  }
  helpsource::BuildOptions options;
  options.Page = arguments.Page;
  options.PageGiven = arguments.PageGiven;
  options.Replace = arguments.Replace;
  options.DefaultTitle = fileName;
  helpsource::BuildResult result = helpsource::BuildHelpFile(source, options);
  source.clear();
  source.shrink_to_fit();
  std::size_t warnings = 0;
  for (const helpsource::SourceMessage& m : result.Messages) {
    context.Err.Write(Where(arguments.Source, m.Line, m.Column) + (m.Error ? ": error: " : ": warning: ") +
                      SafeName(m.Text) + "\n");
    warnings += m.Error ? 0 : 1;
  }
  if (result.Errors > result.Messages.size() - warnings) {
    Message(context.Err, std::to_string(result.Errors) + " errors in all; the first are shown");
  }
  if (result.Errors > 0 || result.File == nullptr) return ExitFailure;

  platform::OutputDirectory parent;
  bool made = false;
  int error = parent.Open(directory, false, made, true);
  if (error != 0) {
    Message(context.Err, directory + ": cannot open the directory: " + platform::ErrorText(error));
    return ExitFailure;
  }
  platform::OutputFile file;
  error = parent.Create(fileName, file);
  if (error == 0) error = file.Write(result.File->Data(), static_cast<std::size_t>(result.File->Size()));
  // A file that replaces another reaches the disk before its rename.
  if (error == 0) error = file.Commit(replacing);
  else file.Discard();
  if (error != 0) {
    Message(context.Err, "cannot write " + arguments.Out + ": " + platform::ErrorText(error));
    return ExitFailure;
  }
  (void)parent.Sync();
  const auto size = result.File->Size();
  result.File.reset();

  // The rules of `qhelp check`, on the file as written.
  std::string why;
  std::unique_ptr<document::HelpDocument> built = OpenDocument(arguments.Out, why);
  SourceSink sink(context.Err, arguments.Source, result);
  if (built == nullptr) {
    Message(context.Err, arguments.Out + ": cannot be read back: " + why);
    return ExitFailure;
  }
  (void)CheckDocument(*built, context.Page = result.Page, sink);
  context.Out.Write("qhelp build: wrote " + SafeName(arguments.Out) + " (" +
                    std::to_string(built->Info().Topics.size()) + " topics, " +
                    std::to_string(built->Info().Index.size()) + " keywords, " + std::to_string(size) + " bytes)\n");
  if (sink.errors > 0) return ExitFailure;
  return warnings + sink.warnings > 0 ? ExitWarnings : ExitOk;
}

}  // namespace

int RunBuild(Context& context, const std::vector<std::string>& arguments) {
  Arguments parsed;
  parsed.Page = context.Page;
  int code = ExitFailure;
  if (!Parse(context.Err, arguments, parsed, code)) return code;
  if (parsed.Help) {
    context.Out.Write(kUsage);
    context.Out.Write("\n");
    return ExitOk;
  }
  return Run(context, parsed);
}

}  // namespace quombix::qhelp
