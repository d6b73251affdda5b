/*
 * Writes one Markdown page per topic and, at the end, an index page that links to them. Topic()
 * hands wrapped blocks to Wrapped(), which writes escaped Markdown, and fixed ones to Fixed(),
 * which writes HTML; blank rows it turns into line breaks itself. Both ask LiveLink() which link a
 * run carries. Text gathers in the shared Buffer(), filled only once Out().Begin() has accepted
 * the file; Out().Ready() may pass it on, so offsets into it must not be kept across that call.
 */
#include "export/MarkdownExporter.h"

#include "export/Escape.h"
#include "export/IndexGroups.h"

namespace quombix::exporting {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Emphasis kind 1 is strong, 2 is emphasis, 3 both, higher kinds strong.
bool Strong(std::uint8_t emphasis) { return (emphasis & ~0x02u) != 0; }
// Bit 0 stands for kind 1, bit 1 for kind 2 and so on: 0x04 passes both tests, 0x02 only this one,
// 0x10 only Strong(). Any value but 0 passes at least one.
bool Em(std::uint8_t emphasis) { return (emphasis & 0x06u) != 0; }

// Two blanks before a line end would be a hard line break in CommonMark. lineBegin keeps the
// trimming inside the current line.
void TrimLineEnd(std::string& out, std::size_t lineBegin) {
  while (out.size() > lineBegin && out.back() == ' ') out.pop_back();
}

}  // namespace

std::int32_t MarkdownExporter::LiveLink(const document::Topic& topic, const document::TextRun& run) const {
  if (run.Link < 0 || run.Link >= static_cast<std::int32_t>(topic.Links.size())) return -1;
  return Resolves(topic.Links[static_cast<std::size_t>(run.Link)]) ? run.Link : -1;
}

void MarkdownExporter::TopicHref(std::uint16_t number) {
  Buffer() += TopicFileName(number, ".md");
}

// position is the topic's place in Info().Topics, not its number: with topics 3, 7 and 9, position
// 1 links to 3 and 9.
void MarkdownExporter::Navigation(std::size_t position) {
  const std::vector<std::uint16_t>& topics = Info().Topics;
  std::string& out = Buffer();
  out += "[Index](index.md)";
  if (position > 0) {
    out += " · [← Previous](";
    TopicHref(topics[position - 1]);
    out += ')';
  }
  if (position + 1 < topics.size()) {
    out += " · [Next →](";
    TopicHref(topics[position + 1]);
    out += ')';
  }
  out += '\n';
}

// In mid-line, " ab " with emphasis 0x01 has lead 1 and trail 3 and becomes " **ab** ".
void MarkdownExporter::EmphasisedRun(std::string_view utf8, std::uint8_t emphasis, bool& lineStart) {
  std::string& out = Buffer();
  if (emphasis == 0) {
    AppendMarkdown(out, utf8, lineStart);
    return;
  }
  // Blanks stay outside the mark-up: "** x**" would not be emphasis.
  std::size_t lead = 0, trail = utf8.size();
  while (lead < trail && utf8[lead] == ' ') ++lead;
  while (trail > lead && utf8[trail - 1] == ' ') --trail;
  // An empty or all-blank run gets no mark-up; past this point there is text for front() and
  // back() to look at.
  if (lead == trail) {
    AppendMarkdown(out, utf8, lineStart);
    return;
  }
  // Dropped at a line start, where four blanks could begin an indented code block.
  if (!lineStart && lead > 0) out.append(lead, ' ');
  run_.clear();
  bool inner = false;
  AppendMarkdown(run_, utf8.substr(lead, trail - lead), inner);
  // "*" delimiters open and close only next to a letter or digit, and must
  // not touch another delimiter; elsewhere inline HTML says the same.
  bool stars = IsAsciiAlnum(run_.front()) && IsAsciiAlnum(run_.back()) &&
               (out.empty() || out.back() != '*');
  const char* open = Strong(emphasis) ? (Em(emphasis) ? "***" : "**") : "*";
  if (stars) {
    out += open;
    out += run_;
    out += open;
  } else {
    if (Strong(emphasis)) out += "<strong>";
    if (Em(emphasis)) out += "<em>";
    out += run_;
    if (Em(emphasis)) out += "</em>";
    if (Strong(emphasis)) out += "</strong>";
  }
  out.append(utf8.size() - trail, ' ');
  lineStart = false;
}

