// The job pool: jobs handed over several at a time, each seen whole by the
// caller after Wait (wherever it ran); the same results with threads off,
// where jobs run at once; the program's end waiting for running jobs and
// ending the threads; idle threads that sleep; signals and the heap kept off
// the pool's threads; and the processor quota. Then the ordered pipeline on
// top of it.

#include "platform/JobPool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/OrderedPipeline.h"

namespace quombix::platform {
namespace {

// Restores the threads setting a test changes. The machine's load is not
// counted meanwhile, so that pipelines get every pool thread.
class ThreadsSetting {
 public:
  explicit ThreadsSetting(bool allowed) : before_(ThreadsAllowed()) {
    AllowThreads(allowed);
    CountLoad(false);
  }
  ~ThreadsSetting() {
    AllowThreads(before_);
    CountLoad(true);
  }

 private:
  bool before_;
};

// A job that leaves plain, unsynchronised results for the caller to read
// after Wait: what it saw of the caller's last write, and a block it filled.
struct Step {
  int Given = 0;
  int Seen = -1;
  std::vector<int> Filled = std::vector<int>(64);
  static void Run(void* context) {
    auto& s = *static_cast<Step*>(context);
    s.Seen = s.Given;
    for (std::size_t k = 0; k < s.Filled.size(); ++k) s.Filled[k] = s.Given + static_cast<int>(k);
  }
};

TEST(JobPool, EachJobSeesTheCallersDataAndTheCallerSeesItsResults) {
  for (bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "threads" : "no threads");
    ThreadsSetting setting(threads);
    // Several jobs under way at once, each waited for in turn while the
    // next is handed over, as the pipeline does.
    constexpr int Ahead = 4;
    Step steps[Ahead];
    Job jobs[Ahead];
    for (int i = 0; i < 20000 + Ahead; ++i) {
      const int slot = i % Ahead;
      if (i >= Ahead) {
        jobs[slot].Wait();
        ASSERT_EQ(steps[slot].Seen, i - Ahead);
        ASSERT_EQ(steps[slot].Filled.back(), i - Ahead + 63);
      }
      if (i < 20000) {
        steps[slot].Given = i;
        jobs[slot].Start(Step::Run, &steps[slot]);
        if (!threads) {
          EXPECT_EQ(steps[slot].Seen, i);  // it ran when started
        }
      }
    }
    jobs[0].Wait();  // a second Wait returns at once
  }
}

struct Slow {
  bool Done = false;
  static void Run(void* context) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    static_cast<Slow*>(context)->Done = true;
  }
};

TEST(JobPool, TheProgramsEndAndAJobsEndWaitForRunningJobs) {
  ThreadsSetting setting(true);
  Slow first[3];
  Slow second;  // made before its job, so it outlives the job's wait
  {
    Job jobs[3];
    for (int k = 0; k < 3; ++k) jobs[k].Start(Slow::Run, &first[k]);
    FinishJobs();
    for (const Slow& s : first) EXPECT_TRUE(s.Done);
    jobs[0].Start(Slow::Run, &second);
  }
  EXPECT_TRUE(second.Done);  // the job's end waited for it
  // Once the threads are ended, the next job starts them again.
  StopJobThreads();
  Step step;
  step.Given = 3;
  Job job;
  job.Start(Step::Run, &step);
  job.Wait();
  EXPECT_EQ(step.Seen, 3);
}

double ProcessSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Idle threads sleep: between jobs the process uses next to no processor.
TEST(JobPool, IdleThreadsBurnNoProcessorTime) {
  ThreadsSetting setting(true);
  if (PoolThreads() == 0) GTEST_SKIP() << "one processor: no pool threads";
  Step steps[MaxPoolThreads];
  Job jobs[MaxPoolThreads];
  for (int round = 0; round < 5; ++round) {
    for (unsigned k = 0; k < MaxPoolThreads; ++k) jobs[k].Start(Step::Run, &steps[k]);
    for (Job& job : jobs) job.Wait();
  }
  const double before = ProcessSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A spinning thread would use all of the 100 ms.
  EXPECT_LT(ProcessSeconds() - before, 0.02);
}

struct ThreadProbe {
  bool StopsBlocked = false;
  bool Marked = false;
  std::thread::id RanOn;
  static void Run(void* context) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    bool all = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) all = all && sigismember(&mask, signal) == 1;
    auto* probe = static_cast<ThreadProbe*>(context);
    probe->StopsBlocked = all;
    probe->Marked = OnPoolThread();
    probe->RanOn = std::this_thread::get_id();
  }
};

