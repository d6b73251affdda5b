/*
 * Turns a command line into one command run: the first argument selects an entry of a static
 * table, the rest goes to that entry's function, and its result is the exit status. Commands come
 * back here for shared work, StartCommand to parse and count arguments and OpenForCommand to open
 * a file and settle its code page. The Context carries state between these steps: parsing records
 * the page request, opening a document acts on it, and Display decodes with the page that results.
 * Parsing must therefore precede opening, and opening must precede display.
 */
#include "qhelp/Program.h"

#include <algorithm>
#include <new>

#include "export/Escape.h"
#include "qhelp/BuildCommand.h"
#include "qhelp/CheckCommand.h"
#include "qhelp/ExportCommand.h"
#include "qhelp/InfoCommand.h"
#include "qhelp/OpenDocument.h"
#include "qhelp/ShowCommand.h"
#include "qhelp/TopicsCommand.h"

namespace quombix::qhelp {
namespace {

// One line per command; a new command is one more line here.
const Command Commands[] = {
    {"info", RunInfo, "[--codepage 437|850|852|895|auto] FILE", "what the file holds, and the viewer warnings that apply"},
    {"topics", RunTopics, "[--codepage 437|850|852|895|auto] FILE", "a line per topic: number, size, links, title"},
    {"show", RunShow, "[--codepage 437|850|852|895|auto] [--as flowed|fp] FILE TOPIC",
     "one topic as text; TOPIC is a number or an index name"},
    {"check", RunCheck, "[--json] [--links] [--reserved FILE] [--codepage 437|850|852|895|auto] FILE...", "every problem of the files, as compiler-style lines"},
    {"build", RunBuild, "[--codepage 437|850|852|895] [--replace] [--force] -o OUT SOURCE", "a TPH help file from a help source (UTF-8 CommonMark)"},
    {"export", RunExport, "--to html|markdown|text|json|source [--codepage 437|850|852|895|auto] [--force] [--quiet] -o OUT FILE", "the file as an HTML site, Markdown pages, a text, a JSON file or a help source"},
};

void WriteUsage(Output& out) {
  out.Write("Usage: qhelp COMMAND [OPTION...] FILE...\n"
            "Reads, inspects and checks POPHELP (.HLP) and Turbo Pascal (.TPH) help files.\n\n"
            "Commands:\n");
  for (const Command& command : Commands) {
    std::string line = "  ";
    line += command.Name;
    // Names fill a column of eight, so "info" gets four spaces. A name in the table must not be
    // longer than eight characters: the difference is unsigned and would wrap to a huge count.
    line.append(std::string(8 - std::string_view(command.Name).size(), ' '));
    line += command.Summary;
    line += '\n';
    out.Write(line);
  }
  out.Write("\nOptions:\n"
            "  --codepage PAGE  the DOS code page of the file's text: 437, 850, 852, 895\n"
            "                   (Kamenicky) or auto (told by its letters); by default\n"
            "                   the detected one where that is sure, else 437\n"
            "  -h, --help       this text; after a command, that command's usage\n"
            "  --version        the program's version\n\n"
            "Exit status: 0 success, 1 warnings only (check) or some topics unreadable\n"
            "(export), 2 errors or unreadable files.\n");
}

}  // namespace

#ifndef QUOMBIX_VERSION
#error "QUOMBIX_VERSION must be defined by the build"
#endif
const char* const VersionLine = "qhelp (QUOMBIX) " QUOMBIX_VERSION "\n";

bool ParsedArguments::Has(std::string_view flag) const {
  for (const std::string& f : Flags)
    if (f == flag) return true;
  return false;
}

const Command& FindCommand(std::string_view name) {
  for (const Command& command : Commands)
    if (name == command.Name) return command;
  return Commands[0];
}

void WriteCommandUsage(Output& out, const Command& command) {
  out.Write(std::string("Usage: qhelp ") + command.Name + " " + command.Synopsis + "\n");
}

const std::string* ParsedArguments::Value(std::string_view option) const {
  const std::string* value = nullptr;
  // The loop runs on past a match so that the last use wins. The result points into Values and
  // holds only until that vector changes.
  for (const auto& [name, given] : Values)
    if (name == option) value = &given;
  return value;
}

bool StartCommand(Context& context, std::string_view name, const std::vector<std::string>& arguments,
                  const std::vector<std::string_view>& flags, std::size_t minimum, std::size_t maximum,
                  std::string_view complaint, ParsedArguments& parsed, int& exit,
                  const std::vector<std::string_view>& valued) {
  const Command& command = FindCommand(name);
  // Preset for both error returns below; only the help path changes it. After a true return it
  // still holds 2, so the command must use a status of its own.
  exit = ExitFailure;
  if (!ParseArguments(context, command, arguments, flags, parsed, valued)) return false;
  // Help comes before the count of names, so "qhelp show --help" prints the usage though no file
  // or topic is named.
  if (parsed.Help) {
    WriteCommandUsage(context.Out, command);
    exit = ExitOk;
    return false;
  }
  if (parsed.Positional.size() < minimum || parsed.Positional.size() > maximum) {
    context.Err.Write("qhelp " + std::string(name) + ": " + std::string(complaint) + "\n");
    WriteCommandUsage(context.Err, command);
    return false;
  }
  return true;
}

bool ParseArguments(Context& context, const Command& command, const std::vector<std::string>& arguments,
                    const std::vector<std::string_view>& flags, ParsedArguments& parsed,
                    const std::vector<std::string_view>& valued) {
  bool options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // After the first "--" even "--help" is a name. An empty argument and a lone "-" are names at
    // any time.
    if (!options || a.empty() || a[0] != '-' || a == "-") {
      parsed.Positional.push_back(a);
      continue;
    }
    if (a == "--") {
      options = false;
      continue;
    }
    if (a == "--help" || a == "-h") {
      parsed.Help = true;
      continue;
    }
    std::string_view value;
    bool hasValue = false;
    if (a == "--codepage") {
      if (i + 1 >= arguments.size()) {
        context.Err.Write("qhelp: --codepage needs a value: 437, 850, 852, 895 or auto\n");
        return false;
      }
      value = arguments[++i];
      hasValue = true;
    } else if (a.rfind("--codepage=", 0) == 0) {
      value = std::string_view(a).substr(11);
      hasValue = true;
    }
    if (hasValue) {
      // The last of several --codepage options decides whether the page is given or detected. With
      // auto, context.Page stays untouched here, since ChooseCodePage sets it once a document is
      // open.
      if (value == "auto") {
        context.PageRequest = CodePageRequest::Auto;
      } else if (document::ParseCodePage(value, context.Page)) {
        context.PageRequest = CodePageRequest::Given;
      } else {
        context.Err.Write("qhelp: unknown code page '" + SafeName(value) + "': use 437, 850, 852, 895 or auto\n");
        return false;
      }
      continue;
    }
    bool takesValue = false;
    for (std::string_view option : valued) {
      if (a == option) {
        if (i + 1 >= arguments.size()) {
          context.Err.Write("qhelp " + std::string(command.Name) + ": " + a + " needs a value\n");
          WriteCommandUsage(context.Err, command);
          return false;
        }
        parsed.Values.emplace_back(a, arguments[++i]);
        takesValue = true;
        break;
      }
      // The '=' must follow the option's full name: "--reserved=FILE" has it at index 10 and its
      // value from 11, while "--reservedX=FILE" does not match.
      if (a.size() > option.size() && a.compare(0, option.size(), option) == 0 && a[option.size()] == '=') {
        parsed.Values.emplace_back(std::string(option), a.substr(option.size() + 1));
        takesValue = true;
        break;
      }
    }
    if (takesValue) continue;
    bool known = false;
    // Flags match only as whole arguments, so with "--json" among them "--json=1" is still
    // reported as unknown.
    for (std::string_view f : flags) known = known || a == f;
    if (!known) {
      context.Err.Write("qhelp " + std::string(command.Name) + ": unknown option '" + SafeName(a) + "'\n");
      WriteCommandUsage(context.Err, command);
      return false;
    }
    parsed.Flags.push_back(a);
  }
  return true;
}

