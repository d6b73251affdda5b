/*
 * Builds a small but complete help source in memory, a manual of linked topics, for tests that
 * need realistic input. ExampleHelpBuilder adds each topic to an OphBuilder with a number, a name
 * and text joined from single lines, then sets the index order and returns the builder.
 * BuildExampleHelp turns such a builder into the bytes of the file. The topic numbers tie it
 * together: the cross references and the index name topics by them.
 */
#include "tests/support/ExampleHelp.h"

#include <initializer_list>
#include <string>

namespace quombix::test {
namespace {

// Topic numbers, which the cross references and the index use. They have a gap, as 12 is not used,
// so the numbers do not simply count the topics.
enum : std::uint16_t {
  Overview = 1,
  Usage = 2,
  SourceFile = 3,
  OutputFile = 4,
  FixedOption = 5,
  WordWrap = 6,
  ExitCodes = 7,
  Messages = 8,
  NotFound = 9,
  NotOph = 10,
  UnableToOpen = 11,
  Examples = 13,
  WorkStream = 14,
  LogicError = 15,
  Retired = 16,
};

// Each string becomes one line of the topic, and an empty string an empty line, which is what
// separates paragraphs.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += Line(line);
  return text;
}

// The emphasis is applied inside the line, so it both starts and stops before the line ends.
std::string Heading(const std::string& title) { return Line(Emph(title)); }

// A list item with the code page's small square (0xFE) as its bullet: a plain
// character, which every viewer shows as it is. (Bytes below 0x20 are codes
// to some viewers.)
std::string Bullet(const std::string& text) { return " \xFE " + text; }

}  // namespace

