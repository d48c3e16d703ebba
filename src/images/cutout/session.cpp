/*
 * Finds the model file, builds an ONNX Runtime session for it and keeps one engine for later
 * calls. engine_for resolves the path and hands it to get_engine, which builds only when the state
 * holds no engine yet. The build tries the DirectML branch first and falls back to plain options
 * when that throws a CutoutError; the environment variable MOSK_CUTOUT_EP can rule the first
 * attempt out. Raw handles go into an owner as soon as their status is checked, so a later throw
 * still releases them.
 */
#include "images/cutout/session.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "images/cutout/error.h"
#include "images/cutout/ort.h"
#include "util/log.h"
#include "util/unicode.h"

namespace mosk::cutout {

// A poisoned engine is reported like one that failed to start. Kinds other than these three give
// an empty text, not null.
const char* CutoutError::unavailable_reason() const {
  switch (kind_) {
    case Kind::ModelNotFound: return "model_not_found";
    case Kind::EngineInit:
    case Kind::Poisoned: return "engine_init_failed";
    default: return "";
  }
}

namespace {

constexpr int kInit = int(CutoutError::Kind::EngineInit);

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// " CPU " counts as a request, since the value is trimmed and compared without case. An unset
// variable, invalid UTF-8 or any other word does not.
bool cpu_only_requested() {
  const char* v = std::getenv("MOSK_CUTOUT_EP");
  if (!v || !is_valid_utf8(v)) return false;
  return ascii_equal_ignoring_case(trim(v), "cpu");
}

ort::SessionOptions make_options() {
  OrtSessionOptions* raw = nullptr;
  ort::check(MOSK_ORT(CreateSessionOptions)(&raw), kInit);
  ort::SessionOptions options(raw);
  ort::check(MOSK_ORT(SessionOptionsSetEpSelectionPolicy)(options.get(),
                                                          OrtExecutionProviderDevicePolicy_MAX_EFFICIENCY),
             kInit);
  // Basic, extended and layout optimisations.
  ort::check(MOSK_ORT(SetSessionGraphOptimizationLevel)(options.get(), GraphOptimizationLevel(3)), kInit);
  return options;
}

ort::Session make_session(const std::filesystem::path& model, const OrtSessionOptions* options) {
  OrtSession* raw = nullptr;
  ort::check(MOSK_ORT(CreateSession)(ort::env(), model.c_str(), options, &raw), kInit);
  return ort::Session(raw);
}

ort::Session directml_session(const std::filesystem::path& model) {
  ort::SessionOptions options = make_options();
  // The two arrays are read in parallel, and the count 2 in the call below must match their
  // length.
  const char* keys[] = {"performance_preference", "device_filter"};
  const char* values[] = {"default", "gpu"};
  // Appended leniently: when ONNX Runtime refuses the provider (a build or a
  // machine without DirectML) the options go on without it, and the session
  // runs where the selection policy puts it. The label still names this
  // branch.
  if (OrtStatus* st = MOSK_ORT(SessionOptionsAppendExecutionProvider)(options.get(), "DML", keys, values, 2))
    MOSK_ORT(ReleaseStatus)(st);
  return make_session(model, options.get());
}

std::unique_ptr<CutoutEngine> engine_of(ort::Session session, const char* provider) {
  // Allocated before session.release(), so that if this throws the session still has its owner and
  // is freed.
  auto engine = std::make_unique<CutoutEngine>();
  engine->provider = provider;
  engine->session = session.release();
  return engine;
}

}  // namespace

CutoutEngine::~CutoutEngine() {
  if (session) ort::release_session(session);
}

std::optional<std::filesystem::path> model_path(const std::optional<std::filesystem::path>& resource_dir) {
  if (!resource_dir) return std::nullopt;
  std::filesystem::path p = *resource_dir / "models" / "u2net.onnx";
  std::error_code ec;
  // The error_code form reports failure without throwing, so a path that cannot be examined is
  // treated like a missing model.
  std::filesystem::file_status st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::exists(st)) return std::nullopt;
  return p;
}

// Only a CutoutError from the first attempt leads to the retry; a failure of the CPU attempt goes
// to the caller.
std::unique_ptr<CutoutEngine> build_engine(const std::filesystem::path& model) {
  if (!cpu_only_requested()) {
    try {
      ort::Session s = directml_session(model);
      log_line("cutout", "execution provider: DirectML");
      return engine_of(std::move(s), "DirectML");
    } catch (const CutoutError& e) {
      log_line("cutout", std::string("DirectML unavailable (") + e.what() + "), retrying with CPU");
    }
  }
  ort::SessionOptions options = make_options();
  ort::Session s = make_session(model, options.get());
  log_line("cutout", "execution provider: CPU");
  return engine_of(std::move(s), "CPU");
}

std::shared_ptr<CutoutEngine> get_engine(CutoutState& state, const std::filesystem::path& model) {
  // Held through the whole build, so callers arriving together wait and share one engine instead
  // of each loading the model. If the build throws, the state stays empty and the next call tries
  // again. Once an engine is stored, `model` is no longer looked at.
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.value) return *state.value;
  std::shared_ptr<CutoutEngine> built = build_engine(model);
  state.value = built;
  return built;
}

std::shared_ptr<CutoutEngine> engine_for(CutoutState& state,
                                         const std::optional<std::filesystem::path>& resource_dir) {
  std::optional<std::filesystem::path> model = model_path(resource_dir);
  if (!model)
    throw CutoutError(CutoutError::Kind::ModelNotFound,
                      "cut-outs are unavailable: no segmentation model \"u2net.onnx\" in the "
                      "resource folder's \"models\" folder");
  return get_engine(state, *model);
}

}  // namespace mosk::cutout
