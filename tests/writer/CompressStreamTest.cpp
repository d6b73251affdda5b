/*
 * Drives CompressStream in both directions over a MemoryStream and compares the results with
 * hand-worked bytes, with the original text or with ModelCode, a plain second coder. Compress
 * writes a text through the filter and returns the coded bytes; Reader puts a filter over such
 * bytes for Read, ReadLine and CopyTextTo. The filter's Repeat field serves both ways: in writing
 * it counts characters of a run not yet coded, in reading those of a run not yet delivered. A text
 * written in pieces has to give the same bytes as one written whole, so state carried between
 * calls is tested most heavily.
 */
#include "writer/CompressStream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "streams/MemoryStream.h"
#include "writer/CharCounter.h"

namespace quombix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A kind 2 table whose first codes are `first`; the remaining codes get
// characters 0xC0, 0xC1, ... that the tests' texts avoid.
CompressionTable MakeTable(const Bytes& first) {
  // The filler depends on the code: with four characters given, codes 4 to 13 stand for 0xC4 to
  // 0xCD. A text that used one of these would get a table code where the test expects an escape.
  CompressionTable t{};
  t.Kind = CompressionNibble;
  for (int code = 0; code < 14; ++code)
    t.Chars[code] = code < static_cast<int>(first.size()) ? first[code] : static_cast<std::uint8_t>(0xC0 + code);
  return t;
}

// Takes everything up to Length, whatever the stream's position.
Bytes Contents(const MemoryStream& m) { return Bytes(m.Block, m.Block + m.Length); }

MemoryStream* StreamWith(const Bytes& content) {
  MemoryStream* m = MemoryStream::Create(60000);
  if (m == nullptr) return nullptr;
  if (!content.empty()) m->Write(content.data(), static_cast<std::uint16_t>(content.size()));
  // Rewinds so that a filter over this stream reads from the first coded byte; for writing, the
  // content is empty and the position is 0 anyway. Whoever takes the stream deletes it, directly
  // or through a filter that owns its base.
  m->Seek(0);
  return m;
}

// Codes text in pieces of at most `piece` bytes, flushes, and returns the base's bytes.
Bytes Compress(const CompressionTable& table, const Bytes& text, std::size_t piece = 60000,
               bool flush = true) {
  MemoryStream* m = StreamWith({});
  auto* c = new (std::nothrow) CompressStream(m, &table);
  // The base has to outlive the filter here, because its bytes are read after the filter is
  // deleted.
  c->OwnsBase = false;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    std::size_t n = std::min(piece, text.size() - at);
    c->Write(text.data() + at, static_cast<std::uint16_t>(n));
  }
  if (flush) c->Flush();
  EXPECT_EQ(c->Status, 0);
  delete c;
  // Taken only after the filter is gone, so that output from its destructor is included; with
  // flush false that is where the last run comes from.
  Bytes out = Contents(*m);
  delete m;
  return out;
}

// A reading stream over coded bytes; it owns its memory stream.
struct Reader {
  Reader(const CompressionTable& table, const Bytes& coded)
      : Stream(new (std::nothrow) CompressStream(StreamWith(coded), &table)) {}
  // OwnsBase is left as constructed, so deleting the filter also deletes the memory stream made
  // for it.
  ~Reader() { delete Stream; }
  Bytes Read(std::size_t n) {
    Bytes out(n);
    Stream->Read(out.data(), static_cast<std::uint16_t>(n));
    return out;
  }
  CompressStream* Stream;
};

