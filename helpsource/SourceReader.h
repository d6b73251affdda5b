#pragma once
// Reads a help source (see docs/help-source.md) with the CommonMark
// reference parser: first every heading, so that topic numbers and link
// targets are known, then the text of each topic, laid out as TPH rows.
//
// The body is parsed a stretch of topics at a time, cut before lines that
// start a level-1 heading, so that memory does not grow with the source; a
// cut that the parser would not make (inside a fenced code block or an HTML
// block left open) is undone, and a source with link reference definitions,
// which any topic may use, is parsed whole.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "helpsource/HelpSource.h"

struct cmark_node;

namespace quombix::helpsource {

class SourceReader {
 public:
  SourceReader(std::string_view source, const BuildOptions& options);

  // The front matter, the headings, their ids and numbers, and the main
  // topic. false when any of it is in error (see Messages).
  bool ReadHeadings();
  // Lays out every topic in document order and hands it to `take` with its
  // place in Headings(); a false from `take` stops the reading. false when
  // a topic is in error or `take` stopped.
  bool LayOut(const std::function<bool(std::size_t topic, const TopicText& text)>& take);

  const FrontMatter& Header() const { return header_; }
  const std::vector<TopicHeading>& Headings() const { return headings_; }
  document::CodePage Page() const { return page_; }
  std::uint16_t MainTopic() const { return main_; }
  // The topic number of an id, 0xFFFF when there is no such topic.
  std::uint16_t NumberOf(std::string_view id) const;
  // The target of a link to "#id": a topic's number, else 0 with an error.
  std::uint16_t LinkTarget(std::string_view id, std::uint32_t line, std::uint32_t column);

  std::vector<SourceMessage>& Messages() { return messages_; }
  std::size_t Errors() const { return errors_; }
  void Report(std::uint32_t line, std::uint32_t column, bool error, std::string text);
  // Code page bytes as UTF-8, for messages.
  std::string Shown(std::string_view bytes) const;

 private:
  struct Chunk {
    std::size_t Begin = 0;  // byte offsets into source_
    std::size_t End = 0;
    std::uint32_t FirstLine = 1;
  };
  struct LayoutContext;

  bool ReadFrontMatter(std::size_t& bodyStart, std::uint32_t& bodyLine);
  void CheckUtf8(std::size_t from, std::uint32_t line);
  void MakeChunks(std::size_t bodyStart, std::uint32_t bodyLine);
  cmark_node* Parse(const Chunk& chunk) const;
  bool ChunkLeftOpen(cmark_node* document, const Chunk& chunk) const;
  // Where a block that `chunk` leaves open ends in the source: after its
  // closing line, or at the blank line that ends it.
  std::size_t OpenBlockEnd(cmark_node* block, const Chunk& chunk) const;
  // The body line (from 1) that holds source offset `at`.
  std::uint32_t LineAt(std::size_t at) const;
  // Line `line` of the chunk (from 1), without its line end.
  std::string_view SourceLine(const Chunk& chunk, int line) const;
  void ReadHeading(cmark_node* heading, const Chunk& chunk);
  void NumberTopics();

  // Text in the code page, messages at line:column for what it lacks. The
  // text stands on `line` from `column` on, though perhaps shortened by
  // escapes and mark-up.
  void Encode(std::string_view utf8, std::uint32_t line, std::uint32_t column, std::string& out);
  // Source line `line` (from 1), without its line end.
  std::string_view LineText(std::uint32_t line) const;
  // The column of text[at, at + length), a character, on `line`: as many of
  // its kind before it on the line from `column` on as before it in text;
  // `column` when the line does not hold it so (an entity, say).
  std::uint32_t WrittenColumn(std::uint32_t line, std::uint32_t column, std::string_view text, std::size_t at,
                              std::size_t length) const;

  std::string_view source_;
  BuildOptions options_;
  document::CodePage page_;
  FrontMatter header_;
  std::vector<Chunk> chunks_;
  bool whole_ = false;  // the body is parsed as one stretch
  std::vector<std::uint32_t> lineStarts_;  // offset of each line of the body (sources stay under 2 GiB)
  std::uint32_t bodyLine_ = 1;           // the body's first line
  std::vector<TopicHeading> headings_;
  std::vector<bool> fixedNumber_;
  std::unordered_map<std::string, std::size_t> ids_;  // id: index into headings_
  std::unordered_map<std::string, unsigned> nextSuffix_;  // slug: the next "-N" to try
  std::uint16_t main_ = 0;
  std::vector<SourceMessage> messages_;
  std::size_t errors_ = 0;

  friend class TopicLayout;
};

}  // namespace quombix::helpsource
