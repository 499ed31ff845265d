#include "walk/worker_pool.h"

#include <algorithm>
#include <utility>

namespace brackenwold::walk {

WorkerPool::WorkerPool(std::size_t max_threads)
    : max_threads_(max_threads),
      work_(platform::Semaphore::Make()),
      finished_(platform::Semaphore::Make()) {}

WorkerPool::~WorkerPool() {
  Drain();
  {
    platform::MutexLock lock(mutex_);
    stopping_ = true;
  }
  for (std::size_t i = 0; i < threads_.size(); ++i) work_->Post();
  // Destroying a thread waits for it to return.
  threads_.clear();
}

std::optional<WorkerPool::JobId> WorkerPool::Submit(std::unique_ptr<Job> job) {
  if (!usable()) return std::nullopt;
  bool needs_thread = false;
  const JobId id = next_id_++;
  {
    platform::MutexLock lock(mutex_);
    queued_.push_back({id, std::move(job)});
    needs_thread = idle_threads_ < queued_.size();
  }
  // Threads are added as jobs arrive, so that a short run starts no more
  // of them than it has jobs for.
  if (needs_thread && threads_.size() < max_threads_) StartThread();
  if (threads_.empty()) {
    platform::MutexLock lock(mutex_);
    queued_.pop_back();
    return std::nullopt;
  }
  ++outstanding_;
  work_->Post();
  return id;
}

bool WorkerPool::StartThread() {
  std::unique_ptr<platform::Thread> thread =
      platform::Thread::Start([this] { Work(); });
  if (thread == nullptr) return false;
  threads_.push_back(std::move(thread));
  return true;
}

bool WorkerPool::Cancel(JobId id) {
  std::unique_ptr<Job> job;
  {
    platform::MutexLock lock(mutex_);
    const auto found =
        std::find_if(queued_.begin(), queued_.end(),
                     [id](const Entry& entry) { return entry.id == id; });
    if (found == queued_.end()) return false;
    job = std::move(found->job);
    queued_.erase(found);
  }
  // Its wake-up stays posted; the worker that takes it finds no job.
  --outstanding_;
  job->Done(false);
  return true;
}

void WorkerPool::RunFinished() {
  std::deque<Entry> finished;
  {
    platform::MutexLock lock(mutex_);
    finished.swap(finished_jobs_);
  }
  for (Entry& entry : finished) {
    --outstanding_;
    entry.job->Done(true);
  }
}

bool WorkerPool::WaitForFinished() {
  bool wait = false;
  {
    platform::MutexLock lock(mutex_);
    if (finished_jobs_.empty()) {
      if (queued_.empty() && running_ == 0) return false;
      // The next worker to finish a job posts once; a post made before
      // the wait below begins is kept by the semaphore.
      owner_waiting_ = true;
      wait = true;
    }
  }
  if (wait) finished_->Wait();
  RunFinished();
  return true;
}

void WorkerPool::Drain() {
  std::deque<Entry> cancelled;
  {
    platform::MutexLock lock(mutex_);
    cancelled.swap(queued_);
  }
  for (Entry& entry : cancelled) {
    --outstanding_;
    entry.job->Done(false);
  }
  while (outstanding_ != 0 && WaitForFinished()) {
  }
  RunFinished();
}

void WorkerPool::Work() {
  for (;;) {
    Entry entry;
    {
      platform::MutexLock lock(mutex_);
      ++idle_threads_;
    }
    work_->Wait();
    {
      platform::MutexLock lock(mutex_);
      --idle_threads_;
      if (stopping_) return;
      if (queued_.empty()) continue;
      entry = std::move(queued_.front());
      queued_.pop_front();
      ++running_;
    }
    entry.job->Run();
    platform::MutexLock lock(mutex_);
    --running_;
    finished_jobs_.push_back(std::move(entry));
    if (owner_waiting_) {
      owner_waiting_ = false;
      finished_->Post();
    }
  }
}

}  // namespace brackenwold::walk