TEST(CompressStream, CodesTextsInNibbles) {
  // Codes follow the order listed: 0x00 is 0, 0x20 is 1, 0x65 is 2 and 0x74 is 3. The worked
  // example gives the nibbles 3, then E 0 2 for the run of two, then 0, then F 1 0 for the escaped
  // 0x01. Packed low half first they are E3 20 F0 01.
  const Bytes table4 = {0x00, 0x20, 0x65, 0x74};
  struct Case {
    const char* Name;
    Bytes Table, Text, Coded;
  };
  // Eighteen equal characters exceed the longest run, so they become a run of 17 (E F, then the
  // escape F 8 7) and a single F 8 7. The even and odd cases end in the same bytes, 21 03: the
  // zero padding half looks just like code 0, the line end, so only the end byte 0x01 can mark
  // where a text stops.
  const Case cases[] = {
      {"worked example", table4, {0x74, 0x65, 0x65, 0x00, 0x01}, {0xE3, 0x20, 0xF0, 0x01}},
      {"18 equal escaped characters", {}, [] { Bytes t(18, 0x78); t.push_back(0x01); return t; }(),
       {0xFE, 0x8F, 0xF7, 0x78, 0x1F, 0x00}},
      {"two equal characters are a run", table4, {0x65, 0x65}, {0x0E, 0x02}},
      {"escaped character inside a run", table4, {0x78, 0x78, 0x78}, {0x1E, 0x8F, 0x07}},
      {"17 is the longest run", table4, Bytes(17, 0x20), {0xFE, 0x01}},
      {"empty text, end of text in the table", {0x00, 0x01}, {0x01}, {0x01}},
      {"empty text, end of text escaped", table4, {0x01}, {0x1F, 0x00}},
      {"even count of table characters", table4, {0x20, 0x65, 0x74, 0x00}, {0x21, 0x03}},
      {"odd count leaves a half-filled byte", table4, {0x20, 0x65, 0x74}, {0x21, 0x03}},
      {"a character listed twice keeps its higher code", {0x00, 0x41, 0x42, 0x41}, {0x41, 0x42}, {0x23}},
      {"nothing written", table4, {}, {}},
  };
  for (const Case& c : cases) {
    CompressionTable table = MakeTable(c.Table);
    EXPECT_EQ(Compress(table, c.Text), c.Coded) << c.Name;
    // Byte by byte, each run crosses several Write calls, so the filter must hold it back until it
    // knows the run is over.
    EXPECT_EQ(Compress(table, c.Text, 1), c.Coded) << c.Name << " (byte by byte)";
  }
}

TEST(CompressStream, FlushTwiceAndDestructorAddNothingMore) {
  CompressionTable table = MakeTable({0x00, 0x20});
  MemoryStream* m = StreamWith({});
  auto* c = new (std::nothrow) CompressStream(m, &table);
  c->OwnsBase = false;
  // A flush with nothing written must not put out an empty byte.
  c->Flush();
  EXPECT_EQ(m->Length, 0);
  const std::uint8_t text[] = {0x20, 0x20, 0x20};
  c->Write(text, 3);
  // Nothing can be coded yet, as a fourth space would change the run length.
  EXPECT_EQ(m->Length, 0);  // the run is still pending
  c->Flush();
  Bytes once = Contents(*m);
  c->Flush();
  delete c;
  EXPECT_EQ(Contents(*m), once);
  // The run of three is E, then 3 - 2 = 1, then code 1 for the space, with a zero half as padding.
  EXPECT_EQ(once, (Bytes{0x1E, 0x01}));
  delete m;

  // Without Flush, the destructor emits the pending run.
  EXPECT_EQ(Compress(table, {0x20, 0x20, 0x20}, 60000, false), once);
}

TEST(CompressStream, ReadDecodesRunsAcrossCalls) {
  CompressionTable table = MakeTable({0x00, 0x20, 0x65, 0x74});
  Reader r(table, {0xE3, 0x20, 0xF0, 0x01});
  EXPECT_EQ(r.Read(2), (Bytes{0x74, 0x65}));
  // The two 0x65 are one run in the coded bytes. The first Read ends in its middle, and the next
  // must deliver the remaining one before it decodes further.
  EXPECT_EQ(r.Stream->Repeat, 1);
  EXPECT_EQ(r.Read(3), (Bytes{0x65, 0x00, 0x01}));

  Bytes long_run(18, 0x78);
  long_run.push_back(0x01);
  CompressionTable empty = MakeTable({});
  Reader all(empty, {0xFE, 0x8F, 0xF7, 0x78, 0x1F, 0x00});
  EXPECT_EQ(all.Read(19), long_run);
}

