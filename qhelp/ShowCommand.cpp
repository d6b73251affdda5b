#include "qhelp/ShowCommand.h"

#include <algorithm>
#include <map>

#include "pophelp/OphDocument.h"
#include "qhelp/TopicRenderer.h"

namespace quombix::qhelp {
namespace {

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Five digits are enough for 65535 and keep std::stoul from overflowing; 99999 passes here and is
// turned down by the 0xFFFF test in FindTopic.
bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) {
           return c >= '0' && c <= '9';
         });
}

// Every name that leads to a topic: index entries or keywords, and for
// POPHELP the indexed names of topics too. With `hidden`, instead, the
// POPHELP names not offered for look-up, which `topics` shows as titles.
std::vector<document::IndexEntry> Names(document::HelpDocument& document, bool hidden = false) {
  std::vector<document::IndexEntry> names;
  if (!hidden) names = document.Info().Index;
  if (auto* oph = dynamic_cast<pophelp::OphDocument*>(&document)) {
    for (std::uint16_t t : document.Info().Topics) {
      if (oph->Source().TopicIndexed(t) == hidden) continue;
      PString name;
      (void)oph->Source().TopicName(t, name);
      // A topic whose name cannot be located counts as not indexed and yields an empty name, which
      // is left out here.
      if (!name.empty()) names.push_back({std::string(name.view()), t});
    }
  }
  return names;
}

// The topics whose names equal wanted (ASCII case folded) or, when none
// does, begin with it; each with the first such name, for display.
std::map<std::uint16_t, std::string> Matches(const Context& context, const std::vector<document::IndexEntry>& names,
                                             const std::string& wanted) {
  std::map<std::uint16_t, std::string> exact;
  std::map<std::uint16_t, std::string> prefixed;
  for (const document::IndexEntry& entry : names) {
    std::string shown = Folded(Display(context, entry.Name));
    // emplace keeps the first name per topic, so several matching names of one topic still count
    // as one match.
    if (shown == wanted) exact.emplace(entry.Target, Display(context, entry.Name));
    // An exact match lands in both maps, but prefixed is returned only when exact is empty: "open"
    // finds "Open" alone even if "Open file" exists.
    if (shown.rfind(wanted, 0) == 0) prefixed.emplace(entry.Target, Display(context, entry.Name));
  }
  return exact.empty() ? prefixed : exact;
}

}  // namespace

bool FindTopic(document::HelpDocument& document, const Context& context, const std::string& name,
               std::uint16_t& number, std::string& error) {
  const std::vector<std::uint16_t>& topics = document.Info().Topics;
  if (name.empty()) {  // every name would start with it
    error = "no topic named '': give a number, an index name or a keyword";
    return false;
  }
  // The binary search needs Topics in ascending order. A number that is no topic falls through to
  // the names, so digits can still match an index entry.
  if (IsNumber(name)) {
    unsigned long value = std::stoul(name);
    if (value <= 0xFFFF && std::binary_search(topics.begin(), topics.end(), static_cast<std::uint16_t>(value))) {
      number = static_cast<std::uint16_t>(value);
      return true;
    }
  }
  const std::string wanted = Folded(name);
  std::map<std::uint16_t, std::string> found = Matches(context, Names(document), wanted);
  if (found.empty()) found = Matches(context, Names(document, true), wanted);
  if (found.size() == 1) {
    number = found.begin()->first;
    return true;
  }
  if (found.empty()) {
    error = IsNumber(name) ? "no topic " + name : "no topic named '" + SafeName(name) + "'";
    return false;
  }
  error = "'" + SafeName(name) + "' leads to " + std::to_string(found.size()) + " topics:";
  std::size_t shown = 0;
  for (const auto& [target, text] : found) {
    if (shown++ == 10) {
      error += " ...";
      break;
    }
    // The text already went through Display in Matches and must not be converted again.
    error += " " + std::to_string(target) + " \"" + text + "\"";
  }
  return false;
}

int RunShow(Context& context, const std::vector<std::string>& given) {
  // --as takes a value, which the shared parser's flags do not: it is taken
  // out here, before the names.
  std::vector<std::string> arguments;
  Layout layout = Layout::Flowed;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& a = given[i];
    if (a == "--") {
      arguments.insert(arguments.end(), given.begin() + static_cast<std::ptrdiff_t>(i), given.end());
      break;
    }
    if (a != "--as" && a.rfind("--as=", 0) != 0) {
      arguments.push_back(a);
      continue;
    }
    if (a == "--as" && i + 1 >= given.size()) {
      context.Err.Write("qhelp show: --as needs a layout: flowed or fp\n");
      return ExitFailure;
    }
    const std::string value = a == "--as" ? given[++i] : a.substr(5);
    if (value == "flowed") {
      layout = Layout::Flowed;
    } else if (value == "fp") {
      layout = Layout::Viewer;
    } else {
      context.Err.Write("qhelp show: unknown layout '" + SafeName(value) + "': use flowed or fp\n");
      return ExitFailure;
    }
  }
  ParsedArguments parsed;
  int exit = ExitOk;
  if (!StartCommand(context, "show", arguments, {}, 2, 2, "name one file and one topic", parsed, exit))
    return exit;
  const std::string& path = parsed.Positional[0];
  std::unique_ptr<document::HelpDocument> document = OpenForCommand(context, path);
  if (!document) return ExitFailure;
  std::uint16_t number = 0;
  std::string error;
  if (!FindTopic(*document, context, parsed.Positional[1], number, error)) {
    context.Err.Write("qhelp: " + SafeName(path) + ": " + error + "\n");
    return ExitFailure;
  }
  document::Topic topic;
  if (!document->ReadTopic(number, topic)) {
    context.Err.Write("qhelp: " + SafeName(path) + ": topic " + std::to_string(number) + ": " +
                      document->LastError() + "\n");
    return ExitFailure;
  }
  // The first name of each topic, for the list of link targets.
  std::map<std::uint16_t, std::string> titles;
  for (const document::IndexEntry& entry : Names(*document)) titles.emplace(entry.Target, entry.Name);
  RenderStyle style;
  style.Color = context.Color;
  style.Page = context.Page;
  style.Kind = layout;
  const bool columns = context.Terminal && context.Columns > 0;
  if (layout == Layout::Viewer) {
    // The IDE's window zoomed to the terminal, or to the 80 columns of a
    // text screen when the output is no terminal.
    style.Width = columns ? context.Columns : 80;
  } else {
    int fileWidth = document->Info().Width;
    style.Width = columns ? context.Columns - 1 : fileWidth >= 20 ? fileWidth : 79;
  }
  context.Out.Write(RenderTopic(topic, style, [&](std::uint16_t target) {
    auto it = titles.find(target);
    return it == titles.end() ? std::string() : it->second;
  }));
  return ExitOk;
}

}  // namespace quombix::qhelp
