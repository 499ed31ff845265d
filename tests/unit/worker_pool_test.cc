#include "walk/worker_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"

namespace brackenwold::walk {
namespace {

// Tells threads apart: each has its own copy of the marker, at its own
// address. (The Windows builds have no standard threads to ask.)
const void* ThisThread() {
  thread_local const char marker = 0;
  return &marker;
}

// What the jobs of a test did, in the order the owner's thread saw it.
struct Journal {
  std::vector<std::string> done;
  // The threads each Done ran on.
  std::vector<const void*> done_on;
  platform::Mutex mutex;
  std::vector<std::string> ran;  // Guarded by the mutex.
};

// A job that waits at its own gate, when it has one, before it is done.
class GatedJob final : public WorkerPool::Job {
 public:
  GatedJob(std::string name, Journal& journal,
           platform::Semaphore* gate = nullptr,
           platform::Semaphore* started = nullptr)
      : name_(std::move(name)),
        journal_(journal),
        gate_(gate),
        started_(started) {}

  void Run() override {
    if (started_ != nullptr) started_->Post();
    if (gate_ != nullptr) gate_->Wait();
    platform::MutexLock lock(journal_.mutex);
    journal_.ran.push_back(name_);
  }
  void Done(bool ran) override {
    journal_.done.push_back(name_ + (ran ? " ran" : " cancelled"));
    journal_.done_on.push_back(ThisThread());
  }

 private:
  std::string name_;
  Journal& journal_;
  platform::Semaphore* gate_;
  platform::Semaphore* started_;
};

TEST(WorkerPoolTest, RunsEveryJobAndReportsEachDoneOnTheOwnersThread) {
  Journal journal;
  {
    WorkerPool pool(3);
    ASSERT_TRUE(pool.usable());
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(pool.Submit(
          std::make_unique<GatedJob>("job " + std::to_string(i), journal)));
    }
    while (pool.WaitForFinished()) {
    }
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_FALSE(pool.WaitForFinished());
  }
  EXPECT_EQ(journal.done.size(), 10u);
  EXPECT_EQ(journal.ran.size(), 10u);
  for (const std::string& done : journal.done) {
    EXPECT_TRUE(done.ends_with(" ran")) << done;
  }
  EXPECT_THAT(journal.done_on, testing::Each(ThisThread()));
}

// A job that has not started is taken back at once; one that is running is
// not, and is waited for.
TEST(WorkerPoolTest, CancelsOnlyJobsNotStarted) {
  Journal journal;
  std::unique_ptr<platform::Semaphore> gate = platform::Semaphore::Make();
  std::unique_ptr<platform::Semaphore> started = platform::Semaphore::Make();
  WorkerPool pool(1);
  const auto running = pool.Submit(std::make_unique<GatedJob>(
      "running", journal, gate.get(), started.get()));
  const auto queued =
      pool.Submit(std::make_unique<GatedJob>("queued", journal));
  ASSERT_TRUE(running && queued);
  started->Wait();
  EXPECT_TRUE(pool.Cancel(*queued));
  EXPECT_FALSE(pool.Cancel(*running));
  EXPECT_EQ(journal.done, std::vector<std::string>{"queued cancelled"});
  gate->Post();
  EXPECT_TRUE(pool.WaitForFinished());
  EXPECT_EQ(journal.done,
            (std::vector<std::string>{"queued cancelled", "running ran"}));
  EXPECT_FALSE(pool.Cancel(*running));
}

// Drain drops the queued jobs before it waits for the one under way: the
// running job is let through only once both queued ones were cancelled,
// so a Drain that waited first would never return, and one that let them
// run would show them as run.
TEST(WorkerPoolTest, DrainDropsQueuedJobsThenWaitsForRunningOnes) {
  Journal journal;
  std::unique_ptr<platform::Semaphore> gate = platform::Semaphore::Make();
  std::unique_ptr<platform::Semaphore> started = platform::Semaphore::Make();
  // Lets the running job through from its Done of the second cancelled
  // job, on the owner's thread, inside Drain.
  class ReleasingJob final : public WorkerPool::Job {
   public:
    ReleasingJob(Journal& journal, platform::Semaphore& gate)
        : journal_(journal), gate_(gate) {}
    void Run() override {}
    void Done(bool ran) override {
      journal_.done.push_back(ran ? "releasing ran" : "releasing cancelled");
      gate_.Post();
    }

   private:
    Journal& journal_;
    platform::Semaphore& gate_;
  };
  WorkerPool pool(1);
  ASSERT_TRUE(pool.Submit(std::make_unique<GatedJob>(
      "running", journal, gate.get(), started.get())));
  started->Wait();
  ASSERT_TRUE(pool.Submit(std::make_unique<GatedJob>("queued", journal)));
  ASSERT_TRUE(pool.Submit(std::make_unique<ReleasingJob>(journal, *gate)));
  pool.Drain();
  EXPECT_EQ(pool.outstanding(), 0u);
  EXPECT_EQ(journal.done,
            (std::vector<std::string>{"queued cancelled", "releasing cancelled",
                                      "running ran"}));
  platform::MutexLock lock(journal.mutex);
  EXPECT_EQ(journal.ran, std::vector<std::string>{"running"});
}

}  // namespace
}  // namespace brackenwold::walk