TEST(CompressStream, ReadLineStopsAtLineEndsAndAtMax) {
  CompressionTable table = MakeTable({0x00, 'a', 'b'});
  Bytes text;
  for (char ch : std::string("abcdef")) text.push_back(static_cast<std::uint8_t>(ch));
  text.push_back(0);
  text.insert(text.end(), 10, 'a');
  text.insert(text.end(), 3, 0);
  text.push_back('x');
  text.push_back(0);
  text.push_back(0x01);
  Reader r(table, Compress(table, text));

  // The steps share one reader, so each starts where the one before stopped. A result shorter than
  // Max means the line end was consumed; a result of exactly Max leaves it for the next call,
  // which is why "x" is followed by an empty line.
  struct Step {
    std::uint16_t Max;
    std::string Line;
  };
  const Step steps[] = {
      {4, "abcd"},       {10, "ef"},                 // Max smaller than the line, then the rest
      {4, "aaaa"},       {4, "aaaa"},   {4, "aa"},   // a run cut at Max
      {10, ""},          {10, ""},                   // a run of line ends, one per call
      {1, "x"},          {1, ""},                    // exactly Max characters, then the line end
  };
  for (const Step& s : steps) {
    // One byte more than Max leaves room for the closing zero, and the 0xEE filling shows that
    // ReadLine really wrote it.
    std::vector<std::uint8_t> buf(s.Max + 1, 0xEE);
    std::uint16_t n = r.Stream->ReadLine(buf.data(), s.Max);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), s.Line) << "max " << s.Max;
    EXPECT_EQ(buf[n], 0);
  }
}

TEST(CompressStream, CopyTextToStopsBeforeTheEndOfText) {
  CompressionTable table = MakeTable({0x00, 'a'});
  Bytes text(2000, 'a');
  // Every third character becomes one of 'b' to 'u', which the table lacks, so escapes alternate
  // with runs of two 'a'. None of them is 0x01, so the copy cannot end early.
  for (std::size_t i = 0; i < text.size(); i += 3) text[i] = static_cast<std::uint8_t>('b' + i % 20);
  // The 'z' behind the end byte must not reach the destination.
  Bytes coded = Compress(table, [&] { Bytes t = text; t.push_back(0x01); t.push_back('z'); return t; }());

  Reader r(table, coded);
  MemoryStream* dest = StreamWith({});
  r.Stream->CopyTextTo(*dest);
  EXPECT_EQ(Contents(*dest), text);
  EXPECT_EQ(r.Stream->Status, 0);
  delete dest;
}

TEST(CompressStream, CopyTextToEndsOnDataWithoutEndOfText) {
  CompressionTable table = MakeTable({0x00, 'a'});
  const Bytes cases[] = {{}, Compress(table, {'a', 'b', 'c'})};
  for (const Bytes& coded : cases) {
    Reader r(table, coded);
    MemoryStream* dest = StreamWith({});
    r.Stream->CopyTextTo(*dest);
    Bytes got = Contents(*dest);
    // The text a, b, c takes 1 + 3 + 3 = 7 nibbles, so a zero half fills the last byte and may be
    // decoded as a line end. That allows a fourth character; above all, the copy must end.
    EXPECT_LE(got.size(), 4u);
    if (!coded.empty()) {
      EXPECT_EQ(Bytes(got.begin(), got.begin() + 3), (Bytes{'a', 'b', 'c'}));
    }
    delete dest;
  }
}

