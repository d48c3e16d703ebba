/*
 * Builds the whole line first, line breaks in the message turned into blanks, then writes and
 * flushes it under one lock shared by all callers.
 */
#include "util/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace mosk {

void log_line(std::string_view tag, std::string_view message) {
  static std::mutex mu;
  std::string line;
  line.reserve(tag.size() + message.size() + 4);
  line += '[';
  line += tag;
  line += "] ";
  for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::lock_guard<std::mutex> lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace mosk
