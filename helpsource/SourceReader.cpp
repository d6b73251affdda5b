/*
 * Reads a help source in two passes over the same bytes. ReadHeadings, which has to run first,
 * takes the front matter, checks the encoding, cuts the body into stretches at level-1 headings
 * and gathers the topics' ids, keywords and numbers. LayOut then parses those stretches again and
 * hands each topic's text, in order, to the caller's function. With ids and numbers complete
 * before text is laid out, a link can point forward as well as back. Errors are counted in errors_
 * by Report, and a pass that ends with that count above zero returns false.
 */
#include "helpsource/SourceReader.h"

#include <cmark.h>

#include <algorithm>
#include <memory>

#include "helpsource/Attributes.h"
#include "helpsource/TopicLayout.h"

namespace quombix::helpsource {
namespace {

// Lies outside the topic numbers, which end at 21843, so NumberOf can return it for an unknown id
// without clashing with a real topic.
constexpr std::uint16_t NoNumber = 0xFFFF;
constexpr std::uint32_t MaxTopicNumber = 21843;  // the TPH topic table's last slot
// 4 MiB, or 4,194,304 bytes; a stretch of just that size still passes. It bounds the memory one
// parse can take, except for a source that is kept whole.
constexpr std::size_t MaxTopicSource = 4 << 20;

// Freeing the root frees its whole tree, so nodes taken from a document must not be used after its
// NodePtr is gone.
struct NodeDeleter {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeDeleter>;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The result is a view into the same bytes. ReadHeading depends on that when it turns a trimmed
// part back into a column by subtracting data pointers. Text of blanks alone gives an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (Blank(s.front()) || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (Blank(s.back()) || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The length of the UTF-8 sequence at text[i], 0 when it is not valid.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  // The lead byte's high bits give the length: C3 shifted right by 5 is 6, so two bytes. A
  // continuation byte such as A9 matches no case and gives 0.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c >> 6) != 2) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest code point for each length, by which overlong forms fail: C0 80 decodes to 0,
  // below the 0x80 that two bytes must reach. Surrogates and values above 10FFFF are not valid
  // either.
  static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// A line that opens a level-1 ATX heading at its first column.
bool HeadingLine(std::string_view line) {
  // Only picks places to cut. A level-1 heading that is indented or underlined with === makes no
  // cut but is still found, because ReadHeadings looks for headings in the parsed tree.
  return line.size() >= 1 && line[0] == '#' && (line.size() == 1 || line[1] == ' ' || line[1] == '\t' || line[1] == '\r');
}

// A line that may be a link reference definition: "[label]:" after up to three blanks.
bool ReferenceLine(std::string_view line) {
  std::size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ') ++i;
  if (i >= line.size() || line[i] != '[') return false;
  // Matches more than real definitions, '[a]: b' inside a code block for one. A yes too many only
  // makes MakeChunks leave the source in one stretch.
  return line.find("]:", i) != std::string_view::npos;
}

// The plain text of inline content: literal text, code, and the text of
// links and emphasis, with a break as a blank. Walked without recursion: a
// heading's emphasis may nest as deep as its line is long.
void PlainText(cmark_node* node, std::string& out) {
  cmark_iter* iter = cmark_iter_new(node);
  for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* child = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(child)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        out += cmark_node_get_literal(child);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += ' ';
        break;
      // Containers add nothing themselves, as the iterator goes on to their children. Inline HTML
      // ends up here too and leaves no text.
      default:
        break;
    }
  }
  cmark_iter_free(iter);
}

}  // namespace

// source_ is a view, so the bytes passed in have to outlive the reader. page_ is settled in
// ReadHeadings once the front matter is read.
SourceReader::SourceReader(std::string_view source, const BuildOptions& options)
    : source_(source), options_(options), page_(options.Page) {}

void SourceReader::Report(std::uint32_t line, std::uint32_t column, bool error, std::string text) {
  // Counted before the limit is tested, so errors_ stays right when the message itself is dropped;
  // the results of both passes rest on it.
  if (error) ++errors_;
  if (messages_.size() >= MaxMessages) return;
  // The parser's inline positions can lie past the line's end (after a link
  // reference definition, say): the message then stands at the line's end.
  if (line >= bodyLine_ && line - bodyLine_ < lineStarts_.size())
    column = std::clamp<std::uint32_t>(column, 1, static_cast<std::uint32_t>(LineText(line).size()) + 1);
  messages_.push_back({line, column, error, std::move(text)});
}

std::string SourceReader::Shown(std::string_view bytes) const {
  std::string utf8;
  document::AppendUtf8(utf8, bytes, page_);
  return utf8;
}

