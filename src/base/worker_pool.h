#pragma once
// A fixed set of worker threads that run queued tasks in the order they were
// queued. Used by the chart loader to decode media files while the main
// thread reads the chart.
//
// Threads: submit, cancelQueued, waitIdle and the destructor are called by the
// owning thread (the main thread); the tasks run on the workers. A task must
// not call back into the pool except through submit.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cvk {

class WorkerPool {
  public:
    // Starts up to `threads` workers (fewer when the system refuses a thread;
    // size() tells how many run). Each worker runs `atThreadExit` (may be
    // empty) on itself before it ends: libraries that keep per-thread state
    // for threads they did not make let go of it there.
    explicit WorkerPool(int threads, std::function<void()> atThreadExit = {});
    // Drops the tasks not yet started, waits for the running ones, joins.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(threads_.size()); }
    // Queues a task. Thread-safe (a task may queue a follow-up).
    void submit(std::function<void()> task);
    // Drops every task not yet started (they are destroyed on this thread).
    void cancelQueued();
    // Blocks until no task is queued or running.
    void waitIdle();
    // No task queued or running right now.
    bool idle();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;  // a task was queued, or quit
    std::condition_variable idle_;  // a task ended
    std::deque<std::function<void()>> queue_;
    int running_ = 0;
    bool quit_ = false;
    std::function<void()> atThreadExit_;
    std::vector<std::thread> threads_;
};

// Sets glibc's allocator up, once per process (later calls do nothing), for
// many threads each allocating and freeing sound-sized blocks (0.1 to a few
// MB): such blocks come from the heaps rather than from a fresh mmap each,
// and freed memory stays with the process for the next load instead of being
// returned and faulted in again. By default every block above 128 KiB is
// mapped and unmapped on its own, and each map, heap growth and page fault
// takes the process's one memory-map lock, which the decoding threads then
// queue on.
void TuneAllocatorForWorkers();

// The number of worker threads "one per core" means here: the processor
// count the system reports, at least 1.
int CoreCount();

}  // namespace cvk
