/*
 * Turns an opened TPH file into the document model. Open copies the file's topic numbers, keywords
 * and titles into info_ and builds the sorted byTopic_ list, through which SetHead later finds a
 * topic's keywords. ReadTopic first has the file fetch and unpack the records, then lets SetHead
 * reset the topic, and only then adds the size, text and links, which an earlier reset would wipe.
 */
#include "tph/TphDocument.h"

#include <algorithm>

#include "document/TopicBuilder.h"
#include "platform/LittleEndian.h"
#include "writer/TphFormat.h"

namespace quombix::tph {

std::unique_ptr<TphDocument> TphDocument::Open(platform::FileHandle handle, const std::string& fileName,
                                               std::string& error) {
  TphFile::OpenStatus status{};
  std::unique_ptr<TphFile> file = TphFile::Open(handle, status, error);
  if (!file) return nullptr;
  std::unique_ptr<TphDocument> document(new TphDocument());
  document::DocumentInfo& info = document->info_;
  info.Kind = document::Format::Tph;
  info.FileName = fileName;
  info.FileSize = static_cast<std::uint64_t>(file->FileSize());
  info.MainTopic = file->MainTopic();
  info.Width = file->Width();
  info.Title = file->FileTitle();
  for (std::uint32_t t = 0; t < file->SlotCount(); ++t) {
    if (file->TopicPresent(static_cast<std::uint16_t>(t))) info.Topics.push_back(static_cast<std::uint16_t>(t));
  }
  const std::vector<Keyword>& keywords = file->Keywords();
  for (std::uint32_t k = 0; k < keywords.size(); ++k) {
    info.Index.push_back({keywords[k].Name, keywords[k].Target});
    info.IndexTitles.push_back(keywords[k].Title);
    document->byTopic_.emplace_back(keywords[k].Target, k);
  }
  // Sorting the pairs puts a topic's keywords side by side and in keyword number order, so SetHead
  // can search for them and the lowest-numbered one becomes the title.
  std::sort(document->byTopic_.begin(), document->byTopic_.end());
  document->file_ = std::move(file);
  return document;
}

void TphDocument::SetHead(std::uint16_t number, document::Topic& topic) const {
  topic = document::Topic{};
  topic.Number = number;
  // Zero is the smallest keyword number, so this lands on the topic's first pair. With no pair the
  // loop ends at once and no title is set.
  auto first = std::lower_bound(byTopic_.begin(), byTopic_.end(), std::make_pair(number, std::uint32_t(0)));
  for (auto it = first; it != byTopic_.end() && it->first == number; ++it) {
    topic.Keywords.push_back(info_.Index[it->second].Name);
    topic.KeywordTitles.push_back(info_.IndexTitles[it->second]);
  }
  if (!topic.Keywords.empty()) topic.Title = topic.Keywords.front();
}

bool TphDocument::ReadHead(std::uint16_t number, document::Topic& topic) {
  // Filled before the check, so a topic the file lacks still comes back with the keywords that
  // point to it.
  SetHead(number, topic);
  if (file_->TopicPresent(number)) return true;
  error_ = "the file has no topic " + std::to_string(number);
  return false;
}

bool TphDocument::ReadTopic(std::uint16_t number, document::Topic& topic) {
  topic = document::Topic{};
  topic.Number = number;
  if (!file_->ReadTopic(number, records_, error_)) return false;
  SetHead(number, topic);
  topic.Size = records_.Length;
  BuildTopic(records_, *file_, topic);
  return true;
}

void BuildTopic(const TopicRecords& records, const TphFile& file, document::Topic& topic) {
  document::TopicBuilder builder(topic);
  const auto* text = reinterpret_cast<const char*>(records.Text);
  std::uint32_t links = 0;
  std::uint8_t emphasis = 0;
  std::uint32_t start = 0;  // first character not yet handed over
  for (std::uint32_t i = 0; i < records.Length; ++i) {
    std::uint8_t c = records.Text[i];
    // Markers are cut out and the text between them is handed over. With X for TextXref, "aXbXc"
    // gives a, OpenLink, b, CloseLink, c.
    if (c != TextLineEnd && c != TextXref && c != TextEmphasis) continue;
    builder.Text(std::string_view(text + start, i - start));
    start = i + 1;
    if (c == TextLineEnd) {
      builder.EndLine();
    } else if (c == TextEmphasis) {
      emphasis ^= 1;
      builder.SetEmphasis(emphasis);
    } else if (builder.LinkOpen()) {
      builder.CloseLink();
    } else {
      std::uint16_t target = 0;
      // Targets are taken in the order links open. A link beyond XrefCount gets target 0 and
      // counts as not present.
      bool known = links < records.XrefCount;
      if (known) target = GetWord(records.Xrefs + 2 * links);
      ++links;
      builder.OpenLink(target, known && file.TopicPresent(target));
    }
  }
  builder.Text(std::string_view(text + start, records.Length - start));
  builder.Finish();
}

}  // namespace quombix::tph
