#pragma once
// Names the calling thread, for thread lists and stack dumps.
#include <pthread.h>

#include <string>
#include <string_view>

namespace mosk {

// Linux keeps 15 bytes of a thread's name and refuses a longer one: a longer
// name is cut to its first 15 bytes, as much of it as the system shows. A
// refused name changes nothing.
inline void name_this_thread(std::string_view name) {
  const std::string kept(name.substr(0, 15));
  (void)pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace mosk
