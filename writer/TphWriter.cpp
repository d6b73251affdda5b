#include "writer/TphWriter.h"

#include <cstring>
#include <new>

#include "platform/LittleEndian.h"
#include "streams/BufferedFileStream.h"
#include "streams/CollectingStream.h"
#include "streams/WorkStream.h"
#include "writer/TphFileWriter.h"
#include "writer/TphRecords.h"

namespace quombix {
namespace {

constexpr std::int32_t StoreBlockSize = 32768;
constexpr std::uint16_t StoreCollectSize = 32768;
constexpr std::uint16_t InitialTopicCapacity = 32;
constexpr std::uint16_t TopicGrowth = 32;

std::size_t TableBytes(std::uint16_t capacity) { return 2 + 3 * static_cast<std::size_t>(capacity); }

// text and its terminating zero in a new block.
bool CopyText(HeapBlock& block, const char* text, std::size_t length) {
  if (!block.Allocate(length + 1)) return false;
  std::memcpy(block.data(), text, length + 1);
  return true;
}

}  // namespace

TphWriter* TphWriter::Create(std::uint8_t formatFlag, const CompressionTable& table, const PString& title,
                             StringPool* strings) {
  auto* b = new (std::nothrow) TphWriter;
  if (b == nullptr) return nullptr;
  if (!b->Init(formatFlag, table, title, strings)) {
    delete b;
    return nullptr;
  }
  return b;
}

namespace {

// The store's storage. A temporary file is written behind: topics are
// stored in order, and the host's share of writing them then runs beside
// the conversion.
Stream* AllocateStoreStorage(std::int32_t minSize, std::int32_t blockSize, const StorageKinds& kinds) {
  Stream* storage = AllocateStorage(minSize, blockSize, kinds);
  if (auto* file = dynamic_cast<BufferedFileStream*>(storage)) file->WriteBehind();
  return storage;
}

}  // namespace

Stream* TphWriter::CreateStore() {
  auto* store = new (std::nothrow) WorkStream(AllocateStoreStorage, 0, StoreBlockSize, StorageOrderNoHeap);
  if (store == nullptr || store->Status != 0) {
    delete store;
    return nullptr;
  }
  // Topics reach the store a block of them at a time (a temporary file
  // flushed after every write costs the host a call and small pages per
  // topic otherwise); without the memory for that, one by one.
  if (Stream* collector = CollectingStream::Create(store, StoreCollectSize)) return collector;
  return store;
}

bool TphWriter::Init(std::uint8_t formatFlag, const CompressionTable& table, const PString& title,
                     StringPool* strings) {
  auto failed = [this] {
    Clear();
    return false;
  };
  Store.reset(CreateStore());
  if (Store == nullptr) return failed();
  if (!CopyText(FileStamp, TphStamp, TphStampLength)) return failed();
  if (!CopyText(Signature, TphSignature, TphSignatureLength)) return failed();
  FormatMark = TphFormatMark;
  FormatFlag = formatFlag;
  if (!Header.Allocate(HeaderSize)) return failed();
  const std::uint8_t header[HeaderSize] = {0, 0, 1, 0, 0, 0, 24, 80, 0};
  std::memcpy(Header.data(), header, HeaderSize);
  Compression.reset(new (std::nothrow) CompressionTable(table));
  if (Compression == nullptr) return failed();
  if (!GrowTopicTable(InitialTopicCapacity)) return failed();
  Index.reset(new (std::nothrow) KeywordIndex(32, 32, strings));
  if (Index == nullptr || Index->Strings == nullptr) return failed();
  if (title.empty()) return failed();
  Title = title;
  Counter.reset(new (std::nothrow) CharCounter());  // optional: without it topics are copied as stored
  return true;
}

void TphWriter::Clear() {
  Counter.reset();
  Title.Clear();
  Index.reset();
  TopicTable.Release();
  TopicCapacity = 0;
  Compression.reset();
  Header.Release();
  Signature.Release();
  FileStamp.Release();
  Store.reset();
}

void TphWriter::SetFault(WriterFault fault, std::uint16_t topic) {
  if (Fault != WriterFault::None) return;
  Fault = fault;
  FaultTopic = topic;
}

std::uint16_t TphWriter::TopicCount() const {
  return TopicTable.data() != nullptr ? GetWord(TopicTable.data()) : 0;
}
std::uint16_t TphWriter::MainTopic() const { return GetWord(Header.data() + HeaderMainTopic); }
std::uint16_t TphWriter::MaxTextSize() const { return GetWord(Header.data() + HeaderMaxTextSize); }

std::uint16_t TphWriter::HighestTopic() { return static_cast<std::uint16_t>(TopicCount() - 1); }

std::int32_t TphWriter::TopicPosition(std::uint16_t topic) {
  if (TopicTable.data() == nullptr || topic >= TopicCount()) return 0;
  return static_cast<std::int32_t>(GetTriple(TopicTable.data() + 2 + 3 * static_cast<std::size_t>(topic)));
}

void TphWriter::SetSlot(std::uint16_t topic, std::uint32_t position) {
  PutTriple(TopicTable.data() + 2 + 3 * static_cast<std::size_t>(topic), position);
  if (topic >= TopicCount()) PutWord(TopicTable.data(), static_cast<std::uint16_t>(topic + 1));
}

bool TphWriter::GrowTopicTable(std::uint16_t newCapacity) {
  const std::uint16_t count = TopicTable.data() != nullptr ? TopicCount() : MinTopicSlots;
  if (newCapacity < count) return false;
  // Resized in place where the heap can (a table grows by 32 slots at a time,
  // and copying it each time would cost in proportion to the topics squared).
  const bool fresh = TopicTable.data() == nullptr;
  if (!TopicTable.Resize(TableBytes(newCapacity))) return false;
  // The slots beyond the used ones start as NoTopic.
  const std::size_t kept = fresh ? 0 : TableBytes(count);
  std::memset(TopicTable.data() + kept, 0xFF, TopicTable.size() - kept);
  if (fresh) PutWord(TopicTable.data(), MinTopicSlots);
  TopicCapacity = newCapacity;
  return true;
}

void TphWriter::SetMainTopic(std::uint16_t topic) { PutWord(Header.data() + HeaderMainTopic, topic); }

bool TphWriter::ReadyTopic(std::uint16_t topic) {
  if (Fault != WriterFault::None) return false;
  if (topic >= MaxTopicSlots) {
    SetFault(WriterFault::TooManyTopics, topic);
    return false;
  }
  if (Store->Status != 0) {
    SetFault(WriterFault::WorkStream, topic);
    return false;
  }
  if (Store->Size() > MaxFilePosition) {
    SetFault(WriterFault::FileTooLarge, topic);
    return false;
  }
  // The slot is made ready now, so that EndTopic never meets a table it
  // cannot grow for this topic.
  return topic < TopicCapacity || GrowTopicTable(static_cast<std::uint16_t>(topic + TopicGrowth));
}

TphTopicWriter* TphWriter::NewTopic(std::uint16_t topic, std::int32_t) {
  if (!ReadyTopic(topic)) return nullptr;
  return TphTopicWriter::Create(topic);
}

bool TphWriter::PlaceTopic(std::uint16_t topic, std::int32_t textSize, std::uint32_t listSize, std::int32_t& p) {
  if (textSize > static_cast<std::int32_t>(MaxRecordBody) || listSize > MaxRecordBody) {
    SetFault(WriterFault::TopicTooLarge, topic);
    return false;
  }
  if (topic >= MaxTopicSlots) {
    SetFault(WriterFault::TooManyTopics, topic);
    return false;
  }
  if (textSize > MaxTextSize()) PutWord(Header.data() + HeaderMaxTextSize, static_cast<std::uint16_t>(textSize));
  p = Store->Size();
  if (p > MaxFilePosition) {
    SetFault(WriterFault::FileTooLarge, topic);
    return false;
  }
  if (topic >= TopicCapacity && !GrowTopicTable(static_cast<std::uint16_t>(topic + TopicGrowth))) {
    SetFault(WriterFault::WorkStream, topic);
    return false;
  }
  return true;
}

void TphWriter::EndTopic(TopicWriter* writer) {
  std::unique_ptr<TphTopicWriter> w(static_cast<TphTopicWriter*>(writer));
  if (Fault != WriterFault::None) return;
  const std::uint16_t topic = w->Topic;
  w->FixedLines = false;
  if (!w->AtLineStart) w->WriteLine(PString());
  quombix::Stream& text = *w->Stream;
  if (text.Status != 0 || Store->Status != 0) return SetFault(WriterFault::WorkStream, topic);

  // A stored coded topic (one loaded again) was measured and counted when
  // it was first ended. Only such a topic has a text length of its own.
  const bool coded = w->TextLength >= 0;
  const std::int32_t textSize = coded ? 0 : text.Size();
  std::int32_t p = 0;
  if (!PlaceTopic(topic, textSize, w->XrefUsedSize(), p)) return;

  switch (StoreTopic(*w, *Store, *Compression, Counter.get(), nullptr)) {
    case TopicStoreResult::Stored:
      SetSlot(topic, static_cast<std::uint32_t>(p));
      return;
    case TopicStoreResult::TooLarge:
      return SetFault(WriterFault::TopicTooLarge, topic);
    case TopicStoreResult::TextFailed:
    case TopicStoreResult::TargetFailed:
      return SetFault(WriterFault::WorkStream, topic);
  }
}

void TphWriter::EndTopicRecords(std::uint16_t topic, const std::uint8_t* records, std::uint16_t textSize,
                                std::uint16_t listSize) {
  if (Fault != WriterFault::None) return;
  if (Store->Status != 0) return SetFault(WriterFault::WorkStream, topic);
  std::int32_t p = 0;
  if (!PlaceTopic(topic, textSize, listSize, p)) return;
  Store->Seek(p);
  WriteRecords(*Store, records, 2 * RecordHeadSize + std::size_t{textSize} + listSize);
  if (Store->Status != 0) return SetFault(WriterFault::WorkStream, topic);
  SetSlot(topic, static_cast<std::uint32_t>(p));
}

void TphWriter::WriteFile(quombix::Stream* out) {
  Store->Flush();  // what is still collected, so that a failure to store it shows now
  if (out == nullptr) SetFault(WriterFault::Output);
  if (Fault == WriterFault::None && Store->Status != 0) SetFault(WriterFault::WorkStream);
  if (Fault == WriterFault::None) TphFileWriter(*this, *out).Write();
  Store.reset(out);
}

}  // namespace quombix
