/*
 * Turns a help source into a finished help file in memory, or into messages when that fails.
 * BuildHelpFile has the SourceReader read all headings, then lay out the topics, whose text
 * Builder passes to the TphWriter. Builder reports failures back to the reader, whose error count
 * decides whether a file is returned. The order matters: topics and their keywords come first,
 * then the optional index topic, which needs the full keyword index, then the length check, and
 * the image is written last.
 */
#include "helpsource/SourceBuilder.h"

#include <algorithm>
#include <map>

#include "helpsource/SourceReader.h"
#include "writer/CompressStream.h"
#include "writer/StringPool.h"
#include "writer/TphFormat.h"
#include "writer/TphTopicWriter.h"
#include "writer/TphWriter.h"

namespace quombix::helpsource {
namespace {

// None can arrive here too: BuildHelpFile also asks for a text when only the image's Status shows
// a failure, and then gets the general message at the end.
std::string FaultText(WriterFault fault) {
  switch (fault) {
    case WriterFault::TopicTooLarge:
      return "the topic is too large for a TPH file: its text or its links pass the 65,535 bytes of a record";
    case WriterFault::FileTooLarge:
      return "the help file would pass 16 MiB, the most a TPH file can address";
    case WriterFault::TooManyTopics:
      return "too many topics for a TPH file (topic numbers end at 21843)";
    case WriterFault::TooManyIndexEntries:
      return "the keywords and their titles pass the 65,535 bytes of the TPH index record";
    case WriterFault::WorkStream:
    case WriterFault::Output:
    case WriterFault::None:
      break;
  }
  return "not enough memory or temporary file space to build the help file";
}

// Holds references only, so the reader and the writer must outlive it. NoteLine has to be called
// for a topic before anything can fail on it, or its messages lose their line.
class Builder {
 public:
  Builder(SourceReader& reader, TphWriter& writer) : reader_(reader), writer_(writer) {}

  std::uint32_t LineOf(std::uint16_t topic) const {
    auto it = lines_.find(topic);
    return it == lines_.end() ? 0 : it->second;
  }
  // A topic without a noted line, such as the index topic, is reported at 0, 0, which stands for
  // the whole file.
  void Fail(std::uint16_t topic, std::string text) {
    std::uint32_t line = LineOf(topic);
    reader_.Report(line, line == 0 ? 0 : 1, true, std::move(text));
  }
  void NoteLine(std::uint16_t topic, std::uint32_t line) { lines_[topic] = line; }

  // Splits the topic's bytes at the TextXref marks, which come in pairs around a link's text. The
  // stretches between links go out as plain characters, and the n-th link takes the n-th entry of
  // Targets. Returns false once an error has been reported.
  bool Store(std::uint16_t number, const TopicText& text) {
    TphTopicWriter* topic = writer_.NewTopic(number, 0);
    if (topic == nullptr) {
      Fail(number, FaultText(writer_.Fault));
      return false;
    }
    const std::string& bytes = text.Bytes;
    std::size_t target = 0;
    // WriteChars takes its count as one byte, so longer stretches are sent in pieces.
    auto write = [&](std::size_t from, std::size_t to) {
      while (from < to) {
        std::size_t n = std::min<std::size_t>(to - from, PString::MaxLength);
        topic->WriteChars(reinterpret_cast<const std::uint8_t*>(bytes.data() + from), static_cast<std::uint8_t>(n));
        from += n;
      }
    };
    bool ok = true;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t open = bytes.find(static_cast<char>(TextXref), at);
      if (open == std::string::npos) {
        write(at, bytes.size());
        break;
      }
      write(at, open);
      std::size_t close = bytes.find(static_cast<char>(TextXref), open + 1);
      if (close == std::string::npos || target >= text.Targets.size()) {
        Fail(number, "a link's text is not closed (an <a> without </a>)");
        ok = false;
        break;
      }
      // The marks themselves do not count: with open at 10 and close at 15 the text is the 4 bytes
      // from 11 to 14.
      if (close - open - 1 > TphTopicWriter::MaxXrefText) {
        Fail(number, "a link's text is longer than the 253 characters a TPH link can show");
        ok = false;
        break;
      }
      topic->WriteXref(PString(reinterpret_cast<const std::uint8_t*>(bytes.data() + open + 1), close - open - 1),
                       text.Targets[target++]);
      at = close + 1;
    }
    if (ok && topic->XrefsLost) {
      Fail(number, "not enough memory for the topic's links");
      ok = false;
    }
    // A text ends with its last row's line end; nothing is added to it.
    topic->AtLineStart = bytes.empty() || bytes.back() == static_cast<char>(TextLineEnd);
    // The topic is ended even after a link error, so that whatever NewTopic handed out is also
    // closed.
    writer_.EndTopic(topic);
    if (writer_.Fault != WriterFault::None) {
      // The fault is reported under the writer's FaultTopic, which need not be number.
      Fail(writer_.FaultTopic, FaultText(writer_.Fault));
      return false;
    }
    return ok;
  }

