/*
 * Composes paragraphs and index lines from the descendant's WriteLine, WriteXref and
 * ParagraphBreak, while plain text goes through WriteText straight to the owned stream.
 */
#include "writer/TopicWriter.h"

namespace quombix {

TopicWriter::~TopicWriter() { delete Stream; }

void TopicWriter::WriteText(const PString& s) {
  if (s.empty()) return;
  Stream->Write(s.data(), static_cast<std::uint16_t>(s.size()));
  AtLineStart = false;
}

void TopicWriter::WriteChars(const std::uint8_t* chars, std::uint8_t n) {
  WriteText(PString(chars, n));
}

void TopicWriter::ChangeNesting(bool open) {
  Nesting = static_cast<std::uint8_t>(open ? Nesting + 1 : Nesting - 1);
}

void TopicWriter::WriteParagraph(const PString& s) {
  ParagraphBreak();
  WriteLine(s);
  ParagraphBreak();
}

void TopicWriter::WriteIndexLine(const PString& s, std::uint16_t width, std::uint16_t target) {
  WriteXref(s, target);
  // Width 20 and a 5-character s give 16 spaces, 21 visible characters in all.
  auto count = static_cast<std::uint8_t>(width + 1 - s.size());
  PString padding;
  for (unsigned i = 0; i < count; ++i) padding.Append(static_cast<std::uint8_t>(' '));
  // Needed even when padding is empty, because it ends the line.
  WriteLine(padding);
}

}  // namespace quombix
