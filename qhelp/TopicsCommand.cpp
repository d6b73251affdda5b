/*
 * Lists the topics by reading each one in turn, since size, link count and title come from the
 * topic read. A topic that cannot be read still gets a row, with the error in place of its title,
 * and the listing goes on.
 */
#include "qhelp/TopicsCommand.h"

namespace quombix::qhelp {
namespace {

// Text wider than the column is returned whole, never cut.
std::string RightAligned(const std::string& text, std::size_t width) {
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
  for (std::uint16_t number : document->Info().Topics) {
    out = RightAligned(std::to_string(number), 5);
    if (!document->ReadTopic(number, topic)) {
      out += "      -      -  (cannot be read: " + document->LastError() + ")\n";
      // Stays set when later topics read well.
      code = ExitFailure;
    } else {
      out += RightAligned(std::to_string(topic.Size), 7) + RightAligned(std::to_string(topic.Links.size()), 7) +
             "  " + Display(context, topic.Title) + "\n";
    }
    context.Out.Write(out);
  }
  return code;
}

}  // namespace quombix::qhelp