// An unknown id gives 0 so that the layout can go on and find further errors. The error counted
// here keeps LayOut from handing over a text with that 0 in it.
std::uint16_t SourceReader::LinkTarget(std::string_view id, std::uint32_t line, std::uint32_t column) {
  std::uint16_t number = NumberOf(id);
  if (number != NoNumber) return number;
  Report(line, column, true, "a link to '#" + std::string(id) + "': no topic has that id");
  return 0;
}

// Final only after NumberTopics has run: headings enter ids_ before the topics without a fixed
// number get theirs.
std::uint16_t SourceReader::NumberOf(std::string_view id) const {
  auto it = ids_.find(std::string(id));
  return it == ids_.end() ? NoNumber : headings_[it->second].Number;
}

// Each source character becomes one byte of the code page, so the size of out is the length that
// the 255-character limits test. The line and column are those of the text as a whole and serve
// the messages.
void SourceReader::Encode(std::string_view utf8, std::uint32_t line, std::uint32_t column, std::string& out) {
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t n = SequenceLength(utf8, i);
    // A stray byte counts as a character of its own value, which keeps the loop moving.
    if (n == 0) n = 1;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    std::uint8_t byte = 0;
    // A tab is written as a single blank, whatever its column.
    bool known = cp == '\t' ? (byte = ' ', true) : document::EncodeCodePoint(cp, page_, byte);
    // 0x01, 0x02 and 0x05 are the text's own codes, never characters.
    bool code = known && (byte == 0x01 || byte == 0x02 || byte == 0x05);
    if (!known || code) {
      std::string shown(utf8.substr(i, n));
      std::string why = code ? "'" + shown + "' cannot be in a help text: its byte is a code of the TPH format"
                             : "'" + shown + "' is not in code page " +
                                   std::to_string(static_cast<unsigned>(page_));
      // Only a message that is kept looks for its column on the line.
      std::uint32_t at = messages_.size() < MaxMessages ? WrittenColumn(line, column, utf8, i, n) : column;
      if (options_.Replace) {
        Report(line, at, false, why + "; written as '?'");
        byte = '?';
      } else {
        Report(line, at, true, why + " (--replace writes '?')");
      }
    }
    // Also reached after an error, when the byte is unfit for the file; the error count then makes
    // the pass fail, so the text is not used.
    out += static_cast<char>(byte);
    i += n;
  }
}

