// End-to-end conversion benchmark: generates POPHELP files of three shapes
// (the 15.9 MB file of ~3,800 topics, ~12 MB in 20,000 small topics and ~12 MB
// in 900 large ones), converts each with the release build of quombix and
// prints per shape the median wall time of the conversion and of `cp` of the
// same source file, all run in turn in every round, their ratio, the throughput in decoded
// source text, the converter's processor time (all its threads together) and
// its peak resident memory;
// then what each topic costs on top of its bytes (the difference of the two
// 12 MB shapes). `--sizes` adds rows of the first shape at other sizes and
// the growth of time against size; `--against` runs a second binary in the
// same turns (for before/after comparisons on a machine whose speed drifts).
// `--pin` runs every conversion and copy on each of the processor sets given
// (taskset lists, ":" between sets, "all" for every processor), all of them
// in turn in each round, and shows each set's wall and processor time beside
// those of the first set (one processor, say: `--pin 0:0,1:all`).
// Linux only: it uses ptrace and /proc.
//
//   ConvertBench [--runs 11] [--sizes 1,4,15] [--binary PATH] [--against PATH]
//                [--pin CPUS[:CPUS...]] [--keep DIR] [--csv]
//
// With --keep the generated files stay in DIR as shape1.hlp, shape2.hlp, ...
//
// Peak memory is the converter's own high-water mark (VmHWM, read while the
// process stops at its exit under ptrace). The kernel's ru_maxrss would also
// count the pages the child shared with this benchmark between fork and exec,
// and this benchmark holds the generated file, so it grows with the input.


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/LargeHelp.h"
#include "MeasuredRun.h"

#ifndef QUOMBIX_BINARY
#define QUOMBIX_BINARY "quombix"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using quombix::bench::Measure;

