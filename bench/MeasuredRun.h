#pragma once
// One run of a program as the end-to-end benchmarks time it: wall and
// processor time, and (when traced) the peak resident memory, read from
// /proc at the child's exit while it can still be read. Linux only.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quombix::bench {

struct Measure {
  double Seconds = 0;     // wall time
  double CpuSeconds = 0;  // the child's user and system time
  long PeakKiB = 0;       // VmHWM at exit; 0 when not traced
  int Exit = -1;          // exit status; -1 when ended by a signal
};

struct RunSetup {
  std::filesystem::path Directory;  // where the child runs; empty: here
  std::string Temp;                 // TEMP for the child; empty: as it is
  bool Peak = true;                 // trace the child to read its peak memory (some 20% slower)
  bool QuietErrors = false;         // standard error to /dev/null too
  std::vector<int> Cpus;            // the processors the child may run on; empty: as this one
};

// A processor list as taskset takes it ("0", "0,1", "0-3,8"); "all" is
// every processor this process may use.
inline std::vector<int> ParseCpus(const std::string& text) {
  std::vector<int> cpus;
  if (text == "all") {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
  }
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(at, end - at);
    const std::size_t dash = piece.find('-');
    const int first = std::atoi(piece.c_str());
    const int last = dash == std::string::npos ? first : std::atoi(piece.c_str() + dash + 1);
    for (int c = first; c <= last; ++c) cpus.push_back(c);
    at = end + 1;
  }
  return cpus;
}

// VmHWM of a live process in KiB, or -1.
inline long PeakOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Runs argv (argv[0] looked for along PATH unless it holds a "/") with
// standard output to /dev/null.
inline Measure MeasureRun(const std::vector<std::string>& argv, const RunSetup& setup) {
  Measure m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!setup.Directory.empty() && ::chdir(setup.Directory.c_str()) != 0) ::_exit(125);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (setup.QuietErrors) ::dup2(null, 2);
    if (!setup.Temp.empty()) ::setenv("TEMP", setup.Temp.c_str(), 1);
    if (!setup.Cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c : setup.Cpus) CPU_SET(c, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(124);
    }
    if (setup.Peak) ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(126);
  }
  int status = 0;
  rusage usage{};
  bool optionsSet = false;
  // Stops of a traced child: the exec (SIGTRAP), then the exit event; other
  // signals are passed on.
  while (::wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
    int signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      m.PeakKiB = PeakOf(pid);
    } else if (WSTOPSIG(status) == SIGTRAP && !optionsSet) {
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
      optionsSet = true;
    } else {
      signal = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

}  // namespace quombix::bench