std::string SafeName(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    // Read as unsigned, since plain char may be signed and bytes from 0x80 up would then compare
    // as negative and pass for control characters.
    auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      safe += b < 0x20 || b == 0x7F ? '?' : name[i];
      ++i;
      continue;
    }
    // U+0080-U+009F (C2 80 to C2 9F) are the C1 controls, CSI among them.
    char32_t code = 0;
    std::size_t n = 1;
    if (exporting::NextCharacter(name, i, code, n) && code >= 0xA0) safe.append(name.substr(i, n));
    else safe += '?';
    i += n;
  }
  return safe;
}

std::string Display(const Context& context, std::string_view bytes) {
  std::string text;
  document::AppendUtf8(text, bytes, context.Page);
  return text;
}

void ChooseCodePage(Context& context, document::HelpDocument& document) {
  context.PageGuess = document::CodePageGuess{};
  if (context.PageRequest == CodePageRequest::Given) return;
  document::CodePageDetector detector;
  const document::DocumentInfo& info = document.Info();
  for (const document::IndexEntry& entry : info.Index) detector.Add(entry.Name);
  // Topics spread evenly over the file, each line as one text.
  const std::size_t count = info.Topics.size();
  const std::size_t sampled = std::min(count, SampledTopics);
  document::Topic topic;
  std::string line;
  for (std::size_t k = 0; k < sampled; ++k) {
    // k * count / sampled spreads the picks: of 300 topics, k = 1 reads index 2 and k = 127 index
    // 297. With 128 topics or fewer every one is visited, and with none the division is not
    // reached. A topic that cannot be read is left out of the sample.
    if (!document.ReadTopic(info.Topics[k * count / sampled], topic)) continue;
    detector.Add(topic.Title);
    for (const document::Row& row : topic.Rows) {
      line.clear();
      // A word can be split between runs where its look or link changes, so the runs are joined
      // before the detector sees the row.
      for (const document::TextRun& run : row.Runs) line += run.Text;
      detector.Add(line);
    }
  }
  context.PageGuess = detector.Guess();
  // An unsure guess is used only when auto was asked for. Otherwise the page falls back to 437,
  // while PageGuess keeps the finding for DescribeCodePage to report.
  const bool take = context.PageRequest == CodePageRequest::Auto ||
                    context.PageGuess.Sureness == document::Certainty::Sure;
  context.Page = take ? context.PageGuess.Page : document::CodePage::Cp437;
}

