// Writes the seed corpora of the fuzz targets: make_seeds DIR creates
// DIR/fuzz_reader, DIR/fuzz_convert, DIR/fuzz_compress, DIR/fuzz_streams and DIR/fuzz_qhelp
// and fills each with a few inputs that reach deep into its target.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ExampleHelp.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/TphBytes.h"
#include "driver/Converter.h"
#include "platform/Console.h"
#include "platform/Program.h"

namespace {

using quombix::test::Emph;
using quombix::test::Line;
using quombix::test::Literal;
using quombix::test::OphBuilder;
using quombix::test::Xref;
using Bytes = std::vector<std::uint8_t>;

// Does not create directories, so the parent of `file` must exist. A failed open also gives false,
// because the stream stays in its failed state through the write.
bool Save(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The TPH file quombix writes for source (in dir), or nothing when it fails.
Bytes Converted(const std::filesystem::path& dir, const Bytes& source, bool fixedLines) {
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "SEED.HLP").string();
  const std::string out = (dir / "SEED.TPH").string();
  if (!Save(in, source)) return {};
  // Static, so the pointers handed to SetArguments stay valid after this function returns. The
  // fifth slot of argv is never set and stays null, as at the end of main's own argv.
  static std::string arguments[4];
  static char* argv[5];
  arguments[0] = "quombix";
  arguments[1] = in;
  arguments[2] = out;
  arguments[3] = "/F";
  for (int i = 0; i < 4; ++i) argv[i] = arguments[i].data();
  // "/F" is always stored but only counted when fixedLines is set: 4 arguments with it, 3 without.
  quombix::platform::SetArguments(fixedLines ? 4 : 3, argv);
  // The converter's console text goes to a sink that drops it.
  quombix::platform::Console::SetSink([](std::string_view) {});
  // A source that does not convert gives an empty result, which main skips without treating it as
  // an error.
  if (quombix::RunConverter() != 0) return {};
  std::ifstream file(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Small TPH files for fuzz_qhelp: plain and nibble-coded texts, links,
// emphasis, fixed lines, shared topics.
std::vector<std::pair<std::string, Bytes>> TphFiles() {
  using quombix::test::TphBytes;
  using namespace std::string_literals;
  std::vector<std::pair<std::string, Bytes>> files;
  TphBytes plain;
  // The suffix s keeps the zeros inside the text, where a plain C string would end at the first.
  // The literal is cut after \x05 and \x02 because a hex escape takes every hex digit that
  // follows: "\x05bold" would begin with the single byte 0x5B.
  plain.Topics[2] = {"A \x05" "bold\x05 word and \x02" "a link\x02.\0\0 fixed line\0  more\0"s, {3}};
  plain.Topics[3] = {"Target topic.\0"s, {}};
  // Two keywords lead to topic 3, and "Alpha" is also the beginning of "Alphabet".
  plain.Keywords = {{"Alpha", 2}, {"Alphabet", 3}, {"Beta", 3}};
  files.emplace_back("plain", plain.Build());
  // Same topics and keywords as "plain", so the two seeds differ only in how the texts are stored.
  // By the rules in NibbleModel, a letter in the table such as 'e' takes one nibble and one
  // outside it such as 'b' takes three.
  TphBytes coded = plain;
  coded.Kind = 2;
  coded.Chars = {0x00, ' ', 'e', 't', 'a', 'o', 'i', 'n', 's', 'r', 'h', 'l', 'd', 0x02};
  files.emplace_back("coded", coded.Build());
  TphBytes empty;
  files.emplace_back("empty", empty.Build());
  return files;
}

// Small POPHELP files, each leaning on one corner of the format.
std::vector<std::pair<std::string, Bytes>> HelpFiles() {
  std::vector<std::pair<std::string, Bytes>> files;
  files.emplace_back("example", quombix::test::BuildExampleHelp());

  files.emplace_back("small", OphBuilder()
                                  .Topic(1, "Overview", Line(Emph("Overview")) + "See " + Xref(2, "Usage") + Line("."))
                                  .Topic(2, "Usage", Line("QUOMBIX popfile") + Line("  indented line"), false)
                                  .Index({1, 2})
                                  .Build());

  // Covers references that lead nowhere or back: topic 3 and index entry 9 do not exist, and topic
  // 1 links to itself. The string that starts with a zero needs its length of 3, or it would be
  // empty.
  files.emplace_back("markup", OphBuilder()
                                   .Topic(1, "All mark-up",
                                          Line(Emph("one", 1) + Emph("two", 2) + Emph("three", 3)) +
                                              Line("literal " + Literal(4) + Literal(5) + Literal(6) + Literal(13)) +
                                              Line(Xref(3, "missing target") + " " + Xref(1, "self")) +
                                              std::string("\0\x07\x0e", 3) + Line() + Line())
                                   .Topic(2, "", Line("an empty indexed name"))
                                   .Index({2, 1, 9})
                                   .Build());

  // Numbers 1 and 4 are left out, and 3 has a name but no text although the index lists it. The
  // index also runs downwards.
  files.emplace_back("gaps", OphBuilder()
                                 .Topic(2, "Second", Line("text"))
                                 .Name(3, "Name without text")
                                 .NoText(3)
                                 .Topic(5, "Fifth", "no line end at the end", false)
                                 .TextWidth(40)
                                 .Index({5, 3, 2})
                                 .Build());

  files.emplace_back("odd-pad", OphBuilder().Topic(1, "Pad", "abc").PadCode(3).Build());

  // The name offset 0x7FFF is far larger than two one-letter topics call for, and the index ends
  // in a 0 beside the two real topics.
  files.emplace_back("broken-names", OphBuilder()
                                         .Topic(1, "One", Line("x"))
                                         .Topic(2, "Two", Line("y"))
                                         .NameOffset(2, 0x7FFF)
                                         .HeaderIndexCount(3)
                                         .Index({1, 2, 0})
                                         .Build());

  // The 200 letters have no blank among them, so there is no place between words to break that
  // line.
  files.emplace_back("wrap", OphBuilder()
                                 .Topic(1, "Paragraphs",
                                        Line("A paragraph that goes on") + Line("over several lines") + Line() +
                                            Line("   indented, so fixed") + Line(std::string(200, 'w')))
                                 .Build());
  return files;
}

}  // namespace

// Returns 2 for wrong usage, 1 when a seed could not be saved and 0 otherwise. Directory calls
// here take no error code, so their failures throw instead.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const char* target : {"fuzz_reader", "fuzz_convert", "fuzz_compress", "fuzz_streams", "fuzz_qhelp", "fuzz_build"})
    std::filesystem::create_directories(root / target);

  // Gathers the result of every Save. Since &= always evaluates its right side, one failure does
  // not keep the later seeds from being written.
  bool ok = true;
  for (const auto& [name, bytes] : HelpFiles()) {
    ok &= Save(root / "fuzz_reader" / (name + ".hlp"), bytes);
    // The first byte chooses the conditions: /F, expanded memory, heap faults.
    for (int mode : {0, 1, 2, 4 | (20 << 3)}) {
      // Braces make a vector of one byte; parentheses would make `mode` zero bytes. The last mode
      // is 4 | 160 = 164, which still fits a byte and names the file "small-164.in".
      Bytes input{static_cast<std::uint8_t>(mode)};
      input.insert(input.end(), bytes.begin(), bytes.end());
      ok &= Save(root / "fuzz_convert" / (name + "-" + std::to_string(mode) + ".in"), input);
    }
  }

  // fuzz_qhelp: both formats, TPH files as quombix writes them among them.
  for (const auto& [name, bytes] : HelpFiles()) ok &= Save(root / "fuzz_qhelp" / (name + ".hlp"), bytes);
  for (const auto& [name, bytes] : TphFiles()) ok &= Save(root / "fuzz_qhelp" / (name + ".tph"), bytes);
  for (bool fixedLines : {false, true}) {
    for (const auto& [name, bytes] : HelpFiles()) {
      // Each call reuses SEED.HLP and SEED.TPH in the same work directory, which works because the
      // result is read into memory before the next call.
      Bytes tph = Converted(root / "convert", bytes, fixedLines);
      // "small" gives small.tph and small-f.tph. Names from HelpFiles must differ from those in
      // TphFiles, or one seed would overwrite the other.
      if (!tph.empty()) ok &= Save(root / "fuzz_qhelp" / (name + (fixedLines ? "-f" : "") + ".tph"), tph);
    }
  }
  // Only a work directory, not a corpus, so it goes once the last conversion has been read.
  std::filesystem::remove_all(root / "convert");

  // fuzz_build: help sources with every form.
  const std::vector<std::string> sources = {
      "---\ntitle: Seed\nwidth: 40\nmain: b\nindex-topic: yes\n---\n# A {keywords=\"A; Alpha\" titles=\"T; \"}\n\n"
      "Text *emph* **strong** `code` [to b](#b) and a line long enough to be broken.\n\n## Lower\n\n"
      "- item\n  - nested\n\n1) one\n\n```\n\tcode\n```\n\n    indented\n\n> quote\n\n---\n\n"
      "<pre>\n<em>x</em> <a href=\"#b\">b</a> &amp;\n</pre>\n\n<pre class=\"rows\">\n\n fixed\nw<em>\n</pre>\n\n"
      "# B {#b .unlisted}\n\nBack [to a](#a). caf\xc3\xa9\n",
      "# topic {#topic-7}\n\nx\n\n# Second\n\n<!-- c -->\n\n[r]: #topic-7\n\n[ref][r]\n",
      "Text first\n\n# T\n",
  };
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const Bytes bytes(sources[k].begin(), sources[k].end());
    ok &= Save(root / "fuzz_build" / ("source" + std::to_string(k) + ".md"), bytes);
  }

