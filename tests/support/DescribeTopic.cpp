#include "tests/support/DescribeTopic.h"

#include <memory>

#include "platform/UpperCase.h"

namespace quombix::test {
namespace {

constexpr std::uint16_t LineLimit = 256;

}  // namespace

void DescribeTopic(TphWriter& builder, std::uint16_t topic, PString& text) {
  const KeywordIndex& index = *builder.Index;
  text.Clear();
  std::uint16_t entries = 0;
  auto letter = static_cast<std::uint8_t>('a');
  for (std::uint16_t i = 0; i < index.Count; ++i) {
    const IndexEntry* entry = index.At(i);
    if (entry->Topic != topic) continue;
    text.Append(std::string_view("  "));
    text.Append(letter++);
    text.Append(std::string_view(") "));
    const PString key = index.Strings->GetString(entry->KeyId);
    if (entry->TitleId == NoString) {
      text.Append(key);
    } else {
      text.Append(index.Strings->GetString(entry->TitleId));
      text.Append(std::string_view("(Key: "));
      text.Append(key);
      text.Append(std::string_view(")"));
    }
    ++entries;
  }
  if (entries == 1) {
    PString rest(text.data() + 5, text.size() - 5);
    text = rest;
  }
  if (entries == 0) {
    builder.Store->ClearError();
    if (std::unique_ptr<TphTopicWriter> reader{TphTopicWriter::Load(builder, topic)}) {
      std::uint8_t line[LineLimit + 1];
      bool found = false;
      while (!found && reader->HasText()) {
        std::uint16_t n = reader->ReadLine(line, LineLimit);
        for (std::uint16_t k = 0; k < n; ++k) {
          std::uint8_t c = UpCase(line[k]);
          if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
            text.Assign("1st line:   ");
            text.Append(line + k, n - k);
            found = true;
            break;
          }
        }
      }
    }
  }
  if (text.empty()) text.Assign("  (No text, no index entry)");
}

std::vector<std::string> StoredLines(TphWriter& builder, std::uint16_t topic) {
  std::vector<std::string> lines;
  if (topic >= builder.TopicCount()) return lines;
  std::unique_ptr<TphTopicWriter> reader(TphTopicWriter::LoadAt(builder, builder.TopicPosition(topic)));
  if (reader == nullptr) return lines;
  std::uint8_t line[LineLimit + 1];
  while (reader->HasText()) {
    const std::uint16_t n = reader->ReadLine(line, LineLimit);
    lines.emplace_back(reinterpret_cast<const char*>(line), n);
  }
  return lines;
}

PString FirstEntryTitle(const TphWriter& builder, std::uint16_t topic) {
  const KeywordIndex& index = *builder.Index;
  for (std::uint16_t i = 0; i < index.Count; ++i) {
    const IndexEntry* entry = index.At(i);
    if (entry->Topic == topic) return index.Strings->GetString(entry->TitleId);
  }
  return PString();
}

}  // namespace quombix::test
