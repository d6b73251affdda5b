/*
 * Turns the parsed blocks of one topic into rows of code page bytes, each ended by a NUL, plus a
 * list of link targets. LayOutTopic walks sibling blocks and hands each to Block, which picks the
 * method for its kind; lists and quotes come back to Block with a longer prefix. Paragraph text
 * passes through Inlines, which gathers encoded lines with in-band marks, and then Wrap, which
 * cuts them to the page width; code and pre blocks skip wrapping. Row does the writing. The reader
 * supplies encoding, link lookup and messages, while text_, firstLine_ and the depth counters
 * carry state between the methods.
 */
#include "helpsource/TopicLayout.h"

#include <cmark.h>

#include <cstring>

#include "helpsource/SourceReader.h"

namespace quombix::helpsource {
namespace {

// Emphasis is a switch: the same byte turns it on and off, so marks must come in pairs. LinkMark
// likewise stands on both sides of a link's text. Neither takes up a column.
constexpr char Emphasis = 0x05;
constexpr char LinkMark = 0x02;
constexpr char Bullet = static_cast<char>(0xFE);  // a small square in every DOS code page
constexpr char RuleChar = static_cast<char>(0xC4);  // a horizontal box line
constexpr unsigned TabStop = 8;

// Width in columns of encoded bytes: one per byte, with the two marks left out. It must not be
// given UTF-8, where a character may take several bytes.
std::size_t Visible(std::string_view bytes) {
  std::size_t n = 0;
  for (char c : bytes) n += c != Emphasis && c != LinkMark;
  return n;
}

// Only `text` is folded, and only A to Z, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
  for (std::size_t i = from; i + what.size() <= text.size(); ++i)
    if (StartsWithNoCase(text.substr(i), what)) return i;
  return std::string_view::npos;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The opening tag of a <pre> block: its end in `end` and whether it asks
// for rows as written. false when the block is no <pre> block.
bool PreTag(std::string_view html, std::size_t& end, bool& rows, bool& valid) {
  // Up to three blanks may stand before the tag. They are cut off here and added back into `end`,
  // which is thus an offset into the caller's html.
  std::size_t i = 0;
  while (i < html.size() && i < 3 && html[i] == ' ') ++i;
  html.remove_prefix(i);
  // The character after the name must end it, so that a longer tag name starting with the same
  // letters is not taken for a pre block.
  if (!StartsWithNoCase(html, "<pre") || html.size() < 5 || !(html[4] == '>' || Space(html[4]))) return false;
  std::size_t close = html.find('>');
  // An unclosed tag still counts as a pre block, but an invalid one, with `end` left unset;
  // callers must look at `valid` before they use `end`.
  if (close == std::string_view::npos) {
    valid = false;
    return true;
  }
  std::string_view attributes = html.substr(4, close - 4);
  while (!attributes.empty() && Space(attributes.front())) attributes.remove_prefix(1);
  while (!attributes.empty() && Space(attributes.back())) attributes.remove_suffix(1);
  // The attribute is compared as written, capitals included, and must be the only one; anything
  // else makes the tag invalid.
  rows = attributes == "class=\"rows\"" || attributes == "class='rows'" || attributes == "class=rows";
  valid = attributes.empty() || rows;
  end = i + close + 1;
  return true;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which CharacterReference sees to. For
// example 0x2014 takes the three-byte branch and gives E2 80 94.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A character reference at text[0] == '&': its UTF-8 and its length, or 0.
std::size_t CharacterReference(std::string_view text, std::string& utf8) {
  // The semicolon must be among the first 13 characters, so a lone '&' in long text costs only a
  // short search. When 0 is returned nothing has been added to `utf8`.
  std::size_t semi = text.substr(0, 13).find(';');
  if (semi == std::string_view::npos) return 0;
  std::string_view name = text.substr(1, semi - 1);
  char32_t cp = 0;
  if (!name.empty() && name[0] == '#') {
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return 0;
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
      // Checked after each digit, so cp is at most 0x10FFFF before the next multiplication and
      // cannot overflow 32 bits, however many digits follow.
      if (cp > 0x10FFFF) return 0;
    }
    // Zero and surrogates have no usable UTF-8 form, so they become the replacement character, as
    // in CommonMark.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  } else if (name == "amp") {
    cp = '&';
  } else if (name == "lt") {
    cp = '<';
  } else if (name == "gt") {
    cp = '>';
  } else if (name == "quot") {
    cp = '"';
  } else if (name == "apos") {
    cp = '\'';
  } else if (name == "nbsp") {
    cp = 0xA0;
  } else {
    return 0;
  }
  AppendUtf8(utf8, cp);
  // The length takes in both '&' and ';': for "&lt;" the semicolon is at 3 and 4 is returned.
  return semi + 1;
}

// Lets LayOutTopic know the kind of block before laying it out, because the parting row is written
// first. A pre block with a bad tag counts as an ordinary block here; Html reports it.
bool IsRowsBlock(cmark_node* node) {
  if (cmark_node_get_type(node) != CMARK_NODE_HTML_BLOCK) return false;
  const char* literal = cmark_node_get_literal(node);
  std::size_t end = 0;
  bool rows = false, valid = true;
  return literal != nullptr && PreTag(literal, end, rows, valid) && valid && rows;
}

}  // namespace

std::uint32_t TopicLayout::LineOf(cmark_node* node) const {
  for (; node != nullptr; node = cmark_node_parent(node)) {
    int line = cmark_node_get_start_line(node);
    if (line > 0) return firstLine_ + static_cast<std::uint32_t>(line) - 1;
  }
  return firstLine_;
}

std::uint32_t TopicLayout::ColumnOf(cmark_node* node) const {
  for (; node != nullptr; node = cmark_node_parent(node)) {
    int column = cmark_node_get_start_column(node);
    if (column > 0) return static_cast<std::uint32_t>(column);
  }
  return 1;
}

void TopicLayout::Error(cmark_node* node, std::string text) { reader_.Report(LineOf(node), ColumnOf(node), true, std::move(text)); }
void TopicLayout::Warning(cmark_node* node, std::string text) {
  reader_.Report(LineOf(node), ColumnOf(node), false, std::move(text));
}

// A fixed row is marked by a leading blank, which comes before the prefix. A blank row is
// therefore a bare NUL when not fixed, and a blank and a NUL when fixed.
void TopicLayout::Row(bool fixed, std::string_view prefix, std::string_view bytes) {
  std::string& out = text_->Bytes;
  if (fixed) out += ' ';
  out += prefix;
  out += bytes;
  out += '\0';
}

// Lays out the siblings from `first` up to but not including `end`, which must be null or a later
// sibling of `first`. The title is not encoded here, so it must already be in the code page.
void TopicLayout::LayOutTopic(cmark_node* first, cmark_node* end, std::uint32_t firstLine, const std::string* title,
                              TopicText& text) {
  text_ = &text;
  firstLine_ = firstLine;
  bool any = false;
  bool lastRows = false;
  if (title != nullptr && !title->empty()) {
    Prefix prefix;
    Wrap(Emphasis + *title + Emphasis, false, prefix);
    any = true;
  }
  for (cmark_node* node = first; node != end; node = cmark_node_next(node)) {
    const bool rows = IsRowsBlock(node);
    const std::size_t before = text.Bytes.size();
    const std::size_t targets = text.Targets.size();
    // A block that ends in a blank row (a code block's last blank line)
    // already stands apart from the next.
    const std::string& bytes = text.Bytes;
    // The byte before the last two must end another row, or not exist. Without that test a row of
    // text that merely ends in a blank would pass for a blank row.
    const bool endsBlank = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, std::string(" \0", 2)) == 0 &&
                           (bytes.size() == 2 || bytes[bytes.size() - 3] == '\0');
    // The parting row goes in before it is known whether the block yields anything, hence the undo
    // below. Rows blocks get none on either side, so that their author controls the spacing.
    if (any && !rows && !lastRows && !endsBlank) Row(false, "", "");
    Prefix prefix;
    bool isRows = false;
    if (!Block(node, false, prefix, isRows)) {
      // Nothing laid out: take back the parting row.
      text.Bytes.resize(before);
      // Targets are matched to links by order alone, so an entry left behind by a dropped block
      // would shift the links after it. `any` and `lastRows` also stay as they were, so a comment
      // between two blocks does not change their spacing.
      text.Targets.resize(targets);
      continue;
    }
    any = true;
    lastRows = rows;
  }
}