OphBuilder ExampleHelpBuilder() {
  OphBuilder b;
  b.TextWidth(78);

  // The references point to topics added further down. The shown text is free and need not be the
  // target's name: "The /F option" here leads to the topic named "/F option".
  b.Topic(Overview, "Overview",
          Heading("QUOMBIX") + Lines({
              "",
              "QUOMBIX converts a compiled POPHELP help file (a .HLP file that",
              "starts with the identifier OPH1) into a Turbo Pascal help file",
              "(.TPH) that the Turbo Pascal environment's help system can show.",
              "",
              "Every topic that has text is converted, with its emphasis, its",
              "cross references and its line structure. Indexed topic names",
              "become the keywords of the new file, and a generated index topic",
              "lists the source's index entries.",
              "",
              "See also:",
              Bullet(Xref(Usage, "Usage")),
              Bullet(Xref(FixedOption, "The /F option")),
              Bullet(Xref(ExitCodes, "Exit codes")),
              Bullet(Xref(Messages, "Messages")),
              Bullet(Xref(Examples, "Examples")),
          }));

  // Commas separate lines and + joins parts of one line, so a stray comma before an Xref would
  // break the line there. The command line stands between empty lines, as a paragraph of its own,
  // and its indent keeps it from being re-flowed with the text around it.
  b.Topic(Usage, "Usage",
          Heading("Usage") + Lines({
              "",
              "    QUOMBIX popfile[.HLP] [newfile[.TPH]] [/F]",
              "",
              Emph("popfile", 2) + " is the POPHELP file to read. Without an extension,",
              ".HLP is added. It is looked for as named, then in the directory",
              "QUOMBIX was started from, then along the PATH (see " +
                  Xref(SourceFile, "Source file") + ").",
              "",
              Emph("newfile", 2) + " is the help file to write; without an extension,",
              ".TPH is added. Without a second name the output takes the source's",
              "name with the extension TPH (see " + Xref(OutputFile, "Output file") + ").",
              "",
              Emph("/F", 2) + " keeps every line fixed: see " + Xref(FixedOption, "/F option") + ".",
          }));

  // Bullet() begins with a space, so by the rule in the "Word wrap" topic the search list keeps
  // its lines, together with the sentence directly above it.
  b.Topic(SourceFile, "Source file",
          Heading("Source file") + Lines({
              "",
              "The source is a compiled POPHELP file. Its first four bytes must",
              "be OPH1, or QUOMBIX stops with " + Xref(NotOph, "is not OPH format") + ".",
              "",
              "The file is searched for in this order:",
              Bullet("as named on the command line,"),
              Bullet("in the directory of QUOMBIX itself,"),
              Bullet("in each directory of the PATH, from left to right."),
              "",
              "When none of them holds the file, the message is",
              Xref(NotFound, "File X not found") + ".",
          }));

  // Contains no cross reference, although "Usage" refers to it: under its heading there are just
  // plain paragraphs at the left margin.
  b.Topic(OutputFile, "Output file",
          Heading("Output file") + Lines({
              "",
              "The output is a Turbo Pascal help file. Its name is the second",
              "name on the command line, with .TPH added when it has no",
              "extension; without a second name it is the source name with the",
              "extension changed to TPH. An existing file of that name is",
              "replaced only once the new one is complete.",
              "",
              "The output must not be the source file itself.",
          }));

  // The reference in the middle of a sentence leads to a topic that is not in the index.
  b.Topic(FixedOption, "/F option",
          Heading("The /F option") + Lines({
              "",
              "Without /F, QUOMBIX hands each plain paragraph to the help viewer",
              "for " + Xref(WordWrap, "word wrapping") + ", so it fits any window width.",
              "",
              "With /F every source line is kept as a fixed line, exactly as the",
              "author broke it. Use it for files whose text is laid out in",
              "columns or tables throughout:",
              "",
              "    QUOMBIX TABLES /F",
          }));

  // States the wrapping rule and is a case of it: the two sample lines are indented by four and
  // six spaces, and both indents have to survive. The emphasis uses 3 as its second argument,
  // where "Usage" uses 2 and headings use the default.
  b.Topic(WordWrap, "Word wrap",
          Heading("Word wrap") + Lines({
              "",
              "A paragraph ends at an empty line. A paragraph whose lines all",
              "start at the left margin may be re-flowed by the viewer; as soon",
              "as one of its lines is " + Emph("indented", 3) + ", the whole paragraph keeps",
              "its lines, so examples like this one stay as they are:",
              "",
              "    first line",
              "      second line, indented further",
          }),
          /*indexed=*/false);

  // Puts a cross reference inside an indented table, where the line structure has to be kept
  // around it.
  b.Topic(ExitCodes, "Exit codes",
          Heading("Exit codes") + Lines({
              "",
              "  0   The conversion is complete; QUOMBIX printed Done.",
              " 99   An error stopped the conversion; the message and the",
              "      usage text were printed. See " + Xref(Messages, "Messages") + ".",
          }));

  // Two items lead to the same topic, UnableToOpen, so one target is reached through different
  // texts. The five topics referred to here are left out of the index.
  b.Topic(Messages, "Messages",
          Heading("Messages") + Lines({
              "",
              "Every error is printed after \"Error:  \", followed by an empty line",
              "and the usage text, and QUOMBIX ends with exit code 99:",
              "",
              Bullet(Xref(NotFound, "File X not found.")),
              Bullet(Xref(NotOph, "File X is not OPH format.")),
              Bullet(Xref(UnableToOpen, "Unable to open input file X.")),
              Bullet(Xref(UnableToOpen, "Unable to open output file X.")),
              Bullet(Xref(WorkStream, "Unable to create work stream.")),
              Bullet(Xref(LogicError, "Internal logic error!!")),
          }));

  b.Topic(NotFound, "File not found",
          Heading("File X not found.") + Lines({
              "",
              "The source file was not found as named, in the directory of",
              "QUOMBIX or along the PATH. Check the name; the extension .HLP",
              "is added when the name has none.",
          }),
          /*indexed=*/false);

  // Reached from two places, "Source file" and "Messages".
  b.Topic(NotOph, "Not OPH format",
          Heading("File X is not OPH format.") + Lines({
              "",
              "The file was found, but its first four bytes are not OPH1: it is",
              "not a compiled POPHELP file. Compile the help source first.",
          }),
          /*indexed=*/false);

  // One topic for two messages: the Line() without text puts an empty line between the headings,
  // so that they do not form one paragraph.
  b.Topic(UnableToOpen, "Unable to open",
          Heading("Unable to open input file X.") + Line() +
              Heading("Unable to open output file X.") + Lines({
                  "",
                  "The input file could not be opened or read completely, or the",
                  "output file could not be created (a read-only file or a",
                  "directory of that name, or a full disk).",
              }),
          /*indexed=*/false);

  // Refers back to the overview, which refers here, so the references form a circle and code that
  // follows them must not expect an end.
  b.Topic(Examples, "Examples",
          Heading("Examples") + Lines({
              "",
              "    QUOMBIX DEMO",
              "",
              "reads DEMO.HLP and writes DEMO.TPH.",
              "",
              "    QUOMBIX C:\\HELP\\TOOLS NEWTOOLS /F",
              "",
              "reads C:\\HELP\\TOOLS.HLP and writes NEWTOOLS.TPH with fixed lines.",
              "",
              "Back to the " + Xref(Overview, "Overview") + ".",
          }));

  // The name means topic number 14 here; inside this namespace it hides a class of the same name
  // from the enclosing one.
  b.Topic(WorkStream, "Work stream",
          Heading("Unable to create work stream.") + Lines({
              "",
              "There was not enough memory or disk space to hold the converted",
              "topics. Free some memory, or point TEMP at a disk with room.",
          }),
          /*indexed=*/false);

  b.Topic(LogicError, "Logic error",
          Heading("Internal logic error!!") + Lines({
              "",
              "A cross reference in the source is damaged. This message is",
              "printed on its own; the exit code is 99.",
          }),
          /*indexed=*/false);

  // A name with no text, and absent from the index. It gives the file an entry that a converter of
  // topics with text has to pass over.
  b.Name(Retired, "Old options", /*indexed=*/false);

  // In the order of the topic names, with "/F option" sorted under F. These are the eight topics
  // added without indexed=false, so a new indexed topic needs a place here too.
  b.Index({Examples, ExitCodes, FixedOption, Messages, OutputFile, Overview, SourceFile, Usage});
  return b;
}

// Starts from a fresh builder on each call, so a caller may alter the returned bytes without
// affecting another.
std::vector<std::uint8_t> BuildExampleHelp() { return ExampleHelpBuilder().Build(); }

}  // namespace quombix::test
