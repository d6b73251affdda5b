#pragma once
// What the pages of an HTML export share: the page head, the search box of
// every page's header (a plain form that opens search.html?q=WORDS, so it
// works as a link without scripts), and the search page with its script and
// index. A site of one file has them beside its pages. A site of several
// files has one folder per file and, above them, these shared files (the
// stylesheet too) and an index.html that lists the files and merges the
// entries of all their indexes, each naming its file.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportTarget.h"
#include "export/ExportWriter.h"
#include "export/IndexGroups.h"
#include "export/SearchIndex.h"

namespace quombix::exporting {

class HtmlSite {
 public:
  // One help file of the site, as its exporter saw it.
  struct File {
    std::string Name;         // as shown (UTF-8)
    std::string Folder;       // its pages' folder, ending in "/"
    std::string Kind;         // "POPHELP" or "TPH"
    std::uint32_t Topics = 0;
    std::uint16_t Start = 0;  // the topic a reader starts at; 0: none
    bool StartIsMain = false;
    std::string StartTitle;
  };
  struct Entry {
    std::string Name;         // as shown (UTF-8)
    std::uint16_t Target = 0;
    bool Present = false;     // its file has that topic
    std::uint32_t File = 0;   // index into Files()
  };

  // `title`: the site's name (UTF-8), shown on the top index and the search page.
  explicit HtmlSite(std::string title) : title_(std::move(title)) {}
  HtmlSite(const HtmlSite&) = delete;
  HtmlSite& operator=(const HtmlSite&) = delete;

  SearchIndex& Search() { return search_; }
  // Starts the file whose export runs next, its pages in `folder` (ending
  // in "/"), shown as `name` (UTF-8; empty: the file's name without its
  // directories); its exporter fills in the rest and adds its index entries.
  void AddFile(std::string folder, std::string name = {});
  File& Current() { return files_.back(); }
  void AddEntry(std::string name, std::uint16_t target, bool present);
  const std::vector<File>& Files() const { return files_; }

  // The site's own files: index.html, style.css, search.html, search.js and
  // search-index.js. false when the target failed (its Error says why).
  bool WriteTop(ExportTarget& target);

  // Pieces of every page; `root` leads from the page to the site's shared
  // files ("" or "../").
  static void PageStart(std::string& out, std::string_view title, std::string_view root);
  static void SearchBox(std::string& out, std::string_view root);
  // The letters of an index and a section of entries for each, headed by
  // `heading` ("h2", or "h3" below a heading of its own); `entry` appends
  // one entry's <li> to the writer's buffer.
  static void Letters(ExportWriter& writer, const IndexGroups& groups, const char* heading,
                      const std::function<void(const document::IndexEntry&)>& entry);
  // search.html (for a site named `title`), search.js and search-index.js,
  // beside index.html. false when the writer failed.
  static bool WriteSearch(ExportWriter& writer, std::string_view title, const SearchIndex& index);

 private:
  void TopIndex(ExportWriter& writer);

  std::string title_;
  SearchIndex search_;
  std::vector<File> files_;
  std::vector<Entry> entries_;
};

}  // namespace quombix::exporting
