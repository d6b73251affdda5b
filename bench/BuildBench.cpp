// qhelp build of a 10 MB help source, and the round trip through it: a
// hand-written kind of source (paragraphs with emphasis and links, lists,
// code blocks, quotes, a few accented letters) of about 10 MB, and the
// exported source of a converted large file. Prints the wall time, the
// processor time and the peak resident memory of each run (the median of
// --runs), and whether the rebuilt file equals the converted one.
//
//   BuildBench [--runs N] [--keep DIR]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MeasuredRun.h"
#include "tests/support/LargeHelp.h"

namespace {

namespace fs = std::filesystem;

// About `bytes` of a source as a person would write it, the same each time.
std::string HandWritten(std::size_t bytes) {
  static const char* const words[] = {"procedure", "function", "unit", "interface", "record", "array",
                                      "string", "pointer", "caf\xc3\xa9", "value", "returns", "the",
                                      "of", "a", "is", "and", "to", "which", "na\xc3\xafve", "index"};
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  auto line = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
      if (k > 0) s += ' ';
      const char* w = words[next() % 20];
      if (next() % 23 == 0) s += std::string("*") + w + "*";
      else s += w;
    }
    return s;
  };
  std::string out = "---\ntitle: \"Bench\"\nwidth: 76\n---\n";
  for (unsigned t = 1; out.size() < bytes; ++t) {
    out += "\n# Topic " + std::to_string(t) + " {#t" + std::to_string(t) + "}\n\n";
    for (int p = 0; p < 16; ++p) {
      for (int l = 0; l < 4; ++l) out += line(11) + "\n";
      if (t > 1) out += "See [topic " + std::to_string(t - 1) + "](#t" + std::to_string(t - 1) + ").\n";
      out += "\n";
    }
    out += "## Example\n\n```\nprocedure Example(var X: Integer);\n  begin\n    X := X + 1;\n  end;\n```\n\n";
    out += "- " + line(14) + "\n- " + line(6) + "\n  1. " + line(5) + "\n\n> " + line(9) + "\n";
  }
  return out;
}

struct Result {
  double Seconds = 0, Cpu = 0;
  long PeakKiB = 0;
  int Exit = 0;
};

Result Median(const std::vector<std::string>& argv, int runs) {
  std::vector<quombix::bench::Measure> all;
  quombix::bench::RunSetup setup;
  setup.QuietErrors = true;  // the built file's viewer warnings
  for (int r = 0; r < runs; ++r) all.push_back(quombix::bench::MeasureRun(argv, setup));
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Seconds < b.Seconds; });
  const auto& m = all[all.size() / 2];
  long peak = 0;
  for (const auto& x : all) peak = std::max(peak, x.PeakKiB);
  return {m.Seconds, m.CpuSeconds, peak, m.Exit};
}

std::vector<char> Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (option == "--keep" && i + 1 < argc) keep = argv[++i];
    else {
      std::fprintf(stderr, "usage: BuildBench [--runs N] [--keep DIR]\n");
      return 64;
    }
  }
  fs::path dir = keep.empty() ? fs::temp_directory_path() / ("build-bench-" + std::to_string(getpid())) : keep;
  fs::create_directories(dir);
  const std::string qhelp = QHELP_BINARY;

  const std::string hand = HandWritten(10 * 1000 * 1000);
  std::ofstream(dir / "hand.md", std::ios::binary) << hand;
  // The same with a shell snippet in its first topic: "# " lines inside a
  // code block, where the source cannot be cut into stretches.
  std::string shell = hand;
  shell.insert(shell.find("\n\n", shell.find("# Topic 1 ")) + 2, "```sh\n# build it\nmake\n```\n\n");
  std::ofstream(dir / "shell.md", std::ios::binary) << shell;
  const std::vector<std::uint8_t> large = quombix::test::BuildLargeHelp(9500000, 3);
  std::ofstream(dir / "LARGE.HLP", std::ios::binary)
      .write(reinterpret_cast<const char*>(large.data()), static_cast<std::streamsize>(large.size()));
  quombix::bench::MeasureRun({QUOMBIX_BINARY, (dir / "LARGE.HLP").string(), (dir / "LARGE.TPH").string()}, {});

  std::printf("%-34s %9s %9s %9s %9s  %s\n", "step", "input MB", "seconds", "cpu s", "peak MiB", "exit");
  auto report = [&](const char* step, const fs::path& input, const Result& r) {
    std::printf("%-34s %9.2f %9.3f %9.3f %9.1f  %d\n", step, static_cast<double>(fs::file_size(input)) / 1e6,
                r.Seconds, r.Cpu, static_cast<double>(r.PeakKiB) / 1024.0, r.Exit);
  };
  report("build hand-written source", dir / "hand.md",
         Median({qhelp, "build", "-o", (dir / "HAND.TPH").string(), (dir / "hand.md").string()}, runs));
  report("build, '# ' lines in a code block", dir / "shell.md",
         Median({qhelp, "build", "-o", (dir / "SHELL.TPH").string(), (dir / "shell.md").string()}, runs));
  report("export --to source (converted)", dir / "LARGE.TPH",
         Median({qhelp, "export", "--to", "source", "--force", "-o", (dir / "large.md").string(),
                 (dir / "LARGE.TPH").string()},
                runs));
  report("build exported source", dir / "large.md",
         Median({qhelp, "build", "-o", (dir / "REBUILT.TPH").string(), (dir / "large.md").string()}, runs));
  std::printf("rebuilt file equals the converted one: %s\n",
              Read(dir / "REBUILT.TPH") == Read(dir / "LARGE.TPH") ? "yes" : "NO");
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
