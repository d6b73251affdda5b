#pragma once
// Markdown pages (CommonMark): index.md and topic-N.md for every topic, with
// relative links between them. Runs of wrapped rows are Markdown paragraphs;
// runs of fixed rows go into a <pre> block, the one CommonMark form that keeps
// their layout and still carries emphasis and links. Blocks that touch in
// the file touch in the page; a blank row between them is the blank line
// that separates Markdown blocks, and each further one a <br>.

#include <cstdint>
#include <string>

#include "export/Exporter.h"

namespace quombix::exporting {

class MarkdownExporter : public Exporter {
 public:
  MarkdownExporter() = default;

 protected:
  void Begin() override {}
  void Topic(const document::Topic& topic, std::size_t position, const std::string& title,
             const std::string& reason) override;
  void End() override;

 private:
  void Navigation(std::size_t position);
  void Wrapped(const document::Topic& topic, const document::Block& block);
  void Fixed(const document::Topic& topic, const document::Block& block);
  // One run's text with its emphasis, in Markdown.
  void EmphasisedRun(std::string_view utf8, std::uint8_t emphasis, bool& lineStart);
  void TopicHref(std::uint16_t number);
  // The run's link as an index into topic.Links, or -1 when it has none or
  // its topic is not in the file: such a link is written as plain text.
  std::int32_t LiveLink(const document::Topic& topic, const document::TextRun& run) const;

  std::string run_;   // scratch: one run escaped
};

}  // namespace quombix::exporting
