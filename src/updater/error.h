#pragma once
#include <stdexcept>
#include <string>

namespace mosk::updater {
// A failed update check: network, manifest, or signature. The message says
// which in plain words.
class UpdateError : public std::runtime_error {
 public:
  explicit UpdateError(const std::string& message) : std::runtime_error(message) {}
};
}  // namespace mosk::updater
