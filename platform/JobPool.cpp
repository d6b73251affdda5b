#include "platform/JobPool.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quombix::platform {
namespace {

bool threadsAllowed = true;
bool loadCounted = true;
thread_local bool poolThread = false;

// A waiter whose job runs on another thread, and a thread without a job,
// spin this long before they sleep: long enough to catch a job about to end
// or come, short against a job (tens of microseconds at least), and far
// shorter than the sleep and the wake-up cost on a busy machine.
constexpr auto WaitSpin = std::chrono::microseconds(5);
constexpr auto IdleSpin = std::chrono::microseconds(5);

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The first line of a small file, without its line end; empty when it
// cannot be read.
std::string FirstLine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  (void)::close(fd);
  if (n <= 0) return {};
  std::string line(text, static_cast<std::size_t>(n));
  return line.substr(0, line.find('\n'));
}

// The fewest processors a quota file allows along the cgroup `path` and
// its ancestors below `root` (0: no quota). `quota` reads one directory's.
template <typename Quota>
unsigned QuotaAlong(const std::string& root, std::string path, Quota quota) {
  unsigned fewest = 0;
  for (;;) {
    const unsigned here = quota(root + path);
    if (here > 0 && (fewest == 0 || here < fewest)) fewest = here;
    const std::size_t slash = path.find_last_of('/');
    // A path without a slash (never the kernel's) has no group above it.
    if (path.empty() || path == "/" || slash == std::string::npos) break;
    path.resize(slash);
  }
  return fewest;
}

}  // namespace

unsigned ProcessorsOfCgroups(const char* membership, const char* hierarchy) {
  const int fd = ::open(membership, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  (void)::close(fd);
  if (n <= 0) return 0;
  const std::string lines(text, static_cast<std::size_t>(n));
  const std::string root = hierarchy;
  unsigned fewest = 0;
  auto take = [&fewest](unsigned found) {
    if (found > 0 && (fewest == 0 || found < fewest)) fewest = found;
  };
  // Lines of "id:controllers:path"; the unified hierarchy's has no controllers.
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      take(QuotaAlong(root, path, [](const std::string& dir) {
        return ProcessorsOfQuota(FirstLine(dir + "/cpu.max").c_str());
      }));
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      // The older hierarchy keeps quota and period apart.
      auto quota = [](const std::string& dir) {
        const std::string q = FirstLine(dir + "/cpu.cfs_quota_us");
        const std::string p = FirstLine(dir + "/cpu.cfs_period_us");
        return ProcessorsOfQuota((q.rfind('-', 0) == 0 ? "max " + p : q + " " + p).c_str());
      };
      for (const char* mount : {"/cpu,cpuacct", "/cpu"}) take(QuotaAlong(root + mount, path, quota));
    }
  }
  return fewest;
}

namespace {

unsigned CountProcessors() {
  unsigned count = 0;
#if defined(__linux__)
  // The processors this process may use, which taskset or a container can
  // make fewer than the machine has.
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
#endif
  if (count == 0) count = std::thread::hardware_concurrency();
  if (count == 0) count = 1;
#if defined(__linux__)
  const unsigned quota = ProcessorsOfCgroups("/proc/self/cgroup", "/sys/fs/cgroup");
#else
  const unsigned quota = 0;
#endif
  return quota > 0 && quota < count ? quota : count;
}

}  // namespace

unsigned ProcessorsOfQuota(const char* cpuMax) {
  char limit[32] = {};
  unsigned long long period = 0;
  if (std::sscanf(cpuMax, "%31s %llu", limit, &period) != 2 || period == 0) return 0;
  if (std::strcmp(limit, "max") == 0) return 0;
  char* end = nullptr;
  const unsigned long long quota = std::strtoull(limit, &end, 10);
  if (*end != 0 || quota == 0 || limit[0] == '-') return 0;
  const unsigned long long processors = (quota + period - 1) / period;
  return processors > 4096 ? 4096 : static_cast<unsigned>(processors);
}

// The pool: a queue of jobs under one lock, threads that take them in
// order, each sleeping on a signal of its own when there is none.
class JobPool {
 public:
  static JobPool& Shared() {
    // Never destroyed: its threads are joined by StopJobThreads, and no
    // destructor runs after the program's last job.
    alignas(JobPool) static unsigned char storage[sizeof(JobPool)];
    static JobPool* pool = new (storage) JobPool();
    return *pool;
  }

