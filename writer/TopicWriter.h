#pragma once
// The format-neutral writer of one help topic's text: it holds the text
// stream, the topic number and the flags, and implements the operations that
// need no knowledge of the target format. The format's descendant decides the
// bytes of line ends, cross references and emphasis.
//
// A writer owns its Stream. The translation calls the write operations; the
// help file builder then takes the writer back, stores the text and destroys
// the writer.

#include <cstdint>

#include "platform/PString.h"
#include "streams/Stream.h"

namespace quombix {

class TopicWriter : public HeapObject {
 public:
  explicit TopicWriter(std::uint16_t topic) : Topic(topic), AtLineStart(true) {}
  TopicWriter(const TopicWriter&) = delete;
  TopicWriter& operator=(const TopicWriter&) = delete;
  // Destroys Stream.
  virtual ~TopicWriter();

  // Reads the next stored line into buf (at least max + 1 bytes), terminated
  // by a 0 byte; returns the characters before it.
  virtual std::uint16_t ReadLine(std::uint8_t* buf, std::uint16_t max) = 0;
  // A stored text with bytes left to read.
  virtual bool HasText() = 0;
  // Appends the characters of s; nothing for an empty s. Clears AtLineStart otherwise.
  virtual void WriteText(const PString& s);
  // WriteText of the n characters at chars, for a caller that has them in a
  // buffer: a writer that stores them as they are skips making a string.
  virtual void WriteChars(const std::uint8_t* chars, std::uint8_t n);
  // Appends s and a line end.
  virtual void WriteLine(const PString& s) = 0;
  // Appends a cross-reference span showing text and records target.
  virtual void WriteXref(const PString& text, std::uint16_t target) = 0;
  // Nesting + 1 (open) or - 1, wrapping in 8 bits.
  virtual void ChangeNesting(bool open);
  // Ends the line and writes a separator line.
  virtual void ParagraphBreak() = 0;
  // s as a line of its own between paragraph breaks.
  virtual void WriteParagraph(const PString& s);
  // A cross reference to target padded with spaces to width + 1 characters.
  virtual void WriteIndexLine(const PString& s, std::uint16_t width, std::uint16_t target);
  virtual void Idle() {}
  virtual void ToggleFixedLines() { FixedLines = !FixedLines; }
  virtual void ToggleEmphasis() { Emphasis = !Emphasis; }

  quombix::Stream* Stream = nullptr;  // the text, owned
  std::uint16_t Topic = 0;            // topic number in the target file
  bool AtLineStart = false;           // nothing written since the last line end
  bool FixedLines = false;            // every line end is followed by a space
  bool Emphasis = false;              // flipped by ToggleEmphasis; nothing reads it
  std::uint8_t Nesting = 0;           // wraps modulo 256; the TPH format ignores it
};

}  // namespace quombix
