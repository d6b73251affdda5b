#pragma once
// Consecutive source topics read, decoded, translated and counted in one go,
// perhaps on another thread, while the converter stores earlier ones. The
// job's block holds the compressed texts, one decoded text at a time, and
// each finished topic's two records laid out as the builder stores them; the
// converter then stores them in order. Translating touches nothing but the
// job, its counter and what the source and the topic set only read (no heap,
// no stream but its own), so a pool thread can run it.
//
// A topic the job cannot finish exactly as the converter would (its text
// unreadable or too long, a translation error, a record or list beyond the
// block's room) ends the job there: that topic and the ones after it are
// left to the converter's own path, which meets the same case and reports it.

#include <cstdint>

#include "driver/TopicSet.h"
#include "platform/Heap.h"
#include "platform/PString.h"
#include "source/OphHelpFile.h"
#include "writer/CharCounter.h"
#include "writer/TphFormat.h"

namespace quombix {

class TranslationJob : public HeapObject {
 public:
  static constexpr unsigned MaxTopics = 128;
  static constexpr std::uint32_t SourceRoom = OphHelpFile::MaxTextLength + 1;
  static constexpr std::uint32_t DecodedRoom = OphHelpFile::MaxTextLength;
  // Targets a topic's list holds in the job: the most a record body holds.
  static constexpr std::uint16_t ListTargets = (MaxRecordBody - 6) / 2;
  static constexpr std::uint32_t ListRoom = 6 + 2u * ListTargets;
  // The records of the job's topics: those of one topic at their longest
  // (a text and a list of a record body each), or of many shorter ones.
  static constexpr std::uint32_t OutputRoom = 3 * (RecordHeadSize + MaxRecordBody);
  static constexpr std::uint32_t BlockSize = SourceRoom + DecodedRoom + ListRoom + OutputRoom;

  struct Topic {
    std::uint16_t Number = 0;       // in the source
    std::uint16_t Target = 0;       // in the converted file
    bool Readable = false;          // its table entry was read and it has a text
    std::uint32_t Offset = 0;       // its compressed text in the source
    std::uint16_t Size = 0;
    std::uint32_t Records = 0;      // where its records lie in the block, once translated
    std::uint16_t TextLength = 0;
    std::uint16_t ListLength = 0;
    std::uint8_t First = 0;         // the text's first and last characters, when it has any
    std::uint8_t Last = 0;
    PString Title;                  // FirstEmphasis of the text, for an indexed topic
  };

  // REQUIRES: block holds BlockSize bytes; everything given outlives the job.
  TranslationJob(std::uint8_t* block, const OphHelpFile& source, const TopicSet& topics, bool wordWrap)
      : Block(block), Source(source), Topics(topics), WordWrap(wordWrap) {}

  void Clear();
  // Whether a topic with size compressed bytes may join: always into an
  // empty job; else only while the job is short of EnoughSource.
  bool Takes(std::uint16_t size) const;
  bool Full() const { return Count == MaxTopics; }
  // The next topic. REQUIRES: !Full(), and Takes(size) when readable.
  void Add(std::uint16_t number, std::uint16_t target, bool readable, std::uint32_t offset, std::uint16_t size);

  // Translates the topics in order until one cannot be finished (the
  // pool's job). Counts their characters in Counter when it is given.
  static void Translate(void* job);

  std::uint8_t* const Block;
  const OphHelpFile& Source;
  const TopicSet& Topics;
  const bool WordWrap;
  CharCounter* Counter = nullptr;  // set by the caller before Translate
  Topic Items[MaxTopics];
  unsigned Count = 0;
  unsigned Translated = 0;         // Items[0..Translated) are finished

 private:
  // Compressed bytes that make a job worth a hand-over.
  static constexpr std::uint32_t EnoughSource = 65536;

  bool TranslateOne(Topic& t, const std::uint8_t* text, std::uint16_t length);

  std::uint32_t SourceTotal = 0;  // compressed bytes of the readable topics
  std::int64_t SpanStart = 0;     // the source bytes that hold them all
  std::int64_t SpanEnd = 0;
  std::uint32_t OutputUsed = 0;
};

}  // namespace quombix
