#pragma once
// The records of a TPH file as the builder writes and reads them: the framing
// (kind byte, 16-bit body length, body), the bodies of the index and titles
// records, and a topic's two records, its text and its cross-reference list.
// A topic goes through StoreTopic both when the builder stores it and when
// the final write copies it into the file; only the stream and the table
// differ. None of these report stream errors: they stay in the streams.

#include <cstdint>

#include "platform/Heap.h"
#include "platform/PString.h"
#include "streams/MemoryStream.h"
#include "streams/Stream.h"
#include "writer/CharCounter.h"
#include "writer/CompressStream.h"
#include "writer/KeywordIndex.h"
#include "writer/TphTopicWriter.h"

namespace quombix {

// ReadRecord's result when the record body cannot be allocated.
constexpr std::uint8_t RecordNoMemory = 7;

// Records already laid out in a block, count bytes of them, written to s in
// pieces of at most 65535.
void WriteRecords(Stream& s, const std::uint8_t* block, std::size_t count);
// The kind byte and the length word of a record whose body follows apart.
void WriteRecordHead(Stream& s, std::uint16_t length, std::uint8_t kind);
// Kind, 16-bit length and length bytes of data.
void WriteRecord(Stream& s, std::uint16_t length, const void* data, std::uint8_t kind);
// Reads the record at s's position: returns its kind and sets length and
// data (a new block of length bytes; none when the length is 0).
// RecordNoMemory, without a block, when it cannot be allocated.
std::uint8_t ReadRecord(Stream& s, std::uint16_t& length, HeapBlock& data);

// The index record body: the entry count, then each entry front-coded
// against the keyword written before it.
void WriteIndexBody(Stream& s, const KeywordIndex& index);
// The titles record body: the file's title (when given), then the title of
// every index entry that has one.
void WriteTitlesBody(Stream& s, const PString* title, const KeywordIndex& index);

enum class TopicStoreResult : std::uint8_t {
  Stored,        // both records went out (the target's Status says whether they arrived)
  TextFailed,    // the topic's text could not be read
  TargetFailed,  // the target stream is in error
  TooLarge,      // the text or list record would reach 65536 bytes
};

// Appends the TextRecord and CrossRefRecord of writer's topic at the end of
// target: the text from its start, coded with table (kind 2: followed by
// the end-of-text byte) or else as it is. A topic loaded from a store coded
// with another table is decoded first. counter, when given, counts the
// characters of a text that is not coded yet. codeBuffer, when given, is
// where a coded text is put together first, so that its record goes out
// whole; without it the record's length is patched afterwards.
TopicStoreResult StoreTopic(TphTopicWriter& writer, Stream& target, const CompressionTable& table,
                            CharCounter* counter, MemoryStream* codeBuffer);

// StoreTopic for a text read back from a store of uncoded texts, with a
// kind-2 table, in two halves, for a caller that codes topics while it
// writes earlier ones: CodeStoredText touches neither the target nor the
// heap (so another thread can run it), and WriteCodedTopic then gives the
// result StoreTopic would have given.
//
// Codes the text and the end byte into codeBuffer: Stored, or TooLarge when
// they do not fit in it.
TopicStoreResult CodeStoredText(const std::uint8_t* text, std::uint16_t length, const CompressionTable& table,
                                MemoryStream& codeBuffer);
// Appends the coded text and the cross-reference list as the topic's two
// records, unless coding failed (coded is not Stored) or target is in error.
TopicStoreResult WriteCodedTopic(TopicStoreResult coded, const std::uint8_t* text, std::uint16_t textLength,
                                 const std::uint8_t* list, std::uint16_t listLength, Stream& target);

}  // namespace quombix