namespace {
// Counts a level for as long as it lives, so that each way out of Block and Inlines gives the
// level back.
struct Nesting {
  explicit Nesting(std::size_t& depth) : Depth(++depth) {}
  ~Nesting() { --Depth; }
  std::size_t& Depth;
};
}  // namespace

// Bounds the recursion of Block and Inlines, which share depth_, so that deeply nested input
// cannot exhaust the stack. It must be asked before a Nesting is made.
bool TopicLayout::Deeper(cmark_node* node) {
  if (depth_ < MaxNesting) return true;
  Error(node, "blocks and mark-up nest more than " + std::to_string(MaxNesting) + " deep here");
  return false;
}

// Returns whether the block was laid out, which callers use to take back the blank row they put
// before it. `prefix` is changed: its First part serves one row, after which Rest takes its place,
// so a list marker shows once.
bool TopicLayout::Block(cmark_node* node, bool fixed, Prefix& prefix, bool& rows) {
  if (!Deeper(node)) return false;
  Nesting nested(depth_);
  const std::size_t before = text_->Bytes.size();
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH:
      Paragraph(node, fixed, prefix, false);
      break;
    case CMARK_NODE_HEADING:
      Paragraph(node, fixed, prefix, true);
      break;
    case CMARK_NODE_CODE_BLOCK:
      CodeBlock(node, prefix);
      break;
    case CMARK_NODE_LIST:
      List(node, prefix);
      break;
    case CMARK_NODE_BLOCK_QUOTE:
      Quote(node, prefix);
      break;
    case CMARK_NODE_THEMATIC_BREAK: {
      const std::size_t width = reader_.Header().Width;
      const std::size_t used = prefix.First.size();
      // The leading blank, the prefix and the rule together fill the width: with width 76 and a
      // two-byte prefix, 73 rule characters are drawn. A prefix that leaves no room still gets
      // one.
      Row(true, prefix.First, std::string(width > used + 1 ? width - used - 1 : 1, RuleChar));
      prefix.First = prefix.Rest;
      break;
    }
    case CMARK_NODE_HTML_BLOCK:
      // Html answers for itself, because an empty rows block counts as laid out though it adds no
      // bytes.
      return Html(node, fixed, prefix, rows);
    default:
      Error(node, "this kind of block cannot be in a help source");
      return false;
  }
  return text_->Bytes.size() > before;
}