TEST(JobPool, ThePoolsThreadsTakeNoStopSignalAndAreMarked) {
  ThreadsSetting setting(true);
  if (PoolThreads() == 0) GTEST_SKIP() << "one processor: jobs run on the caller's thread";
  EXPECT_FALSE(OnPoolThread());
  // Wait runs a job no thread has taken up yet itself, so the probe is
  // given time to reach a thread.
  ThreadProbe probe;
  const std::thread::id caller = std::this_thread::get_id();
  for (int attempt = 0; attempt < 100; ++attempt) {
    Job job;
    job.Start(ThreadProbe::Run, &probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    job.Wait();
    if (probe.RanOn != caller) break;
  }
  ASSERT_NE(probe.RanOn, caller);
  EXPECT_TRUE(probe.StopsBlocked);
  EXPECT_TRUE(probe.Marked);
  // The caller's own mask is as it was.
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

#if !defined(NDEBUG) || defined(QUOMBIX_CHECK_THREADS)
TEST(JobPoolDeathTest, AJobThatTouchesTheHeapEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (PoolThreads() == 0) GTEST_SKIP() << "one processor: jobs run on the caller's thread";
  struct Case {
    Job::Function Touch;
    const char* Message;
  };
  const Case cases[] = {
      {[](void*) {
         void* block = HeapAllocate(16);
         HeapRelease(block, 16);
       },
       "heap: allocation on a job's thread"},
      // A resize counts and may refuse as an allocation does, and asking what
      // is left takes a step of the fault countdown.
      {[](void* block) { (void)HeapResize(block, 16, 32); }, "heap: resize on a job's thread"},
      {[](void*) { (void)HeapMaxAvail(); }, "heap: query on a job's thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_DEATH(
        {
          AllowThreads(true);
          void* block = HeapAllocate(16);
          // Run by a pool thread: the job is held up until one has taken it.
          // A program that lives through it all ends well, and fails the test.
          for (int attempt = 0; attempt < 200; ++attempt) {
            Job job;
            job.Start([](void*) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Job heap;
            heap.Start(c.Touch, block);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          std::_Exit(0);
        },
        c.Message);
  }
}
#endif

TEST(JobPool, ProcessorsOfAQuota) {
  struct Case {
    const char* Line;
    unsigned Processors;
  };
  for (const Case& c : std::vector<Case>{{"max 100000", 0},
                                         {"200000 100000", 2},
                                         {"150000 100000", 2},
                                         {"50000 100000", 1},
                                         {"100000 0", 0},
                                         {"-1 100000", 0},
                                         {"", 0},
                                         {"12x 100000", 0}}) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(ProcessorsOfQuota(c.Line), c.Processors);
  }
  EXPECT_GE(ProcessorCount(), 1u);
  EXPECT_LE(PoolThreads(), MaxPoolThreads);
  EXPECT_LE(SpareThreads(), PoolThreads());
}

TEST(JobPool, FreeProcessorsOfTheLoad) {
  struct Case {
    const char* Line;
    unsigned Free;
  };
  for (const Case& c : std::vector<Case>{{"0.50 0.40 0.30 1/300 4242", 8},  // this task alone
                                         {"3.00 2.00 1.00 4/300 4242", 5},
                                         {"9.00 9.00 9.00 8/300 4242", 1},
                                         {"40.0 30.0 20.0 55/900 4242", 0},
                                         {"", 8}}) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(FreeProcessors(8, c.Line), c.Free);
  }
}

// The quota of a process's own group or of one above it, whichever is
// smaller, in either kind of hierarchy.
TEST(JobPool, ProcessorsOfTheCgroupsAProcessBelongsTo) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qx-cgroups-" + std::to_string(::getpid()));
  auto write = [&root](const fs::path& name, const std::string& text) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << text;
  };
  const std::string membership = (root / "cgroup").string();
  const std::string hierarchy = (root / "fs").string();
  EXPECT_EQ(ProcessorsOfCgroups(membership.c_str(), hierarchy.c_str()), 0u);  // no such file
  write("cgroup", "0::/a/b\n");
  write("fs/a/b/cpu.max", "max 100000\n");
  write("fs/a/cpu.max", "250000 100000\n");
  write("fs/cpu.max", "800000 100000\n");
  EXPECT_EQ(ProcessorsOfCgroups(membership.c_str(), hierarchy.c_str()), 3u);
  write("cgroup", "4:memory:/x\n1:cpu,cpuacct:/pod/c\n0::/\n");
  write("fs/cpu,cpuacct/pod/c/cpu.cfs_quota_us", "150000\n");
  write("fs/cpu,cpuacct/pod/c/cpu.cfs_period_us", "100000\n");
  // The unified hierarchy's root (fs/cpu.max) counts here too.
  EXPECT_EQ(ProcessorsOfCgroups(membership.c_str(), hierarchy.c_str()), 2u);
  write("fs/cpu,cpuacct/pod/c/cpu.cfs_quota_us", "-1\n");
  fs::remove(root / "fs/cpu.max");
  EXPECT_EQ(ProcessorsOfCgroups(membership.c_str(), hierarchy.c_str()), 0u);
  // A path that does not start with a slash is read as it stands, and the
  // walk up from it ends (the quota of "a" is the exit code).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  write("cgroup", "0::a/b\n");
  write("fsa/cpu.max", "300000 100000\n");
  EXPECT_EXIT(
      {
        ::alarm(10);
        std::_Exit(static_cast<int>(ProcessorsOfCgroups(membership.c_str(), hierarchy.c_str())));
      },
      ::testing::ExitedWithCode(3), "");
  fs::remove_all(root);
}

