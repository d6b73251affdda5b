#pragma once
// A second processor for one job at a time: Start hands a job over and
// returns, Wait returns once it has finished, running it on the caller's
// thread when the worker has not taken it up yet. The caller hands over
// only work that touches nothing it uses meanwhile, and never the heap.
//
// Without a thread of its own (threads switched off, one processor to run
// on, or a thread the host will not start) Start runs the job at once, so a
// program behaves the same, only slower. In-process runs under test and the
// fuzz targets switch threads off, so that they stay deterministic; the
// programs themselves run with them.
//
// The worker's thread takes no signals: they reach the main thread, whose
// blocks of them (while a temporary file is made and registered) hold.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/Heap.h"

namespace quombix::platform {

// Whether Workers made from now on get a thread (by default they do).
void AllowThreads(bool allowed);
bool ThreadsAllowed();
// The processors this program may run on (at least 1).
unsigned ProcessorCount();

class Worker final : public HeapObject {
 public:
  using Job = void (*)(void* context);

  // With threaded false, or threads not allowed, jobs run on the caller's thread.
  explicit Worker(bool threaded = true);
  // Waits for a running job, then ends the thread.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // REQUIRES: no job is running (Wait has returned since the last Start).
  void Start(Job job, void* context);
  // Returns once the job started last has finished (at once when none
  // runs); a job not yet taken up by the worker's thread is run here.
  void Wait();
  // Whether jobs run on a thread of their own.
  bool Threaded() const { return Running; }

 private:
  void Serve();

  enum : std::uint32_t { Idle, Posted, Taken, Quit };
  std::atomic<std::uint32_t> State{Idle};
  Job Pending = nullptr;
  void* Context = nullptr;
  bool Running = false;  // Thread was started
  std::thread Thread;
};

// Waits for the jobs of every live Worker: before the program ends, so that
// no job still runs while files are deleted and the process goes.
void FinishWorkers();

}  // namespace quombix::platform
