/*
 * Builds the markup that HTML pages have in common, and the top level of a site of several files.
 * While the exports run, AddFile, Current, AddEntry and the search index gather what each document
 * contributes; WriteTop then turns that into the shared files, so it belongs after the last
 * export. The static members use no site state and write to the buffer or writer they are given,
 * which lets a site of one file use them as well.
 */
#include "export/HtmlSite.h"

#include "document/HelpDocument.h"
#include "export/Escape.h"
#include "export/Exporter.h"
#include "export/HtmlExporter.h"
#include "export/SearchScript.h"

namespace quombix::exporting {
namespace {

// The search page runs one script of the site's own and loads nothing else.
constexpr const char* kSearchPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; form-action 'self'; "
    "base-uri 'none'";

// Has to give the same name as Exporter::TopicFileName, with the folder in front: "a/" and 12 give
// "a/topic-12.html". The folder brings its own slash.
void TopicHref(std::string& out, std::string_view folder, std::uint16_t number) {
  out += folder;
  out += "topic-";
  AppendNumber(out, number);
  out += ".html";
}

}  // namespace

// Leaves body open; the caller adds the content and the closing tags. The title is escaped here,
// so it is passed as plain UTF-8, while root goes into the link as it is.
void HtmlSite::PageStart(std::string& out, std::string_view title, std::string_view root) {
  out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  AppendHtml(out, title);
  out += "</title>\n<link rel=\"stylesheet\" href=\"";
  out += root;
  out += "style.css\">\n</head>\n<body>\n";
}

// The field is named q, as in the search page's own form, so both forms lead to the same kind of
// address.
void HtmlSite::SearchBox(std::string& out, std::string_view root) {
  out += "<form class=\"search\" action=\"";
  out += root;
  out += "search.html\" method=\"get\" role=\"search\">"
         "<input type=\"search\" name=\"q\" placeholder=\"Search\" aria-label=\"Search the help\">"
         "<button type=\"submit\">Search</button></form>\n";
}

// Writes its own head instead of using PageStart, because this page also carries the content
// policy. Its links have no root prefix, as the page lies beside the stylesheet and index.html.
bool HtmlSite::WriteSearch(ExportWriter& writer, std::string_view title, const SearchIndex& index) {
  if (writer.Begin("search.html")) {
    std::string& out = writer.Buffer();
    std::string pageTitle = "Search - ";
    pageTitle += title;
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += kSearchPolicy;
    out += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    AppendHtml(out, pageTitle);
    out += "</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
           "<nav class=\"pages\">\n<a href=\"index.html\">Index</a>\n</nav>\n<main>\n<h1>Search ";
    AppendHtml(out, title);
    // The policy allows scripts from the site's own files but not inline ones, so both are loaded
    // by src. They run in the order written: the index is loaded before search.js starts, and the
    // form and result list above them already exist.
    out += "</h1>\n"
           "<form class=\"search wide\" id=\"search-form\" action=\"search.html\" method=\"get\" role=\"search\">"
           "<input type=\"search\" name=\"q\" id=\"search-field\" placeholder=\"Words to find\" "
           "aria-label=\"Words to find\" autocomplete=\"off\">"
           "<button type=\"submit\">Search</button></form>\n"
           "<p class=\"about\" id=\"search-status\" aria-live=\"polite\">"
           "Searching needs JavaScript; without it the <a href=\"index.html\">index</a> leads to every topic."
           "</p>\n<ol class=\"results\" id=\"search-results\"></ol>\n"
           "<p><button type=\"button\" class=\"more\" id=\"search-more\" hidden>More results</button></p>\n"
           "</main>\n<script src=\"search-index.js\"></script>\n<script src=\"search.js\"></script>\n"
           "</body>\n</html>\n";
    (void)writer.End();
  }
  if (writer.Begin("search.js")) {
    writer.Buffer() += SearchScript();
    (void)writer.End();
  }
  if (writer.Begin("search-index.js")) {
    index.Write(writer);
    (void)writer.End();
  }
  // The results of the single End calls are dropped, so this one check reports for them.
  return !writer.Failed();
}

// Goes through the groups twice, first for the row of letters and then for the sections. Both
// passes take the id from groups.Id, which is what makes each letter's link reach its section.
void HtmlSite::Letters(ExportWriter& writer, const IndexGroups& groups, const char* heading,
                       const std::function<void(const document::IndexEntry&)>& entry) {
  std::string& out = writer.Buffer();
  out += "<nav class=\"letters\">\n";
  for (std::size_t g = 0; g < groups.Count(); ++g) {
    out += "<a href=\"#";
    out += groups.Id(g);
    out += "\">";
    out += groups.Label(g);
    out += "</a>\n";
  }
  out += "</nav>\n";
  for (std::size_t g = 0; g < groups.Count(); ++g) {
    out += "<section id=\"";
    out += groups.Id(g);
    out += "\">\n<";
    out += heading;
    out += '>';
    out += groups.Label(g);
    out += "</";
    out += heading;
    out += ">\n<ul class=\"entries\">\n";
    for (const document::IndexEntry* one : groups.Entries(g)) {
      entry(*one);
      writer.Ready();
    }
    out += "</ul>\n</section>\n";
  }
}

// Adding a file can move the others in memory, so a reference obtained from Current() must not be
// kept across this call.
void HtmlSite::AddFile(std::string folder, std::string name) {
  files_.emplace_back();
  files_.back().Folder = std::move(folder);
  files_.back().Name = std::move(name);
}

// Records the file by its position, which stays valid as files_ grows: an entry added during the
// third file's export gets 2.
void HtmlSite::AddEntry(std::string name, std::uint16_t target, bool present) {
  entries_.push_back({std::move(name), target, present, files_.empty() ? 0 : static_cast<std::uint32_t>(files_.size() - 1)});
}

// Fills an already opened index.html from what the exports left in files_ and entries_.
void HtmlSite::TopIndex(ExportWriter& writer) {
  std::string& out = writer.Buffer();
  PageStart(out, title_, "");
  out += "<nav class=\"pages\">\n";
  SearchBox(out, "");
  out += "</nav>\n<main>\n<h1>";
  AppendHtml(out, title_);
  out += "</h1>\n<p class=\"about\">";
  std::uint32_t topics = 0;
  for (const File& file : files_) topics += file.Topics;
  AppendNumber(out, static_cast<std::uint32_t>(files_.size()));
  out += files_.size() == 1 ? " help file, " : " help files, ";
  AppendNumber(out, topics);
  out += topics == 1 ? " topic</p>\n" : " topics</p>\n";

  out += "<h2>Files</h2>\n<ul class=\"files\">\n";
  for (const File& file : files_) {
    out += "<li><a href=\"";
    out += file.Folder;
    out += "index.html\">";
    AppendHtml(out, file.Name);
    out += "</a> <span class=\"about\">";
    out += file.Kind;
    out += ", ";
    AppendNumber(out, file.Topics);
    out += file.Topics == 1 ? " topic" : " topics";
    // The muted span is closed before the link to the start topic, so that the link lies outside
    // it.
    if (file.Start != 0) {
      out += file.StartIsMain ? "; main topic " : "; first topic ";
      out += "</span><a href=\"";
      TopicHref(out, file.Folder, file.Start);
      out += "\">";
      AppendHtml(out, file.StartTitle);
      out += "</a></li>\n";
    } else {
      out += "</span></li>\n";
    }
  }
  out += "</ul>\n";

  // IndexGroups sorts and groups document entries; here their names are
  // already UTF-8, and each one's place in the list finds its file.
  std::vector<document::IndexEntry> names;
  // One name for each entry, in the same order. The callback below relies on this, so neither list
  // may be filtered or reordered on its own.
  names.reserve(entries_.size());
  for (const Entry& entry : entries_) names.push_back({entry.Name, entry.Target});
  if (!names.empty()) {
    IndexGroups groups(names);
    out += "<h2>Index of all files</h2>\n";
    Letters(writer, groups, "h3", [&](const document::IndexEntry& name) {
      // The address gives the position: the element at names.data() + 5 belongs to entries_[5].
      // This needs groups to hand back the elements of names themselves, not copies, and names to
      // stay unchanged meanwhile.
      const Entry& entry = entries_[static_cast<std::size_t>(&name - names.data())];
      const File& file = files_[entry.File];
      if (entry.Present) {
        out += "<li><a href=\"";
        TopicHref(out, file.Folder, entry.Target);
        out += "\">";
        AppendHtml(out, entry.Name);
        out += "</a> <span class=\"file\">";
      } else {
        out += "<li><span class=\"dead\" title=\"Topic ";
        AppendNumber(out, entry.Target);
        out += " is not in its file\">";
        AppendHtml(out, entry.Name);
        out += "</span> <span class=\"file\">";
      }
      AppendHtml(out, file.Name);
      out += "</span></li>\n";
    });
  }
  out += "</main>\n</body>\n</html>\n";
}

// The stylesheet is written here because an exporter that is given a site does not write one. The
// search files come last and use the index that the exports have filled.
bool HtmlSite::WriteTop(ExportTarget& target) {
  ExportWriter writer(target);
  if (writer.Begin("style.css")) {
    writer.Buffer() += HtmlExporter::StyleSheet();
    (void)writer.End();
  }
  if (writer.Begin("index.html")) {
    TopIndex(writer);
    (void)writer.End();
  }
  return WriteSearch(writer, title_, search_);
}

}  // namespace quombix::exporting
