#pragma once
// The nibble code of topic texts. Fourteen characters named by a
// CompressionTable get 4-bit codes; a run of 2 to 17 equal characters is the
// code 14, the count - 2 in 4 bits and the character's code; any other
// character is the code 15 and its 8 bits. Codes go through the bit filter
// (low nibble first), and Flush pads the last byte with zero bits.
//
// A CompressStream is used for writing (one topic coded into its base, then
// destroyed) or for reading (a stored topic decoded), never both. While
// writing, the last character is held back in Last/Repeat until a different
// one, the run limit or Flush releases it; the destructor flushes. The table
// is not owned and must outlive the stream; the base is owned unless the
// caller clears OwnsBase right after construction.

#include <cstdint>

#include "platform/Heap.h"
#include "streams/BitFilterStream.h"
#include "writer/TphFormat.h"

namespace quombix {

// 15 bytes, also the body of the help file's compression record.
struct CompressionTable : HeapObject {
  std::uint8_t Kind;       // 2: texts are nibble-coded with Chars; else stored as they are
  std::uint8_t Chars[14];  // the character of each nibble code 0..13
};
static_assert(sizeof(CompressionTable) == CompressionTableSize);

constexpr std::uint8_t EndOfText = TextEnd;   // ends every compressed topic text
constexpr std::uint8_t LineEnd = TextLineEnd;  // ends a line of topic text

class CompressStream : public BitFilterStream {
 public:
  // REQUIRES: table is not nullptr (a table of kind 2).
  CompressStream(Stream* base, const CompressionTable* table);
  // Flushes (emitting a pending run when writing), then FilterStream's part.
  ~CompressStream() override;

  // Writing: emits the pending run, then the bit filter's partial byte. A
  // second Flush adds nothing. A stream that has decoded leaves its base
  // alone: its Repeat counts copies still due, not a run to write.
  void Flush() override;
  // Decodes count characters into buffer.
  void Read(void* buffer, std::uint16_t count) override;
  // Codes count bytes.
  void Write(const void* buffer, std::uint16_t count) override;

  // Decodes up to and including the next line end 0x00, at most max
  // characters, into buffer (max + 1 bytes). Returns the characters before
  // the line end; when max characters came without one, buffer[max] := 0x00
  // and the result is max, and the next call continues the line. A run of
  // line ends is returned one per call.
  virtual std::uint16_t ReadLine(std::uint8_t* buffer, std::uint16_t max);

  // Decodes from the current position and writes the characters to dest up
  // to, not including, the end-of-text 0x01. Stops early when this stream
  // fails or the coded data run out without one.
  void CopyTextTo(Stream& dest);

  const CompressionTable* Table;  // the table in use, not owned
  std::uint8_t Last = 0;          // character of the pending run (writing) or of the run being repeated
  std::uint8_t Repeat = 0;        // writing: length of the pending run; reading: copies still due
  std::uint8_t CharMap[256];      // nibble code of each character, 0xFF when not in Table

 private:
  void EmitRun();
  // Codes from p while the bit filter appends at the end of its base on a
  // nibble boundary; returns where it stopped (end, or earlier when a
  // hand-over to the base failed).
  const std::uint8_t* WriteAppending(const std::uint8_t* p, const std::uint8_t* end);
  // Decodes one code; a run code sets Last and Repeat and yields its first copy.
  std::uint8_t DecodeCode(bool setLast);

  bool Decoding = false;  // characters have been decoded; Flush must not write
  // Each character's code as nibbles in memory order: its nibble code, or 15
  // and the character's low and high halves; then the number of nibbles.
  std::uint32_t Nibbles[256];
};

}  // namespace quombix