// Body lines are looked up in lineStarts_. Front matter lines, and any line asked for before
// MakeChunks has run, are found by counting line feeds from the start of the source. A line past
// the end is empty.
std::string_view SourceReader::LineText(std::uint32_t line) const {
  std::size_t at = 0;
  if (line >= bodyLine_ && line - bodyLine_ < lineStarts_.size()) {
    at = lineStarts_[line - bodyLine_];
  } else {
    for (std::uint32_t l = 1; l < line; ++l) {
      at = source_.find('\n', at);
      if (at == std::string_view::npos) return {};
      ++at;
    }
  }
  std::size_t end = source_.find('\n', at);
  std::string_view text = source_.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// The text may lack mark-up that the source line has, so its offsets do not fit the line. The same
// characters before 'at' are counted in the text, and as many are passed over on the line. With
// 'aéé' written as '*aéé*' from column 1, the second é has one before it, so the second match is
// taken: column 5, in bytes.
std::uint32_t SourceReader::WrittenColumn(std::uint32_t line, std::uint32_t column, std::string_view text,
                                          std::size_t at, std::size_t length) const {
  const std::string_view character = text.substr(at, length);
  std::size_t before = 0;
  for (std::size_t k = text.find(character); k < at; k = text.find(character, k + length)) ++before;
  const std::string_view written = LineText(line);
  for (std::size_t from = column > 0 ? column - 1 : 0;;) {
    std::size_t found = written.find(character, from);
    // The character may be written in another form, as an entity for example; the column passed in
    // then has to do.
    if (found == std::string_view::npos) return column;
    if (before-- == 0) return static_cast<std::uint32_t>(found + 1);
    from = found + length;
  }
}

// Returns false only when the closing line is missing. Other errors are reported and reading goes
// on, so that one run can show several; ReadHeadings looks at errors_ afterwards.
bool SourceReader::ReadFrontMatter(std::size_t& bodyStart, std::uint32_t& bodyLine) {
  bodyStart = 0;
  bodyLine = 1;
  // A byte order mark is passed over, else the first line would not compare equal to '---'.
  if (source_.substr(0, 3) == "\xEF\xBB\xBF") bodyStart = 3;
  auto lineAt = [&](std::size_t at, std::size_t& next) {
    std::size_t end = source_.find('\n', at);
    next = end == std::string_view::npos ? source_.size() : end + 1;
    std::string_view line = source_.substr(at, (end == std::string_view::npos ? source_.size() : end) - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  std::size_t next = 0;
  if (lineAt(bodyStart, next) != "---") return true;
  std::size_t at = next;
  std::uint32_t line = 2;
  bool closed = false;
  while (at < source_.size()) {
    std::string_view text = lineAt(at, next);
    at = next;
    if (text == "---" || text == "...") {
      closed = true;
      break;
    }
    std::string_view trimmed = Trim(text);
    if (!trimmed.empty() && trimmed[0] != '#') {
      // The first colon divides, so the value may hold more of them: 'title: A: B' gives 'A: B'.
      std::size_t colon = trimmed.find(':');
      if (colon == std::string_view::npos) {
        Report(line, 1, true, "a front matter line must be 'key: value'");
      } else {
        std::string key(Trim(trimmed.substr(0, colon)));
        std::string_view raw = Trim(trimmed.substr(colon + 1));
        std::string value;
        // Only a value in double quotes goes through Unescape. The size test keeps a lone quote
        // from counting as both ends.
        if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
          value = Unescape(raw.substr(1, raw.size() - 2));
        } else {
          value = std::string(raw);
        }
        if (key == "title") {
          header_.Title = value;  // encoded once the code page is known
          header_.TitleLine = line;
          if (value.empty()) Report(line, 1, true, "the title must not be empty");
        } else if (key == "width") {
          unsigned long width = 0;
          // With at most three digits stoul cannot overflow; 300 passes here and fails the test
          // against 255.
          bool digits = !value.empty() && value.size() <= 3 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
          if (digits) width = std::stoul(value);
          if (!digits || width > 255) {
            Report(line, 1, true, "width must be a number of columns from 0 to 255");
          } else {
            if (width < 20) Report(line, 1, false, "a window of " + value + " columns: paragraphs are broken into short rows");
            header_.Width = static_cast<std::uint8_t>(width);
          }
        } else if (key == "codepage") {
          if (!document::ParseCodePage(value, header_.Page)) Report(line, 1, true, "codepage must be 437, 850, 852 or 895");
        } else if (key == "main") {
          header_.Main = value;
          header_.MainLine = line;
        } else if (key == "title-rows") {
          if (value == "yes") header_.TitleRows = true;
          else if (value == "no") header_.TitleRows = false;
          else Report(line, 1, true, "title-rows must be yes or no");
        } else if (key == "index-topic") {
          if (value == "yes") header_.IndexTopic = true;
          else if (value == "no") header_.IndexTopic = false;
          else Report(line, 1, true, "index-topic must be yes or no");
        } else {
          Report(line, 1, false, "unknown front matter key '" + key + "' is ignored");
        }
      }
    }
    ++line;
  }
  if (!closed) {
    Report(1, 1, true, "the front matter has no closing '---' line");
    return false;
  }
  bodyStart = at;
  bodyLine = line + 1;
  return true;
}

// Runs before the parser and Encode see the text, so that both get valid UTF-8. ReadHeadings
// starts it at byte 0, which takes in the front matter as well.
void SourceReader::CheckUtf8(std::size_t from, std::uint32_t line) {
  std::size_t lineStart = from;
  for (std::size_t i = from; i < source_.size();) {
    auto b = static_cast<unsigned char>(source_[i]);
    if (b == '\n') {
      ++line;
      lineStart = ++i;
      continue;
    }
    // A carriage return as the very last byte is let through, since no line follows that it could
    // shift.
    if (b == '\r' && i + 1 < source_.size() && source_[i + 1] != '\n') {
      // The parser would start a line here, and every place in a message
      // would then be off by a line.
      Report(line, static_cast<std::uint32_t>(i - lineStart + 1), true,
             "a carriage return without a line feed: lines end in LF or CR LF");
      if (errors_ >= MaxMessages) return;
    }
    if (b < 0x80 && b != 0) {
      ++i;
      continue;
    }
    std::size_t n = b == 0 ? 0 : SequenceLength(source_, i);
    if (n == 0) {
      Report(line, static_cast<std::uint32_t>(i - lineStart + 1), true,
             b == 0 ? "a NUL byte in the source" : "the source is not valid UTF-8 here");
      if (errors_ >= MaxMessages) return;
      // The scan goes on at the next byte, so a broken sequence can be reported once for each of
      // its bytes.
      n = 1;
    }
    i += n;
  }
}

// The stretches follow one another without gaps from bodyStart to the end, and there is at least
// one, even for an empty body. With a body from offset 0 and heading lines at 0, 50 and 90 they
// are 0 to 50, 50 to 90 and 90 to the end: a heading at the very start makes no cut.
void SourceReader::MakeChunks(std::size_t bodyStart, std::uint32_t bodyLine) {
  chunks_.clear();
  Chunk current{bodyStart, bodyStart, bodyLine};
  bool whole = false;
  std::uint32_t line = bodyLine;
  std::vector<std::pair<std::size_t, std::uint32_t>> cuts;  // where level-1 heading lines start
  bodyLine_ = bodyLine;
  lineStarts_.clear();
  for (std::size_t at = bodyStart; at < source_.size();) {
    lineStarts_.push_back(static_cast<std::uint32_t>(at));
    std::size_t end = source_.find('\n', at);
    std::size_t next = end == std::string_view::npos ? source_.size() : end + 1;
    std::string_view text = source_.substr(at, next - at);
    if (HeadingLine(text) && at > bodyStart) cuts.emplace_back(at, line);
    whole = whole || ReferenceLine(text);
    at = next;
    ++line;
  }
  whole_ = whole;
  // A link reference definition holds for the entire document, and a stretch parsed alone would
  // not know those of another, so the source stays in one piece.
  if (whole) cuts.clear();
  for (const auto& [at, cutLine] : cuts) {
    current.End = at;
    chunks_.push_back(current);
    current = Chunk{at, at, cutLine};
  }
  current.End = source_.size();
  chunks_.push_back(current);
}

// The caller owns the tree. Its line numbers count from the stretch's first line as 1, so
// FirstLine is added and 1 taken off to get the source's line.
cmark_node* SourceReader::Parse(const Chunk& chunk) const {
  return cmark_parse_document(source_.data() + chunk.Begin, chunk.End - chunk.Begin, CMARK_OPT_VALIDATE_UTF8);
}

std::string_view SourceReader::SourceLine(const Chunk& chunk, int line) const {
  const std::size_t index = chunk.FirstLine + static_cast<std::size_t>(line < 1 ? 1 : line) - 1 - bodyLine_;
  if (index >= lineStarts_.size()) return {};
  const std::size_t at = lineStarts_[index];
  std::size_t end = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] : source_.size();
  if (end > chunk.End) end = chunk.End;
  if (at >= end) return {};
  std::string_view text = source_.substr(at, end - at);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// A cut is wrong when the stretch before it ends in a block that the next
// line would have continued: a fenced code block without its closing fence,
// or an HTML block that runs to the stretch's last line.
bool SourceReader::ChunkLeftOpen(cmark_node* document, const Chunk& chunk) const {
  // Only the last top-level block counts, as a '# ' line at the first column ends a list or quote
  // with all that is in it.
  cmark_node* last = cmark_node_last_child(document);
  if (last == nullptr) return false;
  int lines = 0;
  for (std::size_t i = chunk.Begin; i < chunk.End; ++i) lines += source_[i] == '\n';
  if (chunk.End > chunk.Begin && source_[chunk.End - 1] != '\n') ++lines;
  cmark_node_type type = cmark_node_get_type(last);
  // Also true for a block whose end text stands on the last line. OpenBlockEnd then gives the
  // start of the next stretch, and ReadHeadings takes no cut back.
  if (type == CMARK_NODE_HTML_BLOCK) return cmark_node_get_end_line(last) >= lines;
  if (type != CMARK_NODE_CODE_BLOCK) return false;
  std::string_view open = Trim(SourceLine(chunk, cmark_node_get_start_line(last)));
  if (open.empty() || (open[0] != '`' && open[0] != '~')) return false;  // indented code
  std::size_t fence = 0;
  while (fence < open.size() && open[fence] == open[0]) ++fence;
  if (cmark_node_get_end_line(last) == cmark_node_get_start_line(last)) return true;
  std::string_view close = Trim(SourceLine(chunk, cmark_node_get_end_line(last)));
  std::size_t n = 0;
  while (n < close.size() && close[n] == open[0]) ++n;
  // A closing fence is at least as long as the opening one, with nothing after it: a block opened
  // with four backquotes whose last line has three is still open.
  return !(n >= fence && n == close.size());
}

std::uint32_t SourceReader::LineAt(std::size_t at) const {
  auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), static_cast<std::uint32_t>(at));
  return bodyLine_ + static_cast<std::uint32_t>(after - lineStarts_.begin()) - 1;
}