// Appends to `line` and moves it to `lines` at each break; what follows the last break stays in
// `line` for the caller to add. The text is encoded on the way, so the marks can be put in
// directly.
void TopicLayout::Inlines(cmark_node* node, std::string& line, std::vector<std::string>& lines) {
  if (!Deeper(node)) return;
  Nesting nested(depth_);
  for (cmark_node* child = cmark_node_first_child(node); child != nullptr; child = cmark_node_next(child)) {
    const char* literal = cmark_node_get_literal(child);
    switch (cmark_node_get_type(child)) {
      case CMARK_NODE_TEXT:
        reader_.Encode(literal, LineOf(child), ColumnOf(child), line);
        break;
      case CMARK_NODE_CODE:
        // Inside emphasis a further mark would switch it off, so code there gets none of its own.
        if (emphasisDepth_ == 0) line += Emphasis;
        reader_.Encode(literal, LineOf(child), ColumnOf(child), line);
        if (emphasisDepth_ == 0) line += Emphasis;
        break;
      // A soft break ends the line just as a hard one does, so the line breaks of the source are
      // kept and Wrap only divides lines that are too long.
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        // A link's text stays on one row.
        if (linkDepth_ > 0) {
          line += ' ';
        } else {
          lines.push_back(std::move(line));
          line.clear();
        }
        break;
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
        // The file has one emphasis, a switch: mark-up inside emphasis
        // keeps it on rather than switching it off.
        if (emphasisDepth_++ == 0) line += Emphasis;
        Inlines(child, line, lines);
        if (--emphasisDepth_ == 0) line += Emphasis;
        break;
      case CMARK_NODE_LINK: {
        std::string_view url = cmark_node_get_url(child);
        if (!url.empty() && url[0] == '#') {
          std::uint16_t target = reader_.LinkTarget(url.substr(1), LineOf(child), ColumnOf(child));
          line += LinkMark;
          // Pushed as the opening mark is written, which keeps Targets in the order of the links.
          // An unknown id still adds its 0, with an error from LinkTarget, so the pairing holds.
          text_->Targets.push_back(target);
          ++linkDepth_;
          Inlines(child, line, lines);
          --linkDepth_;
          line += LinkMark;
        } else {
          Warning(child, "a link to '" + std::string(url) +
                             "' keeps only its text: a help file links to its own topics (#id)");
          Inlines(child, line, lines);
        }
        break;
      }
      case CMARK_NODE_IMAGE:
        Warning(child, "an image cannot be shown in a help file: its text is kept");
        Inlines(child, line, lines);
        break;
      case CMARK_NODE_HTML_INLINE:
        // An inline comment vanishes without a message; any other tag is an error.
        if (std::strncmp(literal, "<!--", 4) != 0)
          Error(child, "raw HTML is not allowed here (only a <pre> block may hold <em>, <strong> and <a>)");
        break;
      default:
        Inlines(child, line, lines);
    }
  }
}

