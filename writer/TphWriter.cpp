#include "writer/TphWriter.h"

#include <cstring>
#include <new>

#include "platform/LittleEndian.h"
#include "platform/UpperCase.h"
#include "streams/CollectingStream.h"
#include "streams/MemoryStream.h"
#include "streams/NullStream.h"
#include "streams/WorkStream.h"
#include "writer/Sort.h"
#include "writer/SortedCollection.h"

namespace quombix {
namespace {

const char (&StampText)[sizeof(TphStamp)] = TphStamp;
const char (&SignatureText)[sizeof(TphSignature)] = TphSignature;
constexpr std::size_t StampLength = TphStampLength;
constexpr std::size_t SignatureLength = TphSignatureLength;

constexpr std::int32_t StoreBlockSize = 32768;
constexpr std::uint16_t StoreCollectSize = 32768;
constexpr std::uint16_t InitialTopicCapacity = 32;
constexpr std::uint16_t InitialTopicCount = 10;
constexpr std::uint16_t TopicGrowth = 32;
constexpr std::size_t MaxKeywordTail = 31;  // five bits of the front-coding byte
constexpr std::size_t MaxShared = 7;        // three bits
constexpr std::uint16_t DumpLineLimit = 256;

std::size_t TableBytes(std::uint16_t capacity) { return 2 + 3 * static_cast<std::size_t>(capacity); }

char* CopyText(const char* text, std::size_t length) {
  auto* copy = static_cast<char*>(platform::HeapAllocate(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void WriteByte(Stream& s, std::uint8_t b) { s.Write(&b, 1); }
// The kind byte and the length word of a record whose body is written apart.
void WriteRecordHead(Stream& s, std::uint16_t length, std::uint8_t kind) {
  std::uint8_t head[3] = {kind, 0, 0};
  PutWord(head + 1, length);
  s.Write(head, 3);
}
void WriteWord(Stream& s, std::uint16_t w) {
  std::uint8_t bytes[2];
  PutWord(bytes, w);
  s.Write(bytes, 2);
}

// Writes count bytes of block to s in pieces of at most 65535.
void WriteAll(Stream& s, const std::uint8_t* block, std::size_t count) {
  while (count > 0) {
    const auto n = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);
    s.Write(block, n);
    block += n;
    count -= n;
  }
}

enum class BlockResult : std::uint8_t {
  Stored,      // both records went to the store (its status says whether they arrived)
  TextFailed,  // the topic's text could not be read; nothing written
  NoBlock,     // no memory for the block; nothing done
};

// A raw topic's text record and cross-reference record, put together in one
// heap block and written to store at once: the work stream flushes its
// temporary file after every write (which matters when Store could not get
// its collecting buffer), and the text record's length is known beforehand
// (textSize), so nothing is patched afterwards. The bytes are those of
// writing the records in place.
// When counter is given, the text's characters are counted from the block.
BlockResult StoreAsBlock(Stream& store, Stream& text, std::int32_t textSize, const std::uint8_t* xrefs,
                         std::uint32_t xrefSize, CharCounter* counter) {
  const auto length = static_cast<std::size_t>(textSize);
  HeapBlock block;
  if (!block.Allocate(3 + length + 3 + xrefSize)) return BlockResult::NoBlock;
  std::uint8_t* b = block.data();
  b[0] = TextRecord;
  PutWord(b + 1, static_cast<std::uint16_t>(length));
  if (length > 0) text.Read(b + 3, static_cast<std::uint16_t>(length));
  if (text.Status != 0) return BlockResult::TextFailed;
  if (counter != nullptr) CountBytes(b + 3, length, *counter);
  std::uint8_t* list = b + 3 + length;
  list[0] = CrossRefRecord;
  PutWord(list + 1, static_cast<std::uint16_t>(xrefSize));
  if (xrefSize > 0) std::memcpy(list + 3, xrefs, xrefSize);
  WriteAll(store, b, 3 + length + 3 + xrefSize);
  return BlockResult::Stored;
}

// Codes a topic's text and the end byte onto base, which the caller keeps.
// The text is decoder's when the topic was stored coded.
void CodeText(Stream& base, Stream& text, std::int32_t textSize, CompressStream* decoder,
              const CompressionTable& table) {
  CompressStream coder(&base, &table);
  coder.OwnsBase = false;
  auto* memory = dynamic_cast<MemoryStream*>(&text);
  if (decoder != nullptr) {
    decoder->CopyTextTo(coder);
  } else if (memory != nullptr && memory->Length == textSize) {
    coder.Write(memory->Block, memory->Length);  // a topic read back from the store: no copy
    memory->Seek(memory->Length);
  } else {
    coder.CopyFrom(text, textSize);
  }
  coder.Write(&EndOfText, 1);
  coder.Flush();
}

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

  TphWriter& Builder;
};

// The index record body: the entry count, then each entry front-coded
// against the keyword written before it. A tail beyond 31 characters is cut,
// and the cut keyword is what the next entry is coded against.
void WriteIndexBody(Stream& s, const KeywordIndex& index) {
  WriteWord(s, index.Count);
  PString previous;
  for (std::uint16_t i = 0; i < index.Count; ++i) {
    const IndexEntry* entry = index.At(i);
    PString key = index.Strings->GetString(entry->KeyId);
    std::size_t limit = previous.size() < key.size() ? previous.size() : key.size();
    if (limit > MaxShared) limit = MaxShared;
    std::size_t shared = 0;
    while (shared < limit && previous[shared] == key[shared]) ++shared;
    key.Resize(shared + MaxKeywordTail);
    const std::size_t tail = key.size() - shared;
    WriteByte(s, static_cast<std::uint8_t>(shared * 32 + tail));
    s.Write(key.data() + shared, static_cast<std::uint16_t>(tail));
    WriteWord(s, entry->Topic);
    previous = key;
  }
}

void WriteTitle(Stream& s, std::uint16_t item, const PString& title) {
  WriteWord(s, item);
  s.WriteString(&title);
  WriteByte(s, 0);
}

void WriteTitlesBody(Stream& s, const PString* title, const KeywordIndex& index) {
  if (title != nullptr) WriteTitle(s, 0xFFFF, *title);
  for (std::uint16_t i = 0; i < index.Count; ++i) {
    const IndexEntry* entry = index.At(i);
    if (entry->TitleId != NoString) WriteTitle(s, i, index.Strings->GetString(entry->TitleId));
  }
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

bool TphWriter::Init(std::uint8_t formatFlag, const CompressionTable& table, const PString& title,
                     StringPool* strings) {
  Store = new (std::nothrow) WorkStream(AllocateStorage, 0, StoreBlockSize, StorageOrderNoHeap);
  if (Store == nullptr || Store->Status != 0) return ReleasePartial();
  // Topics reach the store a block of them at a time (a temporary file
  // flushed after every write costs the host a call and small pages per
  // topic otherwise); without the memory for that, one by one.
  if (Stream* collector = CollectingStream::Create(Store, StoreCollectSize)) Store = collector;
  FileStamp = CopyText(StampText, StampLength);
  if (FileStamp == nullptr) return ReleasePartial();
  Signature = CopyText(SignatureText, SignatureLength);
  if (Signature == nullptr) return ReleasePartial();
  FormatMark = TphFormatMark;
  FormatFlag = formatFlag;
  Header = static_cast<std::uint8_t*>(platform::HeapAllocate(HeaderSize));
  if (Header == nullptr) return ReleasePartial();
  const std::uint8_t header[HeaderSize] = {0, 0, 1, 0, 0, 0, 24, 80, 0};
  std::memcpy(Header, header, HeaderSize);
  Compression = new (std::nothrow) CompressionTable(table);
  if (Compression == nullptr) return ReleasePartial();
  if (!GrowTopicTable(InitialTopicCapacity)) return ReleasePartial();
  Index = new (std::nothrow) KeywordIndex(32, 32, strings);
  if (Index == nullptr || Index->Strings == nullptr) return ReleasePartial();
  // An empty title fails like an exhausted heap.
  void* titleBlock = title.empty() ? nullptr : platform::HeapAllocate(sizeof(PString));
  if (titleBlock == nullptr) return ReleasePartial();
  Title = new (titleBlock) PString(title);
  Counter = new (std::nothrow) CharCounter();  // optional: without it topics are copied as stored
  return true;
}

bool TphWriter::ReleasePartial() {
  delete Index;
  Index = nullptr;
  platform::HeapRelease(TopicTable, TopicTable != nullptr ? TableBytes(TopicCapacity) : 0);
  TopicTable = nullptr;
  TopicCapacity = 0;
  delete Compression;
  Compression = nullptr;
  platform::HeapRelease(Header, Header != nullptr ? HeaderSize : 0);
  Header = nullptr;
  platform::HeapRelease(Signature, Signature != nullptr ? SignatureLength + 1 : 0);
  Signature = nullptr;
  platform::HeapRelease(FileStamp, FileStamp != nullptr ? StampLength + 1 : 0);
  FileStamp = nullptr;
  delete Store;
  Store = nullptr;
  return false;
}

TphWriter::~TphWriter() {
  delete Store;
  platform::HeapRelease(FileStamp, FileStamp != nullptr ? StampLength + 1 : 0);
  platform::HeapRelease(Signature, Signature != nullptr ? SignatureLength + 1 : 0);
  platform::HeapRelease(Header, Header != nullptr ? HeaderSize : 0);
  delete Compression;
  platform::HeapRelease(TopicTable, TopicTable != nullptr ? TableBytes(TopicCapacity) : 0);
  if (Title != nullptr) {
    Title->~PString();
    platform::HeapRelease(Title, sizeof(PString));
  }
  delete Counter;
}

void TphWriter::SetFault(WriterFault fault, std::uint16_t topic) {
  if (Fault != WriterFault::None) return;
  Fault = fault;
  FaultTopic = topic;
}

std::uint16_t TphWriter::TopicCount() const { return TopicTable != nullptr ? GetWord(TopicTable) : 0; }
std::uint16_t TphWriter::MainTopic() const { return GetWord(Header + HeaderMainTopic); }
std::uint16_t TphWriter::MaxTextSize() const { return GetWord(Header + HeaderMaxTextSize); }

std::uint16_t TphWriter::HighestTopic() { return static_cast<std::uint16_t>(TopicCount() - 1); }

std::int32_t TphWriter::TopicPosition(std::uint16_t topic) {
  if (TopicTable == nullptr || topic >= TopicCount()) return 0;
  return static_cast<std::int32_t>(GetTriple(TopicTable + 2 + 3 * static_cast<std::size_t>(topic)));
}

void TphWriter::SetSlot(std::uint16_t topic, std::uint32_t position) {
  PutTriple(TopicTable + 2 + 3 * static_cast<std::size_t>(topic), position);
  if (topic >= TopicCount()) PutWord(TopicTable, static_cast<std::uint16_t>(topic + 1));
}

bool TphWriter::GrowTopicTable(std::uint16_t newCapacity) {
  const std::uint16_t count = TopicTable != nullptr ? TopicCount() : InitialTopicCount;
  if (newCapacity < count) return false;
  auto* block = static_cast<std::uint8_t*>(platform::HeapAllocate(TableBytes(newCapacity)));
  if (block == nullptr) return false;
  std::memset(block, 0xFF, TableBytes(newCapacity));
  if (TopicTable != nullptr) {
    std::memcpy(block, TopicTable, TableBytes(count));
    platform::HeapRelease(TopicTable, TableBytes(TopicCapacity));
  } else {
    PutWord(block, InitialTopicCount);
  }
  TopicTable = block;
  TopicCapacity = newCapacity;
  return true;
}

void TphWriter::WriteRecord(quombix::Stream& s, std::uint16_t length, const void* data, std::uint8_t kind) {
  WriteRecordHead(s, length, kind);
  if (length > 0) s.Write(data, length);
}

std::uint8_t TphWriter::ReadRecord(std::uint16_t& length, std::uint8_t*& data) {
  std::uint8_t head[3] = {0, 0, 0};
  Store->Read(head, 3);
  length = GetWord(head + 1);
  data = nullptr;
  if (length == 0) return head[0];
  data = static_cast<std::uint8_t*>(platform::HeapAllocate(length));
  if (data == nullptr) return RecordNoMemory;
  Store->Read(data, length);
  return head[0];
}

void TphWriter::SetMainTopic(std::uint16_t topic) { PutWord(Header + HeaderMainTopic, topic); }

TphTopicWriter* TphWriter::NewTopic(std::uint16_t topic, std::int32_t) {
  if (Fault != WriterFault::None) return nullptr;
  if (topic >= MaxTopicSlots) {
    SetFault(WriterFault::TooManyTopics, topic);
    return nullptr;
  }
  if (Store->Status != 0) {
    SetFault(WriterFault::WorkStream, topic);
    return nullptr;
  }
  if (Store->Size() > MaxFilePosition) {
    SetFault(WriterFault::FileTooLarge, topic);
    return nullptr;
  }
  // The slot is made ready now, so that EndTopic never meets a table it
  // cannot grow for this topic.
  if (topic >= TopicCapacity && !GrowTopicTable(static_cast<std::uint16_t>(topic + TopicGrowth)))
    return nullptr;
  return TphTopicWriter::Create(topic);
}

void TphWriter::EndTopic(TopicWriter* writer) {
  auto* w = static_cast<TphTopicWriter*>(writer);
  const std::uint16_t topic = w->Topic;
  auto fail = [&](WriterFault fault) {
    SetFault(fault, topic);
    delete w;
  };
  if (Fault != WriterFault::None) {
    delete w;
    return;
  }
  w->FixedLines = false;
  if (!w->AtLineStart) w->WriteLine(PString());
  quombix::Stream& text = *w->Stream;
  if (text.Status != 0) return fail(WriterFault::WorkStream);
  if (Store->Status != 0) return fail(StoreFault());

  // A stored compressed topic can only be decoded, not measured or counted;
  // its counts and size were taken when it was first ended.
  auto* decoder = dynamic_cast<CompressStream*>(w->Stream);
  const std::int32_t textSize = decoder != nullptr ? 0 : text.Size();
  if (textSize > static_cast<std::int32_t>(MaxRecordBody) || w->XrefUsedSize() > MaxRecordBody)
    return fail(WriterFault::TopicTooLarge);
  if (topic >= MaxTopicSlots) return fail(WriterFault::TooManyTopics);
  // The characters of a text stored for the first time are counted.
  CharCounter* counter = decoder == nullptr && !Rewriting ? Counter : nullptr;
  if (decoder == nullptr && !Rewriting && textSize > MaxTextSize())
    PutWord(Header + HeaderMaxTextSize, static_cast<std::uint16_t>(textSize));
  const std::int32_t p = Store->Size();
  if (p > MaxFilePosition) return fail(WriterFault::FileTooLarge);
  if (topic >= TopicCapacity && !GrowTopicTable(static_cast<std::uint16_t>(topic + TopicGrowth)))
    return fail(WriterFault::WorkStream);

  Store->Seek(p);
  text.Seek(0);
  // A coded text's length is known only afterwards: while the file is
  // written, it is coded in CodeBuffer first; otherwise it is coded in place
  // and its length patched.
  switch (decoder != nullptr || Compression->Kind == CompressionNibble
              ? BlockResult::NoBlock
              : StoreAsBlock(*Store, text, textSize, w->Xrefs, w->XrefUsedSize(), counter)) {
    case BlockResult::Stored:
      if (Store->Status != 0) return fail(StoreFault());
      SetSlot(topic, static_cast<std::uint32_t>(p));
      delete w;
      return;
    case BlockResult::TextFailed:
      return fail(WriterFault::WorkStream);
    case BlockResult::NoBlock:
      break;  // without the memory for a block, the records are written in place
  }
  if (counter != nullptr) CountChars(text, *counter);
  if (Compression->Kind == CompressionNibble && CodeBuffer != nullptr) {
    // Coded apart first, so that the record goes out whole, its length known.
    MemoryStream& coded = *CodeBuffer;
    coded.ClearError();
    coded.Seek(0);
    coded.Truncate();
    CodeText(coded, text, textSize, decoder, *Compression);
    if (text.Status != 0) return fail(WriterFault::WorkStream);
    if (coded.Status != 0) return fail(WriterFault::TopicTooLarge);  // more than its 65535 bytes
    WriteRecord(*Store, coded.Length, coded.Block, TextRecord);
    WriteRecord(*Store, static_cast<std::uint16_t>(w->XrefUsedSize()), w->Xrefs, CrossRefRecord);
    if (Store->Status != 0) return fail(StoreFault());
    SetSlot(topic, static_cast<std::uint32_t>(p));
    delete w;
    return;
  }
  WriteRecordHead(*Store, 0, TextRecord);  // the length follows once the body is known
  if (Compression->Kind == CompressionNibble) {
    CodeText(*Store, text, textSize, decoder, *Compression);
  } else if (decoder != nullptr) {
    decoder->CopyTextTo(*Store);
  } else {
    Store->CopyFrom(text, textSize);
  }
  if (text.Status != 0) return fail(WriterFault::WorkStream);
  if (Store->Status != 0) return fail(StoreFault());
  const std::int32_t length = Store->Position() - p - 3;
  if (length > static_cast<std::int32_t>(MaxRecordBody)) return fail(WriterFault::TopicTooLarge);
  Store->Seek(p);
  WriteRecordHead(*Store, static_cast<std::uint16_t>(length), TextRecord);
  Store->Seek(p + 3 + length);
  WriteRecord(*Store, static_cast<std::uint16_t>(w->XrefUsedSize()), w->Xrefs, CrossRefRecord);
  if (Store->Status != 0) return fail(StoreFault());
  SetSlot(topic, static_cast<std::uint32_t>(p));
  delete w;
}

TphTopicWriter* TphWriter::OpenTopic(std::uint16_t topic) { return TphTopicWriter::Load(*this, topic); }

void TphWriter::DumpTopic(LineSink& out, std::uint16_t topic) {
  if (topic >= TopicCount()) return;
  TphTopicWriter* reader = TphTopicWriter::LoadAt(*this, TopicPosition(topic));
  if (reader == nullptr) return;
  std::uint8_t line[DumpLineLimit + 1];
  while (reader->HasText()) {
    std::uint16_t n = reader->ReadLine(line, DumpLineLimit);
    out.TakeLine(line, n);
  }
  delete reader;
}

void TphWriter::DescribeTopic(std::uint16_t topic, PString& text) {
  text.Clear();
  std::uint16_t entries = 0;
  auto letter = static_cast<std::uint8_t>('a');
  for (std::uint16_t i = 0; i < Index->Count; ++i) {
    const IndexEntry* entry = Index->At(i);
    if (entry->Topic != topic) continue;
    text.Append(std::string_view("  "));
    text.Append(letter++);
    text.Append(std::string_view(") "));
    const PString key = Index->Strings->GetString(entry->KeyId);
    if (entry->TitleId == NoString) {
      text.Append(key);
    } else {
      text.Append(Index->Strings->GetString(entry->TitleId));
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
    Store->ClearError();
    if (TphTopicWriter* reader = OpenTopic(topic)) {
      std::uint8_t line[DumpLineLimit + 1];
      bool found = false;
      while (!found && reader->HasText()) {
        std::uint16_t n = reader->ReadLine(line, DumpLineLimit);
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
      delete reader;
    }
  }
  if (text.empty()) text.Assign("  (No text, no index entry)");
}

bool TphWriter::OutputHealthy(quombix::Stream& s) {
  if (s.Status == 0) return true;
  SetFault(WriterFault::Output);
  return false;
}

bool TphWriter::WriteHeader(quombix::Stream& s) {
  s.Write(FileStamp, static_cast<std::uint16_t>(StampLength));
  WriteWord(s, 0x1A00);
  s.Write(Signature, static_cast<std::uint16_t>(SignatureLength));
  WriteByte(s, 0);
  WriteByte(s, FormatMark);
  WriteByte(s, FormatFlag);
  WriteRecord(s, HeaderSize, Header, HeaderRecord);
  WriteRecord(s, static_cast<std::uint16_t>(sizeof(CompressionTable)), Compression, CompressionRecord);
  return OutputHealthy(s);
}

bool TphWriter::WriteTopicTable(quombix::Stream& s) {
  const std::uint32_t length = 3 * (static_cast<std::uint32_t>(HighestTopic()) + 1) + 2;
  WriteRecord(s, static_cast<std::uint16_t>(length), TopicTable, TopicTableRecord);
  return OutputHealthy(s);
}

bool TphWriter::WriteIndexRecord(quombix::Stream& s) {
  NullStream measure(0);
  WriteIndexBody(measure, *Index);
  if (measure.Size() > static_cast<std::int32_t>(MaxRecordBody)) {
    SetFault(WriterFault::TooManyIndexEntries);
    return false;
  }
  WriteRecordHead(s, static_cast<std::uint16_t>(measure.Size()), IndexRecord);
  WriteIndexBody(s, *Index);
  return OutputHealthy(s);
}

bool TphWriter::WriteTitlesRecord(quombix::Stream& s) {
  NullStream measure(0);
  WriteTitlesBody(measure, Title, *Index);
  if (measure.Size() > static_cast<std::int32_t>(MaxRecordBody)) {
    SetFault(WriterFault::TooManyIndexEntries);
    return false;
  }
  WriteRecordHead(s, static_cast<std::uint16_t>(measure.Size()), TitlesRecord);
  WriteTitlesBody(s, Title, *Index);
  return OutputHealthy(s);
}

bool TphWriter::CopyStoredTopic(quombix::Stream& s, std::uint16_t topic, std::int32_t position) {
  Store->Seek(position);
  for (std::uint8_t wanted : {TextRecord, CrossRefRecord}) {
    std::uint16_t length = 0;
    std::uint8_t* data = nullptr;
    const std::uint8_t kind = ReadRecord(length, data);
    const bool read = Store->Status == 0 && kind != RecordNoMemory;
    if (read && kind == wanted) WriteRecord(s, length, data, kind);
    platform::HeapRelease(data, data != nullptr ? length : 0);
    if (!read) {
      SetFault(WriterFault::WorkStream, topic);
      return false;
    }
    if (kind != wanted) {
      s.SetError(wanted == TextRecord ? 99 : 98, static_cast<std::int16_t>(topic));
      SetFault(WriterFault::WorkStream, topic);
      return false;
    }
  }
  return OutputHealthy(s);
}

bool TphWriter::WriteTopics(quombix::Stream& s) {
  CompressionTable* newTable = Counter != nullptr ? BuildTable(*Counter) : nullptr;
  CompressionTable* oldTable = Compression;
  quombix::Stream* workStore = Store;

  // Topic 0 is copied only when it was stored: its slot would otherwise keep
  // a Store position in the file.
  const bool withZero = TopicPosition(0) != static_cast<std::int32_t>(NoTopic);
  const auto n = static_cast<std::uint16_t>(HighestTopic() + (withZero ? 1 : 0));
  TopicsByPosition order(n, 10, *this);
  for (std::uint32_t t = withZero ? 0 : 1; t <= HighestTopic() && Fault == WriterFault::None; ++t)
    if (!order.Append(ValueItem(static_cast<std::uint16_t>(t))))
      SetFault(WriterFault::WorkStream, static_cast<std::uint16_t>(t));
  if (Fault == WriterFault::None) SortCollection(order);

  // Where each topic is coded before it is written; without it, topics are
  // coded in place and their lengths patched.
  HeapBlock codeBlock;
  if (newTable != nullptr && codeBlock.Allocate(MaxRecordBody)) {
    CodeBuffer = MemoryStream::CreateOnBlock(codeBlock.data(), static_cast<std::uint16_t>(MaxRecordBody));
  }

  std::uint16_t i = 0;
  while (i < n && Fault == WriterFault::None) {
    const std::int32_t outPos = s.Position();
    const std::uint16_t first = order.TopicAt(i);
    const std::int32_t pos = TopicPosition(first);
    std::uint16_t j = i;
    while (j + 1 < n && TopicPosition(order.TopicAt(static_cast<std::uint16_t>(j + 1))) == pos) ++j;
    if (pos != static_cast<std::int32_t>(NoTopic)) {
      if (outPos > MaxFilePosition) {
        SetFault(WriterFault::FileTooLarge, first);
        break;
      }
      if (newTable != nullptr) {
        TphTopicWriter* w = TphTopicWriter::LoadAt(*this, pos);
        if (w == nullptr) {
          SetFault(WriterFault::WorkStream, first);
          break;
        }
        w->Topic = first;
        Compression = newTable;
        Store = &s;
        Rewriting = true;
        EndTopic(w);
        Rewriting = false;
        Store = workStore;
        Compression = oldTable;
        if (Fault != WriterFault::None) break;
      } else if (!CopyStoredTopic(s, first, pos)) {
        break;
      }
      for (std::uint16_t k = i; k <= j; ++k) SetSlot(order.TopicAt(k), static_cast<std::uint32_t>(outPos));
      i = j;
    }
    Progress(i);
    i = static_cast<std::uint16_t>(j + 1);
  }

  delete CodeBuffer;
  CodeBuffer = nullptr;
  if (newTable != nullptr) {
    delete oldTable;
    Compression = newTable;
  }
  return Fault == WriterFault::None;
}

void TphWriter::WriteFile(quombix::Stream* out) {
  quombix::Stream* work = Store;
  work->Flush();  // what is still collected, so that a failure to store it shows now
  if (out == nullptr) SetFault(WriterFault::Output);
  if (Fault == WriterFault::None && work->Status != 0) SetFault(WriterFault::WorkStream);
  if (Fault == WriterFault::None) {
    quombix::Stream& s = *out;
    bool ok = WriteHeader(s) && WriteTopicTable(s) && WriteIndexRecord(s) && WriteTitlesRecord(s) &&
              WriteTopics(s);
    if (ok) {
      const std::int32_t end = s.Position();
      s.Seek(0);
      ok = WriteHeader(s) && WriteTopicTable(s);
      if (ok) {
        s.Seek(end);
        s.Flush();
        OutputHealthy(s);
      }
    }
  }
  delete work;
  Store = out;
}

}  // namespace quombix
