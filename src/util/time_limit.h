#pragma once
// A time limit that tests shorten for a while, so an exchange with a slow or
// silent peer ends quickly. Each user names its own Tag, so the limits of
// different requests stay apart. Not for the program itself.
#include <atomic>
#include <chrono>

namespace mosk {

template <class Tag>
class ScopedTimeLimitOf {
 public:
  explicit ScopedTimeLimitOf(std::chrono::milliseconds limit) : previous_(slot().exchange(limit.count())) {}
  ~ScopedTimeLimitOf() { slot().store(previous_); }
  ScopedTimeLimitOf(const ScopedTimeLimitOf&) = delete;
  ScopedTimeLimitOf& operator=(const ScopedTimeLimitOf&) = delete;

  // The limit a live object put in place, else `fallback`.
  static std::chrono::milliseconds limit_or(std::chrono::milliseconds fallback) {
    const long long forced = slot().load();
    return forced > 0 ? std::chrono::milliseconds(forced) : fallback;
  }

 private:
  // Milliseconds; 0 while no object lives.
  static std::atomic<long long>& slot() {
    static std::atomic<long long> s{0};
    return s;
  }
  long long previous_;
};

}  // namespace mosk
