#pragma once
// The TPH help file format's constants: the file prefix, the record kinds,
// the header fields, the topic text byte code and the format's limits. The
// builder writes by them and every reader of TPH files reads by them, so
// they live here once.

#include <cstddef>
#include <cstdint>

namespace quombix {

// The 40-byte prefix before the first record: the stamp (no length byte, no
// terminator), 0x00 0x1A, the signature, 0x00, FormatMark and FormatFlag.
constexpr char TphStamp[] = "TURBO PASCAL HELP FILE.";  // 23 characters
constexpr char TphSignature[] = "$*$* &&&&$*$";          // 12 characters
constexpr std::size_t TphStampLength = sizeof(TphStamp) - 1;
constexpr std::size_t TphSignatureLength = sizeof(TphSignature) - 1;
constexpr std::size_t TphSignatureOffset = 25;
constexpr std::size_t TphFormatMarkOffset = 38;
constexpr std::size_t TphFormatFlagOffset = 39;
constexpr std::size_t TphPrefixSize = 40;
constexpr std::uint8_t TphFormatMark = 0x34;  // byte 38 of every TPH file

// Every record is a kind byte, a 16-bit body length and the body.
constexpr std::size_t RecordHeadSize = 3;
constexpr std::uint8_t HeaderRecord = 0;
constexpr std::uint8_t TopicTableRecord = 1;
constexpr std::uint8_t TextRecord = 2;
constexpr std::uint8_t CrossRefRecord = 3;
constexpr std::uint8_t IndexRecord = 4;
constexpr std::uint8_t CompressionRecord = 5;
constexpr std::uint8_t TitlesRecord = 6;

// Where the fixed records start in every file the builder writes.
constexpr std::size_t HeaderRecordOffset = 40;
constexpr std::size_t CompressionRecordOffset = 52;
constexpr std::size_t TopicTableRecordOffset = 70;

// Byte offsets in the 9-byte HeaderRecord body.
constexpr std::size_t HeaderMainTopic = 2;    // uint16
constexpr std::size_t HeaderMaxTextSize = 4;  // uint16: longest uncompressed text
constexpr std::size_t HeaderWidth = 7;        // uint8: help window width in columns
constexpr std::size_t HeaderSize = 9;

// The CompressionRecord body: a kind byte and the characters of codes 0..13.
constexpr std::size_t CompressionTableSize = 15;
constexpr std::uint8_t CompressionNibble = 2;  // kind of a table in use: texts are nibble-coded

// The topic table: a 16-bit slot count, then 3-byte file offsets.
constexpr std::uint32_t NoTopic = 0xFFFFFF;  // topic table slot of a missing topic
constexpr std::uint16_t MinTopicSlots = 10;

// The CrossRefRecord body: two reserved words, the count, the targets.
constexpr std::size_t CrossRefHeaderSize = 6;

// Titles items: the entry number (FileTitleItem for the file's own title),
// a length byte, the characters and a 0x00.
constexpr std::uint16_t FileTitleItem = 0xFFFF;

// Index entries: N * 32 + R, R characters, the 16-bit topic number.
constexpr unsigned KeywordSharedMax = 7;   // N: characters shared with the previous keyword
constexpr unsigned KeywordTailMax = 31;    // R: characters that follow

// The nibble code of compressed texts: codes 0..13 stand for the table's
// characters; 14 starts a run (a count nibble n for n + 2 copies, then the
// character's code); 15 escapes a character given in the next 8 bits.
constexpr std::uint8_t NibbleRun = 14;
constexpr std::uint8_t NibbleEscape = 15;
constexpr unsigned NibbleRunMin = 2;

// The topic text byte code.
constexpr std::uint8_t TextLineEnd = 0x00;    // end of a line
constexpr std::uint8_t TextEnd = 0x01;        // end of text; only in compressed texts
constexpr std::uint8_t TextXref = 0x02;       // opens and closes a cross reference's visible text
constexpr std::uint8_t TextEmphasis = 0x05;   // emphasis on/off
constexpr std::uint8_t TextFixedLine = 0x20;  // as a line's first byte: a fixed line

// The TPH format's limits.
constexpr std::uint32_t MaxRecordBody = 0xFFFF;  // 16-bit record lengths
constexpr std::uint32_t MaxTopicSlots = 21844;   // 2 + 3 * slots must fit a record body
constexpr std::int32_t MaxFilePosition = 0xFFFFFF - 1;  // 24-bit positions; 0xFFFFFF is NoTopic

}  // namespace quombix