  bool AddKeywords(const TopicHeading& heading) {
    for (const KeywordEntry& entry : heading.Keywords) {
      if (!writer_.Index->AddEntry(PString(entry.Name), PString(entry.Title), heading.Number)) {
        Fail(heading.Number, "not enough memory for the keyword index");
        return false;
      }
      // The pool keeps one spelling of keywords that differ only in case.
      StringPool& pool = *writer_.Index->Strings;
      // If an earlier topic gave "Print" and this one gives "print", the pool returns "Print" and
      // the author is warned, not stopped.
      PString kept = pool.GetString(pool.Intern(PString(entry.Name)));
      if (kept.view() != entry.Name) {
        reader_.Report(heading.Line, heading.Column, false,
                       "the keyword '" + reader_.Shown(entry.Name) + "' is written as '" + reader_.Shown(kept.view()) +
                           "', the spelling of an earlier keyword that differs from it only in case");
      }
    }
    return true;
  }

  // The index record keeps at most 31 characters of a keyword beyond those
  // it shares with the keyword before it: a longer one would be cut.
  bool CheckKeywordLengths() {
    // Works on neighbours in index order, so it must run after the last AddEntry: a new keyword
    // changes what the next one shares. A 40-character keyword that shares 5 characters is
    // refused, as 5 + 31 is 36; with 9 shared it just fits.
    const KeywordIndex& index = *writer_.Index;
    PString previous;
    bool ok = true;
    for (std::uint16_t i = 0; i < index.Count; ++i) {
      const IndexEntry* entry = index.At(i);
      PString key = index.Strings->GetString(entry->KeyId);
      std::size_t limit = std::min({previous.size(), key.size(), std::size_t{KeywordSharedMax}});
      std::size_t shared = 0;
      while (shared < limit && previous[shared] == key[shared]) ++shared;
      if (key.size() > shared + KeywordTailMax) {
        Fail(entry->Topic, "the keyword '" + reader_.Shown(key.view()) + "' is too long: the TPH index keeps " +
                               std::to_string(shared + KeywordTailMax) + " of its characters here (31 beyond the " +
                               std::to_string(shared) + " it shares with the keyword before it)");
        ok = false;
      }
      key.Resize(shared + KeywordTailMax);
      previous = key;
    }
    return ok;
  }

  // A topic that lists every keyword, each a link to its topic.
  bool AddIndexTopic(std::uint16_t number) {
    TopicText text;
    const KeywordIndex& index = *writer_.Index;
    for (std::uint16_t i = 0; i < index.Count; ++i) {
      const IndexEntry* entry = index.At(i);
      PString key = index.Strings->GetString(entry->KeyId);
      // Cut to what a link can show, since Store would otherwise refuse the whole topic.
      if (key.size() > TphTopicWriter::MaxXrefText) key.Resize(TphTopicWriter::MaxXrefText);
      text.Bytes += static_cast<char>(TextXref);
      text.Bytes += key.view();
      text.Bytes += static_cast<char>(TextXref);
      text.Bytes += static_cast<char>(TextLineEnd);
      text.Targets.push_back(entry->Topic);
    }
    if (!Store(number, text)) return false;
    // Added only after the list is built, so the index topic does not list itself.
    if (!writer_.Index->AddEntry(PString("Index"), PString("Index"), number)) {
      Fail(number, "not enough memory for the keyword index");
      return false;
    }
    return true;
  }