// Scans the source's lines, past the stretch's end and over later cuts, for the place where the
// open block really ends. Returns the offset at which parsing can take up again, or the source's
// size when nothing ends the block.
std::size_t SourceReader::OpenBlockEnd(cmark_node* block, const Chunk& chunk) const {
  const std::uint32_t startLine = chunk.FirstLine + static_cast<std::uint32_t>(cmark_node_get_start_line(block)) - 1;
  const std::string_view open = Trim(LineText(startLine));
  // What ends the block: a closing fence, a line holding an end text, or a blank line.
  std::size_t fence = 0;
  std::vector<std::string_view> ends;
  bool toBlank = false;
  if (cmark_node_get_type(block) == CMARK_NODE_CODE_BLOCK) {
    while (fence < open.size() && open[fence] == open[0]) ++fence;
  } else {
    // Ten characters hold the longest tag tested, '<textarea', and the one after it, which shows
    // whether the name ends there: '<prefix' is not '<pre'.
    std::string lower(open.substr(0, 10));
    for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    auto opens = [&](std::string_view tag) {
      return lower.compare(0, tag.size(), tag) == 0 &&
             (lower.size() == tag.size() || lower[tag.size()] == ' ' || lower[tag.size()] == '>' || lower[tag.size()] == '\t');
    };
    // Any of the four closing tags ends such a block, whichever tag opened it, as in CommonMark.
    if (opens("<pre") || opens("<script") || opens("<style") || opens("<textarea")) ends = {"</pre>", "</script>", "</style>", "</textarea>"};
    else if (lower.compare(0, 4, "<!--") == 0) ends = {"-->"};
    else if (lower.compare(0, 2, "<?") == 0) ends = {"?>"};
    else if (lower.compare(0, 9, "<![cdata[") == 0) ends = {"]]>"};
    else if (lower.size() > 2 && lower[1] == '!') ends = {">"};
    else toBlank = true;
  }
  for (std::size_t index = startLine - bodyLine_; index < lineStarts_.size(); ++index) {
    const std::size_t at = lineStarts_[index];
    const std::size_t next = index + 1 < lineStarts_.size() ? lineStarts_[index + 1] : source_.size();
    std::string_view text = source_.substr(at, next - at);
    const bool first = index == startLine - bodyLine_;
    if (fence > 0) {
      // The opening fence would otherwise pass for the closing one.
      if (first) continue;
      std::size_t i = 0;
      while (i < 3 && i < text.size() && text[i] == ' ') ++i;
      std::size_t n = 0;
      while (i + n < text.size() && text[i + n] == open[0]) ++n;
      if (n >= fence && Trim(text.substr(i + n)).empty()) return next;
    } else if (toBlank) {
      // The blank line is not part of the block, so its own start is returned; a closing fence or
      // end text belongs to the block, and the line after it is returned.
      if (!first && Trim(text).empty()) return at;
    } else {
      std::string lower(text);
      for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      for (std::string_view end : ends)
        if (lower.find(end, first ? 1 : 0) != std::string::npos) return next;
    }
  }
  return source_.size();
}

