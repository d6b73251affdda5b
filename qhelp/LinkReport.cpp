#include "qhelp/LinkReport.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/HostFile.h"
#include "qhelp/OpenDocument.h"

namespace quombix::qhelp {
namespace {

using document::Format;

constexpr std::size_t TopicNumbers = 65536;
constexpr std::int64_t ReservedFileLimit = 16 << 20;  // bytes; a word list is far smaller

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

// Blanks as the viewer shows them: the space, 0x00 (shown as a space) and
// 0xFF, the no-break space of every DOS code page.
bool OnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\0' || c == '\xFF'; });
}

struct Keyword {
  std::string Name;
  std::uint16_t Target = 0;
};

class Warnings {
 public:
  Warnings(ProblemSink& sink, document::CodePage page) : sink_(sink), page_(page) {}
  void File(std::string message) { Send(false, 0, std::move(message)); }
  void Topic(std::uint16_t topic, std::string message) { Send(true, topic, std::move(message)); }
  std::string Quote(std::string_view bytes) const {
    std::string text = "\"";
    document::AppendUtf8(text, bytes, page_);
    return text + '"';
  }
  std::uint32_t Count() const { return count_; }

 private:
  void Send(bool inTopic, std::uint16_t topic, std::string message) {
    ++count_;
    sink_.Report(Problem{false, inTopic, topic, std::move(message)});
  }
  ProblemSink& sink_;
  document::CodePage page_;
  std::uint32_t count_ = 0;
};

// Keywords sharing a name (ASCII case aside) but leading to different topics.
void SharedKeywords(const std::vector<Keyword>& keywords, Warnings& warn) {
  std::map<std::string, std::vector<std::size_t>> byName;  // folded name -> keywords, in file order
  for (std::size_t k = 0; k < keywords.size(); ++k) byName[Folded(keywords[k].Name)].push_back(k);
  // In the order of each name's first keyword, so the report follows the file.
  std::vector<const std::vector<std::size_t>*> shared;
  for (const auto& [name, list] : byName) {
    for (std::size_t k : list) {
      if (keywords[k].Target != keywords[list.front()].Target) {
        shared.push_back(&list);
        break;
      }
    }
  }
  std::sort(shared.begin(), shared.end(), [](auto a, auto b) { return a->front() < b->front(); });
  for (const std::vector<std::size_t>* list : shared) {
    const Keyword& first = keywords[list->front()];
    std::string others;
    std::vector<std::uint16_t> seen = {first.Target};
    for (std::size_t k : *list) {
      if (std::find(seen.begin(), seen.end(), keywords[k].Target) != seen.end()) continue;
      seen.push_back(keywords[k].Target);
      others += (others.empty() ? "" : ", ") + std::string("topic ") + std::to_string(keywords[k].Target);
      if (keywords[k].Name != first.Name) others += " (as " + warn.Quote(keywords[k].Name) + ")";
    }
    warn.File("keyword " + warn.Quote(first.Name) + " leads to topic " + std::to_string(first.Target) +
              " and also to " + others + ": the viewer always opens topic " + std::to_string(first.Target) +
              ", the first");
  }
}

// The keyword that Ctrl+F1 on each reserved word would find in this file.
// The keywords are looked up sorted by folded name, so that a long word list
// costs a search per word, not a pass over every keyword.
void ReservedWords(const std::vector<Keyword>& keywords, const std::vector<std::string>& reserved, Warnings& warn) {
  std::vector<std::pair<std::string, std::size_t>> sorted;  // folded name, place in file order
  sorted.reserve(keywords.size());
  for (std::size_t k = 0; k < keywords.size(); ++k) sorted.emplace_back(Folded(keywords[k].Name), k);
  std::sort(sorted.begin(), sorted.end());
  std::set<std::string> done;  // words already looked up, folded
  for (const std::string& word : reserved) {
    std::string key = Folded(word);
    if (!done.insert(key).second) continue;
    // The first in file order of those equal to the word: the lowest place.
    auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(key, std::size_t{0}));
    if (at != sorted.end() && at->first == key) {
      const Keyword& k = keywords[at->second];
      warn.File("keyword " + warn.Quote(k.Name) + " (topic " + std::to_string(k.Target) +
                ") is the reserved word " + warn.Quote(word) + ": Ctrl+F1 on that word in the Free Pascal IDE "
                "opens this topic instead of the word's own help");
      continue;
    }
    // Else the first in file order of the longer names that begin with it.
    std::size_t first = keywords.size();
    for (; !key.empty() && at != sorted.end() && at->first.compare(0, key.size(), key) == 0; ++at)
      first = std::min(first, at->second);
    if (first < keywords.size()) {
      const Keyword& k = keywords[first];
      warn.File("keyword " + warn.Quote(k.Name) + " (topic " + std::to_string(k.Target) +
                ") begins with the reserved word " + warn.Quote(word) + ": Ctrl+F1 on that word in the Free "
                "Pascal IDE opens this topic when no help file has the word itself as a keyword");
    }
  }
}

}  // namespace

