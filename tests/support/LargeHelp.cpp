/*
 * Generates synthetic POPHELP files of a requested size by feeding pseudo-random texts into an
 * OphBuilder. Both entry points walk the topic numbers from 1, pick a target size, let one
 * TextMaker write the text and describe the topic to the builder, then add the index table and
 * build. They differ in how sizes, names and index entries are spread. Text, sizes and indexed
 * flags all draw from the TextMaker's single generator, so adding or moving a draw changes
 * everything generated after it.
 */
#include "tests/support/LargeHelp.h"

#include <random>
#include <string>

#include "tests/support/OphBuilder.h"

namespace quombix::test {
namespace {

const char* const kWords[] = {
    "the",      "stream",  "topic",   "help",    "window",   "procedure", "function", "returns",
    "value",    "of",      "a",       "to",      "is",       "and",       "when",     "record",
    "pointer",  "buffer",  "file",    "index",   "keyword",  "error",     "status",   "unit",
    "object",   "method",  "virtual", "field",   "string",   "integer",   "boolean",  "called",
    "before",   "after",   "each",    "every",   "screen",   "cursor",    "key",      "mouse",
    "position", "size",    "length",  "byte",    "word",     "longint",   "table",    "entry",
};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

class TextMaker {
 public:
  TextMaker(std::uint32_t seed, std::uint16_t topics) : random_(seed), topics_(topics) {}

  // Gives 0..n-1; n must be positive. It takes the remainder of the raw output because the
  // standard fixes the sequence of mt19937, while uniform_int_distribution may give different
  // numbers in another library.
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  std::string Paragraph(int lines) {
    std::string text;
    for (int l = 0; l < lines; ++l) {
      std::string line;
      // The limit is tested before a word is added, so a line can pass 60 bytes: from 59, a space
      // and a cross reference on "procedure" (9 letters, 5 mark-up bytes) make 74.
      while (line.size() < 60) {
        int kind = Pick(40);
        std::string word = kWords[Pick(kWordCount)];
        if (kind == 0) {
          word = Emph(word, static_cast<std::uint8_t>(1 + Pick(3)));
        } else if (kind == 1) {
          word = Xref(static_cast<std::uint16_t>(1 + Pick(topics_)), word);
        } else if (kind == 2) {
          // Bytes 0..31 include the mark-up switches and the line end 13, so they need the literal
          // prefix.
          word = Literal(static_cast<std::uint8_t>(Pick(32)));
        }
        line += (line.empty() ? "" : " ") + word;
      }
      text += Line(line);
    }
    return text;
  }

  std::string Example(int lines) {
    std::string text;
    for (int l = 0; l < lines; ++l) {
      std::string line(static_cast<std::size_t>(2 + 2 * Pick(4)), ' ');
      line += "Write(" + std::string(kWords[Pick(kWordCount)]) + ", " +
              std::to_string(Pick(1000)) + ");";
      text += Line(line);
    }
    return text;
  }

  std::string Topic(std::size_t target, const std::string& title) {
    std::string text = Line(Emph(title)) + Line();
    // The heading counts towards the target: "Kw7" takes 7 bytes with its switches and two line
    // ends. A target of 0 therefore gives the heading alone; otherwise whole blocks are added
    // until the target is reached.
    while (text.size() < target) {
      text += Pick(4) == 0 ? Example(2 + Pick(6)) : Paragraph(2 + Pick(8));
      text += Line();
    }
    return text;
  }

 private:
  std::mt19937 random_;
  std::uint16_t topics_;
};

}  // namespace

std::vector<std::uint8_t> BuildLargeHelp(std::size_t decodedBytes, std::uint32_t seed,
                                         LargeHelpInfo* info) {
  // About 4 KB per topic on average; short names keep the name block and the
  // generated index topic within their 64 KB limits.
  auto topics = static_cast<std::uint16_t>(decodedBytes / 4096 + 8);
  if (topics > 3800) topics = 3800;
  TextMaker maker(seed, topics);
  OphBuilder builder;
  std::vector<std::uint16_t> index;
  std::size_t total = 0;
  std::uint16_t keywords = 0;
  // The two sizes below keep this mean: 0.1 * 4 + 0.9 * 2/3 = 1. For 1 MiB there are 264 topics
  // with an average of 3971, so the targets are 15884 and 2647.
  std::size_t average = decodedBytes / topics;
  for (std::uint16_t t = 1; t <= topics; ++t) {
    // Mixed sizes: a few big topics, many small ones.
    std::size_t size = maker.Pick(10) == 0 ? average * 4 : average * 2 / 3;
    // Leaves room for the last block, at most 676 bytes, so that the decoded size still fits a
    // 16-bit field.
    if (size > 60000) size = 60000;
    std::string name = "Kw" + std::to_string(t);
    std::string text = maker.Topic(size, name);
    total += text.size();
    const bool indexed = maker.Pick(5) != 0;
    keywords = static_cast<std::uint16_t>(keywords + (indexed ? 1 : 0));
    builder.Topic(t, name, text, indexed);
    index.push_back(t);
  }
  builder.Index(index);
  if (info != nullptr) {
    *info = {total, topics, keywords, static_cast<std::uint16_t>(index.size())};
  }
  return builder.Build();
}

std::vector<std::uint8_t> BuildShapedHelp(const LargeHelpShape& shape, std::uint32_t seed,
                                          LargeHelpInfo* info) {
  // At least one topic, because the count is a divisor below and in Pick.
  const std::uint16_t topics = shape.Topics < 1 ? 1 : shape.Topics;
  TextMaker maker(seed, topics);
  OphBuilder builder;
  std::size_t total = 0;
  std::uint16_t keywords = 0;
  std::uint16_t named = 0;
  for (std::uint16_t t = 1; t <= topics; ++t) {
    // Each topic aims at the mean of what is left, so a topic's overshoot (a
    // whole paragraph past its target) is taken back by the ones after it.
    const std::size_t left = shape.DecodedBytes > total ? shape.DecodedBytes - total : 0;
    // The divisor counts the topics still to come, this one included. With 100,000 bytes left for
    // 10 topics the mean is 10,000; if this one takes 40,000, the next mean is 6,666.
    const std::size_t mean = left / (topics - t + 1u);
    std::size_t size = maker.Pick(10) == 0 ? mean * 4 : mean * 2 / 3;
    if (size > 60000) size = 60000;
    std::string name = "Kw" + std::to_string(t);
    std::string text = maker.Topic(size, name);
    total += text.size();
    // Topic t is named when it is the first past the next of `Names` even steps.
    if (static_cast<std::uint32_t>(t) * shape.Names / topics > named) {
      // With 10 topics and 3 names the quotient rises at topics 4, 7 and 10, so those are named.
      ++named;
      const bool indexed = maker.Pick(5) != 0;
      keywords = static_cast<std::uint16_t>(keywords + (indexed ? 1 : 0));
      builder.Topic(t, name, text, indexed);
    } else {
      builder.Text(t, text);
    }
  }
  std::vector<std::uint16_t> index;
  // With 10 topics and 4 entries this lists 1, 3, 6 and 8. More entries than topics repeat
  // numbers, and zero entries skip the division.
  for (std::uint32_t i = 0; i < shape.IndexEntries; ++i)
    index.push_back(static_cast<std::uint16_t>(1 + i * topics / shape.IndexEntries));
  builder.Index(index);
  if (info != nullptr) {
    *info = {total, topics, keywords, static_cast<std::uint16_t>(index.size())};
  }
  return builder.Build();
}

}  // namespace quombix::test
