#pragma once
// Splits a loop over rows (or items) across a few threads of the calling
// job. Each part works on its own rows, so the result does not depend on how
// many threads ran: same input, same bytes.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace mosk {

// At most this many threads per loop: a job runs beside others, and the
// machine is shared.
inline constexpr size_t kMaxLoopThreads = 8;

// Calls body(begin, end) over [0, n) in contiguous parts, on up to
// `max_threads` threads (the caller's among them); one part when
// `work` (a rough count of inner steps for the whole loop) is too small to
// pay for a thread. body must not throw.
template <class Body>
void parallel_rows(size_t n, size_t work, Body&& body, size_t max_threads = kMaxLoopThreads) {
  constexpr size_t kWorkPerThread = 2'000'000;
  size_t hw = std::max<size_t>(1, std::thread::hardware_concurrency());
  size_t parts = std::min({max_threads, hw, n, std::max<size_t>(1, work / kWorkPerThread)});
  if (parts <= 1) {
    body(size_t{0}, n);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  size_t step = (n + parts - 1) / parts;
  for (size_t begin = step; begin < n; begin += step) {
    size_t end = std::min(n, begin + step);
    try {
      threads.emplace_back([&body, begin, end] { body(begin, end); });
    } catch (const std::system_error&) {
      body(begin, end);  // no thread to be had: this part on the caller's
    }
  }
  body(size_t{0}, std::min(n, step));
  for (auto& t : threads) t.join();
}

// Calls item(i) once for every i in [0, n), on up to `max_threads` threads
// (the caller's among them), each taking the next index not yet taken as
// it finishes one: items of uneven cost, and threads slowed by a busy
// machine, even out. The same test of `work` as parallel_rows; item must
// not throw, and the result does not depend on which thread took what.
template <class Item>
void parallel_items(size_t n, size_t work, Item&& item, size_t max_threads = kMaxLoopThreads) {
  std::atomic<size_t> next{0};
  parallel_rows(
      n, work,
      [&](size_t, size_t) {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) item(i);
      },
      max_threads);
}

}  // namespace mosk