// The order of steps matters: the front matter gives the code page that Encode needs, the source
// is checked before it is parsed, and numbers are handed out when all fixed ones are known. A
// stretch's tree is freed before the next stretch is parsed, so memory follows the largest stretch
// and not the source.
bool SourceReader::ReadHeadings() {
  std::size_t bodyStart = 0;
  std::uint32_t bodyLine = 1;
  if (!ReadFrontMatter(bodyStart, bodyLine)) return false;
  page_ = options_.PageGiven ? options_.Page : header_.Page;
  CheckUtf8(0, 1);
  if (errors_ > 0) return false;
  if (!header_.Title.empty()) {
    std::string title;
    Encode(header_.Title, header_.TitleLine, 1, title);
    if (title.size() > 255) Report(header_.TitleLine, 1, true, "the title is longer than 255 characters");
    header_.Title = title;
  } else {
    // Taken as given, without Encode, and cut to the 255 bytes a title may have.
    header_.Title = options_.DefaultTitle.substr(0, 255);
  }
  MakeChunks(bodyStart, bodyLine);

  bool before = true;  // no heading yet
  // chunks_ is filled anew with the stretches that hold after wrong cuts are taken back, because
  // LayOut parses by it.
  std::vector<Chunk> cut = std::move(chunks_);
  chunks_.clear();
  // The parser holds a stretch whole, at some tens of bytes per byte of
  // dense mark-up: a topic's source is refused long before it could hold
  // more than a TPH topic's 65,535 bytes of text.
  auto tooLarge = [&](const Chunk& chunk) {
    // A source kept whole has all its topics in one stretch, so the limit for a single topic
    // cannot be applied to it.
    if (whole_ || chunk.End - chunk.Begin <= MaxTopicSource) return false;
    Report(chunk.FirstLine, 1, true,
           "this topic's source passes 4 MiB, far more than the 65,535 bytes of text a TPH topic holds");
    return true;
  };
  auto parse = [&](const Chunk& chunk, NodePtr& document) {
    document.reset(Parse(chunk));
    if (!document) Report(0, 0, true, "not enough memory to parse the source");
    return document != nullptr;
  };
  for (std::size_t c = 0; c < cut.size(); ++c) {
    Chunk chunk = cut[c];
    if (tooLarge(chunk)) {
      chunks_.push_back(chunk);
      continue;
    }
    NodePtr document;
    if (!parse(chunk, document)) return false;
    // A cut inside a block that the line before it leaves open (a "# " line
    // in a fenced code block) is taken back: the stretch runs on to the
    // first cut after that block's end. Only the tail from that end on is
    // parsed to see whether it too ends open, so that each byte is parsed
    // once more at the most however many such cuts there are.
    bool extended = false;
    Chunk tail = chunk;
    cmark_node* tailDocument = document.get();
    NodePtr piece;
    while (c + 1 < cut.size() && ChunkLeftOpen(tailDocument, tail)) {
      const std::size_t end = OpenBlockEnd(cmark_node_last_child(tailDocument), tail);
      while (c + 1 < cut.size() && cut[c + 1].Begin < end) {
        chunk.End = cut[++c].End;
        extended = true;
      }
      // The stretch ends inside the block, or is too large already.
      if (end >= chunk.End || chunk.End - chunk.Begin > MaxTopicSource) break;
      tail = Chunk{end, chunk.End, LineAt(end)};
      if (!parse(tail, piece)) return false;
      tailDocument = piece.get();
    }
    piece.reset();
    chunks_.push_back(chunk);
    if (extended && (tooLarge(chunk) || !parse(chunk, document))) {
      // document is null only when the second parse ran out of memory. When the joined stretch is
      // too large it still holds the first tree, and the loop goes on with the next stretch.
      if (document == nullptr) return false;
      continue;
    }
    for (cmark_node* node = cmark_node_first_child(document.get()); node != nullptr; node = cmark_node_next(node)) {
      cmark_node_type type = cmark_node_get_type(node);
      if (type == CMARK_NODE_HEADING && cmark_node_get_heading_level(node) == 1) {
        before = false;
        ReadHeading(node, chunk);
        if (errors_ >= MaxMessages) return false;
      } else if (before) {
        bool comment = type == CMARK_NODE_HTML_BLOCK &&
                       Trim(cmark_node_get_literal(node)).substr(0, 4) == "<!--";
        if (!comment) {
          Report(chunk.FirstLine + static_cast<std::uint32_t>(cmark_node_get_start_line(node)) - 1,
                 static_cast<std::uint32_t>(cmark_node_get_start_column(node)), true,
                 "text before the first heading: every topic starts with a '# Title' line");
          before = false;  // said once
        }
      }
    }
  }
  if (headings_.empty()) {
    // At the body's first line, or the last line when the front matter ends the file.
    const std::uint32_t at = std::max<std::uint32_t>(1, std::min(bodyLine, LineAt(source_.size())));
    Report(at, 1, true, "the source has no topic: a topic starts with a '# Title' line");
  }
  // Runs after errors too, so that double numbers show in the same run. The main topic is looked
  // up only when there are none, as numbers may be incomplete otherwise.
  NumberTopics();
  if (errors_ == 0 && !headings_.empty()) {
    if (header_.Main.empty()) {
      main_ = headings_.front().Number;
    } else {
      main_ = NumberOf(header_.Main);
      if (main_ == NoNumber) Report(header_.MainLine, 1, true, "main names no topic: no heading has the id '" + header_.Main + "'");
    }
  }
  return errors_ == 0;
}

