#pragma once
// The HTML site: index.html (the file's name, the main topic, the index
// entries grouped by letter), topic-N.html for every topic and style.css.
// Pages are UTF-8 HTML5 with relative links only and need no script; the
// stylesheet fits them to narrow screens and to print.

#include <cstdint>
#include <string>
#include <vector>

#include "export/Exporter.h"

namespace quombix::exporting {

class HtmlExporter : public Exporter {
 public:
  HtmlExporter() = default;

  // The stylesheet's text (style.css).
  static const char* StyleSheet();

 protected:
  void Begin() override;
  void Topic(const document::Topic& topic, std::size_t position, const std::string& title,
             const std::string& reason) override;
  void End() override;

 private:
  void PageStart(std::string_view title);
  void Navigation(std::size_t position);
  void Paragraph(const document::Topic& topic, const document::Block& block);
  void Escaped(std::string_view bytes);  // the file's bytes, converted and escaped
  void TopicHref(std::uint16_t number);
};

}  // namespace quombix::exporting