// link is the index of the link now open, or -1. Neighbouring runs with the same link share one
// pair of brackets; a link over two rows becomes two links to the same page.
void MarkdownExporter::Wrapped(const document::Topic& topic, const document::Block& block) {
  std::string& out = Buffer();
  std::int32_t link = -1;
  auto closeLink = [&] {
    if (link >= 0) {
      out += "](";
      TopicHref(topic.Links[static_cast<std::size_t>(link)].Target);
      out += ')';
    }
    link = -1;
  };
  for (std::size_t r = block.First; r < block.First + block.Count; ++r) {
    // Stays valid while out grows, because Ready() is called only after the last row.
    std::size_t lineBegin = out.size();
    bool lineStart = true;
    for (const document::TextRun& run : topic.Rows[r].Runs) {
      const std::int32_t runLink = LiveLink(topic, run);
      if (runLink != link) {
        closeLink();
        if (runLink >= 0) {
          out += '[';
          lineStart = false;
        }
        link = runLink;
      }
      EmphasisedRun(Utf8(run.Text), run.Emphasis, lineStart);
    }
    // A link is closed at each line end, so that a line never ends inside
    // link text that a blank line could cut off.
    closeLink();
    TrimLineEnd(out, lineBegin);
    if (out.size() == lineBegin) continue;  // a blank line would end the paragraph
    out += '\n';
  }
  Out().Ready();
}

// Text in <pre> is HTML, so it is escaped as such and keeps its blanks. link and emphasis hold
// what is open now; tags are written only where a run differs from them.
void MarkdownExporter::Fixed(const document::Topic& topic, const document::Block& block) {
  std::string& out = Buffer();
  // HTML ignores a line end right after <pre>, so this adds no empty row.
  out += "<pre>\n";
  std::int32_t link = -1;
  std::uint8_t emphasis = 0;
  auto closeEmphasis = [&] {
    if (Em(emphasis)) out += "</em>";
    if (Strong(emphasis)) out += "</strong>";
    emphasis = 0;
  };
  auto closeLink = [&] {
    // Emphasis is opened inside <a>, so it must close first. This also resets it to 0, so that a
    // run with the same emphasis reopens its tags inside the new link.
    closeEmphasis();
    if (link >= 0) out += "</a>";
    link = -1;
  };
  for (std::size_t r = block.First; r < block.First + block.Count; ++r) {
    if (r > block.First) out += '\n';
    for (const document::TextRun& run : topic.Rows[r].Runs) {
      const std::int32_t runLink = LiveLink(topic, run);
      if (runLink != link) {
        closeLink();
        if (runLink >= 0) {
          out += "<a href=\"";
          TopicHref(topic.Links[static_cast<std::size_t>(runLink)].Target);
          out += "\">";
        }
        link = runLink;
      }
      if (run.Emphasis != emphasis) {
        closeEmphasis();
        if (Strong(run.Emphasis)) out += "<strong>";
        if (Em(run.Emphasis)) out += "<em>";
        emphasis = run.Emphasis;
      }
      AppendHtml(out, Utf8(run.Text));
    }
    closeLink();  // tags never span a line end
  }
  // The block ends at this line: text can follow on the next.
  out += "</pre>\n";
  Out().Ready();
}