TEST(CompressStream, AStreamThatDecodedLeavesItsBaseAlone) {
  CompressionTable table = MakeTable({0x00, 'a'});
  Bytes coded = Compress(table, {'a', 'a', 'a', 'a', 0x01});
  MemoryStream* m = StreamWith(coded);
  auto* c = new (std::nothrow) CompressStream(m, &table);
  c->OwnsBase = false;
  std::uint8_t one;
  c->Read(&one, 1);
  // Three characters of the run are still to be delivered. Flush and the destructor must not
  // mistake them for a run waiting to be written, or the base would grow.
  EXPECT_EQ(c->Repeat, 3);
  c->Flush();
  delete c;
  EXPECT_EQ(Contents(*m), coded);
  delete m;
}

// Random texts of every byte value, with runs of 1 to 40 equal characters.
Bytes RandomText(std::mt19937& rng, std::size_t length) {
  Bytes text;
  while (text.size() < length) {
    std::uint8_t c = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % 256 : "ab \0\x01"[rng() % 5]);
    // The whole run is added even at the end, so a text can be up to 39 bytes longer than asked.
    std::size_t run = rng() % 3 == 0 ? rng() % 40 + 1 : 1;
    text.insert(text.end(), run, c);
  }
  return text;
}

TEST(CompressStream, RandomTextsRoundTripThroughReadReadLineAndCopyTextTo) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 150; ++round) {
    Bytes text = RandomText(rng, rng() % 3000);
    CompressionTable table{};
    // Every third round uses a table built from the text itself; the others use random tables,
    // which may list a character twice or leave out the line end.
    if (round % 3 == 0) {
      CharCounter counter;
      MemoryStream* m = StreamWith(text);
      CountChars(*m, counter);
      delete m;
      CompressionTable* built = BuildTable(counter);
      ASSERT_NE(built, nullptr);
      // The table is copied because the filters below refer to it after the built one is deleted.
      table = *built;
      delete built;
    } else {
      table.Kind = CompressionNibble;
      for (auto& ch : table.Chars) ch = static_cast<std::uint8_t>(rng() % 3 ? rng() % 256 : "ab \0\x01"[rng() % 5]);
    }
    Bytes withEnd = text;
    withEnd.push_back(0x01);
    Bytes coded = Compress(table, withEnd, rng() % 50 + 1);

    {
      Reader r(table, coded);
      Bytes got;
      while (got.size() < withEnd.size()) {
        // Never asks for more than the rest of the text, since a padding half may follow it.
        Bytes piece = r.Read(std::min<std::size_t>(rng() % 70 + 1, withEnd.size() - got.size()));
        got.insert(got.end(), piece.begin(), piece.end());
      }
      ASSERT_EQ(got, withEnd) << "Read, round " << round;
    }
    {
      Reader r(table, coded);
      Bytes got;
      while (got.size() < withEnd.size()) {
        // A maximum of 0 is possible; such a call returns nothing, and the test adds no line end
        // for it.
        std::uint16_t max = static_cast<std::uint16_t>(rng() % 60);
        std::vector<std::uint8_t> buf(max + 1);
        std::uint16_t n = r.Stream->ReadLine(buf.data(), max);
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        if (n < max) got.push_back(0x00);  // a line end was read
      }
      // The last call can run past 0x01 into the padding and add line ends that were never in the
      // text, so the surplus is cut off.
      got.resize(withEnd.size());
      ASSERT_EQ(got, withEnd) << "ReadLine, round " << round;
    }
    {
      // CopyTextTo stops at the first 0x01.
      Bytes plain = text;
      for (auto& ch : plain)
        if (ch == 0x01) ch = 0x02;
      plain.push_back(0x01);
      Reader r(table, Compress(table, plain));
      MemoryStream* dest = StreamWith({});
      r.Stream->CopyTextTo(*dest);
      // CopyTextTo consumes the end byte without copying it.
      plain.pop_back();
      ASSERT_EQ(Contents(*dest), plain) << "CopyTextTo, round " << round;
      delete dest;
    }
  }
}