  // Queues the job; false when the queue is full (the caller runs it).
  bool Post(Job& job, bool wake) {
    std::unique_lock lock(Lock);
    if (Count == QueueSize) return false;
    Queue[(Head + Count) % QueueSize] = &job;
    ++Count;
    Queued.store(Count, std::memory_order_relaxed);
    ++UnderWay;
    job.State.store(Job::Queued, std::memory_order_relaxed);
    // Threads that spin take up as many jobs; for any more one asleep is
    // woken (outside the lock, which it needs at once), or one started. A
    // job that is not urgent waits for a thread that is about anyway.
    if (Spinning >= Count || !wake) return true;
    for (unsigned t = 0; t < Started; ++t) {
      if (Slots[t].Asleep) {
        Slots[t].Asleep = false;
        lock.unlock();
        Slots[t].Wake.notify_one();
        return true;
      }
    }
    if (Started < Limit && Started < PoolThreads()) StartThread();
    return true;
  }

  void Await(Job& job) {
    std::unique_lock lock(Lock);
    if (job.State.load(std::memory_order_relaxed) == Job::Queued) {
      // No thread took it up: it runs here, now.
      Remove(job);
      lock.unlock();
      job.Run(job.Context);
      job.State.store(Job::Idle, std::memory_order_relaxed);
      return;
    }
    while (job.State.load(std::memory_order_acquire) != Job::Done) {
      // With every thread at work, the job queued last runs here meanwhile:
      // the threads take the older ones in order, so that they do not run
      // dry while this one helps. A thread that is free takes them sooner
      // than this one would finish a job.
      if (Count > 0 && Busy >= Started) {
        RunNewest(lock);
        continue;
      }
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + WaitSpin;
      bool done = false;
      do {
        for (int i = 0; i < 64 && !done; ++i) {
          done = job.State.load(std::memory_order_acquire) == Job::Done;
          Relax();
        }
      } while (!done && std::chrono::steady_clock::now() < until);
      lock.lock();
      if (done) break;
      ++Waiters;
      while (job.State.load(std::memory_order_acquire) != Job::Done && (Count == 0 || Busy < Started))
        Finished.wait(lock);
      --Waiters;
    }
    job.State.store(Job::Idle, std::memory_order_relaxed);
  }

  void Finish() {
    std::unique_lock lock(Lock);
    while (UnderWay > 0) {
      if (Count > 0) {
        RunNext(lock);
        continue;
      }
      ++Waiters;
      Finished.wait(lock);
      --Waiters;
    }
  }

  void Stop() {
    Finish();
    std::unique_lock lock(Lock);
    Quit = true;
    for (unsigned t = 0; t < Started; ++t) Slots[t].Wake.notify_one();
    const unsigned started = Started;
    lock.unlock();
    for (unsigned t = 0; t < started; ++t) Slots[t].Thread.join();
    lock.lock();
    Started = 0;
    Quit = false;
    Limit = MaxPoolThreads;
  }

 private:
  static constexpr unsigned QueueSize = 64;

  struct Slot {
    std::thread Thread;
    std::condition_variable Wake;
    bool Asleep = false;
  };

  // Takes the oldest queued job and runs it here, the lock released meanwhile.
  void RunNext(std::unique_lock<std::mutex>& lock) {
    Job* job = Queue[Head];
    Head = (Head + 1) % QueueSize;
    Run(lock, job);
  }

  // The same for the job queued last.
  void RunNewest(std::unique_lock<std::mutex>& lock) { Run(lock, Queue[(Head + Count - 1) % QueueSize]); }

  // Runs a job just taken off the queue.
  void Run(std::unique_lock<std::mutex>& lock, Job* job) {
    --Count;
    Queued.store(Count, std::memory_order_relaxed);
    job->State.store(Job::Running, std::memory_order_relaxed);
    lock.unlock();
    job->Run(job->Context);
    lock.lock();
    // The job's owner may see this at once and end the job: nothing here
    // touches it afterwards.
    job->State.store(Job::Done, std::memory_order_release);
    --UnderWay;
    if (Waiters > 0) Finished.notify_all();
  }

  void Remove(Job& job) {
    unsigned k = 0;
    while (k < Count && Queue[(Head + k) % QueueSize] != &job) ++k;
    for (; k + 1 < Count; ++k) Queue[(Head + k) % QueueSize] = Queue[(Head + k + 1) % QueueSize];
    --Count;
    Queued.store(Count, std::memory_order_relaxed);
    --UnderWay;
    job.State.store(Job::Running, std::memory_order_relaxed);
  }

