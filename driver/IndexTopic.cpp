/*
 * Files converted topics under their keywords and builds one more topic that links to the source's
 * index entries. Target numbers follow the order of the TopicSet, starting at 2, so the set must
 * be complete before BuildIndexTopic runs: a later insertion would shift the positions its links
 * are made from.
 */
#include "driver/IndexTopic.h"

#include "driver/FirstEmphasis.h"
#include "driver/TranslateTopic.h"

namespace quombix {

namespace {

// The entry's keyword: false for a topic that gets no entry.
bool EntryName(const OphHelpFile& source, std::uint16_t topic, PString& name) {
  if (!source.TopicIndexed(topic)) return false;
  if (source.TopicName(topic, name) != 0) return false;
  // An empty keyword can never be looked up, and viewers fail on one.
  return !name.empty();
}

}  // namespace

IndexStatus AddTopicEntry(OphHelpFile& source, TphWriter& builder, std::uint16_t topic,
                          std::uint16_t target) {
  PString name;
  // A topic without a usable name is no failure, so this counts as done.
  if (!EntryName(source, topic, name)) return IndexStatus::Done;
  PString title = FirstEmphasis(source.TopicText(), source.TextLength());
  if (!builder.Index->AddEntry(name, title, target)) return IndexStatus::NoMemory;
  return IndexStatus::Done;
}

IndexStatus AddTopicEntry(const OphHelpFile& source, TphWriter& builder, std::uint16_t topic,
                          std::uint16_t target, const PString& title) {
  PString name;
  if (!EntryName(source, topic, name)) return IndexStatus::Done;
  if (!builder.Index->AddEntry(name, title, target)) return IndexStatus::NoMemory;
  return IndexStatus::Done;
}

IndexStatus BuildIndexTopic(OphHelpFile& source, TphWriter& builder, const TopicSet& topics,
                            std::uint16_t number, const PString& indexKeyword) {
  // 32-bit counters: a 16-bit one never passes a count of 65535.
  const std::uint32_t count = source.IndexCount();
  if (count == 0) return IndexStatus::Done;
  // The widest name is measured first, over all entries, even those left out below.
  std::size_t width = 0;
  for (std::uint32_t k = 1; k <= count; ++k) {
    std::size_t length = source.IndexEntryName(static_cast<std::uint16_t>(k)).size();
    if (length > width) width = length;
  }
  TphTopicWriter* writer = builder.NewTopic(number, 0);
  if (writer == nullptr) return IndexStatus::NoWriter;
  for (std::uint32_t k = 1; k <= count; ++k) {
    const auto entry = static_cast<std::uint16_t>(k);
    PString name = source.IndexEntryName(entry);
    std::uint16_t position;
    if (!topics.Search(source.IndexEntryTopic(entry), position)) continue;
    PString shown;
    for (std::size_t i = 0; i < name.size(); ++i) AppendRendered(shown, name[i]);
    writer->WriteXref(shown, static_cast<std::uint16_t>(position + 2));
    // The padding counts the name's own length, so cells line up.
    PString padding;
    // With a width of 8, a name of 5 characters gets 4 spaces and the widest gets 1, so
    // neighbouring cells stay apart.
    for (std::size_t i = name.size(); i < width + 1; ++i) padding.Append(std::uint8_t{' '});
    writer->WriteLine(padding);
  }
  writer->WriteLine("");
  if (writer->XrefsLost) {
    // EndTopic is not reached on this path, so the writer is deleted here.
    delete writer;
    return IndexStatus::NoMemory;
  }
  builder.EndTopic(writer);
  // Done despite the fault: CheckIndex looks at Fault first and stops the run with its message.
  if (builder.Fault != WriterFault::None) return IndexStatus::Done;
  if (!builder.Index->AddEntry(indexKeyword, PString(), number)) return IndexStatus::NoMemory;
  // Replaces the main topic 2 set by RunConverter, and only once the index topic and its keyword
  // are in place.
  builder.SetMainTopic(number);
  return IndexStatus::Done;
}

}  // namespace quombix