// The nibble code written out plainly: runs of up to 17, codes from the
// table (a character listed twice keeps its higher code), escapes, nibbles
// low half first, a zero high half at the end.
Bytes ModelCode(const CompressionTable& table, const Bytes& text) {
  int code[256];
  for (int& c : code) c = -1;
  // Later codes overwrite earlier ones, which gives a repeated character its higher code.
  // Characters left at -1 are escaped.
  for (int k = 0; k < 14; ++k) code[table.Chars[k]] = k;
  std::vector<std::uint8_t> nibbles;
  auto character = [&](std::uint8_t c) {
    if (code[c] >= 0) {
      nibbles.push_back(static_cast<std::uint8_t>(code[c]));
    } else {
      // An escape is 15, then the low and the high half: 0x78 gives F 8 7.
      nibbles.insert(nibbles.end(), {15, static_cast<std::uint8_t>(c & 15), static_cast<std::uint8_t>(c >> 4)});
    }
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = 1;
    while (i + run < text.size() && text[i + run] == text[i] && run < 17) ++run;
    // The length is stored less 2, so 2 to 17 fit the nibble values 0 to 15. Single characters get
    // no prefix.
    if (run > 1) nibbles.insert(nibbles.end(), {14, static_cast<std::uint8_t>(run - 2)});
    character(text[i]);
    i += run;
  }
  Bytes out;
  for (std::size_t k = 0; k < nibbles.size(); k += 2)
    out.push_back(static_cast<std::uint8_t>(nibbles[k] | (k + 1 < nibbles.size() ? nibbles[k + 1] << 4 : 0)));
  return out;
}

