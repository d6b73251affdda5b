#include "platform/Worker.h"

#include <sched.h>
#include <signal.h>

#include <chrono>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quombix::platform {
namespace {

bool threadsAllowed = true;

// Live workers, for FinishWorkers. Made and ended on the main thread only.
constexpr int MaxWorkers = 16;
Worker* workers[MaxWorkers] = {};

// Jobs are short, so both sides spin before they sleep: a sleep and a
// wake-up cost more than a job. An idle worker spins briefly (the caller
// takes back a job the worker is slow to take up); a caller waiting for a
// running job spins longer, since that job ends soon. The clock is read
// every SpinRounds rounds.
constexpr auto IdleSpin = std::chrono::microseconds(200);
constexpr auto RunningSpin = std::chrono::microseconds(1000);
constexpr int SpinRounds = 256;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits while state holds `value`, spinning for up to `spin` before it
// sleeps; returns what it holds then.
std::uint32_t WaitWhile(std::atomic<std::uint32_t>& state, std::uint32_t value, std::chrono::microseconds spin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  do {
    for (int i = 0; i < SpinRounds; ++i) {
      const std::uint32_t now = state.load(std::memory_order_acquire);
      if (now != value) return now;
      Relax();
    }
  } while (std::chrono::steady_clock::now() < until);
  for (;;) {
    state.wait(value, std::memory_order_acquire);
    const std::uint32_t now = state.load(std::memory_order_acquire);
    if (now != value) return now;
  }
}

}  // namespace

void AllowThreads(bool allowed) { threadsAllowed = allowed; }
bool ThreadsAllowed() { return threadsAllowed; }

unsigned ProcessorCount() {
#if defined(__linux__)
  // The processors this process may use, which taskset or a container can
  // make fewer than the machine has.
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

Worker::Worker(bool threaded) {
  int slot = 0;
  while (slot < MaxWorkers && workers[slot] != nullptr) ++slot;
  if (!threaded || !threadsAllowed || ProcessorCount() < 2 || slot == MaxWorkers) return;
  // The new thread inherits this mask: every signal blocked, so that none is
  // ever handled there.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    Thread = std::thread([this] { Serve(); });
    Running = true;
    workers[slot] = this;
  } catch (const std::system_error&) {
    // No thread to be had: the jobs run on the caller's.
  } catch (const std::bad_alloc&) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

Worker::~Worker() {
  if (!Running) return;
  Wait();
  State.store(Quit, std::memory_order_release);
  State.notify_one();
  Thread.join();
  for (auto& w : workers)
    if (w == this) w = nullptr;
}

void Worker::Start(Job job, void* context) {
  if (!Running) {
    job(context);
    return;
  }
  Pending = job;
  Context = context;
  State.store(Posted, std::memory_order_release);
  State.notify_one();
}

void Worker::Wait() {
  if (!Running) return;
  // A job the thread has not taken up yet (it may be asleep, or its
  // processor busy with something else) is taken back and run here: the
  // caller never waits for a thread to wake.
  std::uint32_t posted = Posted;
  if (State.compare_exchange_strong(posted, Idle, std::memory_order_acquire)) {
    Pending(Context);
    return;
  }
  WaitWhile(State, Taken, RunningSpin);
}

void Worker::Serve() {
  for (;;) {
    const std::uint32_t now = WaitWhile(State, Idle, IdleSpin);
    if (now == Quit) return;
    std::uint32_t posted = Posted;
    if (now != Posted || !State.compare_exchange_strong(posted, Taken, std::memory_order_acquire)) continue;
    Pending(Context);
    State.store(Idle, std::memory_order_release);
    State.notify_one();
  }
}

void FinishWorkers() {
  for (Worker* w : workers)
    if (w != nullptr) w->Wait();
}

}  // namespace quombix::platform
