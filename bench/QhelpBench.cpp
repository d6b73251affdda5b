// qhelp on a 16 MiB-class help file: generates a large POPHELP file (about
// 15 MB of decoded text, the most a TPH file can take), converts it with the
// built quombix, and runs `qhelp check` and `qhelp info` on both files with
// the built qhelp, printing per run the decoded text read, the wall time,
// the throughput in MB/s of decoded text and the peak resident memory
// (figures are the best of the runs). Targets: under 16 MiB peak and at
// least 200 MB/s. `check --links` (the link report, which reads every topic
// into the model once more) is measured too, as "links", without a target.
//
//   QhelpBench [--mb 15] [--runs 5] [--keep DIR]
//
// Peak memory is qhelp's own high-water mark (VmHWM, read while the process
// stops at its exit under ptrace): ru_maxrss would also count the pages the
// child shared with this benchmark, which holds the generated file.


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/HelpDocument.h"
#include "qhelp/OpenDocument.h"
#include "tests/support/LargeHelp.h"
#include "MeasuredRun.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using quombix::bench::Measure;

Measure Run(const std::string& binary, const fs::path& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return quombix::bench::MeasureRun(argv, {directory, "", true, false, {}});
}

// Bytes of decoded text of every topic, as the reader gives them.
std::uint64_t DecodedBytes(const std::string& path) {
  std::string error;
  auto document = quombix::qhelp::OpenDocument(path, error);
  if (!document) return 0;
  std::uint64_t total = 0;
  quombix::document::Topic topic;
  for (std::uint16_t t : document->Info().Topics)
    if (document->ReadTopic(t, topic)) total += topic.Size;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int mb = 15;
  int runs = 5;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--mb") mb = std::atoi(argv[i + 1]);
    else if (option == "--runs") runs = std::atoi(argv[i + 1]);
    else if (option == "--keep") keep = argv[i + 1];
  }
  fs::path dir = keep.empty() ? fs::temp_directory_path() / ("qhelp-bench-" + std::to_string(::getpid())) : fs::path(keep);
  fs::create_directories(dir);
  {
    quombix::test::LargeHelpInfo info;
    std::vector<std::uint8_t> bytes =
        quombix::test::BuildLargeHelp(static_cast<std::size_t>(mb) * 1000000, 2026, &info);
    std::ofstream(dir / "LARGE.HLP", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Measure convert = Run(QUOMBIX_BINARY, dir, {"LARGE.HLP", "LARGE.TPH"});
  if (convert.Exit != 0) {
    std::fprintf(stderr, "QhelpBench: the conversion failed (%d)\n", convert.Exit);
    return 1;
  }
  bool met = true;
  std::printf("%-10s %-6s %10s %11s %9s %8s %9s\n", "file", "cmd", "file MB", "decoded MB", "seconds", "MB/s", "peak MiB");
  for (const char* name : {"LARGE.TPH", "LARGE.HLP"}) {
    const std::string path = (dir / name).string();
    const double fileMb = static_cast<double>(fs::file_size(path)) / 1e6;
    const double decodedMb = static_cast<double>(DecodedBytes(path)) / 1e6;
    for (const char* command : {"check", "info", "links"}) {
      const bool links = std::string(command) == "links";
      Measure best;
      best.Seconds = 1e9;
      for (int r = 0; r < runs; ++r) {
        Measure m = Run(QHELP_BINARY, dir,
                        links ? std::vector<std::string>{"check", "--links", name}
                              : std::vector<std::string>{command, name});
        if (m.Exit > 1) std::fprintf(stderr, "QhelpBench: qhelp %s %s exited with %d\n", command, name, m.Exit);
        best.Seconds = std::min(best.Seconds, m.Seconds);
        best.PeakKiB = std::max(best.PeakKiB, m.PeakKiB);
      }
      double rate = decodedMb / best.Seconds;
      double peak = static_cast<double>(best.PeakKiB) / 1024.0;
      if (!links) met = met && rate >= 200 && peak < 16;
      std::printf("%-10s %-6s %10.2f %11.2f %9.3f %8.0f %9.2f\n", name, command, fileMb, decodedMb, best.Seconds,
                  rate, peak);
    }
  }
  std::printf("targets (>= 200 MB/s, < 16 MiB peak): %s\n", met ? "met" : "NOT met");
  if (keep.empty()) fs::remove_all(dir);
  return met ? 0 : 1;
}
