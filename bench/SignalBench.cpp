// Stop signals at random moments: converts a generated multi-megabyte source
// again and again with the built quombix, sends each stop signal (INT, TERM,
// HUP, QUIT, PIPE) at a random moment of the run, then pairs of signals a few
// microseconds apart, and counts the files each run left behind: temporary
// files, a new file beside the target, or a damaged earlier target. A run
// that finished before its signal came is counted apart; it must have left
// the converted file and nothing else. Then the same for the built qhelp
// exporting the source as an HTML site, alternately into a new directory and
// an empty one given: a run must leave the whole site or nothing of it (the
// directory it made gone, the one given empty). Exits with 1 when any run
// left a file.
//
//   signal_bench [--runs 200] [--mb 8] [--binary PATH] [--qhelp PATH] [--only convert|export]
//
// --mb: decoded megabytes of the generated source (8 make a file of about 6 MB).
// POSIX only (fork, exec, kill). Core dumps are turned off for the runs, so
// that SIGQUIT's default action leaves no core file.

#include <fcntl.h>
#include <signal.h>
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
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/LargeHelp.h"

#ifndef QUOMBIX_BINARY
#define QUOMBIX_BINARY "quombix"
#endif
#ifndef QHELP_BINARY
#define QHELP_BINARY "qhelp"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kOld = "old target";

struct Scratch {
  fs::path Dir;
  fs::path Temp;
};

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts binary with the arguments in the scratch directory.
pid_t Start(const std::string& binary, const std::vector<const char*>& arguments, const Scratch& s) {
  std::fflush(stdout);  // or the child would write this program's pending output again
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (::chdir(s.Dir.c_str()) != 0) ::_exit(125);
    ::setenv("TEMP", s.Temp.c_str(), 1);
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A shell without job control starts background commands with SIGINT
    // and SIGQUIT ignored, and the converter keeps ignored signals ignored.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(signal, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(126);
  }
  return pid;
}

void SpinFor(std::chrono::nanoseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
  }
}

// How one run ended, and what it left; the directory is made clean again.
struct Ending {
  bool Signalled = false;
  bool Finished = false;  // exit 0 before any signal took effect
  bool Replaced = false;  // ended by the signal after the new file had replaced the target
  int Leftovers = 0;
};

// The converted file of a clean run.
std::string converted;

// The first few leftovers by name, on standard error.
void Report(const char* what, const fs::path& file) {
  static int reported = 0;
  if (++reported > 10) return;
  std::fprintf(stderr, "  left: %s %s (%ju bytes)\n", what, file.filename().c_str(),
               static_cast<std::uintmax_t>(fs::is_regular_file(file) ? fs::file_size(file) : 0));
}

