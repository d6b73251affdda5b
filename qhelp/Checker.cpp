#include "qhelp/Checker.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/LittleEndian.h"
#include "platform/NameMapping.h"
#include "pophelp/ConvertedIndex.h"
#include "pophelp/ConvertedLayout.h"
#include "pophelp/OphDocument.h"
#include "qhelp/ViewerLineMeter.h"
#include "tph/TphDocument.h"
#include "writer/TphFormat.h"

namespace quombix::qhelp {
namespace {

using document::CodePage;

// The first length that no longer fits, hence the tests with >=. The index and titles records are
// tested with > MaxRecordBody, which is the same bound.
constexpr std::uint32_t TphRecordLimit = MaxRecordBody + 1;  // a record body reaches 65536 bytes
constexpr std::uint32_t ConvertedWorkLimit = 0xFFFFFF;       // positions of the converter's store
constexpr std::size_t KeywordTailLimit = KeywordTailMax;     // 31 after the shared characters

// Shows the low eight bits as two digits, so 6 gives "0x06".
std::string Hex(unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  s += digits[(value >> 4) & 0xF];
  s += digits[value & 0xF];
  return s;
}

// "1 link", "2 links".
std::string Count(std::uint32_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string Times(std::uint32_t n) { return n == 1 ? "once" : std::to_string(n) + " times"; }

// The title a conversion to the default output name gives the file: the
// name without directory and extension, upper-cased as DOS names are.
PString DefaultFileTitle(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return platform::BaseName(PString(name));
}

// What the Free Pascal IDE's viewer does with each byte it takes for a code
// of its own; null for a byte it shows.
const char* ViewerCodeEffect(unsigned c) {
  switch (c) {
    case 0x03: return "gives the wrapped lines after it a hanging indent at its column";
    case 0x06: return "is not shown, and shows the byte after it as a character, whatever it means";
    case 0x0A: return "centres its line";
    case 0x0B: return "pushes its line to the right edge";
    case 0x0C: return "is not shown (a bookmark)";
    case 0x0D: return "is not shown, and the byte after it, not shown either, sets the colours of what follows";
    case 0x0E: return "is not shown, and the byte after it, not shown either, sets the colour of the characters "
                      "that follow";
    case 0x0F: return "is not shown, and ends the colour a 0x0D or 0x0E began";
    case 0x10: return "is not shown, and switches off wrapping until the next 0x10";
    default: return nullptr;
  }
}

class Reporter {
 public:
  Reporter(ProblemSink& sink, CheckSummary& summary, CodePage page)
      : sink_(sink), summary_(summary), page_(page) {}
  void File(bool error, std::string message) { Send(error, false, 0, std::move(message)); }
  void Topic(std::uint16_t topic, bool error, std::string message) {
    if (sharers_ > 0) message += " (a record shared with " + Count(sharers_, "other topic") + ")";
    Send(error, true, topic, std::move(message));
  }
  // The problems of a topic's record are reported once, under the first of
  // the topics that share it; the messages say how many others do.
  void SharedWith(std::uint32_t others) { sharers_ = others; }
  // File bytes in quotes, as UTF-8.
  std::string Quote(std::string_view bytes) const {
    std::string text = "\"";
    document::AppendUtf8(text, bytes, page_);
    text += '"';
    return text;
  }

 private:
  void Send(bool error, bool inTopic, std::uint16_t topic, std::string message) {
    ++(error ? summary_.Errors : summary_.Warnings);
    sink_.Report(Problem{error, inTopic, topic, std::move(message)});
  }
  ProblemSink& sink_;
  CheckSummary& summary_;
  CodePage page_;
  std::uint32_t sharers_ = 0;
};

// The bytes of a topic text that the Free Pascal IDE's viewer takes for its
// own codes, counted by value, each with what the viewer does with it.
void ViewerByteWarnings(Reporter& report, bool inTopic, std::uint16_t topic, const std::uint32_t (&counts)[32],
                        const char* where) {
  auto warn = [&](std::string message) {
    if (inTopic) {
      report.Topic(topic, false, std::move(message));
    } else {
      report.File(false, std::move(message));
    }
  };
  std::string list;
  for (unsigned c = 0; c < 32; ++c) {
    const char* effect = ViewerCodeEffect(c);
    if (effect == nullptr || counts[c] == 0) continue;
    if (!list.empty()) list += "; ";
    list += Hex(c) + " " + Times(counts[c]) + ": " + effect;
    if (c == 0x0D) list += " (when that byte is a line end, two lines merge)";
  }
  if (!list.empty()) {
    warn(std::string(where) + " holds bytes that the Free Pascal IDE's viewer takes for its own codes: " + list);
  }
  if (counts[0x10] % 2 != 0) {
    warn(std::string(where) + " holds an odd number of 0x10 bytes, after which the Free Pascal IDE "
                              "shows memory past the end of the topic");
  }
}

// The lines of a topic text that the Free Pascal IDE's viewer cuts.
void CutLineWarning(Reporter& report, std::uint16_t topic, const ViewerLineMeter& meter, const char* where) {
  if (meter.CutLines() == 0) return;
  std::string first = "line " + std::to_string(meter.FirstLine()) + ", ";
  first += meter.FirstFixed() ? "a fixed line of " + std::to_string(meter.FirstLength()) + " characters"
                              : "a wrapped line with a word that reaches " + std::to_string(meter.FirstLength()) +
                                    " characters";
  report.Topic(topic, false, std::string(where) + " has " + Count(meter.CutLines(), "line") +
                                 " that the Free Pascal IDE's viewer cuts after " +
                                 std::to_string(ViewerLineMeter::ShownLength) + " characters (first: " + first +
                                 ")");
}

// The converted text of a POPHELP topic, kept as the walk gives it.
class ConvertedText final : public pophelp::ConvertedTextSink {
 public:
  void Bytes(std::string_view bytes) override { Text.append(bytes); }
  std::string Text;
};

// A record read for `topics` topics, the first of them `topic`.
void NoteRecord(CheckSummary& summary, std::uint16_t topic, std::uint32_t length, std::uint32_t topics) {
  if (summary.RecordsRead == 0 || length > summary.LongestLength) {
    summary.LongestTopic = topic;
    summary.LongestLength = length;
  }
  ++summary.RecordsRead;
  summary.TopicsRead += topics;
  summary.TextBytes += length;
}

// Topics grouped by the record that holds their text, so that a shared
// record (aliases) is read and checked once. Keys as RecordKey gives them.
class RecordGroups {
 public:
  RecordGroups(document::HelpDocument& document, const std::vector<std::uint16_t>& topics,
               CheckSummary& summary) {
    std::vector<std::pair<std::uint64_t, std::uint16_t>> byKey;
    byKey.reserve(topics.size());
    for (std::uint16_t number : topics) byKey.emplace_back(document.RecordKey(number), number);
    std::sort(byKey.begin(), byKey.end());
    groupOf_.assign(std::size_t(65536), 0);
    for (std::size_t k = 0; k < byKey.size();) {
      std::size_t end = k;
      while (end < byKey.size() && byKey[end].first == byKey[k].first) groupOf_[byKey[end++].second] = groups_.size();
      groups_.push_back({byKey[k].first, byKey[k].second, static_cast<std::uint32_t>(end - k)});
      if (end - k > 1) {
        ++summary.SharedRecords;
        summary.SharedTopics += static_cast<std::uint32_t>(end - k);
      }
      k = end;
    }
  }
  struct Group {
    std::uint64_t Key = 0;
    std::uint16_t First = 0;   // the lowest topic number of the record
    std::uint32_t Topics = 0;
    std::uint64_t End = 0;     // where the record ends, when it was read (TPH)
  };
  // In ascending keys.
  std::vector<Group>& Groups() { return groups_; }
  Group& Of(std::uint16_t topic) { return groups_[groupOf_[topic]]; }

 private:
  std::vector<Group> groups_;
  std::vector<std::size_t> groupOf_;  // by topic number
};

void CheckTph(tph::TphDocument& document, Reporter& report, CheckSummary& summary) {
  tph::TphFile& file = document.File();
  const document::DocumentInfo& info = document.Info();
  for (const tph::FileProblem& problem : file.Problems()) report.File(problem.Error, problem.Message);
  if (file.FileSize() < std::int64_t(tph::TphFile::MinViewerFileSize)) {
    report.File(false, "the file is " + std::to_string(file.FileSize()) +
                           " bytes long; the Free Pascal IDE opens no help file under 128 bytes");
  }
  std::uint8_t kind = file.CompressionKind();
  if (kind != 0 && kind != CompressionNibble) {
    report.File(false, "compression kind " + std::to_string(kind) +
                           ": the Free Pascal IDE reads only kinds 0 (none) and 2 (nibble code)");
  }
  // No keyword of a TPH file can pass the 38 characters the Free Pascal IDE
  // reads: front coding gives each at most 7 shared and 31 own characters.
  const std::vector<tph::Keyword>& keywords = file.Keywords();
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    const tph::Keyword& keyword = keywords[k];
    std::string subject = "keyword " + std::to_string(k + 1) + " " + report.Quote(keyword.Name);
    if (keyword.Name.empty()) {
      report.File(false, "keyword " + std::to_string(k + 1) +
                             " is empty, and the Free Pascal IDE cannot load an index that holds one");
    }
    if (!file.TopicPresent(keyword.Target)) {
      report.File(true, subject + " leads to topic " + std::to_string(keyword.Target) +
                            ", which is not in the file");
    }
  }
  if (keywords.empty()) {
    report.File(false, "the file has no keyword, so the Free Pascal IDE can reach none of its topics");
  }
  if (!info.Topics.empty() && !file.TopicPresent(file.MainTopic())) {
    report.File(true, "the main topic " + std::to_string(file.MainTopic()) + " is not in the file");
  }

  // The IDE's reader lists slots from 1 on, so a topic in slot 0 is never
  // shown, whatever leads to it.
  if (file.TopicPresent(0)) {
    report.Topic(0, false, std::string("the Free Pascal IDE never lists topic 0, so it cannot be shown") +
                               (file.MainTopic() == 0 ? " (it is the main topic)" : ""));
  }

  tph::TopicRecords records;
  std::string error;
  RecordGroups groups(document, info.Topics, summary);
  for (std::uint16_t number : info.Topics) {
    RecordGroups::Group& group = groups.Of(number);
    if (group.First != number) continue;  // its record was checked with the group's first topic
    report.SharedWith(group.Topics - 1);
    if (!file.ReadTopic(number, records, error)) {
      report.Topic(number, true, error);
      continue;
    }
    group.End = std::uint64_t{records.Offset} + 2 * RecordHeadSize + records.TextBodySize + records.XrefBodySize;
    if (records.Offset >= tph::TphFile::ViewerTextPositionLimit) {
      report.Topic(number, false, "its text lies at " + tph::HexOffset(records.Offset) +
                                      ", at or beyond 8 MiB, where the Free Pascal IDE drops it");
    }
    NoteRecord(summary, number, records.Length, group.Topics);
    if (records.TextBodySize == 0) {
      report.Topic(number, false, "its text record is empty (length 0), which the Free Pascal IDE cannot load");
    }
    if (records.XrefBodySize == 0) {
      report.Topic(number, false,
                   "its cross-reference record is empty (length 0), which the Free Pascal IDE cannot load");
    }
    if (records.Length > file.MaxTextSize()) {
      report.Topic(number, true, "its text of " + std::to_string(records.Length) +
                                     " bytes is longer than the header's largest text size, " +
                                     std::to_string(file.MaxTextSize()));
    }
    if (records.Length >= tph::TphFile::ViewerTextLengthLimit) {
      report.Topic(number, false, "its text is " + std::to_string(records.Length) +
                                      " bytes; the Free Pascal IDE fails on topics of 65534 bytes or more");
    }
    // One pass over the text: the bytes below 0x20 by value, and each link's
    // text between its two markers.
    std::uint32_t counts[32] = {};
    std::uint32_t links = 0;
    std::uint32_t open = 0;  // first byte of the open link's text, when linkOpen
    bool linkOpen = false;
    const std::uint8_t* text = records.Text;
    for (std::uint32_t i = 0; (i = static_cast<std::uint32_t>(NextBelow32(text, i, records.Length))) < records.Length;
         ++i) {
      std::uint8_t c = text[i];
      ++counts[c];
      if (c != TextXref) continue;
      if (!linkOpen) {
        linkOpen = true;
        open = i + 1;
        continue;
      }
      linkOpen = false;
      std::string subject = "link " + std::to_string(++links);
      std::string_view linkText(reinterpret_cast<const char*>(text + open), i - open);
      if (links <= records.XrefCount) {
        std::uint16_t target = GetWord(records.Xrefs + 2 * (links - 1));
        if (!file.TopicPresent(target)) {
          report.Topic(number, true, subject + " " + report.Quote(linkText) + " leads to topic " +
                                         std::to_string(target) + ", which is not in the file");
        }
      }
      if (linkText.empty()) {
        report.Topic(number, false, subject + " has no text, so it cannot be seen or followed");
      } else if (linkText.back() == '\x06') {
        --counts[0x06];  // reported here, not again below
        report.Topic(number, false, subject + " " + report.Quote(linkText) +
                                        " ends in byte 0x06, which breaks the link in the Free Pascal IDE");
      }
    }
    summary.Links += links + (linkOpen ? 1 : 0);
    if (counts[TextEnd] != 0) report.Topic(number, true, "its text holds the end-of-text byte 0x01");
    if (linkOpen) {
      report.Topic(number, true, "its text has an unclosed link (an odd number of 0x02 link markers)");
    }
    if (links + (linkOpen ? 1 : 0) != records.XrefCount) {
      report.Topic(number, true, "its text has " + Count(links + (linkOpen ? 1 : 0), "link") +
                                     " but its cross-reference list " + Count(records.XrefCount, "target"));
    }
    ViewerByteWarnings(report, true, number, counts, "its text");
    ViewerLineMeter lines;
    lines.Measure(std::string_view(reinterpret_cast<const char*>(records.Text), records.Length));
    CutLineWarning(report, number, lines, "its text");
  }
  report.SharedWith(0);
  // A slot may name the same record as another (an alias), but not a place
  // inside another record: the two texts overlap. Groups come by offset.
  const RecordGroups::Group* reaching = nullptr;  // the record read so far that ends last
  for (const RecordGroups::Group& group : groups.Groups()) {
    if (reaching != nullptr && group.Key < reaching->End) {
      report.Topic(group.First, false, "its record at " + tph::HexOffset(static_cast<std::uint32_t>(group.Key)) +
                                           " lies inside topic " + std::to_string(reaching->First) +
                                           "'s record (" + tph::HexOffset(static_cast<std::uint32_t>(reaching->Key)) +
                                           " to " + tph::HexOffset(static_cast<std::uint32_t>(reaching->End - 1)) +
                                           "): the slot points into another record");
    }
    if (group.End != 0 && (reaching == nullptr || group.End > reaching->End)) reaching = &group;
  }
}

// What the check of a POPHELP topic keeps for the other topics of its text.
struct Examined {
  bool Read = false;
  std::uint32_t TphLength = 0;
  std::uint32_t Links = 0;
  std::uint32_t TitleLength = 0;
};

// Whether the converted file could reach 8 MiB, judged from the compressed
// sizes alone: a byte of them decodes to two characters at most, and a
// character converts to two at most. Only then does the check count the
// characters of the converted texts as it walks them.
bool MayReach8MiB(OphHelpFile& source, const std::vector<std::uint16_t>& topics) {
  std::uint64_t bound = TopicTableRecordOffset + RecordHeadSize + 2 + 3 * (std::uint64_t{topics.size()} + 3) +
                        2 * (RecordHeadSize + MaxRecordBody);  // keyword index and titles
  // The generated index topic: at most a record's text and a link per entry.
  bound += 2 * RecordHeadSize + pophelp::ConvertedLayout::MostCoded(MaxRecordBody) + CrossRefHeaderSize +
           2 * MaxRecordBody;
  for (std::uint16_t number : topics) {
    std::uint32_t offset = 0;
    std::uint16_t size = 0;
    if (source.TextExtent(number, offset, size) != 0 || offset == OphHelpFile::NoText) continue;
    const std::uint32_t converted = 4u * size + 2;  // links: one per four of its characters at most
    bound += 2 * RecordHeadSize + pophelp::ConvertedLayout::MostCoded(converted) + CrossRefHeaderSize + converted / 2;
    if (bound >= tph::TphFile::ViewerTextPositionLimit) return true;
  }
  return false;
}

// Where the converted topics would lie: the Free Pascal IDE drops a topic at
// 8 MiB or beyond. A bound with every character escaped comes first; only a
// file that could reach that far has its texts coded with the writer's
// table, from the counts of their characters that layout holds (unless
// `counted` is false: then they are walked once more to count them). A
// second bound, with that table, spares most files the coding.
void PlaceConvertedTopics(pophelp::OphDocument& document, Reporter& report, RecordGroups& groups,
                          const std::vector<Examined>& examined, const pophelp::ConversionFacts* indexTopic,
                          std::uint32_t first, pophelp::ConvertedLayout& layout, bool counted) {
  const std::vector<std::uint16_t>& topics = document.Info().Topics;
  auto textOf = [&](std::uint16_t number) -> const Examined& {
    return examined[static_cast<std::size_t>(&groups.Of(number) - groups.Groups().data())];
  };
  std::uint64_t last = first;  // at most where the last topic starts
  std::uint64_t next = first;
  for (std::uint16_t number : topics) {
    const Examined& text = textOf(number);
    if (!text.Read) continue;
    last = next;
    next += 2 * RecordHeadSize + pophelp::ConvertedLayout::MostCoded(text.TphLength) + CrossRefHeaderSize +
            2u * text.Links;
  }
  if (indexTopic != nullptr) last = next;
  if (last < tph::TphFile::ViewerTextPositionLimit) return;

  ConvertedText converted;
  for (std::uint16_t number : topics) {
    if (counted || !textOf(number).Read) continue;
    converted.Text.clear();
    if (document.Examine(number, &converted)) layout.Count(converted.Text);
  }
  pophelp::ConversionFacts facts;
  std::string indexText;
  if (indexTopic != nullptr) {
    converted.Text.clear();
    (void)pophelp::WalkIndexTopic(document.Info().Index, document.Present(), facts, &converted);
    indexText = std::move(converted.Text);
    layout.Count(indexText);
  }
  if (!layout.FitTable(first)) {
    report.File(true, "not enough memory to work out where the conversion would place the topics");
    return;
  }
  std::uint64_t records = first;
  std::uint32_t texts = 0;
  for (std::uint16_t number : topics) {
    const Examined& text = textOf(number);
    if (!text.Read) continue;
    ++texts;
    records += 2 * RecordHeadSize + CrossRefHeaderSize + 2u * text.Links;
  }
  if (indexTopic != nullptr) {
    ++texts;
    records += 2 * RecordHeadSize + CrossRefHeaderSize + 2u * indexTopic->Links;
  }
  if (records + layout.MostCodedTotal(texts) < tph::TphFile::ViewerTextPositionLimit) return;
  std::uint32_t convertedNumber = 1;
  for (std::uint16_t number : topics) {
    const Examined& text = textOf(number);
    if (!text.Read) continue;
    ++convertedNumber;
    converted.Text.clear();
    if (!document.Examine(number, &converted)) continue;
    std::uint32_t at = layout.Place(converted.Text, text.Links);
    if (at >= tph::TphFile::ViewerTextPositionLimit) {
      report.Topic(number, false, "converted (as topic " + std::to_string(convertedNumber) + "), its text would lie at " +
                                      tph::HexOffset(at) + ", at or beyond 8 MiB, where the Free Pascal IDE drops it");
    }
  }
  if (indexTopic != nullptr) {
    std::uint32_t at = layout.Place(indexText, indexTopic->Links);
    if (at >= tph::TphFile::ViewerTextPositionLimit) {
      report.File(false, "converted, the generated index topic (topic " + std::to_string(convertedNumber + 1) +
                             ") would lie at " + tph::HexOffset(at) +
                             ", at or beyond 8 MiB, where the Free Pascal IDE drops it");
    }
  }
}

void CheckPophelp(pophelp::OphDocument& document, Reporter& report, CheckSummary& summary) {
  OphHelpFile& source = document.Source();
  const document::DocumentInfo& info = document.Info();
  const std::vector<bool>& present = document.Present();
  const std::uint16_t topicCount = source.TopicCount();

  bool anyKeyword = info.Index.size() > 0;  // the index topic gets a keyword of its own
  for (std::uint32_t t = 1; t <= topicCount; ++t) {
    auto number = static_cast<std::uint16_t>(t);
    if (source.NameOffset(number) != OphHelpFile::NoName && !source.NameReadable(number)) {
      report.Topic(number, true, "its name lies outside the name block");
    }
  }
  for (std::size_t k = 0; k < info.Index.size(); ++k) {
    const document::IndexEntry& entry = info.Index[k];
    std::string subject = "index entry " + std::to_string(k + 1);
    if (entry.Target == 0 || entry.Target > topicCount) {
      report.File(true, subject + " names topic " + std::to_string(entry.Target) + ", outside 1 to " +
                            std::to_string(topicCount));
      continue;
    }
    if (!present[entry.Target]) {
      report.File(false, subject + " " + report.Quote(entry.Name) + " leads to topic " +
                             std::to_string(entry.Target) + ", which has no text: the conversion leaves it out");
    } else if (entry.Name.empty()) {
      report.File(false, subject + " has an empty name: in the converted index topic it becomes a link "
                                   "with no text, which cannot be seen or followed");
    }
  }

  std::uint64_t converted = 0;  // bytes of the converter's store of topic records
  std::uint32_t convertedTopics = 0;
  pophelp::ConvertedIndex keywords;
  bool measured = true;  // every keyword went into `keywords`
  ConvertedText convertedText;
  ViewerLineMeter lines;
  // Topics whose texts are the same bytes of the file are examined once;
  // what the others need of it is kept by group.
  RecordGroups groups(document, info.Topics, summary);
  std::vector<Examined> examined(groups.Groups().size());
  bool stops = false;  // the conversion of some topic stops
  // The characters of the converted texts, counted as the writer counts them
  // to choose its code table, while each is at hand: for a file that may
  // reach 8 MiB and whose topics each have a text of their own (a shared
  // text is walked once here, but converted for each of its topics).
  pophelp::ConvertedLayout layout;
  const bool counted = summary.SharedRecords == 0 && MayReach8MiB(source, info.Topics);
  for (std::uint16_t number : info.Topics) {
    report.SharedWith(0);
    PString name;
    (void)source.TopicName(number, name);
    bool indexed = source.TopicIndexed(number);
    if (indexed && name.empty()) {
      report.Topic(number, false, "its name is indexed but empty: it gets no keyword in a TPH file");
    } else if (indexed) {
      anyKeyword = true;
      std::string subject = "its index name " + report.Quote(name.view());
      if (name.size() > KeywordTailLimit + KeywordSharedMax) {
        report.Topic(number, false, subject + " has " + std::to_string(name.size()) +
                                        " characters: the TPH keyword is cut, and the Free Pascal IDE reads "
                                        "keywords of at most 38");
      } else if (name.size() > KeywordTailLimit) {
        report.Topic(number, false, subject + " has " + std::to_string(name.size()) +
                                        " characters: the TPH keyword is cut unless it shares enough with "
                                        "the keyword before it");
      }
    }
    RecordGroups::Group& group = groups.Of(number);
    Examined& text = examined[static_cast<std::size_t>(&group - groups.Groups().data())];
    const bool first = group.First == number;
    if (first) {
      report.SharedWith(group.Topics - 1);
      convertedText.Text.clear();
      text.Read = document.Examine(number, &convertedText);
      if (!text.Read) report.Topic(number, true, document.LastError());
    }
    if (!text.Read) continue;
    if (first) {
      text.TphLength = document.Facts().TphLength;
      text.Links = document.Facts().Links;
      text.TitleLength = pophelp::ConvertedIndex::TitleLength(document.SourceText(), document.SourceLength());
      NoteRecord(summary, number, document.SourceLength(), group.Topics);
      summary.Links += text.Links;
    }
    ++convertedTopics;
    // Converted topics are numbered from 2 in the TPH file.
    if (indexed && !name.empty()) {
      measured = measured && keywords.AddTopic(name, text.TitleLength, static_cast<std::uint16_t>(convertedTopics + 1));
    }
    // The conversion writes each topic, shared text or not.
    converted += 2 * RecordHeadSize + text.TphLength + CrossRefHeaderSize + 2u * text.Links;
    if (!first) continue;
    const pophelp::ConversionFacts& facts = document.Facts();
    stops = stops || facts.MalformedReference || facts.TphLength >= TphRecordLimit;
    if (facts.MalformedReference) {
      report.Topic(number, false, "a cross reference lacks its target or the 5 after it: the conversion "
                                  "stops with \"Internal logic error!!\"");
    }
    if (facts.UnclosedReference) {
      report.Topic(number, false, "a cross reference has no closing 5: its text runs to the end of the topic");
    }
    if (facts.PlainReferences > 0) {
      report.Topic(number, false, std::to_string(facts.PlainReferences) +
                                      " cross reference(s) lead to topics without text (first: topic " +
                                      std::to_string(facts.FirstPlainTarget) + "): they become plain text");
    }
    if (facts.CutReferences > 0) {
      report.Topic(number, false, std::to_string(facts.CutReferences) +
                                      " cross-reference text(s) are longer than 253 characters and are cut");
    }
    if (facts.Carets > 0) {
      char caret[3] = {'^', static_cast<char>(facts.FirstCaret + 64), 0};
      report.Topic(number, false, std::to_string(facts.Carets) + " code byte(s) are shown as \"^\" and a "
                                  "character (first: " + Hex(facts.FirstCaret) + " as " + caret + ")");
    }
    if (facts.TphLength >= TphRecordLimit) {
      report.Topic(number, false, "converted, its text would be " + std::to_string(facts.TphLength) +
                                      " bytes, too large for a TPH file: the conversion stops");
    } else if (facts.TphLength >= tph::TphFile::ViewerTextLengthLimit) {
      report.Topic(number, false, "converted, its text would be " + std::to_string(facts.TphLength) +
                                      " bytes; the Free Pascal IDE fails on topics of 65534 bytes or more");
    }
    if (facts.EmptyLinks > 0) {
      report.Topic(number, false, std::to_string(facts.EmptyLinks) +
                                      " cross reference(s) have no text, so they cannot be seen or followed");
    }
    std::uint32_t counts[32];
    for (unsigned c = 0; c < 32; ++c) counts[c] = facts.LowBytes[c];
    if (facts.LinksEndingIn06 > 0) {
      counts[0x06] -= facts.LinksEndingIn06;
      report.Topic(number, false, std::to_string(facts.LinksEndingIn06) +
                                      " cross-reference text(s) end in byte 0x06, which breaks the link in the "
                                      "Free Pascal IDE");
    }
    ViewerByteWarnings(report, true, number, counts, "converted, its text");
    lines.Measure(convertedText.Text);
    CutLineWarning(report, number, lines, "converted, its text");
    if (counted) layout.Count(convertedText.Text);
  }
  report.SharedWith(0);
  pophelp::ConversionFacts index;
  const bool indexTopic = pophelp::WalkIndexTopic(info.Index, present, index);
  if (indexTopic) {
    stops = stops || index.TphLength >= TphRecordLimit;
    converted += 2 * RecordHeadSize + index.TphLength + CrossRefHeaderSize + 2u * index.Links;
    const std::string subject = "converted, the generated index topic";
    if (index.TphLength >= TphRecordLimit) {
      report.File(false, subject + " would be " + std::to_string(index.TphLength) +
                             " bytes, too large for a TPH file: the conversion stops");
    } else if (index.TphLength >= tph::TphFile::ViewerTextLengthLimit) {
      report.File(false, subject + " would be " + std::to_string(index.TphLength) +
                             " bytes; the Free Pascal IDE fails on topics of 65534 bytes or more");
    }
    if (index.Carets > 0) {
      char caret[3] = {'^', static_cast<char>(index.FirstCaret + 64), 0};
      report.File(false, std::to_string(index.Carets) +
                             " code byte(s) in index names are shown as \"^\" and a character in the generated "
                             "index topic (first: " + Hex(index.FirstCaret) + " as " + caret + ")");
    }
    if (index.CutReferences > 0) {
      report.File(false, std::to_string(index.CutReferences) +
                             " index name(s) are longer than 253 characters as written and are cut in the "
                             "generated index topic");
    }
    std::uint32_t counts[32];
    for (unsigned c = 0; c < 32; ++c) counts[c] = index.LowBytes[c];
    if (index.LinksEndingIn06 > 0) {
      counts[0x06] -= index.LinksEndingIn06;
      report.File(false, std::to_string(index.LinksEndingIn06) +
                             " index name(s) end in byte 0x06, which breaks their links in the generated index "
                             "topic in the Free Pascal IDE");
    }
    ViewerByteWarnings(report, false, 0, counts, subject.c_str());
    // The index topic's keyword: the default output name's base and " index".
    PString keyword = DefaultFileTitle(info.FileName);
    keyword.Append(std::string_view(" index"));
    measured = measured && keywords.AddIndexTopic(keyword, static_cast<std::uint16_t>(convertedTopics + 2));
  }
  const std::uint32_t indexBody = measured ? keywords.IndexBodySize() : 0;
  const std::uint32_t titlesBody = keywords.TitlesBodySize(DefaultFileTitle(info.FileName));
  if (!measured) {
    report.File(true, "not enough memory to measure the keyword index that the conversion would write");
  } else if (indexBody > MaxRecordBody) {
    report.File(false, "converted, the keyword index record would be " + std::to_string(indexBody) +
                           " bytes, more than a TPH record holds: the conversion stops");
  }
  if (titlesBody > MaxRecordBody) {
    report.File(false, "converted, the titles record (each keyword's first emphasised phrase) would be " +
                           std::to_string(titlesBody) + " bytes, more than a TPH record holds: the conversion stops");
  }
  stops = stops || !measured || indexBody > MaxRecordBody || titlesBody > MaxRecordBody;
  // Slots 0 and 1 stay empty, the index topic takes one more.
  std::uint32_t slots = convertedTopics + 2 + (info.Index.empty() ? 0 : 1);
  if (slots > MaxTopicSlots) {
    report.File(false, std::to_string(convertedTopics) + " topics with text: too many for a TPH file, the "
                                                         "conversion stops");
  }
  if (converted >= ConvertedWorkLimit) {
    report.File(false, "converted, the topics would need " + std::to_string(converted) +
                           " bytes before compression, beyond the TPH format's 16 MiB: the conversion stops");
  }
  stops = stops || slots > MaxTopicSlots || converted >= ConvertedWorkLimit;
  if (!stops) {
    PlaceConvertedTopics(document, report, groups, examined, indexTopic ? &index : nullptr,
                         pophelp::ConvertedLayout::FirstTopicAt(slots, indexBody, titlesBody), layout, counted);
  }
  if (!anyKeyword) {
    report.File(false, "no topic has an index name and the index is empty: the converted file has no "
                       "keyword, so the Free Pascal IDE can reach none of its topics");
  }
}

}  // namespace

CheckSummary CheckDocument(document::HelpDocument& document, document::CodePage page, ProblemSink& sink) {
  CheckSummary summary;
  Reporter report(sink, summary, page);
  // The real type decides, not the format named in the document's information. A document of
  // neither type yields an empty summary and no reports.
  if (auto* tphDocument = dynamic_cast<tph::TphDocument*>(&document)) {
    CheckTph(*tphDocument, report, summary);
  } else if (auto* ophDocument = dynamic_cast<pophelp::OphDocument*>(&document)) {
    CheckPophelp(*ophDocument, report, summary);
  }
  return summary;
}

}  // namespace quombix::qhelp
