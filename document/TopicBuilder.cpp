/*
 * Collects runs into a pending line and, when it ends, moves it, unless empty, into the topic's
 * last paragraph or a new one. Emphasis and an open link outlast the line end, so a link's text
 * may span lines. Finish must come last, or an unterminated line is lost.
 */
#include "document/TopicBuilder.h"

namespace quombix::document {

TopicBuilder::TopicBuilder(Topic& topic) : topic_(topic) {
  topic_.Paragraphs.clear();
  topic_.Links.clear();
}

void TopicBuilder::CodeByte() { lineStarted_ = true; }

void TopicBuilder::Text(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!lineStarted_) {
    lineStarted_ = true;
    // Only the line's very first byte can be the marker: two spaces and "a" keep one space, and a
    // space after a switch byte is text.
    if (bytes.front() == ' ') {
      lineFixed_ = true;
      bytes.remove_prefix(1);
      if (bytes.empty()) return;
    }
  }
  lineEmpty_ = false;
  if (link_ >= 0) topic_.Links[static_cast<std::size_t>(link_)].Text += bytes;
  // Merging keeps adjacent runs different however the caller splits its text.
  if (!line_.Runs.empty() && line_.Runs.back().Emphasis == emphasis_ && line_.Runs.back().Link == link_) {
    line_.Runs.back().Text += bytes;
    return;
  }
  line_.Runs.push_back(TextRun{std::string(bytes), emphasis_, link_});
}

void TopicBuilder::SetEmphasis(std::uint8_t bits) {
  CodeByte();
  emphasis_ = bits;
}

void TopicBuilder::OpenLink(std::uint16_t target, bool present) {
  CodeByte();
  link_ = static_cast<std::int32_t>(topic_.Links.size());
  topic_.Links.push_back(Link{std::string(), target, present});
}

void TopicBuilder::CloseLink() {
  CodeByte();
  link_ = -1;
}

void TopicBuilder::FlushLine() {
  if (lineEmpty_) {
    // An empty fixed line may be a blank inside fixed text; any other empty
    // line ends the paragraph.
    if (lineFixed_ && inParagraph_ && !topic_.Paragraphs.back().Wrapped) {
      ++heldBlank_;
    } else {
      inParagraph_ = false;
      heldBlank_ = 0;
    }
  } else {
    bool wrapped = !lineFixed_;
    if (!inParagraph_ || topic_.Paragraphs.back().Wrapped != wrapped) {
      topic_.Paragraphs.push_back(Paragraph{wrapped, {}});
      inParagraph_ = true;
      heldBlank_ = 0;
    }
    std::vector<TextLine>& lines = topic_.Paragraphs.back().Lines;
    // Blanks are still held here only when the same fixed paragraph goes on: fixed lines "a",
    // empty, "b" give three lines.
    for (; heldBlank_ > 0; --heldBlank_) lines.emplace_back();
    lines.push_back(std::move(line_));
  }
  line_ = TextLine{};
  lineStarted_ = false;
  lineFixed_ = false;
  lineEmpty_ = true;
}

void TopicBuilder::EndLine() { FlushLine(); }

void TopicBuilder::Finish() {
  if (lineStarted_) FlushLine();
  link_ = -1;
}

}  // namespace quombix::document
