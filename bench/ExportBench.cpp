// Export benchmark: generates a POPHELP file of about 15 MB of decoded text
// in 20,000 topics, converts it with the built quombix (a TPH file near the
// format's 16 MiB), then runs the built `qhelp export` on both files in every
// format and prints, per run, the wall time, the decoded text throughput and
// the exporter's peak resident memory (best of the runs).
//
//   ExportBench [--runs 3] [--topics 20000] [--keep DIR]
//
// Peak memory is the child's own high-water mark (VmHWM), read while it
// stops at its exit under ptrace, so nothing of this benchmark is counted.
//
// Then the HTML site's search: the index's size against the decoded text
// and the site, and, when chromium and python3 are there, words typed into
// the search page in headless Chromium (tests/export/type_search.py): the
// time the page takes to find and show the results of the last key, and
// the time until the page is ready with its index (best and worst of the
// runs).


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/OphBuilder.h"
#include "MeasuredRun.h"

namespace {

namespace fs = std::filesystem;
using quombix::test::Emph;
using quombix::test::Line;
using quombix::test::Xref;

using quombix::bench::Measure;

// Runs the program with standard output and error to /dev/null, traced for
// its peak memory.
Measure RunTraced(const std::vector<std::string>& argv) { return quombix::bench::MeasureRun(argv, {"", "", true, true, {}}); }

const char* const kWords[] = {"the",   "stream", "topic",  "help",   "window", "procedure", "function",
                              "value", "of",     "record", "buffer", "file",   "index",     "keyword",
                              "error", "status", "object", "method", "field",  "string",    "integer"};

// About 750 bytes of decoded text per topic: a title line, wrapped
// paragraphs with emphasis and references, an indented example. Names for
// the first topics only, so that the name block stays within 64 KB; every
// 40th name is indexed, so the generated index topic stays within its limit.
quombix::test::OphBuilder Generate(int topics, std::size_t& decoded) {
  std::mt19937 random(20000);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  quombix::test::OphBuilder b;
  decoded = 0;
  for (int t = 1; t <= topics; ++t) {
    std::string text = Line(Emph("Topic " + std::to_string(t))) + Line();
    while (text.size() < 700) {
      std::string line;
      while (line.size() < 64) {
        std::string word = kWords[pick(21)];
        int kind = pick(30);
        if (kind == 0) word = Emph(word, static_cast<std::uint8_t>(1 + pick(3)));
        if (kind == 1) word = Xref(static_cast<std::uint16_t>(1 + pick(topics)), word);
        line += (line.empty() ? "" : " ") + word;
      }
      text += Line(line);
      if (pick(6) == 0) text += Line() + Line("    Write(" + std::string(kWords[pick(21)]) + ");") + Line();
    }
    decoded += text.size();
    auto number = static_cast<std::uint16_t>(t);
    if (t <= 8000) b.Topic(number, "T" + std::to_string(t), text, t % 40 == 1);
    else b.Text(number, text);
  }
  b.Index({1, 41, 81, 121});
  return b;
}

std::uintmax_t TreeBytes(const fs::path& root) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

// One typed search: the page's own figures, or false.
bool TypedSearch(const fs::path& site, const std::string& words, double& milliseconds, double& ready) {
  std::string command = "python3 '" QUOMBIX_SOURCE_DIR "/tests/export/type_search.py' '" +
                        (site / "search.html").string() + "' '" + words + "' --no-follow";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[4096];
  bool haveTime = false, haveReady = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::sscanf(line, "milliseconds %lf", &milliseconds) == 1) haveTime = true;
    if (std::sscanf(line, "ready %lf", &ready) == 1) haveReady = true;
  }
  return ::pclose(pipe) == 0 && haveTime && haveReady;
}