void MarkdownExporter::Topic(const document::Topic& topic, std::size_t position, const std::string& title,
                             const std::string& reason) {
  const std::string name = TopicFileName(topic.Number, ".md");
  if (!Out().Begin(name)) return;
  Navigation(position);
  std::string& out = Buffer();
  out += "\n# ";
  bool lineStart = true;
  AppendMarkdown(out, title, lineStart);
  out += "\n\n";
  if (!reason.empty()) {
    out += "*This topic cannot be read:* ";
    std::string why;
    AppendValidUtf8(why, reason);
    lineStart = false;
    AppendMarkdown(out, why, lineStart);
    out += "\n\n";
  }
  const std::vector<document::Block> blocks = document::Blocks(topic);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const document::Block& block = blocks[b];
    if (block.Kind == document::BlockKind::Wrapped) {
      Wrapped(topic, block);
    } else if (block.Kind == document::BlockKind::Fixed) {
      Fixed(topic, block);
    } else {
      // Between two blocks the first blank row is the blank line that
      // separates them; at the topic's start or end every row is a <br>.
      std::size_t breaks = b > 0 && b + 1 < blocks.size() ? block.Count - 1 : block.Count;
      // Three blank rows between two paragraphs give an empty line and two <br>; at the topic's
      // start they give three <br> and no empty line first, since the heading already left one.
      if (b > 0) Buffer() += '\n';
      for (std::size_t k = 0; k < breaks; ++k) Buffer() += "<br>\n";
      if (breaks > 0) Buffer() += '\n';  // ends the HTML block the <br> lines make
    }
  }
  // Without an empty line before it, "---" would turn the last line of a paragraph into a heading.
  if (!blocks.empty() && blocks.back().Kind != document::BlockKind::Blank) Buffer() += '\n';
  Buffer() += "---\n\n";
  Navigation(position);
  (void)Out().End();
}

void MarkdownExporter::End() {
  if (!Out().Begin("index.md")) return;
  std::string& out = Buffer();
  out += "# ";
  bool lineStart = true;
  AppendMarkdown(out, FileBaseName(), lineStart);
  out += "\n\n";
  out += Info().Kind == document::Format::Pophelp ? "POPHELP" : "TPH";
  out += " help file, ";
  AppendNumber(out, static_cast<std::uint32_t>(Info().Topics.size()));
  out += Info().Topics.size() == 1 ? " topic.\n\n" : " topics.\n\n";
  if (Info().Topics.empty()) {
    out += "This file has no topics.\n";
  } else {
    out += Present(Info().MainTopic) ? "Main topic: [" : "First topic: [";
    lineStart = false;
    AppendMarkdown(out, StartTitle(), lineStart);
    out += "](";
    TopicHref(StartTopic());
    out += ")\n";
  }
  auto item = [&](std::string_view name, std::uint16_t target) {
    bool start = false;
    out += "- ";
    if (Present(target)) {
      out += '[';
      AppendMarkdown(out, name, start);
      out += "](";
      TopicHref(target);
      out += ")\n";
    } else {
      // The name comes right after "- ", where a character such as "#" could begin a block of its
      // own; in the linked form "[" stands before it.
      start = true;
      AppendMarkdown(out, name, start);
      out += '\n';
    }
    Out().Ready();
  };
  if (!Info().Index.empty()) {
    IndexGroups groups(Info().Index);
    for (std::size_t g = 0; g < groups.Count(); ++g) {
      out += "\n## ";
      out += groups.Label(g);
      out += "\n\n";
      for (const document::IndexEntry* entry : groups.Entries(g)) item(ShownName(*entry), entry->Target);
    }
  } else if (!Info().Topics.empty()) {
    out += "\n## Topics\n\n";
    // Without an index the page lists the topics. Title and number belong together by position, so
    // the loop stops at the shorter list.
    for (std::size_t k = 0; k < Info().Topics.size() && k < Titles().size(); ++k)
      item(Titles()[k], Info().Topics[k]);
  }
  (void)Out().End();
}

}  // namespace quombix::exporting
