#pragma once
// The HTML site: index.html (the file's name, the main topic, the index
// entries grouped by letter), topic-N.html for every topic, style.css, and
// search.html with its script and index (HtmlSite). Pages are UTF-8 HTML5
// with relative links only and need no script; only searching does. The
// stylesheet fits them to narrow screens and to print.
//
// As one file of a site of several (HtmlSite), the same pages go into the
// file's folder and lead up to the site's shared files, its top index and
// its search, which the export feeds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/Exporter.h"
#include "export/HtmlSite.h"

namespace quombix::exporting {

class HtmlExporter : public Exporter {
 public:
  // site: the site this file is one folder of; null for a site of its own.
  explicit HtmlExporter(HtmlSite* site = nullptr) : site_(site) {}

  // The stylesheet's text (style.css).
  static const char* StyleSheet();

 protected:
  void Begin() override;
  void Topic(const document::Topic& topic, std::size_t position, const std::string& title,
             const std::string& reason) override;
  void End() override;

 private:
  void PageStart(std::string_view title);
  void SiteLinks();  // the header's way up to the site of several files
  void Navigation(std::size_t position);
  void Paragraph(const document::Topic& topic, const document::Block& block);
  void Escaped(std::string_view bytes);  // the file's bytes, converted and escaped
  void TopicHref(std::uint16_t number);

  HtmlSite* site_;
  std::unique_ptr<HtmlSite> own_;  // a site of one file
  std::string root_;               // from a page to the shared files: "" or "../"
  std::string text_;               // scratch: a topic's text for the search
};

}  // namespace quombix::exporting
