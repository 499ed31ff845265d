#ifndef BRACKENWOLD_WALK_WORKER_POOL_H_
#define BRACKENWOLD_WALK_WORKER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/threads.h"

namespace brackenwold::walk {

// A bounded pool of worker threads that runs jobs for one owner thread.
// A job's Run runs on a worker; its Done runs afterwards on the owner's
// thread, inside one of the owner's calls, so that whatever a job produced
// is taken over where the owner lives. It knows nothing of what the jobs
// do.
//
// Every method is called on the owner's thread. Threads are started as jobs
// are submitted, up to the bound, and stopped when the pool is destroyed.
class WorkerPool {
 public:
  class Job {
   public:
    virtual ~Job() = default;
    // On a worker thread.
    virtual void Run() = 0;
    // On the owner's thread, once: `ran` is false for a job cancelled
    // before it started.
    virtual void Done(bool ran) = 0;
  };
  using JobId = std::uint64_t;

  explicit WorkerPool(std::size_t max_threads);
  // Cancels the jobs not started, waits for the running ones and runs
  // every Done, then stops the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False where the system has no room for the pool's synchronisation; no
  // job may be submitted then.
  bool usable() const { return work_ != nullptr && finished_ != nullptr; }

  // Queues `job`; nothing where no thread could be started to run it (the
  // job is destroyed without running).
  std::optional<JobId> Submit(std::unique_ptr<Job> job);

  // Takes back the job `id` if it has not started; its Done(false) runs
  // before this returns. False for a job that is running or has finished.
  bool Cancel(JobId id);

  // Runs Done for every job that has finished, without waiting.
  void RunFinished();

  // Waits until at least one job has finished, then runs Done for every
  // finished one. False, at once, when no job is queued or running.
  bool WaitForFinished();

  // Cancels every job not started and waits for the running ones, running
  // every Done, so that no job is left once it returns.
  void Drain();

  // Jobs submitted whose Done has not run yet.
  std::size_t outstanding() const { return outstanding_; }

 private:
  struct Entry {
    JobId id;
    std::unique_ptr<Job> job;
  };

  void Work();
  bool StartThread();

  const std::size_t max_threads_;
  JobId next_id_ = 1;
  std::size_t outstanding_ = 0;
  std::vector<std::unique_ptr<platform::Thread>> threads_;
  std::unique_ptr<platform::Semaphore> work_;
  std::unique_ptr<platform::Semaphore> finished_;

  platform::Mutex mutex_;
  // Guarded by the mutex.
  std::deque<Entry> queued_;
  std::deque<Entry> finished_jobs_;
  std::size_t running_ = 0;
  std::size_t idle_threads_ = 0;
  bool owner_waiting_ = false;
  bool stopping_ = false;
};

}  // namespace brackenwold::walk

#endif  // BRACKENWOLD_WALK_WORKER_POOL_H_
