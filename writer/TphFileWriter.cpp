#include "writer/TphFileWriter.h"

#include <cstring>

#include "platform/LittleEndian.h"
#include "platform/OrderedPipeline.h"
#include "streams/NullStream.h"
#include "writer/CharCounter.h"
#include "writer/CodingJob.h"
#include "writer/Sort.h"
#include "writer/StoreReader.h"
#include "writer/SortedCollection.h"
#include "writer/TphFormat.h"
#include "writer/TphRecords.h"
#include "writer/TphTopicWriter.h"

namespace quombix {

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

namespace {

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

bool TphFileWriter::Latch(TopicStoreResult result, std::uint16_t topic) {
  switch (result) {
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
  return Latch(StoreTopic(*stored, Out, *NewTable, nullptr, CodeBuffer.get()), topic);
}

std::uint16_t TphFileWriter::GroupEnd(TopicsByPosition& order, std::uint16_t n, std::uint16_t i) {
  const std::int32_t pos = Builder.TopicPosition(order.TopicAt(i));
  std::uint16_t j = i;
  while (j + 1 < n && Builder.TopicPosition(order.TopicAt(static_cast<std::uint16_t>(j + 1))) == pos) ++j;
  return j;
}

bool TphFileWriter::PositionFits(std::int32_t outPos, std::uint16_t topic) {
  if (outPos <= MaxFilePosition) return true;
  Builder.SetFault(WriterFault::FileTooLarge, topic);
  return false;
}

void TphFileWriter::FinishGroup(TopicsByPosition& order, std::uint16_t first, std::uint16_t last,
                                std::int32_t outPos) {
  if (outPos < 0) {
    Builder.Progress(first);
    return;
  }
  for (std::uint16_t k = first; k <= last; ++k) Builder.SetSlot(order.TopicAt(k), static_cast<std::uint32_t>(outPos));
  Builder.Progress(last);
}

bool TphFileWriter::WriteTopicsAhead(TopicsByPosition& order, std::uint16_t n) {
  TphWriter& b = Builder;
  if (b.Fault != WriterFault::None) return true;
  platform::OrderedPipeline<CodingJob> pipeline(b.Store->Size());
  const CompressionTable* table = NewTable.get();
  if (!pipeline.Prepare(CodingJob::BlockSize, [table](std::uint8_t* block, unsigned) {
        return new (std::nothrow) CodingJob(block, table);
      }))
    return false;

  Stream& store = *b.Store;
  // Without the memory for a window, every read goes to the store itself.
  HeapBlock window;
  (void)window.Allocate(StoreWindowSize);
  StoreReader reader(store, window.data(), static_cast<std::uint32_t>(window.size()));
  std::uint16_t unread = 0;  // the first place in the order not yet in a job
  // The group at `unread` when it was looked at but did not join the job
  // then: the length of its text, or that its text record is not there.
  // Its list's length is read only once it joins, so that the store is read
  // forwards only.
  bool peeked = false;
  bool readable = false;
  std::uint16_t textLength = 0;
  auto peek = [&](std::int32_t pos) {
    std::uint8_t head[RecordHeadSize];
    reader.Read(pos, head, RecordHeadSize);
    textLength = GetWord(head + 1);
    readable = head[0] == TextRecord && store.Status == 0;
    if (!readable) textLength = 0;
    peeked = true;
  };
  // Fills the job with the groups that come next; false when none is left.
  auto fill = [&](CodingJob& job) {
    job.Clear();
    while (unread < n) {
      const std::uint16_t last = GroupEnd(order, n, unread);
      const std::int32_t pos = b.TopicPosition(order.TopicAt(unread));
      const bool stored = pos != static_cast<std::int32_t>(NoTopic);
      if (stored && !peeked) peek(pos);
      // With room for the longest list, as its length is not known yet.
      if (stored && readable ? !job.Takes(textLength, MaxRecordBody) : job.Full()) break;
      CodingJob::Topic& t = stored && readable ? job.Add(textLength, 0) : job.AddEmpty();
      t.First = unread;
      t.Last = last;
      t.Stored = stored;
      if (stored && readable) {
        // What the builder's loading of a stored topic accepts.
        std::uint8_t* text = job.Block + t.Text;
        const std::int32_t at = pos + static_cast<std::int32_t>(RecordHeadSize);
        reader.Read(at, text, textLength);
        std::uint8_t head[RecordHeadSize];
        reader.Read(at + textLength, head, RecordHeadSize);
        const std::uint16_t listLength = GetWord(head + 1);
        if (head[0] == CrossRefRecord && store.Status == 0) {
          job.AddList(t, listLength);
          reader.Read(at + textLength + static_cast<std::int32_t>(RecordHeadSize), text + textLength, listLength);
          t.Read = store.Status == 0 &&
                   (listLength == 0 || (listLength >= TphTopicWriter::XrefHeaderSize &&
                                        listLength == 2u * GetWord(text + textLength + 4) + TphTopicWriter::XrefHeaderSize));
        }
      }
      peeked = false;
      unread = static_cast<std::uint16_t>(last + 1);
    }
    return job.Count > 0;
  };
  auto commit = [&](CodingJob& job) {
    for (unsigned k = 0; k < job.Count; ++k) {
      const CodingJob::Topic& t = job.Topics[k];
      const std::int32_t outPos = Out.Position();
      if (t.Stored && !(PositionFits(outPos, order.TopicAt(t.First)) && WriteJobTopic(job, t, order)))
        return false;
      FinishGroup(order, t.First, t.Last, t.Stored ? outPos : -1);
    }
    return true;
  };
  pipeline.Run(CodingJob::Code, fill, commit);
  return true;
}

bool TphFileWriter::WriteJobTopic(const CodingJob& job, const CodingJob::Topic& t, TopicsByPosition& order) {
  const std::uint16_t topic = order.TopicAt(t.First);
  if (!t.Read) {
    Builder.SetFault(WriterFault::WorkStream, topic);
    return false;
  }
  if (Out.Size() > MaxFilePosition) {
    Builder.SetFault(WriterFault::FileTooLarge, topic);
    return false;
  }
  return Latch(WriteCodedTopic(t.Result, job.Block + t.Coded, t.CodedLength, t.List(job.Block),
                                        t.ListLength, Out),
               topic);
}

void TphFileWriter::WriteTopicsInTurn(TopicsByPosition& order, std::uint16_t n) {
  TphWriter& b = Builder;
  // Without the code buffer, topics are coded in place and their lengths patched.
  if (NewTable != nullptr && CodeBlock.Allocate(MaxRecordBody))
    CodeBuffer.reset(MemoryStream::CreateOnBlock(CodeBlock.data(), static_cast<std::uint16_t>(MaxRecordBody)));
  for (std::uint16_t i = 0; i < n && b.Fault == WriterFault::None;) {
    const std::uint16_t j = GroupEnd(order, n, i);
    const std::int32_t pos = b.TopicPosition(order.TopicAt(i));
    const std::int32_t outPos = Out.Position();
    const bool stored = pos != static_cast<std::int32_t>(NoTopic);
    if (stored && !(PositionFits(outPos, order.TopicAt(i)) && WriteStoredTopic(order.TopicAt(i), pos))) break;
    FinishGroup(order, i, j, stored ? outPos : -1);
    i = static_cast<std::uint16_t>(j + 1);
  }
  CodeBuffer.reset();
  CodeBlock.Release();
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

  // Topics are coded in jobs ahead of the one being written. A store of
  // coded topics is decoded as it is read, with coders of its own: not then.
  const bool ahead = NewTable != nullptr && b.Compression->Kind != CompressionNibble;
  if (!(ahead && WriteTopicsAhead(order, n))) WriteTopicsInTurn(order, n);
  if (NewTable != nullptr) b.Compression = std::move(NewTable);
  return b.Fault == WriterFault::None;
}

}  // namespace quombix
