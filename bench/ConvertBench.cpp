// End-to-end conversion benchmark: generates large POPHELP files, converts
// each with the release build of quombix and prints, per size, the decoded
// source bytes, output bytes, wall time, throughput, processor time, peak
// resident memory, the time of a plain copy of the source file and the time
// relative to it, what the per-topic progress costs when standard output is
// a terminal, and the wall time of converting over an existing output file.
// Times are the fastest of the runs (wall, processor, copy and replace times
// each on its own); peak memory is the largest of the runs; the terminal
// cost is a median (see below). Linux only: it uses ptrace, /proc and ptys.
//
//   convert_bench [--sizes 1,4,15] [--runs 3] [--binary PATH] [--keep DIR] [--csv]
//
// Peak memory is the converter's own high-water mark (VmHWM, read while the
// process stops at its exit under ptrace). The kernel's ru_maxrss would also
// count the pages the child shared with this benchmark between fork and exec,
// and this benchmark holds the generated file, so it grows with the input.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

#ifndef QUOMBIX_BINARY
#define QUOMBIX_BINARY "quombix"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measure {
  double Seconds = 0;     // wall time
  double CpuSeconds = 0;  // the converter's user and system time
  long PeakKiB = 0;
  int Exit = -1;
};

// VmHWM of a live process in KiB, or -1.
long PeakOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Runs the converter with stdout to /dev/null, or to a terminal (a pty whose
// output is drained) to see what the per-topic progress flushes cost. Off the
// terminal the child is traced only to stop it at its exit, where its own
// peak resident memory can still be read.
Measure Convert(const std::string& binary, const fs::path& dir, const std::string& source,
                bool terminal) {
  Measure m;
  auto start = Clock::now();
  int master = -1;
  pid_t pid = terminal ? ::forkpty(&master, nullptr, nullptr, nullptr) : ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(125);
    if (!terminal) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    }
    ::setenv("TEMP", dir.c_str(), 1);
    ::execl(binary.c_str(), binary.c_str(), source.c_str(), "out.tph", nullptr);
    ::_exit(126);
  }
  if (terminal) {
    char buffer[4096];
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
  }
  int status = 0;
  rusage usage{};
  if (!terminal) {
    // Stops: the exec (SIGTRAP), then the exit event; other signals are
    // passed on.
    while (::wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
      int signal = 0;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        m.PeakKiB = PeakOf(pid);
      } else if (WSTOPSIG(status) == SIGTRAP && m.PeakKiB == 0) {
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
      } else {
        signal = WSTOPSIG(status);
      }
      ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
  } else {
    ::wait4(pid, &status, 0, &usage);
  }
  if (master >= 0) ::close(master);
  m.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

double CopySeconds(const fs::path& from, const fs::path& to) {
  auto start = Clock::now();
  int in = ::open(from.c_str(), O_RDONLY);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(1 << 16);
  ssize_t n;
  while ((n = ::read(in, buffer.data(), buffer.size())) > 0)
    if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
  ::close(in);
  ::close(out);
  return std::chrono::duration<double>(Clock::now() - start).count();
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1, 2, 4, 8, 15};
  int runs = 3;
  bool csv = false;
  std::string binary = QUOMBIX_BINARY;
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
    else if (flag == "--binary") binary = argv[++i];
    else if (flag == "--keep") keep = argv[++i];
  }
  fs::path dir = keep.empty() ? fs::temp_directory_path() / ("qx-bench-" + std::to_string(::getpid()))
                              : keep;
  fs::create_directories(dir);

  if (csv) {
    std::printf("mb,decoded,output,wall_s,mb_per_s,cpu_s,peak_kib,copy_s,x_copy,tty_cost_percent,replace_s\n");
  } else {
    std::printf("%6s %12s %12s %9s %9s %9s %10s %9s %9s %9s %10s\n", "MB", "decoded", "output", "wall s",
                "MB/s", "cpu s", "peak KiB", "copy s", "x copy", "tty cost", "replace s");
  }
  double firstSeconds = 0;
  double firstBytes = 0;
  int status = 0;
  for (int mb : sizes) {
    quombix::test::LargeHelpInfo info;
    fs::path source = dir / ("large" + std::to_string(mb) + ".hlp");
    {
      // Released before the conversions, so they run beside a small benchmark.
      std::vector<std::uint8_t> bytes =
          quombix::test::BuildLargeHelp(static_cast<std::size_t>(mb) << 20, 2026, &info);
      std::ofstream(source, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The fastest of the runs each way.
    // The main figures are for a new output file; replacing one costs more
    // on file systems that write the new file out before the rename (ext4's
    // default), so that case gets its own column.
    Measure best;
    best.Seconds = 1e9;
    best.CpuSeconds = 1e9;
    double replace = 1e9;
    double ttyCpu = 0;
    double copy = 1e9;
    for (int r = 0; r < runs; ++r) {
      fs::remove(dir / "out.tph");
      Measure m = Convert(binary, dir, source.filename().string(), false);
      if (m.Exit != 0) {
        std::fprintf(stderr, "conversion of %d MB failed with exit code %d\n", mb, m.Exit);
        status = 1;
      }
      if (m.Seconds < best.Seconds) best.Seconds = m.Seconds;
      best.CpuSeconds = std::min(best.CpuSeconds, m.CpuSeconds);
      best.PeakKiB = std::max(best.PeakKiB, m.PeakKiB);
      replace = std::min(replace, Convert(binary, dir, source.filename().string(), false).Seconds);
      fs::remove(dir / "copy.hlp");
      copy = std::min(copy, CopySeconds(source, dir / "copy.hlp"));
    }
    // The progress cost is a small difference of two processor times, which
    // the kernel's page-cache work disturbs by more than the difference: the
    // median of the differences of plain and terminal runs taken in turn,
    // relative to the median plain run.
    std::vector<double> plainCpus, differences;
    for (int r = 0; r < std::max(runs, 11); ++r) {
      const double plain = Convert(binary, dir, source.filename().string(), false).CpuSeconds;
      const double tty = Convert(binary, dir, source.filename().string(), true).CpuSeconds;
      plainCpus.push_back(plain);
      differences.push_back(tty - plain);
    }
    const double plainCpu = Median(plainCpus);
    ttyCpu = plainCpu + Median(differences);
    auto output = static_cast<double>(fs::file_size(dir / "out.tph"));
    double decoded = static_cast<double>(info.DecodedBytes);
    if (firstSeconds == 0) {
      firstSeconds = best.Seconds;
      firstBytes = decoded;
    }
    // On the converter's own processor time, which a busy machine disturbs
    // less than wall time; a terminal costs it the system calls of its flushes.
    double ttyCost = 100.0 * (ttyCpu - plainCpu) / plainCpu;
    std::printf(csv ? "%d,%.0f,%.0f,%.4f,%.1f,%.4f,%ld,%.5f,%.1f,%.1f,%.4f\n"
                    : "%6d %12.0f %12.0f %9.4f %9.1f %9.4f %10ld %9.5f %9.1f %8.1f%% %10.4f\n",
                mb, decoded, output, best.Seconds, decoded / 1e6 / best.Seconds, best.CpuSeconds,
                best.PeakKiB, copy, best.Seconds / copy, ttyCost, replace);
    if (!csv && mb == sizes.back() && sizes.size() > 1) {
      double growth = (best.Seconds / firstSeconds) / (decoded / firstBytes);
      std::printf("time growth relative to size growth, largest vs first: %.2f\n", growth);
    }
  }
  if (keep.empty()) fs::remove_all(dir);
  return status;
}