// A run in `dir` with TEMP set to `dir`, on `cpus` (empty: any); with
// `peak` its peak memory is read too (a traced run, which is slower).
Measure Run(const fs::path& dir, const std::vector<std::string>& argv, bool peak,
            const std::vector<int>& cpus = {}) {
  return quombix::bench::MeasureRun(argv, {dir, dir.string(), peak, false, cpus});
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<int> ParseSizes(const char* text) {
  std::vector<int> sizes;
  for (const char* p = text; *p != 0;) {
    sizes.push_back(std::atoi(p));
    while (*p != 0 && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return sizes;
}

// One row of the table: a generated file and how to make it.
struct Case {
  std::string Label;
  bool Sized = false;  // BuildLargeHelp of Mib, else BuildShapedHelp of Shape
  int Mib = 0;
  quombix::test::LargeHelpShape Shape;
};

struct Row {
  Case What;
  std::string Pin;   // the processor set, or empty
  std::vector<int> Cpus;
  std::size_t File = 0;  // which generated file
  quombix::test::LargeHelpInfo Info;
  double Output = 0;  // bytes of the converted file
  double Quombix = 0, Cp = 0, Against = 0, Cpu = 0, AgainstCpu = 0;  // median seconds
  long PeakKiB = 0;
};

// The converted file: quombix keeps the spelling typed for it, earlier
// versions upper-cased it.
fs::path OutputOf(const fs::path& dir) {
  return fs::exists(dir / "out.tph") ? dir / "out.tph" : dir / "OUT.TPH";
}

void RemoveOutput(const fs::path& dir) {
  fs::remove(dir / "out.tph");
  fs::remove(dir / "OUT.TPH");
}

// Decoded MB per second.
double Rate(const Row& r, double seconds) {
  return static_cast<double>(r.Info.DecodedBytes) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int runs = 11;
  bool csv = false;
  std::string binary = QUOMBIX_BINARY;
  std::string against;
  std::vector<std::string> pins;
  fs::path keep;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--csv") {
      csv = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (flag == "--sizes") sizes = ParseSizes(argv[++i]);
    else if (flag == "--runs") runs = std::max(1, std::atoi(argv[++i]));
    else if (flag == "--binary") binary = fs::absolute(argv[++i]).string();
    else if (flag == "--against") against = fs::absolute(argv[++i]).string();
    else if (flag == "--keep") keep = argv[++i];
    else if (flag == "--pin") {
      const std::string list = argv[++i];
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        pins.push_back(list.substr(at, end - at));
        at = end + 1;
      }
    }
  }
  fs::path dir = keep.empty() ? fs::temp_directory_path() / ("qx-bench-" + std::to_string(::getpid()))
                              : keep;
  fs::create_directories(dir);

  // The two 12 MB shapes differ in topic count only (and in the names that
  // fit), so their difference in time is what the topics cost.
  std::vector<Case> cases = {
      {"3,800 topics", true, 15, {}},
      {"20,000 topics", false, 0, {12'000'000, 20000, 1875, 400}},
      {"900 topics", false, 0, {12'000'000, 900, 900, 400}},
  };
  for (int mb : sizes) cases.push_back({std::to_string(mb) + " MiB", true, mb, {}});

  const bool pinned = !pins.empty();
  if (!pinned) pins.push_back("");
  if (csv) {
    std::printf("shape,cpus,topics,decoded,output,quombix_s,cp_s,ratio,mb_per_s,cpu_s,peak_kib,wall_vs_first,cpu_vs_first%s\n",
                against.empty() ? "" : ",against_s,against_ratio,against_cpu_s");
  } else {
    std::printf("%-14s %-6s %7s %10s %10s %9s %8s %6s %7s %8s %9s %7s %7s%s\n", "shape", "cpus", "topics", "decoded",
                "output", "quombix ms", "cp ms", "ratio", "MB/s", "cpu ms", "peak KiB", "wall/1", "cpu/1",
                against.empty() ? "" : "  against ms  ratio   cpu ms");
  }
  int status = 0;
  std::vector<Row> rows;
  std::vector<std::string> names;
  std::vector<quombix::test::LargeHelpInfo> infos;
  for (const Case& c : cases) {
    quombix::test::LargeHelpInfo info;
    names.push_back("shape" + std::to_string(names.size() + 1) + ".hlp");
    // Released before the conversions, so they run beside a small benchmark.
    std::vector<std::uint8_t> bytes =
        c.Sized ? quombix::test::BuildLargeHelp(static_cast<std::size_t>(c.Mib) << 20, 2026, &info)
                : quombix::test::BuildShapedHelp(c.Shape, 2026, &info);
    std::ofstream(dir / names.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    infos.push_back(info);
    for (const std::string& pin : pins) {
      Row row;
      row.What = c;
      row.Pin = pin;
      row.Cpus = pin.empty() ? std::vector<int>{} : quombix::bench::ParseCpus(pin);
      row.File = names.size() - 1;
      row.Info = info;
      rows.push_back(row);
    }
  }
  // Each round runs every shape, and per shape and processor set cp and the
  // converter in turn, each writing a new file, so that all of them see the
  // same states of the machine; the figures are the medians of the rounds.
  std::vector<std::vector<double>> quombix(rows.size()), cp(rows.size()), other(rows.size()),
      cpu(rows.size()), otherCpu(rows.size());
  // The peak is read in runs of their own: a traced child runs markedly
  // slower, so the timed runs are not traced.
  for (Row& row : rows) {
    RemoveOutput(dir);
    row.PeakKiB = Run(dir, {binary, names[row.File], "out.tph"}, true, row.Cpus).PeakKiB;
  }
  for (int r = 0; r < runs; ++r) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      Row& row = rows[k];
      const std::string& name = names[row.File];
      fs::remove(dir / "copy.hlp");
      cp[k].push_back(Run(dir, {"cp", name, "copy.hlp"}, false, row.Cpus).Seconds);
      // The two binaries take turns at running first, so that neither always
      // follows the copy.
      auto runAgainst = [&] {
        RemoveOutput(dir);
        const Measure o = Run(dir, {against, name, "out.tph"}, false, row.Cpus);
        other[k].push_back(o.Seconds);
        otherCpu[k].push_back(o.CpuSeconds);
      };
      if (!against.empty() && r % 2 == 1) runAgainst();
      RemoveOutput(dir);
      Measure m = Run(dir, {binary, name, "out.tph"}, false, row.Cpus);
      if (m.Exit != 0) {
        std::fprintf(stderr, "conversion of %s failed with exit code %d\n", row.What.Label.c_str(), m.Exit);
        status = 1;
      }
      quombix[k].push_back(m.Seconds);
      if (m.Exit == 0) row.Output = static_cast<double>(fs::file_size(OutputOf(dir)));
      cpu[k].push_back(m.CpuSeconds);
      if (!against.empty() && r % 2 == 0) runAgainst();
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    Row& row = rows[k];
    row.Quombix = Median(quombix[k]);
    row.Cp = Median(cp[k]);
    row.Cpu = Median(cpu[k]);
    if (!against.empty()) {
      row.Against = Median(other[k]);
      row.AgainstCpu = Median(otherCpu[k]);
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& row = rows[k];
    // The first processor set of the same shape.
    const Row& first = rows[k - k % pins.size()];
    const double decoded = static_cast<double>(row.Info.DecodedBytes);
    const char* label = row.What.Label.c_str();
    const char* pin = row.Pin.empty() ? "-" : row.Pin.c_str();
    const double wallVs = row.Quombix / first.Quombix;
    const double cpuVs = row.Cpu / first.Cpu;
    if (csv) {
      std::printf("%s,%s,%u,%.0f,%.0f,%.5f,%.5f,%.2f,%.1f,%.5f,%ld,%.3f,%.3f", label, pin, row.Info.Topics, decoded,
                  row.Output, row.Quombix, row.Cp, row.Quombix / row.Cp, Rate(row, row.Quombix), row.Cpu,
                  row.PeakKiB, wallVs, cpuVs);
      if (!against.empty()) std::printf(",%.5f,%.2f,%.5f", row.Against, row.Against / row.Cp, row.AgainstCpu);
    } else {
      std::printf("%-14s %-6s %7u %10.0f %10.0f %9.1f %8.1f %6.2f %7.1f %8.1f %9ld %7.2f %7.2f", label, pin,
                  row.Info.Topics, decoded, row.Output, row.Quombix * 1e3, row.Cp * 1e3, row.Quombix / row.Cp,
                  Rate(row, row.Quombix), row.Cpu * 1e3, row.PeakKiB, wallVs, cpuVs);
      if (!against.empty())
        std::printf("  %10.1f %6.2f %8.1f", row.Against * 1e3, row.Against / row.Cp, row.AgainstCpu * 1e3);
    }
    std::printf("\n");
  }
  if (!csv) {
    // Scaled to the same decoded bytes, the time the many small topics take
    // beyond the few large ones, per extra topic.
    const Row& many = rows[1 * pins.size()];
    const Row& few = rows[2 * pins.size()];
    auto perTopic = [&](double manyS, double fewS) {
      const double scaled = fewS * static_cast<double>(many.Info.DecodedBytes) /
                            static_cast<double>(few.Info.DecodedBytes);
      return (manyS - scaled) / (many.Info.Topics - few.Info.Topics) * 1e6;
    };
    std::printf("cost per topic (20,000 vs 900 topics): %.3f us wall, %.3f us cpu", perTopic(many.Quombix, few.Quombix),
                perTopic(many.Cpu, few.Cpu));
    if (!against.empty())
      std::printf("; against %.3f us wall, %.3f us cpu", perTopic(many.Against, few.Against),
                  perTopic(many.AgainstCpu, few.AgainstCpu));
    std::printf("\n");
    if (sizes.size() > 1) {
      const Row& first = rows[3 * pins.size()];
      const Row& last = rows[rows.size() - pins.size()];
      const double growth = (last.Quombix / first.Quombix) /
                            (static_cast<double>(last.Info.DecodedBytes) /
                             static_cast<double>(first.Info.DecodedBytes));
      std::printf("time growth relative to size growth, %s vs %s: %.2f\n", last.What.Label.c_str(),
                  first.What.Label.c_str(), growth);
    }
  }
  if (keep.empty()) fs::remove_all(dir);
  return status;
}