// Adds one entry each to headings_ and fixedNumber_, even for a heading with errors, because
// NumberTopics reads the two by the same index.
void SourceReader::ReadHeading(cmark_node* node, const Chunk& chunk) {
  TopicHeading heading;
  heading.Line = chunk.FirstLine + static_cast<std::uint32_t>(cmark_node_get_start_line(node)) - 1;
  heading.Column = static_cast<std::uint32_t>(cmark_node_get_start_column(node));
  const std::uint32_t line = heading.Line;

  // The heading's own line, as written: the attribute block is read from it.
  std::string_view raw = SourceLine(chunk, cmark_node_get_start_line(node));
  std::size_t i = 0;
  while (i < 3 && i < raw.size() && raw[i] == ' ') ++i;
  std::string_view content = raw.substr(i);
  if (!content.empty() && content[0] == '#') {
    content.remove_prefix(1);
    content = Trim(content);
    // A closing sequence of #s after a blank is not text.
    std::size_t end = content.size();
    while (end > 0 && content[end - 1] == '#') --end;
    // 'Title ##' becomes 'Title', but 'C#' keeps its # because no blank stands before it.
    if (end < content.size() && (end == 0 || Blank(content[end - 1]))) content = Trim(content.substr(0, end));
  } else {
    content = Trim(content);  // the text line of a "Title / ===" heading
  }
  std::size_t start = 0;
  std::vector<Attribute> attributes;
  std::string problem;
  std::string titleUtf8;
  // Holds only for a view into raw, as content is: the distance between the pointers is the byte
  // offset, and columns start at 1.
  auto columnOf = [&](std::string_view part) { return static_cast<std::uint32_t>(part.data() - raw.data() + 1); };
  std::uint32_t titleColumn = content.empty() ? heading.Column : columnOf(content);
  std::size_t blockAt = raw.size();  // where the attribute block starts on the line
  if (FindAttributes(content, start, attributes, problem)) {
    blockAt = static_cast<std::size_t>(content.data() - raw.data()) + start;
    std::string_view titleRaw = Trim(content.substr(0, start));
    // The parsed heading node still contains the attribute block, so the part before the block is
    // parsed by itself to get a title without it.
    NodePtr title(cmark_parse_document(titleRaw.data(), titleRaw.size(), CMARK_OPT_VALIDATE_UTF8));
    if (title) {
      for (cmark_node* p = cmark_node_first_child(title.get()); p != nullptr; p = cmark_node_next(p))
        PlainText(p, titleUtf8);
    }
  } else {
    if (!problem.empty()) Report(line, heading.Column, true, problem);
    PlainText(node, titleUtf8);
  }
  Encode(titleUtf8, line, titleColumn, heading.Title);

  bool unlisted = false;
  bool haveKeywords = false;
  bool haveTitles = false;
  std::vector<std::string> keywords;
  std::vector<std::string> titles;
  for (const Attribute& a : attributes) {
    if (a.Key == "id") {
      if (!ValidId(a.Value)) {
        Report(line, heading.Column, true, "an id has only letters, digits, '-' and '_'");
      } else {
        heading.Id = a.Value;
      }
    } else if (a.Key == "class") {
      if (a.Value == "unlisted") unlisted = true;
      else Report(line, heading.Column, false, "unknown class '." + a.Value + "' is ignored");
    } else if (a.Key == "keywords") {
      haveKeywords = true;
      keywords = SplitList(a.Value);
    } else if (a.Key == "titles") {
      haveTitles = true;
      titles = SplitList(a.Value);
    } else {
      Report(line, heading.Column, false, "unknown attribute '" + a.Key + "' is ignored");
    }
  }
  if (unlisted && haveKeywords) Report(line, heading.Column, true, "a topic cannot be .unlisted and have keywords");
  // A listed topic without a keywords attribute gets its title as its one keyword; .unlisted
  // leaves the list empty.
  if (!haveKeywords && !unlisted) keywords.push_back(titleUtf8);
  if (haveTitles && titles.size() != keywords.size())
    Report(line, heading.Column, true, "titles must give one title for each keyword (an empty one for none)");
  // Each keyword and title where it is written in the attribute block, if
  // it is written so (without escapes), else at the block.
  std::size_t keywordFrom = std::min(raw.find("keywords=", blockAt), raw.size());
  std::size_t titleFrom = std::min(raw.find("titles=", blockAt), raw.size());
  auto columnIn = [&](const std::string& text, std::size_t& from) {
    std::size_t found = text.empty() ? std::string_view::npos : raw.find(text, from);
    if (found == std::string_view::npos) return static_cast<std::uint32_t>(blockAt + 1);
    // Moving on past each match gives a repeated keyword its own column: in 'a, b, a' the second a
    // is not found at the first.
    from = found + text.size();
    return static_cast<std::uint32_t>(found + 1);
  };
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    KeywordEntry entry;
    if (haveKeywords) Encode(keywords[k], line, columnIn(keywords[k], keywordFrom), entry.Name);
    else entry.Name = heading.Title;  // the title, whose characters were checked above
    if (haveTitles) {
      if (k < titles.size()) Encode(titles[k], line, columnIn(titles[k], titleFrom), entry.Title);
    } else {
      entry.Title = heading.Title;
    }
    if (entry.Name.size() > 255 || entry.Title.size() > 255)
      Report(line, heading.Column, true, "a keyword or its title is longer than 255 characters");
    // An empty keyword can never be looked up, and the Free Pascal IDE
    // cannot load an index that holds one: the topic goes without it, as a
    // converted topic with an empty name does.
    if (entry.Name.empty()) {
      Report(line, heading.Column, false,
             haveKeywords ? "an empty keyword is left out: the Free Pascal IDE cannot load an index that holds one"
                          : "a topic without a title gets no keyword: the Free Pascal IDE cannot load an index "
                            "with an empty one");
      continue;
    }
    heading.Keywords.push_back(std::move(entry));
  }

  bool fixed = false;
  if (heading.Id.empty()) {
    std::string base = Slug(titleUtf8);
    heading.Id = base;
    // The next suffix to try is kept per slug, so that many topics of one
    // title cost no more than topics of different titles.
    unsigned& n = nextSuffix_[base];
    // For the base 'open' three topics get 'open', 'open-2' and 'open-3'. The loop still tests
    // ids_, since an earlier heading may have set 'open-2' by hand.
    if (n < 2) n = 2;
    for (; ids_.count(heading.Id) != 0; ++n) heading.Id = base + "-" + std::to_string(n);
  } else if (ids_.count(heading.Id) != 0) {
    Report(line, heading.Column, true, "the id '" + heading.Id + "' is already the id of the topic at line " +
                                           std::to_string(headings_[ids_[heading.Id]].Line));
  }
  // An id of 'topic-' and one to five digits fixes the topic's number, and five digits cannot
  // overflow stoul. Ids that were made above count too: the base 'topic' with suffix 2 gives
  // 'topic-2' and so number 2.
  if (heading.Id.rfind("topic-", 0) == 0 && heading.Id.size() > 6 && heading.Id.size() <= 11 &&
      std::all_of(heading.Id.begin() + 6, heading.Id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned long number = std::stoul(heading.Id.substr(6));
    if (number > MaxTopicNumber) {
      Report(line, heading.Column, true, "topic numbers run from 1 to 21843 in a TPH file");
    } else {
      heading.Number = static_cast<std::uint16_t>(number);
      fixed = true;
    }
  }
  // emplace keeps an earlier entry, so an id given twice still leads to its first topic.
  ids_.emplace(heading.Id, headings_.size());
  headings_.push_back(std::move(heading));
  fixedNumber_.push_back(fixed);
}