  // fuzz_compress: flags, ReadLine max - 1, piece size, flush interval, 14 table bytes, text.
  const std::string table = std::string("\0 etaoinsrhl\x01", 14);
  // The explicit lengths keep the zeros inside the literals. NibbleModel ends a run at 17, so
  // without a flush in between the 40 letters make runs of 17, 17 and 6, and the 18 zeros make 17
  // and 1.
  const std::vector<std::string> texts = {
      std::string("Hello\0world\0\0\0", 14),
      std::string(40, 'x') + std::string(18, '\0') + "tail",
      std::string("\x01\x02\x05\xff\x00 runs  of  space\x00", 22),
  };
  int n = 0;
  for (const std::string& text : texts) {
    for (int flags : {0, 1}) {
      // Must keep the byte order given above. The 7 means a ReadLine maximum of 8. The second
      // input has n = 1 and so starts 1, 7, 3, 1.
      Bytes input{static_cast<std::uint8_t>(flags), 7, static_cast<std::uint8_t>(n % 2 ? 3 : 0), static_cast<std::uint8_t>(n % 3)};
      input.insert(input.end(), table.begin(), table.end());
      input.insert(input.end(), text.begin(), text.end());
      // n rises only here, after the settings have used it, so the files are text0 to text5.
      ok &= Save(root / "fuzz_compress" / ("text" + std::to_string(n++)), input);
    }
  }

  // fuzz_streams: any bytes are a script (settings and operations are taken
  // from both ends of the input), so a few fixed pseudo-random ones will do.
  std::uint32_t state = 12345;
  for (std::size_t length : {48, 128, 256, 400}) {
    Bytes script(length);
    for (auto& b : script) {
      // Unsigned arithmetic wraps at 32 bits, so each run of the program writes the same scripts.
      // The state carries on from one length to the next, so a longer script does not begin with a
      // shorter one.
      state = state * 1103515245u + 12345u;
      // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few steps.
      // The first state is 3554416254, which gives the byte 220.
      b = static_cast<std::uint8_t>(state >> 16);
    }
    ok &= Save(root / "fuzz_streams" / ("script" + std::to_string(length)), script);
  }

  if (!ok) {
    std::fprintf(stderr, "make_seeds: cannot write under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
