#include "writer/TphFileWriter.h"

#include "platform/LittleEndian.h"
#include "streams/NullStream.h"
#include "writer/CharCounter.h"
#include "writer/Sort.h"
#include "writer/SortedCollection.h"
#include "writer/TphFormat.h"
#include "writer/TphRecords.h"
#include "writer/TphTopicWriter.h"

namespace quombix {
namespace {

// Topic numbers (held as values) ordered by their stored position.
class TopicsByPosition : public SortedCollection {
 public:
  TopicsByPosition(std::uint16_t limit, std::uint16_t delta, TphWriter& builder)
      : SortedCollection(limit, delta, true), Builder(builder) {}
  int Compare(const void* key1, const void* key2) override {
    std::int32_t a = Builder.TopicPosition(static_cast<std::uint16_t>(ItemValue(key1)));
    std::int32_t b = Builder.TopicPosition(static_cast<std::uint16_t>(ItemValue(key2)));
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  std::uint16_t TopicAt(std::uint16_t i) const { return static_cast<std::uint16_t>(ItemValue(At(i))); }

  // Topics are stored in the order of their numbers, so the collection,
  // filled in that order, is usually sorted but for the topics without a
  // position. When the others ascend strictly, these are moved behind them,
  // which is what sorting gives but for the order among them, which nothing
  // uses; true then. False, nothing changed, otherwise.
  bool OrderStored() {
    bool any = false;
    std::int32_t last = 0;
    for (std::uint16_t i = 0; i < Count; ++i) {
      const std::int32_t p = Builder.TopicPosition(TopicAt(i));
      if (p == static_cast<std::int32_t>(NoTopic)) continue;
      if (any && p <= last) return false;
      any = true;
      last = p;
    }
    // Swapping each positioned topic forward keeps their order.
    for (std::uint16_t i = 0, placed = 0; i < Count; ++i) {
      if (Builder.TopicPosition(TopicAt(i)) == static_cast<std::int32_t>(NoTopic)) continue;
      void* item = Items[i];
      Items[i] = Items[placed];
      Items[placed++] = item;
    }
    return true;
  }

  TphWriter& Builder;
};

void WriteByte(Stream& s, std::uint8_t b) { s.Write(&b, 1); }

// The first 40 bytes of every TPH file: stamp, 0x00 0x1A, signature, 0x00,
// format mark and flag.
void WritePrefix(Stream& s, const TphWriter& builder) {
  s.Write(builder.FileStamp.data(), static_cast<std::uint16_t>(TphStampLength));
  const std::uint8_t marker[2] = {0x00, 0x1A};
  s.Write(marker, 2);
  s.Write(builder.Signature.data(), static_cast<std::uint16_t>(TphSignatureLength));
  WriteByte(s, 0);
  WriteByte(s, builder.FormatMark);
  WriteByte(s, builder.FormatFlag);
}

// A record whose body `write` produces: its length is measured first, so the
// record goes out in one pass. False when the body would not fit.
template <typename Body>
bool WriteMeasuredRecord(Stream& s, std::uint8_t kind, Body write) {
  NullStream measure(0);
  write(measure);
  if (measure.Size() > static_cast<std::int32_t>(MaxRecordBody)) return false;
  WriteRecordHead(s, static_cast<std::uint16_t>(measure.Size()), kind);
  write(s);
  return true;
}

}  // namespace

bool TphFileWriter::Write() {
  if (!(WriteHeader() && WriteTopicTable() && WriteIndexRecord() && WriteTitlesRecord() && WriteTopics()))
    return false;
  const std::int32_t end = Out.Position();
  Out.Seek(0);
  if (!(WriteHeader() && WriteTopicTable())) return false;
  Out.Seek(end);
  Out.Flush();
  return OutputHealthy();
}

bool TphFileWriter::OutputHealthy() {
  if (Out.Status == 0) return true;
  Builder.SetFault(WriterFault::Output);
  return false;
}

bool TphFileWriter::WriteHeader() {
  WritePrefix(Out, Builder);
  WriteRecord(Out, HeaderSize, Builder.Header.data(), HeaderRecord);
  WriteRecord(Out, static_cast<std::uint16_t>(sizeof(CompressionTable)), Builder.Compression.get(),
              CompressionRecord);
  return OutputHealthy();
}

bool TphFileWriter::WriteTopicTable() {
  const std::uint32_t length = 3 * (static_cast<std::uint32_t>(Builder.HighestTopic()) + 1) + 2;
  WriteRecord(Out, static_cast<std::uint16_t>(length), Builder.TopicTable.data(), TopicTableRecord);
  return OutputHealthy();
}

bool TphFileWriter::WriteIndexRecord() {
  const KeywordIndex& index = *Builder.Index;
  if (!WriteMeasuredRecord(Out, IndexRecord, [&index](Stream& s) { WriteIndexBody(s, index); })) {
    Builder.SetFault(WriterFault::TooManyIndexEntries);
    return false;
  }
  return OutputHealthy();
}

bool TphFileWriter::WriteTitlesRecord() {
  const KeywordIndex& index = *Builder.Index;
  const PString* title = &Builder.Title;
  if (!WriteMeasuredRecord(Out, TitlesRecord, [&](Stream& s) { WriteTitlesBody(s, title, index); })) {
    Builder.SetFault(WriterFault::TooManyIndexEntries);
    return false;
  }
  return OutputHealthy();
}

bool TphFileWriter::CopyStoredTopic(std::uint16_t topic, std::int32_t position) {
  Stream& store = *Builder.Store;
  store.Seek(position);
  for (std::uint8_t wanted : {TextRecord, CrossRefRecord}) {
    std::uint16_t length = 0;
    HeapBlock data;
    const std::uint8_t kind = ReadRecord(store, length, data);
    const bool read = store.Status == 0 && kind != RecordNoMemory;
    if (!read) {
      Builder.SetFault(WriterFault::WorkStream, topic);
      return false;
    }
    if (kind != wanted) {
      Out.SetError(wanted == TextRecord ? 99 : 98, static_cast<std::int16_t>(topic));
      Builder.SetFault(WriterFault::WorkStream, topic);
      return false;
    }
    WriteRecord(Out, length, data.data(), kind);
  }
  return OutputHealthy();
}

bool TphFileWriter::WriteStoredTopic(std::uint16_t topic, std::int32_t position) {
  if (NewTable == nullptr) return CopyStoredTopic(topic, position);
  std::unique_ptr<TphTopicWriter> stored(TphTopicWriter::LoadAt(Builder, position));
  if (stored == nullptr) {
    Builder.SetFault(WriterFault::WorkStream, topic);
    return false;
  }
  stored->Topic = topic;
  if (Out.Size() > MaxFilePosition) {
    Builder.SetFault(WriterFault::FileTooLarge, topic);
    return false;
  }
  switch (StoreTopic(*stored, Out, *NewTable, nullptr, CodeBuffer.get())) {
    case TopicStoreResult::Stored:
      return true;
    case TopicStoreResult::TooLarge:
      Builder.SetFault(WriterFault::TopicTooLarge, topic);
      return false;
    case TopicStoreResult::TextFailed:
      Builder.SetFault(WriterFault::WorkStream, topic);
      return false;
    case TopicStoreResult::TargetFailed:
      Builder.SetFault(WriterFault::Output, topic);
      return false;
  }
  return false;
}

bool TphFileWriter::WriteTopics() {
  TphWriter& b = Builder;
  if (b.Counter != nullptr) NewTable.reset(BuildTable(*b.Counter));

  // Topic 0 is copied only when it was stored: its slot would otherwise keep
  // a Store position in the file.
  const bool withZero = b.TopicPosition(0) != static_cast<std::int32_t>(NoTopic);
  const auto n = static_cast<std::uint16_t>(b.HighestTopic() + (withZero ? 1 : 0));
  TopicsByPosition order(n, 10, b);
  for (std::uint32_t t = withZero ? 0 : 1; t <= b.HighestTopic() && b.Fault == WriterFault::None; ++t)
    if (!order.Append(ValueItem(static_cast<std::uint16_t>(t))))
      b.SetFault(WriterFault::WorkStream, static_cast<std::uint16_t>(t));
  if (b.Fault == WriterFault::None && !order.OrderStored()) SortCollection(order);

  // Without the code buffer, topics are coded in place and their lengths patched.
  if (NewTable != nullptr && CodeBlock.Allocate(MaxRecordBody))
    CodeBuffer.reset(MemoryStream::CreateOnBlock(CodeBlock.data(), static_cast<std::uint16_t>(MaxRecordBody)));

  std::uint16_t i = 0;
  while (i < n && b.Fault == WriterFault::None) {
    const std::int32_t outPos = Out.Position();
    const std::uint16_t first = order.TopicAt(i);
    const std::int32_t pos = b.TopicPosition(first);
    std::uint16_t j = i;
    while (j + 1 < n && b.TopicPosition(order.TopicAt(static_cast<std::uint16_t>(j + 1))) == pos) ++j;
    if (pos != static_cast<std::int32_t>(NoTopic)) {
      if (outPos > MaxFilePosition) {
        b.SetFault(WriterFault::FileTooLarge, first);
        break;
      }
      if (!WriteStoredTopic(first, pos)) break;
      for (std::uint16_t k = i; k <= j; ++k) b.SetSlot(order.TopicAt(k), static_cast<std::uint32_t>(outPos));
      i = j;
    }
    b.Progress(i);
    i = static_cast<std::uint16_t>(j + 1);
  }

  CodeBuffer.reset();
  CodeBlock.Release();
  if (NewTable != nullptr) b.Compression = std::move(NewTable);
  return b.Fault == WriterFault::None;
}

}  // namespace quombix
