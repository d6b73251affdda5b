#include "driver/TranslateTopic.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quombix {
namespace {

constexpr std::uint8_t kXref = 4;
constexpr std::uint8_t kXrefText = 5;
constexpr std::uint8_t kLiteral = 6;
constexpr std::uint8_t kLineEnd = 13;

// "^" and c + 64, into s (reused, so no new string is cleared per call).
const PString& Caret(PString& s, std::uint8_t c) {
  s.Assign(std::string_view("^"));
  s.Append(static_cast<std::uint8_t>(c + 64));
  return s;
}

bool IsTargetCode(std::uint8_t c) { return c == 0 || c == 1 || c == 2 || c == 5; }

// The scans below look at eight bytes at a time for a byte below a bound:
// every text byte is at least 32 except the mark-up codes, which are rare.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// A mask with the high bit set in the first byte of w (in memory order) that
// is below `bound` (at most 128), and possibly in later bytes; 0 when none is.
inline std::uint64_t BytesBelow(std::uint64_t w, std::uint8_t bound) {
  return (w - kOnes * bound) & ~w & kHighs;
}

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

#ifdef __SSE2__
// The 16 bytes at p as a bit mask of those below bound (unsigned).
inline unsigned BelowMask16(const std::uint8_t* p, std::uint8_t bound) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i floor = _mm_set1_epi8(static_cast<char>(bound - 1));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, floor), v)));
}

// The 16 bytes at p as a bit mask of the scan stops (13, 4 and 6).
inline unsigned StopMask16(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(4)),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(6))));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
#endif

// The first position from `from` up to `end` whose byte is below `bound`, or
// `end`; `from` itself when it is already past `end` (a skip can step past it).
// Sixteen bytes at a time where the processor has SSE2, else eight.
std::uint32_t FindBelow(const std::uint8_t* text, std::uint32_t from, std::uint32_t end,
                        std::uint8_t bound) {
  std::uint32_t q = from;
#ifdef __SSE2__
  while (q < end && end - q >= 16) {
    if (unsigned hit = BelowMask16(text + q, bound))
      return q + static_cast<std::uint32_t>(std::countr_zero(hit));
    q += 16;
  }
#endif
  while (q < end && end - q >= 8) {
    if (std::uint64_t hit = BytesBelow(Load8(text + q), bound))
      return q + static_cast<std::uint32_t>(std::countr_zero(hit) / 8);
    q += 8;
  }
  while (q < end && text[q] >= bound) ++q;
  return q;
}

// The bytes a paragraph scan must stop at inside a line: the line end and
// the two codes whose following bytes are skipped unread.
bool IsScanStop(std::uint8_t c) { return c == kLineEnd || c == kXref || c == kLiteral; }

// The first position from `from` up to `end` that holds a scan stop, or `end`
// (or `from` when past it).
std::uint32_t FindStop(const std::uint8_t* text, std::uint32_t from, std::uint32_t end) {
  std::uint32_t q = from;
#ifdef __SSE2__
  while (q < end && end - q >= 16) {
    if (unsigned hit = StopMask16(text + q)) return q + static_cast<std::uint32_t>(std::countr_zero(hit));
    q += 16;
  }
#endif
  // Stops are below 14; other bytes below it are passed one by one.
  while ((q = FindBelow(text, q, end, kLineEnd + 1)) < end && !IsScanStop(text[q])) ++q;
  return q;
}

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
        piece.Assign(text + p, end - p);
        writer.WriteText(piece);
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