// Breaks one encoded line at blanks outside links, filling each row as far as it goes. With width
// 10, "alpha beta gamma" gives "alpha beta" (5 + 1 + 4 = 10) and "gamma". A word or link wider
// than the row is not split but stands on a row of its own, overlong.
void TopicLayout::Wrap(std::string_view line, bool fixed, Prefix& prefix) {
  const std::size_t width = reader_.Header().Width;
  std::vector<std::string_view> words;
  bool inLink = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == LinkMark) inLink = !inLink;
    // Blanks within a link do not end a word, so the whole link moves to the next row together and
    // its two marks stay on one row.
    if (line[i] == ' ' && !inLink) {
      words.push_back(line.substr(from, i - from));
      from = i + 1;
    }
  }
  // Added even when empty, so an empty line still makes one row. Two blanks in a row give an empty
  // word between them, which keeps the spacing.
  words.push_back(line.substr(from));
  // Worked out anew at each use because prefix.First changes after the first row. It never gives
  // 0, even when the prefix is as wide as the page.
  auto room = [&] {
    std::size_t used = fixed ? prefix.First.size() : 0;
    return width > used ? width - used : 1;
  };
  std::string row;
  std::size_t shown = 0;
  bool fresh = true;   // the row has no word yet
  bool broken = false;  // the row follows a break made here
  for (std::string_view word : words) {
    const std::size_t w = Visible(word);
    if (fresh) {
      // Only after a break: blanks that begin the line itself are kept as an indent.
      if (broken && word.empty()) continue;  // blanks at a break go with it
      row.assign(word);
      shown = w;
      fresh = false;
      continue;
    }
    if (shown + 1 + w <= room()) {
      row += ' ';
      row += word;
      shown += 1 + w;
      continue;
    }
    Row(fixed, prefix.First, row);
    prefix.First = prefix.Rest;
    broken = true;
    // The blank that did not fit is dropped and the next row starts with no word, so that further
    // blanks are skipped too.
    if (word.empty()) {
      row.clear();
      shown = 0;
      fresh = true;
      continue;
    }
    row.assign(word);
    shown = w;
  }
  Row(fixed, prefix.First, row);
  prefix.First = prefix.Rest;
}

