#pragma once
// A help file as one help source (docs/help-source.md), the form that
// `qhelp build` reads back: front matter with the file's title, width, code
// page and main topic; a heading per topic with its id topic-N, keywords and
// keyword titles; and the topic's rows. Rows that plain Markdown gives back
// exactly are written as paragraphs, code blocks and <pre> blocks; every
// other stretch (runs of blank rows, trailing blanks, emphasis that starts
// or ends at a blank or crosses rows, rows longer than the width, wrapped
// and fixed rows with no blank row between) as a <pre class="rows"> block,
// so that building the source gives the same rows, switches and links.

#include <cstdint>
#include <string>
#include <vector>

#include "export/Exporter.h"

namespace quombix::exporting {

class SourceExporter : public Exporter {
 public:
  SourceExporter() = default;

 protected:
  void Begin() override;
  void Topic(const document::Topic& topic, std::size_t position, const std::string& title,
             const std::string& reason) override;
  void End() override;

 private:
  enum class RowForm : std::uint8_t { Paragraph, Code, Pre, Rows };
  struct Stretch {
    std::size_t First = 0;  // rows
    std::size_t Count = 0;
    RowForm Form = RowForm::Rows;
  };

  RowForm FormOf(const document::Row& row) const;
  // The heading: the file's own title of the topic (the shown one may be
  // made up), its id and its keywords.
  void Heading(const document::Topic& topic);
  void Paragraph(const document::Topic& topic, std::size_t first, std::size_t count);
  void Code(const document::Topic& topic, std::size_t first, std::size_t count);
  // Rows in a <pre> block: `exact` writes them as rows are (class="rows"),
  // else as fixed rows, each without its fixed-line mark.
  void Pre(const document::Topic& topic, std::size_t first, std::size_t count, bool exact);
  // "#topic-N" of the next link opened in the topic.
  void LinkHref(std::string& out, const document::Topic& topic);
  static std::string QuoteListItem(std::string_view text);

  std::uint8_t width_ = 78;
  std::size_t nextLink_ = 0;  // index into the topic's Links of the next link opened
  bool emphasis_ = false;     // what the tags of a <pre> block have switched on
};

}  // namespace quombix::exporting
