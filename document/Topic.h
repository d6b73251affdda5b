#pragma once
// The document model that both help file readers fill and every output of
// qhelp renders: one topic at a time, with its paragraphs, lines, runs of
// text with their emphasis, and links to other topics of the same file.
//
// Text is kept as the file's own bytes (a DOS code page) with every mark-up
// byte taken out; CodePage turns it into UTF-8 only for display and export.
// Nothing here knows either file format.

#include <cstdint>
#include <string>
#include <vector>

namespace quombix::document {

// A stretch of one line with one look.
struct TextRun {
  std::string Text;            // the file's bytes, no mark-up
  std::uint8_t Emphasis = 0;   // bit k set: emphasis kind k + 1 is on (POPHELP has 3 kinds, TPH 1)
  std::int32_t Link = -1;      // index into Topic::Links when the run is part of a link's text, else -1
};

struct TextLine {
  std::vector<TextRun> Runs;   // in order; adjacent runs differ in Emphasis or Link
};

struct Paragraph {
  // true: the viewer flows the lines as one paragraph to its window's width;
  // false: fixed lines, each shown as it is (leading blanks kept).
  bool Wrapped = false;
  std::vector<TextLine> Lines;
};

struct Link {
  std::string Text;            // the visible text, as in the runs that carry this link
  std::uint16_t Target = 0;    // topic number in the same file
  bool TargetPresent = false;  // the file has a topic of that number with text
};

struct Topic {
  std::uint16_t Number = 0;            // the topic's number in its file
  std::string Title;                   // the first name or keyword that leads here; may be empty
  std::vector<std::string> Keywords;   // every index name or keyword of this topic, in file order
  std::vector<Paragraph> Paragraphs;
  std::vector<Link> Links;             // in the order of their text
  std::uint32_t Size = 0;              // bytes of the topic's decoded text in the file
};

// The topic's text without look: lines joined by "\n", paragraphs by an empty
// line, a wrapped paragraph's lines joined as they stand.
std::string PlainText(const Topic& topic);

}  // namespace quombix::document