// Help-like text: mostly table characters, spaces and runs of them, the odd
// escaped byte; its codes end at every bit offset of every hand-over.
Bytes HelpLikeText(std::mt19937& rng, std::size_t length) {
  Bytes text;
  while (text.size() < length) {
    auto kind = rng() % 10;
    if (kind < 6) {
      // Nine of these letters, such as 'c' and 'u', are not in the tables the tests use with this
      // text, so ordinary words bring escapes too.
      text.push_back(static_cast<std::uint8_t>("etaoinsrhldcumfpgwyb"[rng() % 20]));
    } else if (kind < 8) {
      text.push_back(' ');
    } else if (kind < 9) {
      // Up to 29 spaces, so some runs pass 17 and need two codes; a length of 0 adds nothing.
      text.insert(text.end(), rng() % 30, ' ');
    } else {
      text.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return text;
}

TEST(CompressStream, TextsInAnyPiecesGiveTheModelsBytes) {
  std::mt19937 rng(77);
  CompressionTable help = MakeTable({0x00, ' ', 'e', 't', 'a', 'o', 'i', 'n', 's', 'r', 'h', 'l', 'd', 0x01});
  for (int round = 0; round < 2000; ++round) {
    const bool helpLike = round % 4 != 0;
    // The longest random text is about 20,000 characters. Even if each were escaped at three
    // nibbles, some 30,000 bytes would result, well within the memory stream's 60,000.
    Bytes text = helpLike ? HelpLikeText(rng, rng() % 6000) : RandomText(rng, rng() % 20000);
    CompressionTable table = help;
    if (!helpLike) {
      for (auto& ch : table.Chars) ch = static_cast<std::uint8_t>(rng() % 3 ? rng() % 256 : "ab \0\x01"[rng() % 5]);
    }
    if (round % 5 == 0) {
      // Short pieces (coded byte by byte) between long ones (coded in bulk).
      MemoryStream* m = StreamWith({});
      {
        // The inner block ends the filter before the base is read and deleted, as its destructor
        // can still write to the base.
        CompressStream c(m, &table);
        c.OwnsBase = false;
        for (std::size_t at = 0; at < text.size();) {
          const std::size_t n = std::min<std::size_t>(rng() % 2 ? rng() % 10 + 1 : rng() % 400 + 1, text.size() - at);
          c.Write(text.data() + at, static_cast<std::uint16_t>(n));
          at += n;
        }
        c.Flush();
        EXPECT_EQ(c.Status, 0);
      }
      ASSERT_EQ(Contents(*m), ModelCode(table, text)) << "round " << round;
      delete m;
      continue;
    }
    std::size_t piece = round % 7 == 0 ? 1 : (rng() % 2 ? 1024 : rng() % 3000 + 1);
    ASSERT_EQ(Compress(table, text, piece), ModelCode(table, text)) << "round " << round;
  }
}

// Other writers of the bit filter continue from whatever state a Write leaves:
// after each piece it must hold 1 to 8 unwritten bits (8: a completed byte),
// with the bits above them zero, and every completed byte before them.
TEST(CompressStream, AfterEachWriteTheBitStateIsTheFiltersOwn) {
  std::mt19937 rng(5);
  CompressionTable table = MakeTable({0x00, ' ', 'e', 't', 'a', 'o', 'i', 'n', 's', 'r', 'h', 'l', 'd', 0x01});
  for (int round = 0; round < 300; ++round) {
    Bytes text = round % 2 ? HelpLikeText(rng, rng() % 4000 + 1) : RandomText(rng, rng() % 4000 + 1);
    MemoryStream* m = StreamWith({});
    auto* c = new (std::nothrow) CompressStream(m, &table);
    c->OwnsBase = false;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t n = std::min<std::size_t>(rng() % 40 + 1, text.size() - at);
      c->Write(text.data() + at, static_cast<std::uint16_t>(n));
      at += n;
      ASSERT_GE(c->BitPos, 0) << "round " << round;
      ASSERT_LE(c->BitPos, 8) << "round " << round;
      if (c->BitPos == 0) {
        // BitPos is 0 only until the first code is put out, so all the characters written so far
        // must still be counted in Repeat.
        ASSERT_EQ(at, c->Repeat) << "round " << round;  // nothing coded yet: one pending run
        continue;
      }
      // With four bits in use the upper four must be zero, so that the next code can be merged in
      // without clearing them.
      ASSERT_EQ(c->BitPos < 8 ? c->BitBuffer >> c->BitPos : 0, 0) << "round " << round;
      // The released runs' code is the base, then Pending, then BitBuffer.
      Bytes released(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at - c->Repeat));
      // The characters in Repeat are left out because they have no code yet: after 20 equal
      // characters, 17 are coded and 3 wait. The cut therefore falls between runs, and the model
      // codes the shortened text the same way.
      Bytes want = ModelCode(table, released);
      Bytes got = Contents(*m);
      got.insert(got.end(), c->Pending, c->Pending + c->PendingCount);
      // A half-filled byte can be compared directly, since the model also pads with a zero high
      // half.
      got.push_back(c->BitBuffer);
      ASSERT_EQ(got, want) << "round " << round;
    }
    delete c;
    delete m;
  }
}

TEST(CompressStream, AFullBaseIsReportedAndTheRestIsDropped) {
  CompressionTable table = MakeTable({0x00, 'a', 'b'});
  MemoryStream* m = MemoryStream::Create(300);
  ASSERT_NE(m, nullptr);
  auto* c = new (std::nothrow) CompressStream(m, &table);
  c->OwnsBase = false;
  Bytes text;
  // Alternating characters form no runs, so 5000 of them need 5000 nibbles or 2500 bytes, far more
  // than the base's 300.
  for (int i = 0; i < 5000; ++i) text.push_back(i % 2 ? 'a' : 'b');
  c->Write(text.data(), static_cast<std::uint16_t>(text.size()));
  c->Flush();
  // The filter reports the failure as its base's, with the base's own error in StatusInfo.
  EXPECT_EQ(c->Status, ErrBase);
  EXPECT_EQ(c->StatusInfo, ErrWrite);
  c->Write(text.data(), 10);  // ignored
  delete c;
  EXPECT_LE(m->Length, 300);
  delete m;
}

}  // namespace
}  // namespace quombix
