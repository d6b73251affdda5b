/*
 * Prints a table of a help file's topics, one row each in the order the document lists them.
 * Topics with the same record key share one full read, whose outcome is kept for the later ones.
 * An unreadable topic gets a row with its error and the listing goes on, but the command then
 * returns failure.
 */
#include "qhelp/TopicsCommand.h"

#include <unordered_map>

namespace quombix::qhelp {
namespace {

std::string RightAligned(const std::string& text, std::size_t width) {
  // The size test comes first because the unsigned subtraction would wrap for longer text; "42" at
  // width 5 gets three blanks.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

int RunTopics(Context& context, const std::vector<std::string>& arguments) {
  ParsedArguments parsed;
  int exit = ExitOk;
  if (!StartCommand(context, "topics", arguments, {}, 1, 1, "name one file", parsed, exit))
    return exit;
  std::unique_ptr<document::HelpDocument> document = OpenForCommand(context, parsed.Positional.front());
  if (!document) return ExitFailure;
  context.Out.Write("TOPIC   SIZE  LINKS  TITLE\n");
  int code = ExitOk;
  document::Topic topic;
  std::string out;
  // What each record read gave, so that the topics sharing it (aliases) cost
  // no more than their titles.
  struct Record {
    bool Read = false;
    std::uint32_t Size = 0;
    std::size_t Links = 0;
    std::string Error;
  };
  std::unordered_map<std::uint64_t, Record> records;
  for (std::uint16_t number : document->Info().Topics) {
    auto [it, added] = records.try_emplace(document->RecordKey(number));
    Record& record = it->second;
    if (added) {
      record.Read = document->ReadTopic(number, topic);
      record.Size = topic.Size;
      record.Links = topic.Links.size();
      // Kept because later aliases print this error without another ReadTopic.
      if (!record.Read) record.Error = document->LastError();
    } else {
      (void)document->ReadHead(number, topic);
    }
    // Widths 5, 7 and 7 match the heading's columns.
    out = RightAligned(std::to_string(number), 5);
    if (!record.Read) {
      out += "      -      -  (cannot be read: " + record.Error + ")\n";
      code = ExitFailure;
    } else {
      out += RightAligned(std::to_string(record.Size), 7) + RightAligned(std::to_string(record.Links), 7) + "  " +
             Display(context, topic.Title) + "\n";
    }
    context.Out.Write(out);
  }
  return code;
}

}  // namespace quombix::qhelp
