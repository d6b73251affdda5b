#include "export/SearchIndex.h"

#include <algorithm>

#include "export/Escape.h"
#include "export/SearchWords.h"

namespace quombix::exporting {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

void SearchIndex::Code(std::string& out, std::uint32_t value) {
  std::uint8_t digits[7];
  int n = 0;
  do {
    digits[n++] = static_cast<std::uint8_t>(value & 31);
    value >>= 5;
  } while (value != 0);
  while (n > 1) out += kDigits[32 + digits[--n]];
  out += kDigits[digits[0]];
}

void SearchIndex::BeginFile(std::string_view name, std::string_view folder) {
  files_.push_back({std::string(name), std::string(folder), 0});
  lastNumber_ = 0;
}

void SearchIndex::Excerpt(std::string& out, std::string_view title, std::string_view text) {
  // Most topics open with a heading line of their own ("BlockRead" or
  // "BlockRead procedure" over the topic BlockRead); the excerpt starts
  // after it. A heading is a first line alone in its paragraph that starts
  // with the title.
  text = TrimBlanks(text);
  std::string_view first = text.substr(0, text.find('\n'));
  std::string_view name = TrimBlanks(title);
  const bool alone = first.size() == text.size() || text.substr(first.size(), 2) == "\n\n";
  if (alone && !name.empty() && first.size() >= name.size() &&
      std::equal(name.begin(), name.end(), first.begin(), [](char a, char b) { return Lower(a) == Lower(b); }) &&
      (first.size() == name.size() || first[name.size()] == ' ')) {
    text = TrimBlanks(text.substr(first.size()));
  }
  const std::size_t limit = std::clamp(CountCharacters(text) / 3, kExcerptLeast, kExcerptMost);
  std::size_t characters = 0;
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (blank) {
      if (characters >= limit) {
        out += "\xE2\x80\xA6";  // an ellipsis: the text goes on
        return;
      }
      out += ' ';
      ++characters;
      blank = false;
    }
    out += c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    // A single word longer than an excerpt is cut at a character.
    if (characters >= 2 * limit && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) {
      out += "\xE2\x80\xA6";
      return;
    }
  }
}

void SearchIndex::AddTopic(std::uint16_t number, std::string_view title, std::string_view text) {
  const std::uint32_t topic = topics_++;
  if (!files_.empty()) ++files_.back().Count;
  Code(numbers_, number - lastNumber_);
  lastNumber_ = number;
  key_.assign(title);
  std::replace(key_.begin(), key_.end(), '\n', ' ');  // one line each
  AppendScriptString(titles_, key_);
  titles_ += "\\n";
  excerpt_.clear();
  Excerpt(excerpt_, title, text);  // blanks, line ends among them, become spaces
  AppendScriptString(excerpts_, excerpt_);
  excerpts_ += "\\n";

  // Each distinct word once, with how often the text has it; the title's
  // words weigh most. A word's entry counts for the topic it last saw.
  touched_.clear();
  auto visit = [&](std::string_view folded, bool inTitle) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < folded.size(); ++i) {
      if (folded[i] != ' ') continue;
      key_.assign(folded.substr(start, i - start));
      start = i + 1;
      Postings& postings = words_[key_];
      if (postings.Seen != topic + 1) {
        postings.Seen = topic + 1;
        postings.Count = 0;
        postings.InTitle = false;
        touched_.push_back(&postings);
      }
      if (inTitle) postings.InTitle = true;
      else if (postings.Count < 3) ++postings.Count;
    }
  };
  folded_.clear();
  AppendSearchWords(folded_, title);
  visit(folded_, true);
  folded_.clear();
  AppendSearchWords(folded_, text);
  visit(folded_, false);
  for (Postings* postings : touched_) {
    const std::uint32_t weight = postings->InTitle ? 3 : postings->Count - 1u;
    Code(postings->Coded, (topic + 1 - postings->Next) * 4 + weight);
    postings->Next = topic + 1;
  }
}

// A long text in chunks, so that the writer's buffer does not grow to hold it.
void SearchIndex::WriteLarge(ExportWriter& writer, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += ExportWriter::Chunk) {
    writer.Buffer() += text.substr(at, ExportWriter::Chunk);
    writer.Ready();
  }
}

void SearchIndex::Write(ExportWriter& writer) const {
  std::vector<const std::pair<const std::string, Postings>*> sorted;
  sorted.reserve(words_.size());
  for (const auto& entry : words_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });

  std::string& out = writer.Buffer();
  out += "// The search page's index of this site: data only.\nhelpSearchIndex = {\n\"files\":[";
  for (std::size_t f = 0; f < files_.size(); ++f) {
    if (f > 0) out += ',';
    out += "{\"name\":\"";
    AppendScriptString(out, files_[f].Name);
    out += "\",\"folder\":\"";
    AppendScriptString(out, files_[f].Folder);
    out += "\",\"count\":";
    AppendNumber(out, files_[f].Count);
    out += '}';
  }
  out += "],\n\"numbers\":\"";
  WriteLarge(writer, numbers_);
  out += "\",\n\"titles\":\"";
  WriteLarge(writer, titles_);
  out += "\",\n\"excerpts\":\"";
  WriteLarge(writer, excerpts_);
  out += "\",\n\"words\":\"";
  for (const auto* word : sorted) {
    AppendScriptString(out, word->first);
    out += ' ';
    writer.Ready();
  }
  out += "\",\n\"postings\":\"";
  for (const auto* word : sorted) {
    out += word->second.Coded;
    out += ' ';
    writer.Ready();
  }
  out += "\"\n};\n";
}

}  // namespace quombix::exporting
