#include "writer/TphRecords.h"

#include <cstring>

#include "platform/LittleEndian.h"
#include "writer/TphFormat.h"

namespace quombix {
namespace {

void WriteByte(Stream& s, std::uint8_t b) { s.Write(&b, 1); }

void WriteWord(Stream& s, std::uint16_t w) {
  std::uint8_t bytes[2];
  PutWord(bytes, w);
  s.Write(bytes, 2);
}

enum class BlockResult : std::uint8_t {
  Stored,      // both records went to the target (its status says whether they arrived)
  TextFailed,  // the topic's text could not be read; nothing written
  NoBlock,     // no memory for the block; nothing done
};

// A raw topic's text record and cross-reference record, put together in one
// heap block and written to target at once: a work stream flushes its
// temporary file after every write (which matters when the store could not
// get its collecting buffer), and the text record's length is known
// beforehand (textSize), so nothing is patched afterwards. The bytes are
// those of writing the records in place.
// When counter is given, the text's characters are counted from the block.
BlockResult StoreAsBlock(Stream& target, Stream& text, std::int32_t textSize, const std::uint8_t* xrefs,
                         std::uint32_t xrefSize, CharCounter* counter) {
  const auto length = static_cast<std::size_t>(textSize);
  HeapBlock block;
  if (!block.Allocate(RecordHeadSize + length + RecordHeadSize + xrefSize)) return BlockResult::NoBlock;
  std::uint8_t* b = block.data();
  b[0] = TextRecord;
  PutWord(b + 1, static_cast<std::uint16_t>(length));
  if (length > 0) text.Read(b + RecordHeadSize, static_cast<std::uint16_t>(length));
  if (text.Status != 0) return BlockResult::TextFailed;
  if (counter != nullptr) CountBytes(b + RecordHeadSize, length, *counter);
  std::uint8_t* list = b + RecordHeadSize + length;
  list[0] = CrossRefRecord;
  PutWord(list + 1, static_cast<std::uint16_t>(xrefSize));
  if (xrefSize > 0) std::memcpy(list + RecordHeadSize, xrefs, xrefSize);
  WriteRecords(target, b, block.size());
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

void WriteTitle(Stream& s, std::uint16_t item, const PString& title) {
  WriteWord(s, item);
  s.WriteString(&title);
  WriteByte(s, 0);
}

}  // namespace

void WriteRecords(Stream& s, const std::uint8_t* block, std::size_t count) {
  while (count > 0) {
    const auto n = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);
    s.Write(block, n);
    block += n;
    count -= n;
  }
}

void WriteRecordHead(Stream& s, std::uint16_t length, std::uint8_t kind) {
  std::uint8_t head[RecordHeadSize] = {kind, 0, 0};
  PutWord(head + 1, length);
  s.Write(head, RecordHeadSize);
}

void WriteRecord(Stream& s, std::uint16_t length, const void* data, std::uint8_t kind) {
  WriteRecordHead(s, length, kind);
  if (length > 0) s.Write(data, length);
}

std::uint8_t ReadRecord(Stream& s, std::uint16_t& length, HeapBlock& data) {
  std::uint8_t head[RecordHeadSize] = {0, 0, 0};
  s.Read(head, RecordHeadSize);
  length = GetWord(head + 1);
  data.Release();
  if (length == 0) return head[0];
  if (!data.Allocate(length)) return RecordNoMemory;
  s.Read(data.data(), length);
  return head[0];
}

// A tail beyond KeywordTailMax characters is cut, and the cut keyword is
// what the next entry is coded against.
void WriteIndexBody(Stream& s, const KeywordIndex& index) {
  WriteWord(s, index.Count);
  PString previous;
  for (std::uint16_t i = 0; i < index.Count; ++i) {
    const IndexEntry* entry = index.At(i);
    PString key = index.Strings->GetString(entry->KeyId);
    std::size_t limit = previous.size() < key.size() ? previous.size() : key.size();
    if (limit > KeywordSharedMax) limit = KeywordSharedMax;
    std::size_t shared = 0;
    while (shared < limit && previous[shared] == key[shared]) ++shared;
    key.Resize(shared + KeywordTailMax);
    const std::size_t tail = key.size() - shared;
    WriteByte(s, static_cast<std::uint8_t>(shared * 32 + tail));
    s.Write(key.data() + shared, static_cast<std::uint16_t>(tail));
    WriteWord(s, entry->Topic);
    previous = key;
  }
}

void WriteTitlesBody(Stream& s, const PString* title, const KeywordIndex& index) {
  if (title != nullptr) WriteTitle(s, FileTitleItem, *title);
  for (std::uint16_t i = 0; i < index.Count; ++i) {
    const IndexEntry* entry = index.At(i);
    if (entry->TitleId != NoString) WriteTitle(s, i, index.Strings->GetString(entry->TitleId));
  }
}

TopicStoreResult StoreTopic(TphTopicWriter& writer, Stream& target, const CompressionTable& table,
                            CharCounter* counter, MemoryStream* codeBuffer) {
  Stream& text = *writer.Stream;
  if (text.Status != 0) return TopicStoreResult::TextFailed;
  if (target.Status != 0) return TopicStoreResult::TargetFailed;
  // A stored coded topic can only be decoded, not measured or counted. Only
  // such a topic has a text length of its own, and its stream is the decoder.
  auto* decoder = writer.TextLength >= 0 ? static_cast<CompressStream*>(writer.Stream) : nullptr;
  const std::int32_t textSize = decoder != nullptr ? 0 : text.Size();
  if (textSize > static_cast<std::int32_t>(MaxRecordBody) || writer.XrefUsedSize() > MaxRecordBody)
    return TopicStoreResult::TooLarge;
  if (decoder != nullptr) counter = nullptr;
  const auto xrefSize = static_cast<std::uint16_t>(writer.XrefUsedSize());
  auto arrived = [&target] {
    return target.Status == 0 ? TopicStoreResult::Stored : TopicStoreResult::TargetFailed;
  };

  const std::int32_t p = target.Size();
  target.Seek(p);
  text.Seek(0);
  if (decoder == nullptr && table.Kind != CompressionNibble) {
    switch (StoreAsBlock(target, text, textSize, writer.Xrefs, xrefSize, counter)) {
      case BlockResult::Stored:
        return arrived();
      case BlockResult::TextFailed:
        return TopicStoreResult::TextFailed;
      case BlockResult::NoBlock:
        break;  // without the memory for a block, the records are written in place
    }
  }
  if (counter != nullptr) CountChars(text, *counter);
  if (table.Kind == CompressionNibble && codeBuffer != nullptr) {
    MemoryStream& coded = *codeBuffer;
    coded.ClearError();
    coded.Seek(0);
    coded.Truncate();
    CodeText(coded, text, textSize, decoder, table);
    if (text.Status != 0) return TopicStoreResult::TextFailed;
    if (coded.Status != 0) return TopicStoreResult::TooLarge;  // more than its 65535 bytes
    WriteRecord(target, coded.Length, coded.Block, TextRecord);
    WriteRecord(target, xrefSize, writer.Xrefs, CrossRefRecord);
    return arrived();
  }
  // A coded text's length is known only afterwards: its record is written
  // with a placeholder length, patched once the body is out.
  WriteRecordHead(target, 0, TextRecord);
  if (table.Kind == CompressionNibble) {
    CodeText(target, text, textSize, decoder, table);
  } else if (decoder != nullptr) {
    decoder->CopyTextTo(target);
  } else {
    target.CopyFrom(text, textSize);
  }
  if (text.Status != 0) return TopicStoreResult::TextFailed;
  if (target.Status != 0) return TopicStoreResult::TargetFailed;
  const std::int32_t length = target.Position() - p - static_cast<std::int32_t>(RecordHeadSize);
  if (length > static_cast<std::int32_t>(MaxRecordBody)) return TopicStoreResult::TooLarge;
  target.Seek(p);
  WriteRecordHead(target, static_cast<std::uint16_t>(length), TextRecord);
  target.Seek(p + static_cast<std::int32_t>(RecordHeadSize) + length);
  WriteRecord(target, xrefSize, writer.Xrefs, CrossRefRecord);
  return arrived();
}

TopicStoreResult CodeStoredText(const std::uint8_t* text, std::uint16_t length, const CompressionTable& table,
                                MemoryStream& codeBuffer) {
  codeBuffer.ClearError();
  codeBuffer.Seek(0);
  codeBuffer.Truncate();
  CompressStream coder(&codeBuffer, &table);
  coder.OwnsBase = false;
  coder.Write(text, length);
  coder.Write(&EndOfText, 1);
  coder.Flush();
  return codeBuffer.Status == 0 ? TopicStoreResult::Stored : TopicStoreResult::TooLarge;
}

TopicStoreResult WriteCodedTopic(TopicStoreResult coded, const std::uint8_t* text, std::uint16_t textLength,
                                 const std::uint8_t* list, std::uint16_t listLength, Stream& target) {
  if (target.Status != 0) return TopicStoreResult::TargetFailed;
  if (coded != TopicStoreResult::Stored) return coded;
  target.Seek(target.Size());
  WriteRecord(target, textLength, text, TextRecord);
  WriteRecord(target, listLength, list, CrossRefRecord);
  return target.Status == 0 ? TopicStoreResult::Stored : TopicStoreResult::TargetFailed;
}

}  // namespace quombix
