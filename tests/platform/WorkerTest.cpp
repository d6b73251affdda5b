// The worker: jobs handed over one at a time, each seen whole by the caller
// after Wait (wherever it ran); the same results with threads off, where
// jobs run at once; the program's end waiting for a running job; and
// signals kept off the worker's thread.

#include "platform/Worker.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>
#include <vector>

namespace quombix::platform {
namespace {

// Restores the threads setting a test changes.
class ThreadsSetting {
 public:
  explicit ThreadsSetting(bool allowed) : before_(ThreadsAllowed()) { AllowThreads(allowed); }
  ~ThreadsSetting() { AllowThreads(before_); }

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

TEST(Worker, EachJobSeesTheCallersDataAndTheCallerSeesItsResults) {
  for (bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "threads" : "no threads");
    ThreadsSetting setting(threads);
    Worker worker;
    EXPECT_EQ(worker.Threaded(), threads && ProcessorCount() > 1);
    // Two steps in turn, as the final write uses its buffers: one is filled
    // while the other is checked.
    Step steps[2];
    for (int i = 0; i < 20000; ++i) {
      Step& s = steps[i % 2];
      s.Given = i;
      worker.Start(Step::Run, &s);
      if (i > 0) {
        const Step& before = steps[(i - 1) % 2];
        ASSERT_EQ(before.Seen, i - 1);
      }
      worker.Wait();
      ASSERT_EQ(s.Seen, i);
      ASSERT_EQ(s.Filled.back(), i + 63);
    }
    worker.Wait();  // a second Wait returns at once
  }
}

TEST(Worker, WithThreadsOffAJobHasRunWhenStartReturns) {
  ThreadsSetting setting(false);
  Worker worker;
  EXPECT_FALSE(worker.Threaded());
  Step s;
  s.Given = 5;
  worker.Start(Step::Run, &s);
  EXPECT_EQ(s.Seen, 5);
}

struct Slow {
  bool Done = false;
  static void Run(void* context) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    static_cast<Slow*>(context)->Done = true;
  }
};

TEST(Worker, TheProgramsEndAndTheDestructorWaitForARunningJob) {
  ThreadsSetting setting(true);
  Slow first;
  Slow second;  // made before the worker, so it outlives the worker's wait
  {
    Worker worker;
    worker.Start(Slow::Run, &first);
    FinishWorkers();
    EXPECT_TRUE(first.Done);
    worker.Start(Slow::Run, &second);
  }
  EXPECT_TRUE(second.Done);  // the destructor waited for the job
}

struct MaskProbe {
  bool StopsBlocked = false;
  std::thread::id RanOn;
  static void Run(void* context) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    bool all = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) all = all && sigismember(&mask, signal) == 1;
    auto* probe = static_cast<MaskProbe*>(context);
    probe->StopsBlocked = all;
    probe->RanOn = std::this_thread::get_id();
  }
};

TEST(Worker, TheWorkersThreadTakesNoStopSignal) {
  ThreadsSetting setting(true);
  Worker worker;
  if (!worker.Threaded()) GTEST_SKIP() << "one processor: jobs run on the caller's thread";
  // Wait runs a job the worker has not taken up yet itself, so the probe
  // is given time to reach the worker.
  MaskProbe probe;
  const std::thread::id caller = std::this_thread::get_id();
  for (int attempt = 0; attempt < 100; ++attempt) {
    worker.Start(MaskProbe::Run, &probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    worker.Wait();
    if (probe.RanOn != caller) break;
  }
  ASSERT_NE(probe.RanOn, caller);
  EXPECT_TRUE(probe.StopsBlocked);
  // The caller's own mask is as it was.
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

}  // namespace
}  // namespace quombix::platform
