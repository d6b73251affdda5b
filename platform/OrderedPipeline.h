#pragma once
// Jobs of consecutive pieces of work done ahead, on the pool's threads, while
// the caller commits the finished ones in order. The caller fills a job with
// the pieces that come next, the job's work runs (on a pool thread, or here),
// and the caller commits the job once the jobs before it are committed.
//
// With W jobs worked on ahead, W + 2 are held: the one being committed, W
// under way and the one being filled. W is two more than the pool threads
// that are spare when the pipeline is made: while the caller waits for a
// job, it works on the one queued last, and the threads still have the
// ones before it to go on with. Each
// job has a block of its own from
// the platform heap; when fewer blocks can be had than wanted, fewer jobs
// go ahead, and with fewer than three there is no pipeline (Prepare fails
// and the caller goes the plain way, piece by piece). Without threads one
// job goes ahead and runs when it is started, so the same jobs are filled,
// worked and committed in the same order on one thread.
//
// A job's work touches nothing but its job (and what stays unchanged until
// the pipeline is done), never the heap. Filling and committing happen on
// the caller's thread.

#include <cstdint>
#include <memory>
#include <new>

#include "platform/Heap.h"
#include "platform/JobPool.h"

namespace quombix::platform {

template <typename Work>
class OrderedPipeline {
 public:
  static constexpr unsigned MaxAhead = MaxPoolThreads + 2;
  static constexpr unsigned MaxSlots = MaxAhead + 2;

  // workBytes: the size of all the work, which decides whether the jobs
  // are worth threads (ThreadsPay); as many go ahead as there are spare
  // threads now (SpareThreads), and two more.
  explicit OrderedPipeline(std::int64_t workBytes)
      : Threads(ThreadsPay(workBytes) ? SpareThreads() : 0), Threaded(Threads > 0) {}
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;
  ~OrderedPipeline() { WaitAll(); }

  // Allocates the jobs' blocks of blockSize bytes and makes the jobs, each
  // by make(block, slot) (a new Work, nullptr when it cannot be had). False,
  // with nothing held, when there are not enough for a pipeline.
  template <typename Make>
  [[nodiscard]] bool Prepare(std::size_t blockSize, Make make) {
    const unsigned wanted = JobsWanted();
    unsigned blocks = 0;
    while (blocks < wanted + 2 && Blocks[blocks].Allocate(blockSize)) ++blocks;
    if (blocks < 3) return Release();
    for (unsigned k = 0; k < blocks; ++k) {
      Works[k].reset(make(Blocks[k].data(), k));
      if (Works[k] == nullptr) return Release();
    }
    Ahead = blocks - 2;
    return true;
  }

  // Jobs worked on ahead once prepared (0 before), and as many as memory allows.
  unsigned JobsAhead() const { return Ahead; }
  unsigned JobsWanted() const { return Threaded ? Threads + 2 : 1; }

  // The jobs in order: fill(job) fills a job and says whether it holds any
  // piece (false once none is left), work runs it, commit(job) takes its
  // results; a false from commit ends the run there. Every job under way
  // has finished when Run returns. REQUIRES: Prepare succeeded.
  template <typename Fill, typename Commit>
  void Run(Job::Function work, Fill fill, Commit commit) {
    const unsigned slots = Ahead + 2;
    unsigned filled = 0;
    auto start = [&](unsigned g) {
      Work* job = Works[g % slots].get();
      if (Threaded)
        Tasks[g % slots].Start(work, job);
      else
        work(job);
    };
    while (filled < Ahead && fill(*Works[filled])) start(filled++);
    for (unsigned g = 0; g < filled; ++g) {
      Work& job = *Works[g % slots];
      const bool more = fill(*Works[filled % slots]);
      Tasks[g % slots].Wait();
      if (more) start(filled++);
      if (!commit(job)) break;
    }
    WaitAll();
  }

  // The blocks and jobs, given back once the pipeline is not needed.
  bool Release() {
    WaitAll();
    for (auto& work : Works) work.reset();
    for (HeapBlock& block : Blocks) block.Release();
    Ahead = 0;
    return false;
  }

 private:
  void WaitAll() {
    for (Job& task : Tasks) task.Wait();
  }

  const unsigned Threads;  // pool threads the jobs are for
  const bool Threaded;
  unsigned Ahead = 0;
  // In this order, so that the jobs finish before their works and blocks go.
  HeapBlock Blocks[MaxSlots];
  std::unique_ptr<Work> Works[MaxSlots];
  Job Tasks[MaxSlots];
};

}  // namespace quombix::platform
