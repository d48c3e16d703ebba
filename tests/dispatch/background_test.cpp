/*
 * Runs short jobs that report through atomics, and checks the thread limit, that a throwing job
 * does not stop the runner, and what destruction does to queued work. Leaving the inner block
 * destroys `jobs` while the counters its jobs capture by reference still exist.
 */
#include "dispatch/background.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace mosk::dispatch {
namespace {

TEST(BackgroundJobs, RunsEveryJobOnAFixedNumberOfThreads) {
  std::atomic<int> running{0}, most{0}, done{0};
  {
    BackgroundJobs jobs(2);
    for (int i = 0; i < 40; ++i)
      EXPECT_TRUE(jobs.submit([&] {
        int now = ++running;
        // A failed exchange reloads `seen` with the current peak, so the loop ends once the peak
        // is at least `now`.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        ++done;
      }));
    jobs.submit([] { throw std::runtime_error("a failing job"); });
    jobs.wait_idle();
    EXPECT_EQ(done, 40);
    EXPECT_EQ(most, 2);
  }
}

TEST(BackgroundJobs, StoppingDropsJobsNotYetBegun) {
  std::atomic<int> done{0};
  std::atomic<bool> started{false}, release{false};
  std::thread let_go;
  {
    BackgroundJobs jobs(1);
    jobs.submit([&] {
      started = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 5; ++i) jobs.submit([&] { ++done; });
    // The destructor blocks this thread on the running job, so the release must come from another
    // one. The delay gives destruction time to begin while the five jobs are still queued.
    let_go = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
  }  // waits for the running job only
  let_go.join();
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace mosk::dispatch