Ending Inspect(int status, const Scratch& s) {
  Ending e;
  e.Signalled = WIFSIGNALED(status);
  e.Finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  for (const auto& entry : fs::directory_iterator(s.Temp)) {
    ++e.Leftovers;
    Report("temporary file", entry.path());
    fs::remove(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(s.Dir)) {
    std::string name = entry.path().filename().string();
    if (name == "big.hlp" || name == "tmp" || name == "BIG.TPH") continue;
    ++e.Leftovers;
    Report("beside the target", entry.path());
    fs::remove(entry.path());
  }
  // The target is the earlier file, or (a finished run, or one whose signal
  // came after the new file had replaced it) the whole converted file.
  std::string target = Contents(s.Dir / "BIG.TPH");
  bool whole = !converted.empty() && target == converted;
  e.Replaced = e.Signalled && whole;
  if (e.Finished ? !whole : !(target == kOld || whole)) {
    ++e.Leftovers;
    Report("a damaged target", s.Dir / "BIG.TPH");
  }
  std::ofstream(s.Dir / "BIG.TPH", std::ios::binary) << kOld;
  return e;
}

// The names in a directory, sorted; empty when it does not exist.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The whole site of a clean export.
std::vector<std::string> site;

// After an export into `out` (given: a directory that existed, empty, before
// the run): the whole site, or nothing of it. The directory is made as it was.
Ending InspectExport(int status, const Scratch& s, const std::string& out, bool given) {
  Ending e;
  e.Signalled = WIFSIGNALED(status);
  e.Finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::vector<std::string> names = Names(s.Dir / out);
  bool whole = !site.empty() && names == site;
  e.Replaced = e.Signalled && whole;
  if (e.Finished ? !whole : !whole && (!names.empty() || fs::exists(s.Dir / out) != given)) {
    e.Leftovers = names.empty() ? 1 : static_cast<int>(names.size());
    Report(names.empty() ? "a directory made" : "files in the site", s.Dir / out);
  }
  fs::remove_all(s.Dir / out);
  if (given) fs::create_directory(s.Dir / out);
  for (const std::string& name : Names(s.Dir)) {
    if (name == "big.hlp" || name == "tmp" || name == "BIG.TPH" || name == "given") continue;
    ++e.Leftovers;
    Report("beside the site", s.Dir / name);
    fs::remove_all(s.Dir / name);
  }
  return e;
}

struct Tally {
  int Runs = 0, Signalled = 0, Replaced = 0, Finished = 0, Other = 0, Leftovers = 0,
      RunsWithLeftovers = 0;
  void Add(const Ending& e) {
    ++Runs;
    if (e.Replaced) ++Replaced;
    if (e.Signalled) ++Signalled;
    else if (e.Finished) ++Finished;
    else ++Other;
    Leftovers += e.Leftovers;
    if (e.Leftovers > 0) ++RunsWithLeftovers;
  }
  void Print(const char* what) const {
    std::printf("%-20s %4d runs: %4d ended by the signal (%2d after the output was in place), "
                "%3d finished first, %d other; %d files left in %d runs\n",
                what, Runs, Signalled, Replaced, Finished, Other, Leftovers, RunsWithLeftovers);
  }
};

// One program's loop: three clean runs to time it, `runs` runs per stop
// signal at uniform moments of a run, and `runs` pairs of signals. `start`
// starts run number r, `inspect` judges how it ended. False when any run
// left a file.
bool Loop(const char* title, int runs, const std::function<pid_t(int)>& start,
          const std::function<Ending(int, int)>& inspect, const std::function<void()>& cleanDone) {
  // The length of a clean run sets the range of the random moments.
  std::vector<double> clean;
  for (int i = 0; i < 3; ++i) {
    auto began = Clock::now();
    int status = 0;
    ::waitpid(start(i), &status, 0);
    clean.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    if (i == 0) cleanDone();
    if (inspect(status, i).Leftovers != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "signal bench: the clean run of %s failed\n", title);
      return false;
    }
  }
  std::sort(clean.begin(), clean.end());
  const double span = clean[1];
  std::printf("%s: clean run %.1f ms (median of 3); signals at a uniform moment in [0, %.1f ms]\n", title,
              span * 1e3, span * 1.1e3);

  std::mt19937_64 random(2026);
  std::uniform_int_distribution<long> moment(0, static_cast<long>(span * 1.1e9));
  std::uniform_int_distribution<long> gap(0, 40000);
  bool noneLeft = true;

  struct Named {
    int Signal;
    const char* Name;
  };
  const Named signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                           {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"}};
  for (const Named& n : signals) {
    Tally tally;
    for (int r = 0; r < runs; ++r) {
      pid_t pid = start(r);
      SpinFor(std::chrono::nanoseconds(moment(random)));
      ::kill(pid, n.Signal);
      int status = 0;
      ::waitpid(pid, &status, 0);
      tally.Add(inspect(status, r));
    }
    tally.Print(n.Name);
    noneLeft = noneLeft && tally.Leftovers == 0;
  }

  // Two different stop signals 0 to 40 us apart: the second comes while the
  // first one's clean-up runs.
  Tally pairs;
  for (int r = 0; r < runs; ++r) {
    const Named& first = signals[r % 5];
    const Named& second = signals[(r % 5 + 1 + (r / 5) % 4) % 5];  // never the first
    pid_t pid = start(r);
    SpinFor(std::chrono::nanoseconds(moment(random)));
    ::kill(pid, first.Signal);
    SpinFor(std::chrono::nanoseconds(gap(random)));
    ::kill(pid, second.Signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pairs.Add(inspect(status, r));
  }
  pairs.Print("two signals 0-40 us");
  return noneLeft && pairs.Leftovers == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  std::size_t megabytes = 8;
  std::string binary = QUOMBIX_BINARY;
  std::string qhelp = QHELP_BINARY;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--runs") runs = std::atoi(argv[i + 1]);
    else if (option == "--mb") megabytes = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    else if (option == "--binary") binary = argv[i + 1];
    else if (option == "--qhelp") qhelp = argv[i + 1];
    else if (option == "--only") only = argv[i + 1];
  }

  Scratch s;
  s.Dir = fs::temp_directory_path() / ("qx-signal-bench-" + std::to_string(::getpid()));
  s.Temp = s.Dir / "tmp";
  fs::create_directories(s.Temp);
  std::vector<std::uint8_t> source = quombix::test::BuildLargeHelp(megabytes << 20, 17);
  std::ofstream(s.Dir / "big.hlp", std::ios::binary)
      .write(reinterpret_cast<const char*>(source.data()), static_cast<std::streamsize>(source.size()));
  std::ofstream(s.Dir / "BIG.TPH", std::ios::binary) << kOld;
  std::printf("source %zu bytes\n", source.size());

  bool noneLeft = true;
  if (only.empty() || only == "convert") {
    noneLeft = Loop(
                   "quombix big", runs, [&](int) { return Start(binary, {"big"}, s); },
                   [&](int status, int) { return Inspect(status, s); },
                   [&] { converted = Contents(s.Dir / "BIG.TPH"); }) &&
               noneLeft;
  }
  if (only.empty() || only == "export") {
    // Odd runs into a new directory, even ones into an empty one given.
    fs::create_directory(s.Dir / "given");
    auto out = [](int r) { return r % 2 == 0 ? "given" : "site"; };
    noneLeft = Loop(
                   "qhelp export --to html", runs,
                   [&](int r) { return Start(qhelp, {"export", "--to", "html", "-o", out(r), "big.hlp"}, s); },
                   [&](int status, int r) { return InspectExport(status, s, out(r), r % 2 == 0); },
                   [&] { site = Names(s.Dir / "given"); }) &&
               noneLeft;
  }

  fs::remove_all(s.Dir);
  return noneLeft ? 0 : 1;
}
