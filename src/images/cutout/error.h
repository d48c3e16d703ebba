#pragma once
#include <stdexcept>
#include <string>

namespace mosk::cutout {

// A cut-out failure, carrying the exact text that the logs and breadcrumbs
// show. `kind` says which reason the interface is told, once these are
// mapped onto the application's error type.
class CutoutError : public std::runtime_error {
 public:
  enum class Kind {
    ModelNotFound,     // no model file: cut-outs are unavailable ("model_not_found")
    EngineInit,        // no session could be built ("engine_init_failed")
    Poisoned,          // a task failed while holding a cut-out lock
    Inference,         // the model run or its output failed
    BadInput,          // the pixel buffer does not match its dimensions
  };
  CutoutError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }
  // "model_not_found" or "engine_init_failed" for failures that make cut-outs
  // unavailable; empty for the others.
  const char* unavailable_reason() const;

 private:
  Kind kind_;
};

inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";

}  // namespace mosk::cutout