// A job of the pipeline: a run of consecutive numbers, squared by its work.
struct Squares {
  explicit Squares(std::uint8_t* block) : Values(reinterpret_cast<std::uint32_t*>(block)) {}
  std::uint32_t* Values;
  std::uint32_t First = 0;
  unsigned Count = 0;
  static void Run(void* context) {
    auto& job = *static_cast<Squares*>(context);
    for (unsigned k = 0; k < job.Count; ++k) job.Values[k] = (job.First + k) * (job.First + k);
    // Jobs of unequal lengths finish out of order on threads.
    if (job.First % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
};

constexpr std::size_t SquaresBlock = 64 * sizeof(std::uint32_t);

// Fills jobs with runs of 1 to 64 numbers up to `total`; the commits check
// that every number arrives once, in order, squared. The numbers committed
// are the result.
std::uint32_t RunSquares(OrderedPipeline<Squares>& pipeline, std::uint32_t total, std::uint32_t stopAt = ~0u) {
  std::uint32_t next = 0;
  std::uint32_t committed = 0;
  auto fill = [&](Squares& job) {
    job.First = next;
    job.Count = next < total ? std::min<std::uint32_t>(1 + next * 13 % 64, total - next) : 0;
    next += job.Count;
    return job.Count > 0;
  };
  auto commit = [&](Squares& job) {
    EXPECT_EQ(job.First, committed);
    for (unsigned k = 0; k < job.Count; ++k) EXPECT_EQ(job.Values[k], (job.First + k) * (job.First + k));
    committed += job.Count;
    return committed < stopAt;
  };
  pipeline.Run(Squares::Run, fill, commit);
  return committed;
}

auto MakeSquares = [](std::uint8_t* block, unsigned) { return new (std::nothrow) Squares(block); };

TEST(OrderedPipeline, CommitsEveryJobInOrderOnOneThreadOrMany) {
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "threads" : "no threads");
    ThreadsSetting setting(threads);
    OrderedPipeline<Squares> pipeline(MinThreadedBytes);
    ASSERT_TRUE(pipeline.Prepare(SquaresBlock, MakeSquares));
    // Two jobs more than there are threads, for this thread to help with
    // while the threads have the next ones to go on with.
    EXPECT_EQ(pipeline.JobsWanted(), threads && PoolThreads() > 0 ? PoolThreads() + 2 : 1u);
    EXPECT_EQ(pipeline.JobsAhead(), pipeline.JobsWanted());
    EXPECT_EQ(RunSquares(pipeline, 20000), 20000u);
    EXPECT_EQ(RunSquares(pipeline, 0), 0u);  // nothing to do
    // A commit that refuses ends the run there, with nothing under way.
    EXPECT_EQ(RunSquares(pipeline, 20000, 500), 507u);
  }
  // Small work is done on the caller's thread.
  ThreadsSetting setting(true);
  OrderedPipeline<Squares> small(MinThreadedBytes - 1);
  ASSERT_TRUE(small.Prepare(SquaresBlock, MakeSquares));
  EXPECT_EQ(small.JobsAhead(), 1u);
}

// With fewer blocks than wanted, fewer jobs go ahead; with fewer than three,
// or a job that cannot be made, there is no pipeline and nothing is held.
TEST(OrderedPipeline, GoesAheadAsFarAsTheMemoryAllows) {
  ThreadsSetting setting(true);
  const std::size_t live = HeapStatistics().LiveBlocks;
  const unsigned wanted = OrderedPipeline<Squares>(MinThreadedBytes).JobsWanted();
  for (unsigned blocks = 0; blocks <= wanted + 2; ++blocks) {
    SCOPED_TRACE(blocks);
    OrderedPipeline<Squares> pipeline(MinThreadedBytes);
    HeapFailAfter(blocks, 0);
    const bool prepared = pipeline.Prepare(SquaresBlock, MakeSquares);
    HeapResetControl();
    ASSERT_EQ(prepared, blocks >= 3);
    if (!prepared) {
      EXPECT_EQ(HeapStatistics().LiveBlocks, live);
      continue;
    }
    EXPECT_EQ(pipeline.JobsAhead(), blocks - 2);
    EXPECT_EQ(RunSquares(pipeline, 3000), 3000u);
  }
  OrderedPipeline<Squares> pipeline(MinThreadedBytes);
  unsigned made = 0;
  EXPECT_FALSE(pipeline.Prepare(SquaresBlock, [&made](std::uint8_t* block, unsigned) {
    return ++made == 2 ? nullptr : new (std::nothrow) Squares(block);
  }));
  EXPECT_EQ(HeapStatistics().LiveBlocks, live);
}

}  // namespace
}  // namespace quombix::platform
