// qhelp on files whose topics share records (aliases): a TPH file of 21,844
// slots on one nibble-coded text record of some 65 KB, and a POPHELP file of
// 13,000 topics on one compressed text of some 60 KB (0.78 GB of text as the
// file describes it). Runs `check`, `info` and `topics` on both, and
// `export --to text` on the TPH file with --export, printing the wall time,
// the peak resident memory and the bytes the export wrote. Run it with
// another qhelp (--qhelp PATH) to compare builds.
//
//   SharedRecordsBench [--qhelp PATH] [--export] [--keep DIR]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MeasuredRun.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/TphBytes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string Lines(std::size_t length, char end) {
  std::string text;
  while (text.size() < length) text += "many topics share this line of words"s + end;
  return text;
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string qhelp = QHELP_BINARY;
  bool exportToo = false;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--qhelp" && i + 1 < argc) {
      qhelp = argv[++i];
    } else if (option == "--export") {
      exportToo = true;
    } else if (option == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: SharedRecordsBench [--qhelp PATH] [--export] [--keep DIR]\n");
      return 64;
    }
  }
  fs::path dir = keep.empty() ? fs::temp_directory_path() / ("shared-bench-" + std::to_string(getpid())) : keep;
  fs::create_directories(dir);

  quombix::test::TphBytes tph;
  constexpr std::uint16_t Slots = 21844;
  tph.SlotCount = Slots;
  tph.Kind = 2;
  tph.Chars = {0x00, ' ', 'e', 'a', 'o', 'r', 's', 'n', 'i', 't', 'h', 'm', 'w', 'd'};
  tph.Topics[1] = {"See \x02the first\x02.\0"s + Lines(65000, '\0'), {1}};
  for (std::uint16_t slot = 2; slot < Slots; ++slot) tph.Aliases[slot] = 1;
  tph.Keywords = {{"First", 1}};
  tph.MainTopic = 1;
  Write(dir / "SHARED.TPH", tph.Build());

  quombix::test::OphBuilder oph;
  constexpr std::uint16_t Topics = 13000;
  oph.Topic(1, "One", Lines(60000, '\r')).TopicCount(Topics);
  quombix::test::OphLayout layout;
  (void)oph.Build(&layout);
  for (std::uint16_t t = 2; t <= Topics; ++t) oph.TopicEntry(t, layout.TextOffset[0], layout.TextSize[0]);
  Write(dir / "SHARED.HLP", oph.Build());

  std::printf("%-11s %-7s %9s %10s %9s %14s\n", "file", "cmd", "file KB", "seconds", "peak MiB", "file written");
  struct Step {
    const char* File;
    std::vector<std::string> Arguments;
  };
  std::vector<Step> steps = {
      {"SHARED.TPH", {"check", "SHARED.TPH"}}, {"SHARED.TPH", {"info", "SHARED.TPH"}},
      {"SHARED.TPH", {"topics", "SHARED.TPH"}}, {"SHARED.HLP", {"check", "SHARED.HLP"}},
      {"SHARED.HLP", {"info", "SHARED.HLP"}},   {"SHARED.HLP", {"topics", "SHARED.HLP"}},
  };
  if (exportToo) steps.push_back({"SHARED.TPH", {"export", "--to", "text", "-q", "-o", "out.txt", "SHARED.TPH"}});
  for (const Step& step : steps) {
    std::vector<std::string> command{qhelp};
    command.insert(command.end(), step.Arguments.begin(), step.Arguments.end());
    fs::remove(dir / "out.txt");
    quombix::bench::Measure m = quombix::bench::MeasureRun(command, {dir, "", true, true, {}});
    std::uintmax_t out = fs::exists(dir / "out.txt") ? fs::file_size(dir / "out.txt") : 0;
    std::printf("%-11s %-7s %9.1f %10.3f %9.2f %14ju\n", step.File, step.Arguments[0].c_str(),
                static_cast<double>(fs::file_size(dir / step.File)) / 1000.0, m.Seconds,
                static_cast<double>(m.PeakKiB) / 1024.0, out);
  }
  fs::remove(dir / "out.txt");
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}
