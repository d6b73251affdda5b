/*
 * Turns one help document into linked HTML pages, one per topic plus an index page, and feeds the
 * topics' text to a search index. The base class drives the hooks: Begin settles which site the
 * pages belong to, Topic writes a page and then hands its rows to the search, and End writes the
 * index page and completes the site. Whether site_ is null decides who writes the stylesheet and
 * the search files: this exporter through own_, or the owner of the larger site through WriteTop.
 * The helpers append to the writer's buffer, so they are called while a page is open there.
 */
#include "export/HtmlExporter.h"

#include "export/Escape.h"
#include "export/IndexGroups.h"

namespace quombix::exporting {
namespace {

// The class names are shared with the markup: em1 to em8 come from the emphasis bits in Paragraph,
// while the letters, entries and results lists are written by HtmlSite. Renaming one here means
// renaming it there too. The .rows rules remove the vertical margins of p and pre, so that the
// line breaks written for blank rows alone set the spacing.
constexpr const char* kStyleSheet = R"css(:root {
  color-scheme: light dark;
  --text: #1b1b1b; --back: #fdfdf8; --muted: #6a6a6a; --link: #0645ad; --rule: #d8d8d0;
  --accent: #8a2a00; --mark: #fff2a8;
}
@media (prefers-color-scheme: dark) {
  :root { --text: #e6e6e0; --back: #181818; --muted: #9a9a9a; --link: #8ab4f8; --rule: #3a3a3a;
          --accent: #ffb480; --mark: #4a4000; }
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body {
  margin: 0 auto; max-width: 52rem; padding: 0.5rem 1rem 2rem;
  font: 1rem/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
  color: var(--text); background: var(--back);
}
h1 { font-size: 1.6rem; line-height: 1.25; margin: 0.8rem 0; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 1.4rem 0 0.4rem; border-bottom: 1px solid var(--rule); }
h3 { font-size: 1.05rem; margin: 1.1rem 0 0.3rem; color: var(--accent); }
a { color: var(--link); }
p { margin: 0.6rem 0; overflow-wrap: break-word; }
.rows > p, .rows > pre { margin-top: 0; margin-bottom: 0; }
pre {
  margin: 0.6rem 0; padding: 0.4rem 0.6rem; overflow-x: auto;
  font: 0.92rem/1.35 ui-monospace, "DejaVu Sans Mono", "Cascadia Mono", Menlo, Consolas, monospace;
  background: color-mix(in srgb, var(--rule) 25%, transparent); border-radius: 4px;
}
nav.pages { display: flex; flex-wrap: wrap; gap: 0.4rem 1.2rem; padding: 0.4rem 0;
            border-bottom: 1px solid var(--rule); font-size: 0.95rem; }
nav.pages.bottom { border-bottom: 0; border-top: 1px solid var(--rule); margin-top: 1.5rem; }
nav.pages .none { color: var(--muted); }
form.search { display: flex; gap: 0.3rem; margin-left: auto; }
form.search input {
  font: inherit; width: 11rem; max-width: 100%; padding: 0.1rem 0.4rem;
  color: var(--text); background: var(--back); border: 1px solid var(--rule); border-radius: 4px;
}
form.search button, button.more {
  font: inherit; padding: 0.1rem 0.6rem; color: var(--text);
  background: color-mix(in srgb, var(--rule) 45%, var(--back)); border: 1px solid var(--rule); border-radius: 4px;
}
form.search.wide { margin: 0.8rem 0; }
form.search.wide input { flex: 1; width: auto; padding: 0.35rem 0.6rem; font-size: 1.1rem; }
form.search.wide button { padding: 0.35rem 1rem; font-size: 1.05rem; }
ol.results { list-style: none; padding: 0; margin: 0.6rem 0; }
ol.results li { margin: 0 0 0.9rem; }
ol.results li > a { font-size: 1.1rem; font-weight: 600; overflow-wrap: anywhere; }
ol.results p.excerpt { margin: 0.15rem 0 0; color: var(--muted); font-size: 0.93rem; }
mark { background: var(--mark); color: inherit; border-radius: 2px; }
.file { color: var(--muted); font-size: 0.85em; }
ul.files { padding-left: 1.2rem; }
ul.files li { margin: 0.25rem 0; }
nav.letters { display: flex; flex-wrap: wrap; gap: 0.3rem 0.7rem; margin: 0.8rem 0; }
nav.letters a { min-width: 1.6rem; text-align: center; }
ul.entries { columns: 15rem; column-gap: 2rem; padding-left: 1.2rem; margin: 0.4rem 0; }
ul.entries li { break-inside: avoid; overflow-wrap: anywhere; }
.about, .keywords { color: var(--muted); }
.em1 { font-weight: bold; }
.em2 { font-weight: bold; color: var(--accent); }
.em3 { background: var(--mark); }
.em4, .em5, .em6, .em7, .em8 { text-decoration: underline; }
.dead { color: var(--muted); text-decoration: underline dotted; }
.unreadable { color: var(--accent); font-style: italic; }
@media (max-width: 36rem) {
  body { padding: 0.3rem 0.6rem 1.5rem; }
  h1 { font-size: 1.35rem; }
  pre { font-size: 0.8rem; padding: 0.3rem; margin-left: -0.3rem; margin-right: -0.3rem; }
}
@media print {
  :root { --text: #000; --back: #fff; --link: #000; --muted: #444; --accent: #000; --mark: #e8e8e8; }
  body { max-width: none; padding: 0; font-size: 11pt; }
  nav.pages, nav.letters, form.search { display: none; }
  a { text-decoration: none; }
  pre { white-space: pre-wrap; overflow: visible; background: none; border: 1px solid #ccc;
        break-inside: avoid; }
  h1, h2 { break-after: avoid; }
}
)css";

}  // namespace

// Public because HtmlSite::WriteTop writes the same text once for a site of several files.
const char* HtmlExporter::StyleSheet() { return kStyleSheet; }

// For bytes still in the document's code page. Titles and index names are already UTF-8 and go
// through AppendHtml instead; converting them a second time would garble them.
void HtmlExporter::Escaped(std::string_view bytes) { AppendHtmlFrom(Buffer(), bytes, Page()); }

// A bare name is enough because a document's pages and its index.html share one folder. Topic
// opens its file under the same TopicFileName result, so link and file agree.
void HtmlExporter::TopicHref(std::uint16_t number) {
  Buffer() += TopicFileName(number, ".html");
}

// Uses root_ to find the stylesheet, so Begin must have set it.
void HtmlExporter::PageStart(std::string_view title) { HtmlSite::PageStart(Buffer(), title, root_); }

// The fixed "../" matches the root_ that Begin sets for a document inside a larger site: its pages
// lie one level below the shared files.
void HtmlExporter::SiteLinks() {
  if (site_ == nullptr) return;
  Buffer() += "<a href=\"../index.html\">All files</a>\n";
}

// Sets root_ and registers the document with the search before the first Topic call adds text to
// it.
void HtmlExporter::Begin() {
  if (site_ == nullptr) {
    root_.clear();
    // A new site for each run, released in End, so the search text of one document cannot reach
    // the next.
    own_ = std::make_unique<HtmlSite>(FileBaseName());
    own_->Search().BeginFile(FileBaseName(), "");
    if (Out().Begin("style.css")) {
      Buffer() += kStyleSheet;
      (void)Out().End();
    }
  } else {
    root_ = "../";
    // Current() is the last file added, so AddFile must have been called before this export
    // starts.
    HtmlSite::File& file = site_->Current();
    // A name given by the caller wins. It has to be settled before the search's BeginFile below,
    // which is passed the same name.
    if (file.Name.empty()) file.Name = FileBaseName();
    file.Kind = Info().Kind == document::Format::Pophelp ? "POPHELP" : "TPH";
    file.Topics = static_cast<std::uint32_t>(Info().Topics.size());
    site_->Search().BeginFile(file.Name, file.Folder);
  }
}

// Called twice for each page, for the bars above and below the text. At either end of the list a
// plain span replaces the link. With three topics, position 0 has no previous one, and position 2
// has no next one because 2 + 1 is not below 3.
void HtmlExporter::Navigation(std::size_t position) {
  const std::vector<std::uint16_t>& topics = Info().Topics;
  std::string& out = Buffer();
  SiteLinks();
  out += "<a href=\"index.html\">Index</a>\n";
  if (position > 0) {
    out += "<a rel=\"prev\" href=\"";
    TopicHref(topics[position - 1]);
    out += "\">&larr; Previous</a>\n";
  } else {
    out += "<span class=\"none\">&larr; Previous</span>\n";
  }
  if (position + 1 < topics.size()) {
    out += "<a rel=\"next\" href=\"";
    TopicHref(topics[position + 1]);
    out += "\">Next &rarr;</a>\n";
  } else {
    out += "<span class=\"none\">Next &rarr;</span>\n";
  }
}

// Writes one block as a single p, pre or run of line breaks. Within it a link is the outer element
// and emphasis the inner one, and the two state variables record what is open, so neighbouring
// runs with the same link and emphasis share their tags.
void HtmlExporter::Paragraph(const document::Topic& topic, const document::Block& block) {
  std::string& out = Buffer();
  if (block.Kind == document::BlockKind::Blank) {
    // One line break for each blank row: blocks have no margins of their own.
    for (std::size_t r = 0; r < block.Count; ++r) out += "<br>\n";
    return;
  }
  const bool wrapped = block.Kind == document::BlockKind::Wrapped;
  // A line end right after <pre> would be dropped by the parser, so one is
  // given for it to drop and a first empty line survives.
  out += wrapped ? "<p>" : "<pre>\n";
  std::int32_t link = -1;       // link whose <a> (or dead span) is open
  std::uint8_t emphasis = 0;    // emphasis whose <span> is open
  auto closeEmphasis = [&] {
    if (emphasis != 0) out += "</span>";
    emphasis = 0;
  };
  // Emphasis is closed first because its span lies inside the link's element; the other order
  // would cross the tags.
  auto closeLink = [&] {
    closeEmphasis();
    if (link >= 0) {
      const auto& l = topic.Links[static_cast<std::size_t>(link)];
      // The same test chose the opening tag, so a resolved link gets its </a> and a dead one its
      // </span>.
      out += Resolves(l) ? "</a>" : "</span>";
    }
    link = -1;
  };
  for (std::size_t r = block.First; r < block.First + block.Count; ++r) {
    // Between rows, not after the last. In a pre this is a visible line break; in a p the browser
    // treats it as a space and wraps the text anew.
    if (r > block.First) out += '\n';
    for (const document::TextRun& run : topic.Rows[r].Runs) {
      std::int32_t runLink = run.Link;
      // A link number beyond the topic's list is treated as no link, so the run's text is still
      // written and Links is not read out of range.
      if (runLink >= static_cast<std::int32_t>(topic.Links.size())) runLink = -1;
      if (runLink != link) {
        closeLink();
        if (runLink >= 0) {
          const auto& l = topic.Links[static_cast<std::size_t>(runLink)];
          if (Resolves(l)) {
            out += "<a href=\"";
            TopicHref(l.Target);
            out += "\">";
          } else {
            out += "<span class=\"dead\" title=\"Topic ";
            AppendNumber(out, l.Target);
            out += " is not in this file\">";
          }
        }
        link = runLink;
      }
      // After a change of link, closeLink has already reset emphasis to 0, so an emphasised run
      // opens its span again inside the new link.
      if (run.Emphasis != emphasis) {
        closeEmphasis();
        if (run.Emphasis != 0) {
          out += "<span class=\"";
          bool first = true;
          // Each set bit gives one class, separated by spaces: an Emphasis of 5 has bits 0 and 2
          // set and gives "em1 em3". Bit 7 gives em8, so a single digit is enough.
          for (int k = 0; k < 8; ++k) {
            if ((run.Emphasis & (1u << k)) == 0) continue;
            if (!first) out += ' ';
            first = false;
            out += "em";
            out += static_cast<char>('1' + k);
          }
          out += "\">";
        }
        emphasis = run.Emphasis;
      }
      Escaped(run.Text);
    }
    // This also resets both state variables, so a link that continues on the next row is opened
    // again there.
    closeLink();  // tags never span a line end
  }
  out += wrapped ? "</p>\n" : "</pre>\n";
  Out().Ready();
}

void HtmlExporter::Topic(const document::Topic& topic, std::size_t position, const std::string& title,
                         const std::string& reason) {
  const std::string name = TopicFileName(topic.Number, ".html");
  // Leaving here also skips the search, which therefore gets no entry for a page that was not
  // begun.
  if (!Out().Begin(name)) return;

  std::string pageTitle = title;
  pageTitle += " - ";
  pageTitle += FileBaseName();
  PageStart(pageTitle);
  std::string& out = Buffer();
  out += "<nav class=\"pages\">\n";
  Navigation(position);
  HtmlSite::SearchBox(out, root_);
  out += "</nav>\n<main>\n<h1>";
  AppendHtml(out, title);
  out += "</h1>\n";
  if (!reason.empty()) {
    out += "<p class=\"unreadable\">This topic cannot be read: ";
    // The reader's reason is not known to be UTF-8, so it is made valid before it is escaped into
    // a UTF-8 page.
    std::string why;
    AppendValidUtf8(why, reason);
    AppendHtml(out, why);
    out += "</p>\n";
  }
  Buffer() += "<div class=\"rows\">\n";
  for (const document::Block& block : document::Blocks(topic)) Paragraph(topic, block);
  Buffer() += "</div>\n</main>\n<nav class=\"pages bottom\">\n";
  Navigation(position);
  Buffer() += "</nav>\n</body>\n</html>\n";
  (void)Out().End();

  // The search sees the rows joined by line ends of its own; a row's bytes
  // are converted as text, so that 0x0A in them is a glyph, not a line end.
  text_.clear();
  // An unreadable topic has no rows, so its text stays empty, but it is still added to the search
  // under its title.
  for (std::size_t r = 0; r < topic.Rows.size(); ++r) {
    if (r > 0) text_ += '\n';
    for (const document::TextRun& run : topic.Rows[r].Runs) AppendText(text_, run.Text);
  }
  (site_ != nullptr ? *site_ : *own_).Search().AddTopic(topic.Number, title, text_);
}

// Runs after the last topic, because the start title, the contents list and the search index are
// gathered by then.
void HtmlExporter::End() {
  if (!Out().Begin("index.html")) return;
  std::string file = FileBaseName();
  PageStart(file);
  std::string& out = Buffer();
  out += "<nav class=\"pages\">\n";
  SiteLinks();
  HtmlSite::SearchBox(out, root_);
  out += "</nav>\n<main>\n<h1>";
  AppendHtml(out, file);
  out += "</h1>\n<p class=\"about\">";
  out += Info().Kind == document::Format::Pophelp ? "POPHELP" : "TPH";
  out += " help file, ";
  AppendNumber(out, static_cast<std::uint32_t>(Info().Topics.size()));
  out += Info().Topics.size() == 1 ? " topic" : " topics";
  out += "</p>\n";

  if (Info().Topics.empty()) {
    out += "<p>This file has no topics.</p>\n";
  } else {
    // StartTopic falls back to the first topic when the main one is absent, so the label is chosen
    // by the same condition.
    out += Present(Info().MainTopic) ? "<p>Main topic: <a href=\"" : "<p>First topic: <a href=\"";
    TopicHref(StartTopic());
    out += "\">";
    AppendHtml(out, StartTitle());
    out += "</a></p>\n";
  }

  if (!Info().Index.empty()) {
    IndexGroups groups(Info().Index);
    // The callback appends to the same buffer that Letters writes to, so each item lands inside
    // the list Letters has just opened.
    HtmlSite::Letters(Out(), groups, "h2", [&](const document::IndexEntry& entry) {
      std::string_view name = ShownName(entry);
      if (Present(entry.Target)) {
        out += "<li><a href=\"";
        TopicHref(entry.Target);
        out += "\">";
        AppendHtml(out, name);
        out += "</a></li>\n";
      } else {
        out += "<li><span class=\"dead\" title=\"Topic ";
        AppendNumber(out, entry.Target);
        out += " is not in this file\">";
        AppendHtml(out, name);
        out += "</span></li>\n";
      }
    });
  } else if (!Info().Topics.empty()) {
    out += "<h2>Topics</h2>\n<ul class=\"entries\">\n";
    // Titles are kept in the order of Info().Topics, so one position serves both lists; the
    // shorter one ends the loop.
    for (std::size_t k = 0; k < Info().Topics.size() && k < Titles().size(); ++k) {
      out += "<li><a href=\"";
      TopicHref(Info().Topics[k]);
      out += "\">";
      AppendHtml(out, Titles()[k]);
      out += "</a></li>\n";
      Out().Ready();
    }
    out += "</ul>\n";
  }
  out += "</main>\n</body>\n</html>\n";
  (void)Out().End();

  if (site_ == nullptr) {
    (void)HtmlSite::WriteSearch(Out(), file, own_->Search());
    own_.reset();
    return;
  }
  HtmlSite::File& entry = site_->Current();
  // Without topics Start keeps its 0, which the top index takes to mean that there is no topic to
  // link to.
  if (!Info().Topics.empty()) {
    entry.Start = StartTopic();
    entry.StartIsMain = Present(Info().MainTopic);
    entry.StartTitle = StartTitle();
  }
  // ShownName's view lasts until its next call, so each name is copied. AddEntry ties it to the
  // file added last, so this must happen before the next AddFile.
  for (const document::IndexEntry& indexed : Info().Index)
    site_->AddEntry(std::string(ShownName(indexed)), indexed.Target, Present(indexed.Target));
}

}  // namespace quombix::exporting
