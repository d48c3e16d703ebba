#pragma once
// The one segmentation session of the process: where the model file lives,
// which execution provider builds the session, and the shared engine that
// every cut-out job uses once it exists.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "state/states.h"

struct OrtSession;

namespace mosk::cutout {

// A loaded model. `provider` names the branch that built the session
// ("DirectML" or "CPU"). Every run takes `session_mutex`.
struct CutoutEngine {
  const char* provider = "CPU";
  std::mutex session_mutex;
  bool session_poisoned = false;  // guarded by session_mutex
  OrtSession* session = nullptr;  // owned

  CutoutEngine() = default;
  CutoutEngine(const CutoutEngine&) = delete;
  CutoutEngine& operator=(const CutoutEngine&) = delete;
  ~CutoutEngine();
};

// The managed state (state/states.h): empty until the first successful
// build, then the same engine until exit.
using CutoutState = state::CutoutState;

// <resource folder>/models/u2net.onnx when an entry exists there; absent when
// the resource folder is unknown or the file is missing.
std::optional<std::filesystem::path> model_path(const std::optional<std::filesystem::path>& resource_dir);

// The stored engine, or a new one built (under the state lock) and stored.
// Throws CutoutError EngineInit with the CPU build's error text; a failed
// build (whatever it throws) leaves the state empty so the next call tries
// again.
std::shared_ptr<CutoutEngine> get_engine(CutoutState& state, const std::filesystem::path& model);

// Builds a session: unless MOSK_CUTOUT_EP says "cpu", a DirectML attempt
// first (a provider ONNX Runtime refuses is left out; only a failed session
// creation logs the fallback line and moves on), then the CPU. Logs "[cutout] execution provider: <name>" on success.
// Throws CutoutError (EngineInit).
std::unique_ptr<CutoutEngine> build_engine(const std::filesystem::path& model);

// model_path + get_engine, failing with CutoutError ModelNotFound ("cut-outs
// are unavailable: ...") when there is no model file.
std::shared_ptr<CutoutEngine> engine_for(CutoutState& state,
                                         const std::optional<std::filesystem::path>& resource_dir);

}  // namespace mosk::cutout