std::uint32_t ReportLinks(document::HelpDocument& document, document::CodePage page,
                          const std::vector<std::string>& reserved, ProblemSink& sink) {
  Warnings warn(sink, page);
  const document::DocumentInfo& info = document.Info();
  const bool tph = info.Kind == Format::Tph;

  // One pass over the topics: each one's link targets, its keywords (a
  // POPHELP file's are its indexed names, the keywords of its conversion)
  // and its links of blanks.
  std::vector<std::uint32_t> firstEdge;  // per entry of info.Topics, into edges
  std::vector<std::uint16_t> edges;
  std::vector<bool> read(TopicNumbers, false);
  std::vector<std::string> titles(info.Topics.size());
  std::vector<Keyword> keywords;
  if (tph) {
    for (const document::IndexEntry& entry : info.Index) keywords.push_back({entry.Name, entry.Target});
  }
  document::Topic topic;
  for (std::size_t t = 0; t < info.Topics.size(); ++t) {
    firstEdge.push_back(static_cast<std::uint32_t>(edges.size()));
    std::uint16_t number = info.Topics[t];
    if (!document.ReadTopic(number, topic)) continue;  // check reports it
    read[number] = true;
    titles[t] = topic.Title;
    if (!tph) {
      for (const std::string& name : topic.Keywords) keywords.push_back({name, number});
    }
    for (std::size_t l = 0; l < topic.Links.size(); ++l) {
      const document::Link& link = topic.Links[l];
      if (!link.TargetPresent) continue;  // no link at all (POPHELP) or an error of check's (TPH)
      edges.push_back(link.Target);
      if (!link.Text.empty() && OnlyBlanks(link.Text)) {
        warn.Topic(number, "link " + std::to_string(l + 1) + " to topic " + std::to_string(link.Target) +
                               " has only blanks for its text (" + warn.Quote(link.Text) +
                               "), so it shows as empty space");
      }
    }
  }
  firstEdge.push_back(static_cast<std::uint32_t>(edges.size()));

  SharedKeywords(keywords, warn);
  if (!reserved.empty()) ReservedWords(keywords, reserved, warn);

  // What a reader reaches: the main topic (for a POPHELP file, what its
  // conversion makes the main topic: the generated index topic, which links
  // every index entry, or the first topic when there is no index) and every
  // keyword, then every link from a topic reached.
  std::vector<std::uint16_t> work;
  std::vector<bool> reached(TopicNumbers, false);
  auto reach = [&](std::uint16_t number) {
    if (!reached[number]) {
      reached[number] = true;
      work.push_back(number);
    }
  };
  if (tph) {
    reach(info.MainTopic);
  } else if (info.Index.empty()) {
    if (!info.Topics.empty()) reach(info.Topics.front());
  } else {
    for (const document::IndexEntry& entry : info.Index) reach(entry.Target);
  }
  for (const Keyword& keyword : keywords) reach(keyword.Target);
  while (!work.empty()) {
    std::uint16_t number = work.back();
    work.pop_back();
    auto at = std::lower_bound(info.Topics.begin(), info.Topics.end(), number);
    if (at == info.Topics.end() || *at != number) continue;
    auto t = std::size_t(at - info.Topics.begin());
    for (std::uint32_t e = firstEdge[t]; e < firstEdge[t + 1]; ++e) reach(edges[e]);
  }
  for (std::size_t t = 0; t < info.Topics.size(); ++t) {
    std::uint16_t number = info.Topics[t];
    if (reached[number] || !read[number]) continue;
    std::string title = titles[t].empty() ? "" : " " + warn.Quote(titles[t]);
    warn.Topic(number, "nothing leads to this topic" + title +
                           ": no keyword or index entry names it, and no link to it is reached from the main topic");
  }
  return warn.Count();
}

bool ReadReservedWords(const std::string& path, std::vector<std::string>& words, std::string& error) {
  platform::FileHandle handle = platform::NoHandle;
  if (platform::HostOpen status = platform::OpenHostFile(path, handle); status != platform::HostOpen::Done) {
    error = HostOpenError(status);
    return false;
  }
  std::int64_t size = 0;
  std::string bytes;
  bool ok = platform::GetFileSize(handle, size) == 0;
  if (ok && size > ReservedFileLimit) {
    (void)platform::CloseFile(handle);
    error = "longer than 16 MiB, too long for a word list";
    return false;
  }
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    std::uint32_t done = 0;
    ok = size == 0 || (platform::ReadFileAt(handle, 0, bytes.data(), static_cast<std::uint32_t>(size), done) == 0 &&
                       done == size);
  }
  (void)platform::CloseFile(handle);
  if (!ok) {
    error = "cannot read the file";
    return false;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::size_t first = at;
    std::size_t last = end;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (first < last && blank(bytes[first])) ++first;
    while (last > first && blank(bytes[last - 1])) --last;
    if (last > first) words.push_back(bytes.substr(first, last - first));
    at = end + 1;
  }
  return true;
}

}  // namespace quombix::qhelp
