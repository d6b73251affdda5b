#include "driver/TranslateTopic.h"

#include "driver/TextScan.h"

namespace quombix {
namespace {

using textscan::kLineEnd;
using textscan::kLiteral;
using textscan::kXref;
constexpr std::uint8_t kXrefText = 5;

// "^" and c + 64, into s (reused, so no new string is cleared per call).
const PString& Caret(PString& s, std::uint8_t c) {
  s.Assign(std::string_view("^"));
  s.Append(static_cast<std::uint8_t>(c + 64));
  return s;
}

bool IsTargetCode(std::uint8_t c) { return c == 0 || c == 1 || c == 2 || c == 5; }

}  // namespace

void AppendRendered(PString& s, std::uint8_t c) {
  if (IsTargetCode(c)) {
    s.Append(static_cast<std::uint8_t>('^'));
    s.Append(static_cast<std::uint8_t>(c + 64));
  } else {
    s.Append(c);
  }
}

ParagraphScan ScanParagraph(const std::uint8_t* text, std::uint32_t from, std::uint32_t length) {
  bool atLineStart = true;
  bool indented = false;
  bool seenText = false;
  bool fixed = false;
  std::uint32_t q = from;
  while (q < length) {
    std::uint8_t c = text[q];
    if (c == kLineEnd) {
      if (atLineStart && seenText) break;
      atLineStart = true;
      indented = false;
    } else if (c == kXref) {
      q += 2;  // the target bytes; the loop's step passes the 4 itself
    } else if (c == kLiteral) {
      q += 1;
    } else if (c == ' ') {
      if (atLineStart) indented = true;
      atLineStart = false;
    } else {
      atLineStart = false;
      seenText = true;
      if (indented) fixed = true;
    }
    ++q;
    // Once the line has started after some text, and its indentation has
    // decided what it can, the bytes up to the next stop change nothing.
    if (seenText && !atLineStart && (fixed || !indented)) {
      q = FindStop(text, q, length);
    }
  }
  return {fixed, q < length ? q : length};
}

TranslateStatus TranslateTopic(const std::uint8_t* text, std::uint32_t length,
                               TopicWriter& writer, const TopicSet& topics, bool wordWrap) {
  static const PString kNoText;
  static const PString kSpace(" ");
  PString piece;  // reused for every string handed to the writer
  std::uint32_t p = 0;
  bool first = true;
  while (p < length) {
    std::uint32_t blockEnd = length;
    if (wordWrap) {
      ParagraphScan scan = ScanParagraph(text, p, length);
      blockEnd = scan.BlockEnd;
      if (scan.Fixed != writer.FixedLines) {
        writer.ToggleFixedLines();
        // The first line has no line end before it to supply its leading space.
        if (writer.FixedLines && first) writer.WriteText(kSpace);
      }
    }
    first = false;
    while (p < blockEnd) {
      std::uint8_t c = text[p];
      if (c >= 32) {
        std::uint32_t bound = length - p > PString::MaxLength ? p + PString::MaxLength : length;
        std::uint32_t end = FindBelow(text, p + 1, bound, 32);
        writer.WriteChars(text + p, static_cast<std::uint8_t>(end - p));
        p = end;
      } else if (c == 1 || c == 2 || c == 3) {
        writer.ToggleEmphasis();
        ++p;
      } else if (c == kXref) {
        // The two target bytes and the 5 that opens the text must all be there.
        if (length - p < 4 || text[p + 3] != kXrefText) return TranslateStatus::LogicError;
        auto target = static_cast<std::uint16_t>(text[p + 1] | (text[p + 2] << 8));
        piece.Clear();
        std::uint32_t q = p + 4;
        for (; q < length && text[q] != kXrefText; ++q)
          if (text[q] != kLineEnd) AppendRendered(piece, text[q]);
        std::uint16_t position;
        if (topics.Search(target, position))
          writer.WriteXref(piece, static_cast<std::uint16_t>(position + 2));
        else
          writer.WriteText(piece);
        p = q < length ? q + 1 : length;
      } else if (c == kLiteral) {
        if (p + 1 < length) {
          std::uint8_t e = text[p + 1];
          if (IsTargetCode(e)) {
            writer.WriteText(Caret(piece, e));
          } else {
            piece.Assign(&e, 1);
            writer.WriteText(piece);
          }
        }
        p += 2;
      } else if (c == kLineEnd) {
        writer.WriteLine(kNoText);
        ++p;
      } else if (c == 0) {
        ++p;
      } else {
        writer.WriteText(Caret(piece, c));
        ++p;
      }
    }
  }
  return TranslateStatus::Done;
}

}  // namespace quombix