  void Serve(unsigned self) {
    poolThread = true;
    std::unique_lock lock(Lock);
    for (;;) {
      if (Quit) return;
      if (Count > 0) {
        ++Busy;
        RunNext(lock);
        --Busy;
        continue;
      }
      // A short spin first: the next job often comes within a few
      // microseconds, and catching it costs less than a sleep and a wake.
      {
        ++Spinning;
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + IdleSpin;
        bool found = false;
        do {
          for (int i = 0; i < 64 && !found; ++i) {
            found = Queued.load(std::memory_order_relaxed) > 0;
            Relax();
          }
        } while (!found && std::chrono::steady_clock::now() < until);
        lock.lock();
        --Spinning;
        if (Count > 0 || Quit) continue;
      }
      Slots[self].Asleep = true;
      while (Slots[self].Asleep && !Quit) Slots[self].Wake.wait(lock);
      Slots[self].Asleep = false;
    }
  }

  // Under the lock.
  void StartThread() {
    // The new thread inherits this mask: every signal blocked, so that none
    // is ever handled there.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const unsigned self = Started;
    try {
      Slots[self].Thread = std::thread([this, self] { Serve(self); });
      ++Started;
    } catch (const std::system_error&) {
      Limit = Started;  // no more to be had; the waiter runs what is queued
    } catch (const std::bad_alloc&) {
      Limit = Started;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!AtExit) AtExit = std::atexit(StopJobThreads) == 0;
  }

  std::mutex Lock;
  std::condition_variable Finished;  // a job ended, for waiters
  Job* Queue[QueueSize] = {};
  unsigned Head = 0;
  unsigned Count = 0;     // jobs queued
  std::atomic<unsigned> Queued{0};  // Count, for threads that spin
  unsigned Spinning = 0;  // threads spinning for a job
  unsigned Busy = 0;      // threads running a job
  unsigned UnderWay = 0;  // jobs queued or running on a pool thread
  unsigned Waiters = 0;
  Slot Slots[MaxPoolThreads];
  unsigned Started = 0;
  unsigned Limit = MaxPoolThreads;
  bool Quit = false;
  bool AtExit = false;
};

void AllowThreads(bool allowed) { threadsAllowed = allowed; }
bool ThreadsAllowed() { return threadsAllowed; }

unsigned ProcessorCount() {
  static const unsigned count = CountProcessors();
  return count;
}

unsigned PoolThreads() {
  const unsigned others = ProcessorCount() - 1;
  return others < MaxPoolThreads ? others : MaxPoolThreads;
}

bool ThreadsPay(std::int64_t bytes) { return threadsAllowed && PoolThreads() > 0 && bytes >= MinThreadedBytes; }

bool OnPoolThread() { return poolThread; }

unsigned FreeProcessors(unsigned online, const char* loadavg) {
  double averages[3];
  unsigned runnable = 0;
  unsigned tasks = 0;
  if (std::sscanf(loadavg, "%lf %lf %lf %u/%u", &averages[0], &averages[1], &averages[2], &runnable, &tasks) != 5)
    return online;
  // This task is runnable while it reads.
  const unsigned others = runnable > 0 ? runnable - 1 : 0;
  return others < online ? online - others : 0;
}

void CountLoad(bool counted) { loadCounted = counted; }

unsigned SpareThreads() {
  const unsigned threads = PoolThreads();
#if defined(__linux__)
  if (!loadCounted || threads == 0) return threads;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online <= 0) return threads;
  const unsigned free = FreeProcessors(static_cast<unsigned>(online), FirstLine("/proc/loadavg").c_str());
  // One free processor is this thread's.
  const unsigned spare = free > 0 ? free - 1 : 0;
  return spare < threads ? spare : threads;
#else
  return threads;
#endif
}

void Job::Start(Function function, void* context, Urgency urgency) {
  Run = function;
  Context = context;
  Pending = true;
  if (threadsAllowed && PoolThreads() > 0 && JobPool::Shared().Post(*this, urgency == Urgency::Now)) return;
  function(context);
  State.store(Done, std::memory_order_relaxed);
}

void Job::Wait() {
  if (!Pending) return;
  Pending = false;
  if (State.load(std::memory_order_acquire) == Done) {
    State.store(Idle, std::memory_order_relaxed);
    return;
  }
  JobPool::Shared().Await(*this);
}

void FinishJobs() { JobPool::Shared().Finish(); }

void StopJobThreads() { JobPool::Shared().Stop(); }

}  // namespace quombix::platform