// Fixed numbers are marked first; the other topics then take the lowest free ones from 2 on, in
// source order. With 2 and 4 fixed, three more topics get 3, 5 and 6. Number 1 goes only to a
// topic whose id asks for it.
void SourceReader::NumberTopics() {
  std::vector<bool> taken(MaxTopicNumber + 1, false);
  for (std::size_t t = 0; t < headings_.size(); ++t) {
    if (!fixedNumber_[t]) continue;
    std::uint16_t n = headings_[t].Number;
    // Different ids can ask for the same number, as 'topic-7' and 'topic-07' do, so the check for
    // double ids does not cover this.
    if (taken[n]) {
      Report(headings_[t].Line, headings_[t].Column, true, "topic number " + std::to_string(n) + " is given twice");
    }
    taken[n] = true;
  }
  std::uint32_t next = 2;
  for (std::size_t t = 0; t < headings_.size(); ++t) {
    if (fixedNumber_[t]) continue;
    while (next <= MaxTopicNumber && taken[next]) ++next;
    if (next > MaxTopicNumber) {
      // Later topics could not get a number either, so one message is enough.
      Report(headings_[t].Line, headings_[t].Column, true, "too many topics for a TPH file (at most 21843)");
      return;
    }
    headings_[t].Number = static_cast<std::uint16_t>(next);
    taken[next] = true;
    ++next;
  }
}

