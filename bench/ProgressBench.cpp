// What the converter's progress counts cost: one Console::WriteProgress per
// topic, with standard output a terminal (a pty whose other end a thread
// drains), a pipe, or /dev/null. A conversion of T topics pays T times the
// time per count; compare that with its run time (ConvertBench).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <thread>

#include "platform/Console.h"

namespace quombix {
namespace {

using platform::Console;

// While alive, standard output is `fd` (which it takes over) and Console
// decides afresh whether it is a terminal; a thread empties `drain`, the
// other end, until fd is closed at the end.
class StdoutTo {
 public:
  StdoutTo(int fd, int drain) : saved_(::dup(STDOUT_FILENO)), fd_(fd), drain_(drain) {
    ::dup2(fd, STDOUT_FILENO);
    Console::SetTerminal(-1);
    if (drain_ >= 0) {
      reader_ = std::thread([this] {
        char buffer[4096];
        while (::read(drain_, buffer, sizeof buffer) > 0) {
        }
      });
    }
  }
  ~StdoutTo() {
    Console::Flush();
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    Console::SetTerminal(-1);
    ::close(fd_);  // the reader sees the end
    if (reader_.joinable()) reader_.join();
    if (drain_ >= 0) ::close(drain_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
  int fd_;
  int drain_;
  std::thread reader_;
};

void Counts(benchmark::State& state) {
  std::uint32_t k = 0;
  for (auto _ : state) Console::WriteProgress(++k);
  Console::Flush();
}

void ProgressOnTerminal(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  StdoutTo redirect(slave, master);
  Counts(state);
}

void ProgressToPipe(benchmark::State& state) {
  int ends[2];
  if (::pipe(ends) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  StdoutTo redirect(ends[1], ends[0]);
  Counts(state);
}

void ProgressToNull(benchmark::State& state) {
  StdoutTo redirect(::open("/dev/null", O_WRONLY), -1);
  Counts(state);
}

BENCHMARK(ProgressOnTerminal);
BENCHMARK(ProgressToPipe);
BENCHMARK(ProgressToNull);

}  // namespace
}  // namespace quombix

BENCHMARK_MAIN();
