#include "writer/TphTopicWriter.h"

#include <cstring>
#include <memory>

#include "platform/LittleEndian.h"
#include "streams/CollectingStream.h"
#include "streams/MemoryStream.h"
#include "streams/NullStream.h"
#include "streams/WorkStream.h"
#include "writer/CompressStream.h"
#include "writer/TphRecords.h"
#include "writer/TphWriter.h"

namespace quombix {
namespace {

constexpr std::uint16_t InitialXrefs = 5;
constexpr std::uint16_t XrefGrowth = 32;
constexpr std::int32_t TopicBlockSize = 8192;
constexpr std::uint16_t TopicCollectSize = 1024;

std::size_t ListBytes(std::uint16_t capacity) {
  return static_cast<std::size_t>(capacity) * 2 + TphTopicWriter::XrefHeaderSize;
}

}  // namespace

TphTopicWriter* TphTopicWriter::Create(std::uint16_t topic) {
  auto* writer = new (std::nothrow) TphTopicWriter(topic);
  if (writer == nullptr) return nullptr;
  if (!writer->GrowXrefs(InitialXrefs)) {
    delete writer;
    return nullptr;
  }
  std::memset(writer->Xrefs, 0, XrefHeaderSize);
  writer->Stream = new (std::nothrow) WorkStream(AllocateStorage, 0, TopicBlockSize, StorageOrderFast);
  if (writer->Stream == nullptr || writer->Stream->Status != 0) {
    delete writer;  // the stream (if any) once, then the list block
    return nullptr;
  }
  // The translation writes a topic in many small pieces (a run of text, a
  // line end); collected, they reach the work stream a few at a time.
  if (quombix::Stream* collector = CollectingStream::Create(writer->Stream, TopicCollectSize))
    writer->Stream = collector;
  return writer;
}

TphTopicWriter* TphTopicWriter::LoadAt(TphWriter& builder, std::int32_t position) {
  if (position < 0 || position == static_cast<std::int32_t>(NoTopic)) return nullptr;
  quombix::Stream* store = builder.Store.get();
  if (store == nullptr || store->Status != 0) return nullptr;
  std::unique_ptr<TphTopicWriter> writer(new (std::nothrow) TphTopicWriter(0));
  if (writer == nullptr) return nullptr;

  store->Seek(position);
  std::uint16_t length = 0;
  HeapBlock data;
  std::uint8_t kind = ReadRecord(*store, length, data);
  if (kind != TextRecord || store->Status != 0) return nullptr;
  MemoryStream* memory = MemoryStream::CreateOnBlock(data.data(), length);
  if (memory == nullptr) return nullptr;
  data.Detach();
  memory->OwnsBlock = true;
  writer->Stream = memory;
  if (builder.Compression->Kind == CompressionNibble) {
    auto* decoder = new (std::nothrow) CompressStream(memory, builder.Compression.get());
    if (decoder == nullptr) return nullptr;
    writer->Stream = decoder;  // owns the memory stream
    // The stored bytes end inside the code of the end byte, so the stream's
    // position cannot tell when the text is read: measure it once.
    NullStream counter(0);
    decoder->CopyTextTo(counter);
    decoder->Seek(0);
    decoder->Last = 0;
    decoder->Repeat = 0;
    if (decoder->Status != 0) return nullptr;
    writer->TextLength = counter.Size();
  }

  kind = ReadRecord(*store, length, data);
  bool fits = false;
  if (kind == CrossRefRecord && store->Status == 0) {
    fits = length == 0 || (length >= XrefHeaderSize && length == ListBytes(GetWord(data.data() + 4)));
  }
  if (!fits) return nullptr;
  writer->XrefCapacity = data.data() != nullptr ? GetWord(data.data() + 4) : 0;
  writer->Xrefs = data.Detach();
  writer->AtLineStart = true;
  return writer.release();
}

TphTopicWriter* TphTopicWriter::Load(TphWriter& builder, std::uint16_t topic) {
  // Beyond Count the builder's TopicPosition is 0, which would be the first
  // stored topic, not this one.
  if (topic >= builder.TopicCount()) return nullptr;
  TphTopicWriter* writer = LoadAt(builder, builder.TopicPosition(topic));
  if (writer != nullptr) {
    writer->Topic = topic;
    writer->FixedLines = false;
  }
  return writer;
}

TphTopicWriter::TphTopicWriter(std::uint16_t topic, quombix::Stream* text, std::uint8_t* list,
                               std::uint16_t listCapacity)
    : TopicWriter(topic), OwnsBlocks(false) {
  Stream = text;
  Xrefs = list;
  XrefCapacity = listCapacity;
  std::memset(Xrefs, 0, XrefHeaderSize);
}

TphTopicWriter::~TphTopicWriter() {
  if (!OwnsBlocks) {
    Stream = nullptr;
    return;
  }
  if (Xrefs != nullptr) platform::HeapRelease(Xrefs, ListBytes(XrefCapacity));
}

bool TphTopicWriter::GrowXrefs(std::uint16_t n) {
  if (!OwnsBlocks) return false;
  auto* block = static_cast<std::uint8_t*>(platform::HeapAllocate(ListBytes(n)));
  if (block == nullptr) return false;
  if (Xrefs != nullptr) {
    std::memcpy(block, Xrefs, XrefUsedSize());
    platform::HeapRelease(Xrefs, ListBytes(XrefCapacity));
  }
  Xrefs = block;
  XrefCapacity = n;
  return true;
}

std::uint16_t TphTopicWriter::XrefCount() const { return Xrefs != nullptr ? GetWord(Xrefs + 4) : 0; }

std::uint16_t TphTopicWriter::XrefTarget(std::uint16_t k) const {
  return GetWord(Xrefs + XrefHeaderSize + 2 * k);
}

std::uint32_t TphTopicWriter::XrefUsedSize() const {
  return Xrefs != nullptr ? static_cast<std::uint32_t>(ListBytes(XrefCount())) : 0;
}

bool TphTopicWriter::HasText() {
  if (TextLength >= 0 && Consumed >= TextLength) return false;
  return Stream != nullptr && Stream->Status == 0 && Stream->Position() < Stream->Size();
}

std::uint16_t TphTopicWriter::ReadLine(std::uint8_t* buf, std::uint16_t max) {
  if (!HasText()) return 0;
  if (auto* decoder = dynamic_cast<CompressStream*>(Stream)) {
    std::uint16_t n = decoder->ReadLine(buf, max);
    Consumed += n < max ? n + 1 : n;  // a shorter piece took its line end too
    return n;
  }
  std::uint16_t stored = 0;
  std::uint8_t last = 0xFF;
  while (last != CodeLineEnd && stored < max && Stream->Status == 0) {
    Stream->Read(&last, 1);
    buf[stored++] = last;
  }
  if (stored > 0 && last == CodeLineEnd && Stream->Status == 0) return static_cast<std::uint16_t>(stored - 1);
  // Cut by max or by the end of the text: terminate what was read. A failed
  // read stored a byte that was never in the text.
  if (Stream->Status != 0 && stored > 0) --stored;
  buf[stored] = CodeLineEnd;
  Stream->ClearError();
  return stored;
}

void TphTopicWriter::WriteChars(const std::uint8_t* chars, std::uint8_t n) {
  if (n == 0) return;
  Stream->Write(chars, n);
  AtLineStart = false;
}

void TphTopicWriter::WriteLine(const PString& s) {
  // The text, the line end and a fixed line's space in one write: lines are
  // the most frequent call on a topic's work stream.
  std::uint8_t bytes[PString::MaxLength + 2];
  std::size_t n = s.size();
  std::memcpy(bytes, s.data(), n);
  bytes[n++] = CodeLineEnd;
  if (FixedLines) bytes[n++] = ' ';
  Stream->Write(bytes, static_cast<std::uint16_t>(n));
  AtLineStart = !FixedLines;
}

void TphTopicWriter::WriteXref(const PString& text, std::uint16_t target) {
  std::uint16_t count = XrefCount();
  if (Xrefs == nullptr) {
    WriteText(text);
    return;
  }
  if (count >= XrefCapacity) {
    std::uint32_t wanted = static_cast<std::uint32_t>(count) + XrefGrowth;
    if (wanted > 0xFFFF) wanted = 0xFFFF;
    if (wanted <= count || !GrowXrefs(static_cast<std::uint16_t>(wanted))) {
      XrefsLost = true;
      WriteText(text);
      return;
    }
  }
  PString span;
  span.Append(CodeXref);
  span.Append(text.data(), text.size() < MaxXrefText ? text.size() : MaxXrefText);
  span.Append(CodeXref);
  WriteText(span);
  PutWord(Xrefs + XrefHeaderSize + 2 * count, target);
  PutWord(Xrefs + 4, static_cast<std::uint16_t>(count + 1));
}

void TphTopicWriter::ParagraphBreak() {
  if (!AtLineStart) WriteLine(PString());
  WriteLine(" ");
}

void TphTopicWriter::ToggleEmphasis() {
  static const PString code(&CodeEmphasis, 1);
  WriteText(code);
  TopicWriter::ToggleEmphasis();
}

}  // namespace quombix
