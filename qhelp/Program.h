#pragma once
// The qhelp program: its command table, the options every command shares,
// and where the commands write. main() only sets up the host side; tests run
// RunQhelp with outputs of their own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/CodePage.h"
#include "document/CodePageDetector.h"
#include "document/HelpDocument.h"

namespace quombix::qhelp {

class Output {
 public:
  virtual ~Output() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// How the code page of a file's text is chosen: Given, by --codepage N;
// Auto, by --codepage auto (the detector's best, 437 when it has nothing to
// go by); Default, without --codepage (the detector's choice when it is
// sure, else 437).
enum class CodePageRequest : std::uint8_t { Default, Auto, Given };

// A command's surroundings: its two outputs and what standard output is.
struct Context {
  Output& Out;
  Output& Err;
  bool Terminal = false;  // standard output is a terminal
  bool Color = false;     // a terminal, and NO_COLOR is not set
  int Columns = 0;        // the terminal's width; 0 when unknown
  CodePageRequest PageRequest = CodePageRequest::Default;
  document::CodePage Page = document::CodePage::Cp437;  // the page of the file at hand (ChooseCodePage)
  document::CodePageGuess PageGuess = {};                // what detection found for it, unless Given
};

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitWarnings = 1;  // check: only warnings
constexpr int ExitFailure = 2;   // errors, unreadable files, bad arguments

using CommandRun = int (*)(Context& context, const std::vector<std::string>& arguments);

struct Command {
  const char* Name;
  CommandRun Run;
  const char* Synopsis;  // the arguments after the name, for the usage text
  const char* Summary;   // one line
};

// Runs `qhelp arguments...` (without the program name); returns the exit code.
int RunQhelp(const std::vector<std::string>& arguments, Context& context);
// RunQhelp with no exception let out: memory that runs out in the model's
// containers ends the run with "qhelp: not enough memory" and status 2.
int RunQhelpGuarded(const std::vector<std::string>& arguments, Context& context);

extern const char* const VersionLine;

// The command's arguments split: options with a value or a flag are taken
// out, the rest left in order. `flags` are the command's own flags without a
// value (e.g. "--json"), `valued` those that take one ("--reserved FILE" or
// "--reserved=FILE"); --codepage is taken by every command; "--" ends the
// options. false: a message went to Err and the command must end with 2.
struct ParsedArguments {
  std::vector<std::string> Positional;
  std::vector<std::string> Flags;  // the flags met, as given
  std::vector<std::pair<std::string, std::string>> Values;  // option, value; in order
  bool Help = false;               // --help or -h
  bool Has(std::string_view flag) const;
  // The value of the option's last use, or nullptr.
  const std::string* Value(std::string_view option) const;
};
[[nodiscard]] bool ParseArguments(Context& context, const Command& command,
                                  const std::vector<std::string>& arguments,
                                  const std::vector<std::string_view>& flags, ParsedArguments& parsed,
                                  const std::vector<std::string_view>& valued = {});
const Command& FindCommand(std::string_view name);  // REQUIRES: name is in the table
void WriteCommandUsage(Output& out, const Command& command);
// The start every command shares: ParseArguments, then --help (the usage on
// Out, status 0) and a count of names outside minimum..maximum ("qhelp NAME:
// complaint" and the usage on Err, status 2). false: the command ends now
// with `exit`.
[[nodiscard]] bool StartCommand(Context& context, std::string_view name, const std::vector<std::string>& arguments,
                                const std::vector<std::string_view>& flags, std::size_t minimum,
                                std::size_t maximum, std::string_view complaint, ParsedArguments& parsed,
                                int& exit, const std::vector<std::string_view>& valued = {});

// A host name for messages: control characters (below 0x20, 0x7F, the C1
// controls U+0080-U+009F) and bytes that are not valid UTF-8 become "?", so
// a file's name cannot send control sequences to the terminal, whether it
// reads the output as UTF-8 or as 8-bit bytes.
std::string SafeName(std::string_view name);
// File bytes (a keyword, a title) as UTF-8 in the chosen code page.
std::string Display(const Context& context, std::string_view bytes);

// Sets context.Page for the document as context.PageRequest asks, reading a
// sample of its keywords and topics (at most SampledTopics, spread over the
// file) when the page is to be detected.
constexpr std::size_t SampledTopics = 128;
void ChooseCodePage(Context& context, document::HelpDocument& document);
// "852 (detected, sure: ...)": the page in use and how it was chosen, for info.
std::string DescribeCodePage(const Context& context);

// Opens the file and chooses its code page; on failure "qhelp: NAME: why"
// goes to Err and the result is nullptr.
std::unique_ptr<document::HelpDocument> OpenForCommand(Context& context, const std::string& path);

}  // namespace quombix::qhelp