// The order of the cases matters: guess.Page and guess.Language are quoted only once a given page,
// a lack of letters and an unknown result have been ruled out.
std::string DescribeCodePage(const Context& context) {
  const document::CodePageGuess& guess = context.PageGuess;
  std::string page = std::to_string(static_cast<unsigned>(context.Page));
  if (context.PageRequest == CodePageRequest::Given) return page + " (as given)";
  const std::string letters = std::to_string(guess.Letters) + (guess.Letters == 1 ? " letter" : " letters");
  if (guess.Letters == 0) return page + " (assumed: no letter beyond ASCII to tell the code page by)";
  if (guess.Sureness == document::Certainty::Unknown) {
    return page + " (assumed: no code page makes words of the " + letters + " beyond ASCII)";
  }
  std::string detected = std::to_string(static_cast<unsigned>(guess.Page));
  std::string how = guess.SameInEveryPage
                        ? "the " + letters + " beyond ASCII read the same in 437, 850, 852 and 895 (" +
                              guess.Language + ")"
                        : letters + " beyond ASCII read as " + guess.Language;
  if (guess.Sureness == document::Certainty::Sure) return page + " (detected, sure: " + how + ")";
  // Reached with auto, or by default when the unsure guess is 437 itself. The last line is left
  // with the default of 437 and a different guess.
  if (context.Page == guess.Page) return page + " (detected, not sure: " + how + ")";
  return page + " (the default: " + detected + " fits best, " + how + ", but not surely; --codepage auto takes it)";
}

std::unique_ptr<document::HelpDocument> OpenForCommand(Context& context, const std::string& path) {
  std::string error;
  std::unique_ptr<document::HelpDocument> document = OpenDocument(path, error);
  if (!document) {
    context.Err.Write("qhelp: " + SafeName(path) + ": " + error + "\n");
    return nullptr;
  }
  // This sets the guess, and unless it was given the page, anew in the shared context, so a
  // command that reads several files must decode one file's text before opening the next.
  ChooseCodePage(context, *document);
  return document;
}

int RunQhelp(const std::vector<std::string>& arguments, Context& context) {
  if (arguments.empty()) {
    WriteUsage(context.Err);
    return ExitFailure;
  }
  const std::string& first = arguments.front();
  if (first == "--help" || first == "-h") {
    WriteUsage(context.Out);
    return ExitOk;
  }
  if (first == "--version") {
    context.Out.Write(VersionLine);
    return ExitOk;
  }
  for (const Command& command : Commands) {
    if (first == command.Name) {
      return command.Run(context, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    }
  }
  if (!first.empty() && first[0] == '-') {
    context.Err.Write("qhelp: unknown option '" + SafeName(first) + "'\n");
  } else {
    context.Err.Write("qhelp: unknown command '" + SafeName(first) + "'\n");
  }
  context.Err.Write("Try 'qhelp --help'.\n");
  return ExitFailure;
}

int RunQhelpGuarded(const std::vector<std::string>& arguments, Context& context) {
  // The messages are literals, so reporting a failed allocation does not itself build a string.
  const char* message = nullptr;
  try {
    return RunQhelp(arguments, context);
  } catch (const std::bad_alloc&) {
    message = "qhelp: not enough memory\n";
  } catch (...) {
    message = "qhelp: internal error\n";
  }
  // Write may throw as well; swallowing that keeps every exception inside and still returns 2.
  try {
    context.Err.Write(message);
  } catch (...) {
  }
  return ExitFailure;
}

}  // namespace quombix::qhelp
