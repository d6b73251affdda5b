#pragma once
// The program's threads for jobs: a few threads, started the first time a
// job could use one and then kept for the run, that run jobs handed over by
// the main thread. A job is a function and its context; it touches nothing
// its caller uses until the caller has waited for it, and never the heap
// (HeapAllocate checks that in debug and sanitizer builds).
//
// Waiting never waits for a thread to wake: a job no thread has taken up yet
// is taken back and run by the waiter, and while a thread runs the job
// waited for, the waiter runs the job queued last (the threads take theirs
// oldest first). Idle threads sleep; nothing spins for more than a few
// microseconds.
//
// Without threads (switched off, or one processor to run on) a job runs
// when it is started, so a program does the same things in the same order,
// only on one thread. In-process runs under test and the fuzz targets
// switch threads off, so that they stay deterministic.
//
// The pool's threads take no signals: they reach the main thread, whose
// blocks of them (while a temporary file is made and registered) hold.

#include <atomic>
#include <cstdint>

namespace quombix::platform {

// Whether jobs started from now on may run on the pool's threads (by
// default they may).
void AllowThreads(bool allowed);
bool ThreadsAllowed();

// The processors this program may use (at least 1): those it may run on,
// cut to the container's processor quota (cgroup cpu.max) when it has one.
unsigned ProcessorCount();
// The processors a cgroup cpu.max line ("max 100000", "150000 100000")
// allows, rounded up; 0 for no quota or a line that says nothing.
unsigned ProcessorsOfQuota(const char* cpuMax);
// The fewest processors the cgroup quotas allow along the groups a process
// belongs to (membership: a file as /proc/self/cgroup) and the groups above
// them, in the hierarchy mounted at `hierarchy` (/sys/fs/cgroup); 0 for none.
unsigned ProcessorsOfCgroups(const char* membership, const char* hierarchy);

// Threads the pool has besides the caller's, with threads allowed: one
// fewer than the processors, at most MaxPoolThreads. Each thread more costs
// processor time (wake-ups, data moved between processors): with two, a run
// on many processors takes about 1.3 times the processor time of a run on
// one; a third saved under a tenth of the wall time for 1.4 to 1.5 times.
constexpr unsigned MaxPoolThreads = 2;
unsigned PoolThreads();
// Whether work on this many bytes pays for handing jobs to threads: false
// without pool threads, and for work below MinThreadedBytes, where starting
// the threads and handing jobs over cost more than they save.
constexpr std::int64_t MinThreadedBytes = 1 << 20;
bool ThreadsPay(std::int64_t bytes);
// The pool threads that work starting now may keep busy: PoolThreads, cut
// to the processors that nothing else runs on at the moment (on Linux, the
// machine's processors less its runnable tasks). On a machine that is busy
// already, threads would only take turns with the other work on the same
// processors and add their hand-overs to it.
unsigned SpareThreads();
// Whether SpareThreads reads the machine's load (by default it does).
void CountLoad(bool counted);
// How many processors a machine with `online` processors has free while
// `runnable` tasks (this one among them) may run, from /proc/loadavg's
// fourth field ("3/512").
unsigned FreeProcessors(unsigned online, const char* loadavg);

// Whether this thread is one of the pool's.
bool OnPoolThread();

// One job, handed to the pool by Start and finished by Wait. Owned by the
// caller, who keeps it alive until Wait has returned.
class Job {
 public:
  using Function = void (*)(void* context);

  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Waits for the job when it is still under way.
  ~Job() { Wait(); }

  // Now: a sleeping thread is woken (or a new one started) for the job when
  // none is free. Soon: none is; a thread takes the job up once it has
  // finished another (or the waiter runs it), which saves a wake-up,
  // costlier than a short job, for one that is not waited for soon.
  enum class Urgency { Now, Soon };

  // Hands the job over; it runs here at once without threads.
  // REQUIRES: not under way (Wait returned since the last Start).
  void Start(Function function, void* context, Urgency urgency = Urgency::Now);
  // Returns once the job started last has finished (at once when none is
  // under way), having run it here when no thread had taken it up.
  void Wait();
  // Started and not yet waited for.
  bool UnderWay() const { return Pending; }

 private:
  friend class JobPool;
  enum : std::uint32_t { Idle, Queued, Running, Done };
  std::atomic<std::uint32_t> State{Idle};
  Function Run = nullptr;
  void* Context = nullptr;
  bool Pending = false;  // the caller's view: started, not waited for
};

// Waits for every job under way: before the program ends, so that no job
// still runs while files are deleted and the process goes.
void FinishJobs();
// FinishJobs, then ends the pool's threads; a later job starts them again.
// Runs by itself at the program's end.
void StopJobThreads();

}  // namespace quombix::platform
