// The paragraph scan and the translation against plain byte-by-byte models of
// the same rules, over random texts dense in mark-up: line ends, spaces at
// line starts, cross references whose target bytes are themselves mark-up,
// escapes, and runs longer than one 255-character piece, at every alignment.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "driver/TranslateTopic.h"
#include "tests/support/RecordingWriter.h"

namespace quombix {
namespace {

// The paragraph rule as stated line by line, not as the scanner's byte-wise
// state: a block ends at the line end that closes the first empty line after
// some text; a line is empty when it holds nothing but skipped 4- and
// 6-sequences; the block is fixed when one of its lines starts with a space
// and holds some other byte.
ParagraphScan ModelScan(const std::vector<std::uint8_t>& text, std::uint32_t from) {
  const auto length = static_cast<std::uint32_t>(text.size());
  struct Line {
    std::vector<std::uint8_t> Bytes;  // what the scan looks at, skipped sequences left out
    std::uint32_t End;                // position of the line end closing it, or the text's end
  };
  std::vector<Line> lines(1);
  std::uint32_t q = from;
  while (q < length) {
    std::uint8_t c = text[q];
    if (c == 13) {
      lines.back().End = q;
      lines.push_back({});
      ++q;
    } else {
      if (c != 4 && c != 6) lines.back().Bytes.push_back(c);
      q += c == 4 ? 3 : c == 6 ? 2 : 1;
    }
  }
  lines.back().End = length;
  bool seenText = false, fixed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::uint8_t>& b = lines[i].Bytes;
    const bool closed = i + 1 < lines.size();
    if (b.empty() && seenText && closed) return {fixed, lines[i].End};
    const bool someText = std::any_of(b.begin(), b.end(), [](std::uint8_t x) { return x != ' '; });
    seenText = seenText || someText;
    fixed = fixed || (!b.empty() && b.front() == ' ' && someText);
  }
  return {fixed, length};
}

std::string Rendered(std::uint8_t c) {
  if (c == 0 || c == 1 || c == 2 || c == 5) return std::string("^") + static_cast<char>(c + 64);
  return std::string(1, static_cast<char>(c));
}

// The calls of a translation, as RecordingWriter records them; "!" for a
// logic error.
std::string ModelTranslate(const std::vector<std::uint8_t>& text, bool wordWrap,
                           const TopicSet& topics) {
  const auto length = static_cast<std::uint32_t>(text.size());
  std::vector<std::string> calls;
  bool fixedLines = !wordWrap;
  bool first = true;
  std::uint32_t p = 0;
  while (p < length) {
    std::uint32_t blockEnd = length;
    if (wordWrap) {
      ParagraphScan scan = ModelScan(text, p);
      blockEnd = scan.BlockEnd;
      if (scan.Fixed != fixedLines) {
        fixedLines = !fixedLines;
        calls.push_back("F");
        if (fixedLines && first) calls.push_back("T( )");
      }
    }
    first = false;
    while (p < blockEnd) {
      std::uint8_t c = text[p];
      if (c >= 32) {
        std::string run;
        while (p < length && text[p] >= 32 && run.size() < 255) run += static_cast<char>(text[p++]);
        calls.push_back("T(" + run + ")");
      } else if (c >= 1 && c <= 3) {
        calls.push_back("E");
        ++p;
      } else if (c == 4) {
        if (length - p < 4 || text[p + 3] != 5) return "!";
        std::uint16_t target = static_cast<std::uint16_t>(text[p + 1] | text[p + 2] << 8);
        std::string shown;
        std::uint32_t q = p + 4;
        for (; q < length && text[q] != 5; ++q)
          if (text[q] != 13 && shown.size() < 255) shown += Rendered(text[q]);
        if (shown.size() > 255) shown.resize(255);
        std::uint16_t position;
        if (topics.Search(target, position))
          calls.push_back("X(" + shown + "," + std::to_string(position + 2) + ")");
        else
          calls.push_back("T(" + shown + ")");
        p = q < length ? q + 1 : length;
      } else if (c == 6) {
        if (p + 1 < length) calls.push_back("T(" + Rendered(text[p + 1]) + ")");
        p += 2;
      } else if (c == 13) {
        calls.push_back("L()");
        ++p;
      } else if (c == 0) {
        ++p;
      } else {
        calls.push_back("T(^" + std::string(1, static_cast<char>(c + 64)) + ")");
        ++p;
      }
    }
  }
  std::string all;
  for (const auto& c : calls) all += (all.empty() ? "" : " ") + c;
  return all;
}

// Mostly words and spaces, with every code byte and long unbroken runs.
std::vector<std::uint8_t> RandomText(std::mt19937& rng) {
  static const std::uint8_t kCodes[] = {13, 13, 13, 4, 6, 1, 2, 3, 5, 0, 7, 27, 31};
  std::vector<std::uint8_t> text;
  std::size_t size = rng() % 700;
  while (text.size() < size) {
    unsigned pick = rng() % 16;
    if (pick < 6) {
      std::size_t n = 1 + rng() % (rng() % 8 == 0 ? 400 : 12);
      for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
    } else if (pick < 9) {
      text.insert(text.end(), 1 + rng() % 3, ' ');
    } else if (pick < 10) {
      // A cross reference, its target bytes drawn from the mark-up codes.
      text.push_back(4);
      text.push_back(rng() % 2 ? kCodes[rng() % sizeof kCodes] : 7);
      text.push_back(rng() % 4 ? 0 : kCodes[rng() % sizeof kCodes]);
      if (rng() % 8 != 0) text.push_back(5);
      for (std::size_t i = rng() % 6; i > 0; --i) text.push_back(rng() % 5 ? 'x' : 13);
      if (rng() % 6 != 0) text.push_back(5);
    } else {
      text.push_back(kCodes[rng() % sizeof kCodes]);
      if (text.back() == 6) text.push_back(rng() % 2 ? 13 : static_cast<std::uint8_t>(rng()));
    }
  }
  return text;
}

TEST(TranslateModel, ScanMatchesModelFromEveryStart) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> text = RandomText(rng);
    for (std::uint32_t from = 0; from <= text.size(); ++from) {
      ParagraphScan got = ScanParagraph(text.data(), from, static_cast<std::uint32_t>(text.size()));
      ParagraphScan want = ModelScan(text, from);
      ASSERT_EQ(got.BlockEnd, want.BlockEnd) << "round " << round << " from " << from;
      ASSERT_EQ(got.Fixed, want.Fixed) << "round " << round << " from " << from;
    }
  }
}

TEST(TranslateModel, CallsMatchModel) {
  TopicSet topics;
  for (int t : {0x0007, 0x0D0D, 0x0004, 0x0106}) ASSERT_TRUE(topics.Insert(static_cast<std::uint16_t>(t)));
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> text = RandomText(rng);
    for (bool wordWrap : {true, false}) {
      test::RecordingWriter writer;
      writer.FixedLines = !wordWrap;
      TranslateStatus status = TranslateTopic(text.data(), static_cast<std::uint32_t>(text.size()),
                                              writer, topics, wordWrap);
      std::string want = ModelTranslate(text, wordWrap, topics);
      if (want == "!") {
        EXPECT_EQ(status, TranslateStatus::LogicError) << "round " << round;
      } else {
        EXPECT_EQ(status, TranslateStatus::Done) << "round " << round;
        ASSERT_EQ(writer.Joined(), want) << "round " << round << " wordWrap " << wordWrap;
      }
    }
  }
}

}  // namespace
}  // namespace quombix
