#pragma once
// The topic text writer of the TPH format. It writes the TPH topic byte code
// and keeps the topic's cross-reference list, which is byte for byte the body
// of the topic's cross-reference record:
//
//   0x00  end of a line           0x02  delimits a cross-reference span
//   0x05  emphasis on/off         0x20  first byte of a fixed line
//   (0x01 ends a compressed text; the builder appends it.)
//
// The n-th 0x02 span of a text belongs to the n-th target of the list. The
// writer never escapes the code bytes in the strings it is given; the
// converter does that.
//
// A writer made by Create is in the writing state: it owns a new work stream
// (8192-byte blocks, heap first) and a list block. A writer made by LoadAt or
// Load is in the reading state, laid over a topic the builder has stored: it
// owns the stored text block (through a memory stream, under a decoding
// compress stream for a kind-2 table) and the stored list block. Either kind
// belongs to its caller until it is handed to the builder's EndTopic, which
// stores and destroys it.

#include <cstdint>

#include "writer/TopicWriter.h"

namespace quombix {

class TphWriter;

class TphTopicWriter : public TopicWriter {
 public:
  static constexpr std::uint8_t CodeLineEnd = 0x00;
  static constexpr std::uint8_t CodeXref = 0x02;
  static constexpr std::uint8_t CodeEmphasis = 0x05;
  // With both delimiters a span is at most one 255-character string.
  static constexpr std::size_t MaxXrefText = 253;
  static constexpr std::uint16_t XrefHeaderSize = 6;  // reserved, reserved, Count

  // A new, empty topic for writing: a list with room for 5 targets and a new
  // work stream. nullptr, with everything released, when either cannot be
  // made or the stream reports a failure.
  static TphTopicWriter* Create(std::uint16_t topic);
  // The topic whose TextRecord starts at byte position of builder's Store,
  // for reading back or storing again; topic number 0. nullptr when position
  // is negative or NoTopic, the records found there are not a TextRecord
  // followed by a CrossRefRecord whose length fits its count, a block cannot
  // be allocated, or Store fails while they are read.
  static TphTopicWriter* LoadAt(TphWriter& builder, std::int32_t position);
  // LoadAt at the builder's TopicPosition of topic; on success Topic := topic
  // and FixedLines off. nullptr for a topic at or beyond the table's Count.
  static TphTopicWriter* Load(TphWriter& builder, std::uint16_t topic);
  // A writer over the caller's text stream and list block (room for
  // listCapacity targets), which it never releases and never grows: a cross
  // reference beyond the list's room is written as plain text (XrefsLost).
  // It uses no heap, so another thread can translate into it.
  TphTopicWriter(std::uint16_t topic, quombix::Stream* text, std::uint8_t* list, std::uint16_t listCapacity);
  // Releases the list block, then the base part destroys Stream; for a
  // writer over the caller's blocks, neither.
  ~TphTopicWriter() override;

  // Reading state: the next stored line into buf (max + 1 bytes), 0x00 after
  // it; returns the characters before the 0x00. A line longer than max gives
  // max characters now and the rest at the next call. 0, buf untouched, when
  // HasText is false.
  std::uint16_t ReadLine(std::uint8_t* buf, std::uint16_t max) override;
  // The stream is healthy and not at its end (for a compressed text: not
  // all its characters were read).
  bool HasText() override;
  // s, then 0x00; with FixedLines a space follows, opening a fixed line.
  void WriteLine(const PString& s) override;
  // As WriteText, straight from the caller's buffer.
  void WriteChars(const std::uint8_t* chars, std::uint8_t n) override;
  // 0x02 text 0x02 and target appended to the list. Text beyond 253
  // characters is dropped so the span stays closed. When the list cannot
  // grow, text is written as plain text and no target is recorded, so spans
  // and targets stay in step.
  void WriteXref(const PString& text, std::uint16_t target) override;
  // Ends a started line, then writes a line holding one space.
  void ParagraphBreak() override;
  // Writes 0x05, then flips Emphasis.
  void ToggleEmphasis() override;

  // Count word of the list; 0 without a list.
  std::uint16_t XrefCount() const;
  // Target k (k < XrefCount()).
  std::uint16_t XrefTarget(std::uint16_t k) const;
  // Bytes of the list in use: Count * 2 + 6, or 0 without a list. 32-bit
  // because a list can outgrow a record body; the builder refuses such a topic.
  std::uint32_t XrefUsedSize() const;

  std::uint8_t* Xrefs = nullptr;   // list block of XrefCapacity * 2 + 6 bytes, owned; absent only
                                   // in a loaded topic whose stored list was empty
  std::uint16_t XrefCapacity = 0;  // targets the block can hold
  std::int32_t TextLength = -1;    // decoded characters of a loaded compressed text, else -1
  bool XrefsLost = false;          // a cross reference became plain text: the list could not grow

 private:
  explicit TphTopicWriter(std::uint16_t topic) : TopicWriter(topic) {}
  // A new block for n targets holding the used part of the old one; false,
  // with the list unchanged, when it cannot be allocated.
  bool GrowXrefs(std::uint16_t n);

  std::int32_t Consumed = 0;  // characters of a compressed text handed out by ReadLine
  bool OwnsBlocks = true;     // the list block and Stream are the writer's
};

}  // namespace quombix