void MeasureSearch(const fs::path& site, std::size_t decoded, int runs) {
  const std::uintmax_t index = fs::file_size(site / "search-index.js");
  std::printf("search index %.2f MB: %.1f%% of the decoded text, %.1f%% of the site's %.1f MB\n",
              static_cast<double>(index) / 1e6, 100.0 * static_cast<double>(index) / static_cast<double>(decoded),
              100.0 * static_cast<double>(index) / static_cast<double>(TreeBytes(site)),
              static_cast<double>(TreeBytes(site)) / 1e6);
  if (std::system("command -v chromium >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0) {
    std::printf("search in the browser: not measured (chromium or python3 missing)\n");
    return;
  }
  std::printf("%-22s %14s %14s\n", "typed words", "search ms", "ready ms");
  for (const char* words : {"stream", "procedure value", "wri", "t", "topic 12345", "buffer record window"}) {
    double best = 1e9, worst = 0, readyBest = 1e9, readyWorst = 0;
    for (int r = 0; r < std::max(runs, 1); ++r) {
      double ms = 0, ready = 0;
      if (!TypedSearch(site, words, ms, ready)) {
        std::printf("%-22s failed\n", words);
        break;
      }
      best = std::min(best, ms), worst = std::max(worst, ms);
      readyBest = std::min(readyBest, ready), readyWorst = std::max(readyWorst, ready);
    }
    std::printf("%-22s %6.1f-%-7.1f %6.0f-%-7.0f\n", words, best, worst, readyBest, readyWorst);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3, topics = 20000;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--topics") == 0) topics = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  }
  fs::path dir = keep.empty() ? fs::temp_directory_path() / ("qx-export-bench-" + std::to_string(::getpid()))
                              : fs::path(keep);
  fs::create_directories(dir);
  std::size_t decoded = 0;
  {
    quombix::test::OphBuilder builder = Generate(topics, decoded);
    if (!builder.Write(dir / "BENCH.HLP")) {
      std::fprintf(stderr, "cannot write %s\n", (dir / "BENCH.HLP").c_str());
      return 1;
    }
  }
  ::setenv("TEMP", dir.c_str(), 1);
  if (::chdir(dir.c_str()) != 0) return 1;
  Measure convert = RunTraced({QUOMBIX_BINARY, "BENCH.HLP", "BENCH.TPH"});
  if (convert.Exit != 0) {
    std::fprintf(stderr, "quombix failed (%d)\n", convert.Exit);
    return 1;
  }
  std::printf("%d topics, %.1f MB decoded text; BENCH.HLP %.1f MB, BENCH.TPH %.1f MB\n", topics,
              static_cast<double>(decoded) / 1e6,
              static_cast<double>(fs::file_size(dir / "BENCH.HLP")) / 1e6,
              static_cast<double>(fs::file_size(dir / "BENCH.TPH")) / 1e6);
  std::printf("%-8s %-9s %9s %10s %10s\n", "input", "format", "seconds", "MB/s", "peak MiB");
  for (const char* input : {"BENCH.HLP", "BENCH.TPH"}) {
    for (const char* format : {"json", "text", "markdown", "html"}) {
      Measure best;
      best.Seconds = 1e9;
      for (int r = 0; r < runs; ++r) {
        std::string out = std::string("out-") + format;
        fs::remove_all(dir / out);
        Measure m = RunTraced({QHELP_BINARY, "export", "--to", format, "--quiet", "-o", out, input});
        if (m.Exit != 0) {
          std::fprintf(stderr, "qhelp export --to %s %s failed (%d)\n", format, input, m.Exit);
          return 1;
        }
        if (m.Seconds < best.Seconds) best.Seconds = m.Seconds;
        best.PeakKiB = std::max(best.PeakKiB, m.PeakKiB);
      }
      std::printf("%-8s %-9s %9.3f %10.1f %10.1f\n", input + 6, format, best.Seconds,
                  static_cast<double>(decoded) / 1e6 / best.Seconds, static_cast<double>(best.PeakKiB) / 1024.0);
    }
  }
  MeasureSearch(dir / "out-html", decoded, runs);
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