 private:
  SourceReader& reader_;
  TphWriter& writer_;
  std::map<std::uint16_t, std::uint32_t> lines_;
};

}  // namespace

BuildResult BuildHelpFile(std::string_view source, const BuildOptions& options) {
  BuildResult result;
  SourceReader reader(source, options);
  // Every return goes through here. It moves the messages and the result out, so it may run only
  // once, and it drops the file if any error was reported.
  auto finish = [&] {
    result.Errors = reader.Errors();
    result.Messages = std::move(reader.Messages());
    result.Page = reader.Page();
    if (result.Errors > 0) result.File.reset();
    return std::move(result);
  };
  if (!reader.ReadHeadings()) return finish();
  if (reader.Header().Title.empty()) {
    reader.Report(0, 0, true, "the help file needs a title (title: in the front matter)");
    return finish();
  }
  const std::vector<TopicHeading>& headings = reader.Headings();

  // Declared before writer, which is given its address, so that it is destroyed after it.
  StringPool strings;
  CompressionTable table{};
  std::unique_ptr<TphWriter> writer(TphWriter::Create(0, table, PString(reader.Header().Title), &strings));
  if (writer == nullptr) {
    reader.Report(0, 0, true, "not enough memory or temporary file space to build the help file");
    return finish();
  }
  writer->Header.data()[HeaderWidth] = reader.Header().Width;
  Builder builder(reader, *writer);
  std::uint16_t highest = 0;
  for (const TopicHeading& heading : headings) {
    builder.NoteLine(heading.Number, heading.Line);
    result.TopicLines.emplace_back(heading.Number, heading.Line);
    highest = std::max(highest, heading.Number);
  }
  // Topics are stored in the order of their numbers, as the converter
  // stores them, so that the file's layout does not depend on the order of
  // the source; a source out of that order has its topics held until all
  // are laid out.
  bool ascending = true;
  // The test is strict: a single number not above the one before it makes all topics wait in held.
  for (std::size_t t = 1; t < headings.size(); ++t) ascending = ascending && headings[t - 1].Number < headings[t].Number;
  std::vector<std::pair<std::size_t, TopicText>> held;
  bool stored = reader.LayOut([&](std::size_t t, const TopicText& text) {
    if (!ascending) {
      // Copies the text, because the reference belongs to the layout pass and the topic is stored
      // after it.
      held.emplace_back(t, text);
      return true;
    }
    return builder.Store(headings[t].Number, text) && builder.AddKeywords(headings[t]);
  });
  std::sort(held.begin(), held.end(), [&](const auto& a, const auto& b) {
    return headings[a.first].Number < headings[b.first].Number;
  });
  // Does nothing for an ascending source, where held is empty, or after a failed layout.
  for (std::size_t k = 0; stored && k < held.size(); ++k) {
    const std::size_t t = held[k].first;
    stored = builder.Store(headings[t].Number, held[k].second) && builder.AddKeywords(headings[t]);
  }
  if (!stored || reader.Errors() > 0) return finish();
  if (reader.Header().IndexTopic) {
    // The index topic takes highest + 1, which may be at most MaxTopicSlots - 1.
    if (highest >= MaxTopicSlots - 1) {
      reader.Report(0, 0, true, "no topic number is left for the index topic");
      return finish();
    }
    result.IndexTopic = static_cast<std::uint16_t>(highest + 1);
    if (!builder.AddIndexTopic(result.IndexTopic)) return finish();
  }
  if (!builder.CheckKeywordLengths()) return finish();
  writer->SetMainTopic(reader.MainTopic());

  auto* image = new (std::nothrow) ImageStream;
  writer->WriteFile(image);  // the writer owns the image from here on
  if (writer->Fault != WriterFault::None || image == nullptr || image->Status != 0) {
    builder.Fail(writer->FaultTopic, FaultText(writer->Fault));
    return finish();
  }
  // Takes the image away from the writer without deleting it; otherwise both writer and
  // result.File would own it.
  writer->Store.release();
  result.File.reset(image);
  return finish();
}

}  // namespace quombix::helpsource