void TopicLayout::Paragraph(cmark_node* node, bool fixed, Prefix& prefix, bool heading) {
  std::vector<std::string> lines;
  std::string line;
  // Starting at 1 keeps Inlines from writing marks of its own, which would switch the heading's
  // emphasis off midway. The pair is put around each line below instead.
  emphasisDepth_ = heading ? 1 : 0;  // a heading's row is emphasised whole
  Inlines(node, line, lines);
  emphasisDepth_ = 0;
  lines.push_back(std::move(line));
  for (std::string& l : lines) {
    if (heading) l = Emphasis + l + Emphasis;
    Wrap(l, fixed, prefix);
  }
}

void TopicLayout::CodeBlock(cmark_node* node, Prefix& prefix) {
  std::string_view literal = cmark_node_get_literal(node);
  // The newline that ends the last line would otherwise make an extra blank row. Only one is
  // removed: "a\n\n" gives "a" and a blank row.
  if (!literal.empty() && literal.back() == '\n') literal.remove_suffix(1);
  // Tells a block with no text, which makes no rows, from one holding a single empty line, which
  // makes one blank row.
  if (literal.empty() && std::string_view(cmark_node_get_literal(node)).empty()) return;
  // A fenced block's text starts after its opening fence, an indented one's
  // on its first line (where the block starts with its text).
  std::uint32_t line = LineOf(node);
  std::string_view opening = reader_.LineText(line);
  opening.remove_prefix(std::min<std::size_t>(ColumnOf(node) - 1, opening.size()));
  // Fence characters alone do not prove a fence, as an indented block may begin with them. In that
  // case the opening line is itself the first line of the text, and the line number must not be
  // advanced.
  bool fenced = (opening.substr(0, 3) == "```" || opening.substr(0, 3) == "~~~") &&
                opening != literal.substr(0, literal.find('\n'));
  if (fenced) ++line;
  std::size_t from = 0;
  for (;;) {
    std::size_t end = literal.find('\n', from);
    std::string_view text = literal.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    std::string expanded;
    for (char c : text) {
      if (c == '\t') {
        // At least one blank, then on to the next multiple of eight: after "ab" a tab adds six,
        // after eight characters it adds eight.
        do expanded += ' ';
        while (expanded.size() % TabStop != 0);
      } else {
        expanded += c;
      }
    }
    std::string bytes;
    reader_.Encode(expanded, line, 1, bytes);
    // Code rows are fixed and do not go through Wrap, so a long line stays whole and may exceed
    // the width.
    Row(true, prefix.First, bytes);
    prefix.First = prefix.Rest;
    ++line;
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
}

void TopicLayout::List(cmark_node* node, Prefix& prefix) {
  const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
  const bool loose = cmark_node_get_list_tight(node) == 0;
  int number = cmark_node_get_list_start(node);
  const char delimiter = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? ')' : '.';
  bool firstItem = true;
  for (cmark_node* item = cmark_node_first_child(node); item != nullptr; item = cmark_node_next(item)) {
    // Parts the items of a loose list, as the similar row below parts the blocks within an item; a
    // tight list gets neither.
    if (!firstItem && loose) Row(true, "", "");
    std::string marker = ordered ? std::to_string(number++) + delimiter + ' ' : std::string{Bullet, ' '};
    // The blanks in Rest match this item's own marker, so text under "9. " is indented by three
    // and under "10. " by four. First keeps the outer prefix, so a list that opens an item shows
    // both markers on one row.
    Prefix inner{prefix.First + marker, prefix.Rest + std::string(marker.size(), ' ')};
    // The outer marker has gone into the first item; later items must start with the indent alone.
    prefix.First = prefix.Rest;
    bool firstChild = true;
    bool any = false;
    for (cmark_node* child = cmark_node_first_child(item); child != nullptr; child = cmark_node_next(child)) {
      const std::size_t before = text_->Bytes.size();
      if (!firstChild && loose) Row(true, "", "");
      bool rows = false;
      if (Block(child, true, inner, rows)) {
        any = true;
        firstChild = false;
      } else {
        // Takes back the blank row put in for a child that laid out nothing, such as a comment.
        text_->Bytes.resize(before);
      }
    }
    if (!any) Row(true, inner.First, "");  // an empty item still shows its marker
    firstItem = false;
  }
}

// Each level of quoting indents by two blanks. The first row inside takes over the outer First, so
// a quote that opens a list item stands beside its marker.
void TopicLayout::Quote(cmark_node* node, Prefix& prefix) {
  Prefix inner{prefix.First + "  ", prefix.Rest + "  "};
  prefix.First = prefix.Rest;
  bool first = true;
  for (cmark_node* child = cmark_node_first_child(node); child != nullptr; child = cmark_node_next(child)) {
    const std::size_t before = text_->Bytes.size();
    if (!first) Row(true, "", "");
    bool rows = false;
    if (Block(child, true, inner, rows)) first = false;
    else text_->Bytes.resize(before);
  }
}

// Accepts a comment, which makes no rows, or a single pre block, and reports anything else. `rows`
// is set from the tag; the result tells the caller whether to keep the row before the block.
bool TopicLayout::Html(cmark_node* node, bool fixed, Prefix& prefix, bool& rows) {
  std::string_view html = cmark_node_get_literal(node);
  std::string_view trimmed = html;
  while (!trimmed.empty() && Space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && Space(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed.substr(0, 4) == "<!--") {
    // Seven is the length of the shortest comment whose opening and closing do not share hyphens.
    if (trimmed.size() < 7 || trimmed.substr(trimmed.size() - 3) != "-->")
      Error(node, "text after an HTML comment");
    return false;
  }
  std::size_t open = 0;
  bool valid = true;
  if (!PreTag(html, open, rows, valid)) {
    Error(node, "raw HTML is not allowed in a help source (a <pre> block is, and comments)");
    return false;
  }
  if (!valid) {
    Error(node, "a <pre> tag takes no attribute but class=\"rows\"");
    return false;
  }
  // Such rows are written without a prefix, so an indent or marker from a list or quote would be
  // lost.
  if (rows && fixed) {
    Error(node, "a <pre class=\"rows\"> block cannot be inside a list or quote");
    return false;
  }
  std::size_t close = FindNoCase(html, "</pre>", open);
  if (close == std::string_view::npos) {
    Error(node, "the <pre> block has no </pre>");
    return false;
  }
  // Starts after the six characters of the closing tag; only white space may follow it.
  for (std::size_t i = close + 6; i < html.size(); ++i) {
    if (!Space(html[i])) {
      Error(node, "text after </pre> on its line");
      return false;
    }
  }
  std::string_view content = html.substr(open, close - open);
  std::uint32_t line = LineOf(node);
  // As in HTML, a line end right after the opening tag is not part of the text. The line number
  // moves along so that messages point at the right row.
  if (!content.empty() && content.front() == '\n') {
    content.remove_prefix(1);
    ++line;
  } else if (content.size() >= 2 && content[0] == '\r' && content[1] == '\n') {
    content.remove_prefix(2);
    ++line;
  }
  // Nothing after the opening line: no rows (a rows block so made only
  // keeps the blocks around it from being parted).
  if (content.empty()) return rows;
  // Removes only the line end before the closing tag, so blank lines above it stay. With two line
  // ends between the tags, the first went above and the second goes here, leaving one blank row.
  if (content.back() == '\n') content.remove_suffix(1);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  const std::size_t before = text_->Bytes.size();
  std::size_t from = 0;
  for (;;) {
    std::size_t end = content.find('\n', from);
    std::string_view text = content.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::string bytes;
    PreLine(text, line, 1, bytes);
    // The author's line is the whole row: no blank is put before it, so a leading blank in the
    // source itself marks the row as fixed.
    if (rows) {
      Row(false, "", bytes);
    } else {
      Row(true, prefix.First, bytes);
      prefix.First = prefix.Rest;
    }
    ++line;
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return text_->Bytes.size() > before || rows;
}

// Plain text collects in `run` as UTF-8, while `out` holds finished code page bytes. The run must
// therefore be flushed before a mark or blank is added, or they would come out in the wrong order.
void TopicLayout::PreLine(std::string_view line, std::uint32_t lineNumber, std::uint32_t column, std::string& out) {
  std::string run;  // UTF-8 not yet encoded
  std::size_t runStart = 0;
  auto flush = [&] {
    if (!run.empty()) reader_.Encode(run, lineNumber, column + static_cast<std::uint32_t>(runStart), out);
    run.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    // Keeps the place of the run's first character for messages: with `column` 1, text after an
    // opening em tag starts at index 4, thus column 5.
    if (run.empty()) runStart = i;
    if (c == '<') {
      // When there is no '>', `tag` stays empty, matches none of the cases and ends in the error
      // below.
      std::size_t close = line.find('>', i);
      std::string tag;
      if (close != std::string_view::npos) {
        for (char t : line.substr(i, close - i + 1)) tag += (t >= 'A' && t <= 'Z') ? static_cast<char>(t - 'A' + 'a') : t;
      }
      std::uint32_t at = column + static_cast<std::uint32_t>(i);
      if (tag == "<em>" || tag == "</em>" || tag == "<strong>" || tag == "</strong>") {
        flush();
        out += Emphasis;
      } else if (tag == "</a>") {
        flush();
        out += LinkMark;
      } else if (tag.rfind("<a href=", 0) == 0 && tag.size() > 12 && (tag[8] == '"' || tag[8] == '\'') &&
                 tag[9] == '#' && tag[tag.size() - 2] == tag[8]) {
        // The id runs from after the '#' at offset 9 to before the closing quote. For the id "top"
        // the '>' is 14 past the '<', which gives 14 - 10 - 1 = 3 characters. The length test
        // above rules out an empty id.
        flush();
        // The id as written (ids may hold capitals).
        std::string id(line.substr(i + 10, close - i - 10 - 1));
        std::uint16_t target = reader_.LinkTarget(id, lineNumber, at);
        out += LinkMark;
        text_->Targets.push_back(target);
      } else {
        reader_.Report(lineNumber, at, true,
                       "only <em>, <strong> and <a href=\"#id\"> may be in a <pre> block (write '<' as &lt;)");
        // The rest of the line is given up, along with any text not yet flushed; the error has
        // been reported.
        return;
      }
      i = close + 1;
      continue;
    }
    if (c == '&') {
      std::string decoded;
      // A decoded '<' goes straight into the run and is not looked at again, so it cannot open a
      // tag. An unknown reference falls through and its '&' is kept as written.
      std::size_t n = CharacterReference(line.substr(i), decoded);
      if (n > 0) {
        run += decoded;
        i += n;
        continue;
      }
    }
    if (c == '\t') {
      // Flushed first because the tab stop is measured on `out`, where one byte is one column and
      // marks do not count: "ab" in emphasis followed by a tab gets six blanks.
      flush();
      do out += ' ';
      while (Visible(out) % TabStop != 0);
      ++i;
      continue;
    }
    run += c;
    ++i;
  }
  flush();
}

}  // namespace quombix::helpsource
