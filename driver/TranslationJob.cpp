/*
 * Collects consecutive topics into a job and turns them into finished records inside one memory
 * block. The converter's thread calls Clear and Add; Translate then reads, decodes and translates
 * the items in order, and TranslateOne lays out each topic's text record and list record behind
 * those of the topic before. The block is divided into compressed texts, one decoded text, one
 * list and the output, in that order. Translated counts the finished items from the front, and
 * only their results may be used.
 */
#include "driver/TranslationJob.h"

#include <cstring>

#include "driver/FirstEmphasis.h"
#include "driver/TranslateTopic.h"
#include "platform/LittleEndian.h"
#include "streams/MemoryStream.h"
#include "writer/TphTopicWriter.h"

namespace quombix {

void TranslationJob::Clear() {
  Count = 0;
  Translated = 0;
  SourceTotal = 0;
  SpanStart = 0;
  SpanEnd = 0;
  OutputUsed = 0;
}

bool TranslationJob::Takes(std::uint16_t size) const {
  // A first topic of any size must be taken, or the caller's filling loop would never get past a
  // large one. After that the total decides: 30000 bytes and 2768 more make 32768 and fit, 2769
  // more do not.
  if (Count == 0) return true;
  return !Full() && SourceTotal + size <= EnoughSource;
}

void TranslationJob::Add(std::uint16_t number, std::uint16_t target, bool readable, std::uint32_t offset,
                         std::uint16_t size) {
  Topic& t = Items[Count++];
  t.Number = number;
  t.Target = target;
  t.Readable = readable;
  t.Offset = offset;
  t.Size = readable ? size : 0;
  if (t.Size == 0) return;
  // In 64 bits: the file may have changed since its topics were chosen, and
  // an offset near 2^32 must not wrap into the span of the others.
  const std::int64_t end = std::int64_t{offset} + size;
  // Empty topics returned above, so a total of 0 means that no span has been set yet.
  if (SourceTotal == 0) {
    SpanStart = offset;
    SpanEnd = end;
  } else {
    if (offset < SpanStart) SpanStart = offset;
    if (end > SpanEnd) SpanEnd = end;
  }
  SourceTotal += size;
}

void TranslationJob::Translate(void* context) {
  auto& job = *static_cast<TranslationJob*>(context);
  job.Translated = 0;
  job.OutputUsed = 0;
  std::uint8_t* const compressed = job.Block;
  std::uint8_t* const decoded = compressed + SourceRoom;
  // Texts stored side by side are read at once; else one by one.
  const std::int64_t span = job.SpanEnd - job.SpanStart;
  // Texts of 300 bytes at 1000 and 200 bytes at 1300 give a span of 500, read once; the second is
  // then found at compressed + 300. Texts far apart exceed the room and are read singly to the
  // block's start.
  const bool spanned = job.SourceTotal > 0 && span <= SourceRoom;
  if (spanned && job.Source.ReadBytes(job.SpanStart, compressed, static_cast<std::uint32_t>(span)) != 0) return;
  for (unsigned k = 0; k < job.Count; ++k) {
    Topic& t = job.Items[k];
    if (!t.Readable) return;
    std::uint16_t length = 0;
    if (t.Size > 0) {
      const std::uint8_t* in = compressed + (spanned ? t.Offset - job.SpanStart : 0);
      if (!spanned && job.Source.ReadBytes(t.Offset, compressed, t.Size) != 0) return;
      if (!job.Source.DecodeText(in, t.Size, decoded, length)) return;
    }
    if (!job.TranslateOne(t, decoded, length)) return;
    job.Translated = k + 1;
  }
}

// What the converter does with a loaded topic, up to the builder's storing
// of it: the writer's start, the translation, the end of its last line.
bool TranslationJob::TranslateOne(Topic& t, const std::uint8_t* text, std::uint16_t length) {
  constexpr auto heads = static_cast<std::uint32_t>(2 * RecordHeadSize);
  std::uint8_t* const records = Block + SourceRoom + DecodedRoom + ListRoom + OutputUsed;
  std::uint8_t* const list = Block + SourceRoom + DecodedRoom;
  const std::uint32_t room = OutputRoom - OutputUsed;
  if (room < heads) return false;
  const std::uint32_t textRoom = room - heads;
  // The text is written straight to its final place, behind the room for its head. The list waits
  // in its own area, because its place depends on the text's final length.
  MemoryStream stream(records + RecordHeadSize,
                      static_cast<std::uint16_t>(textRoom < MaxRecordBody ? textRoom : MaxRecordBody));
  TphTopicWriter writer(t.Target, &stream, list, ListTargets);
  if (!WordWrap) {
    writer.ToggleFixedLines();
    writer.WriteText(" ");
  }
  if (quombix::TranslateTopic(text, length, writer, Topics, WordWrap) != TranslateStatus::Done) return false;
  if (writer.XrefsLost) return false;
  // In fixed mode a line end also supplies the next line's leading space, which the last line end
  // must not do.
  writer.FixedLines = false;
  if (!writer.AtLineStart) writer.WriteLine(PString());
  if (stream.Status != 0) return false;  // longer than a record body, or than the room left

  const std::uint16_t textLength = stream.Length;
  const auto listLength = static_cast<std::uint16_t>(writer.XrefUsedSize());
  // The copy below must stay inside the block: with room for 1000 bytes, a text of 900 leaves 100,
  // too few for a list of 120.
  if (textRoom - textLength < listLength) return false;
  records[0] = TextRecord;
  PutWord(records + 1, textLength);
  std::uint8_t* const listRecord = records + RecordHeadSize + textLength;
  listRecord[0] = CrossRefRecord;
  PutWord(listRecord + 1, listLength);
  std::memcpy(listRecord + RecordHeadSize, list, listLength);

  const std::uint8_t* const stored = records + RecordHeadSize;
  if (textLength > 0) {
    t.First = stored[0];
    t.Last = stored[textLength - 1];
    // No failure can follow from here on, so a topic left to the converter adds nothing to this
    // counter.
    if (Counter != nullptr) {
      Counter->Last = t.First;
      CountBytes(stored, textLength, *Counter);
    }
  }
  if (Source.TopicIndexed(t.Number))
    t.Title = FirstEmphasis(text, length);
  else
    t.Title.Clear();
  t.Records = static_cast<std::uint32_t>(records - Block);
  t.TextLength = textLength;
  t.ListLength = listLength;
  OutputUsed += heads + textLength + listLength;
  return true;
}

}  // namespace quombix