// Needs a successful ReadHeadings before it. Topics are matched to headings_ by counting, so both
// passes have to meet the same level-1 headings in the same order, which is why the stretches
// settled there are parsed again unchanged. take can end the pass by returning false; LayOut then
// returns false without an error being reported.
bool SourceReader::LayOut(const std::function<bool(std::size_t topic, const TopicText& text)>& take) {
  std::size_t topic = 0;
  TopicLayout layout(*this);
  for (const Chunk& chunk : chunks_) {
    NodePtr document(Parse(chunk));
    if (!document) {
      Report(0, 0, true, "not enough memory to parse the source");
      return false;
    }
    cmark_node* node = cmark_node_first_child(document.get());
    // Blocks before the first heading were reported already.
    while (node != nullptr && !(cmark_node_get_type(node) == CMARK_NODE_HEADING && cmark_node_get_heading_level(node) == 1))
      node = cmark_node_next(node);
    while (node != nullptr) {
      cmark_node* end = cmark_node_next(node);
      while (end != nullptr && !(cmark_node_get_type(end) == CMARK_NODE_HEADING && cmark_node_get_heading_level(end) == 1))
        end = cmark_node_next(end);
      if (topic >= headings_.size()) return false;
      TopicText text;
      // A topic runs from the node after its heading up to the next level-1 heading, or to null at
      // the stretch's end. A null title stands for title-rows being off.
      layout.LayOutTopic(cmark_node_next(node), end, chunk.FirstLine,
                         header_.TitleRows ? &headings_[topic].Title : nullptr, text);
      if (errors_ >= MaxMessages) return false;
      // After an error the remaining topics are still laid out, to find further errors, but no
      // text is handed over any more.
      if (errors_ == 0 && !take(topic, text)) return false;
      ++topic;
      node = end;
    }
  }
  return errors_ == 0;
}

}  // namespace quombix::helpsource
