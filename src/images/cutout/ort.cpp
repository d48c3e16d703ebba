/*
 * Opens ONNX Runtime with dlopen on first use and hands out its function table, its version text
 * and one shared environment. The loaded state is a single record behind a mutex: api() and env()
 * take the lock and call load_locked, which returns early once the table is there. A load that
 * fails leaves the record empty, so the next call tries again. An error status becomes a
 * CutoutError in check.
 */
#include "images/cutout/ort.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "images/cutout/error.h"
#include "util/log.h"

namespace mosk::cutout::ort {

namespace {

struct Loaded {
  const OrtApiBase* base = nullptr;
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;  // lives until exit: ONNX Runtime wants one per process
};

std::mutex load_mutex;
Loaded loaded;

[[noreturn]] void fail_init(const std::string& text) {
  throw CutoutError(CutoutError::Kind::EngineInit, text);
}

// The configured file first, then the loader's own search (RUNPATH,
// LD_LIBRARY_PATH) for a program shipped with the library beside it.
void* open_library() {
  std::string tried;
  for (const char* name : {MOSK_ORT_LIBRARY, "libonnxruntime.so.1"}) {
    if (name[0] == '/' && !std::filesystem::exists(name)) continue;
    if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
    const char* why = dlerror();
    tried = why ? why : name;
  }
  fail_init("cannot load ONNX Runtime: " + (tried.empty() ? std::string("libonnxruntime.so.1 not found") : tried));
}

// Needs load_mutex held by the caller, and must not call api() or env(), which would lock the same
// non-recursive mutex again.
void load_locked() {
  if (loaded.api) return;
  void* lib = open_library();
  using GetApiBase = const OrtApiBase* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(dlsym(lib, "OrtGetApiBase"));
  if (!get_base) fail_init("cannot load ONNX Runtime: OrtGetApiBase not found");
  const OrtApiBase* base = get_base();
  const OrtApi* table = base ? base->GetApi(kApiVersion) : nullptr;
  if (!table)
    fail_init(std::string("ONNX Runtime ") + (base ? base->GetVersionString() : "?") +
              " does not offer API version 24");
  loaded.base = base;
  loaded.api = table;
}

void ORT_API_CALL log_to_ours(void*, OrtLoggingLevel, const char*, const char*, const char*,
                              const char* message) {
  log_line("onnxruntime", message ? message : "");
}

}  // namespace

const OrtApi& api() {
  std::lock_guard<std::mutex> lock(load_mutex);
  load_locked();
  return *loaded.api;
}

std::string version() {
  // Called for its effect: it loads the library or throws, so loaded.base is not null on the next
  // line.
  api();
  return loaded.base->GetVersionString();
}

OrtEnv* env() {
  std::lock_guard<std::mutex> lock(load_mutex);
  load_locked();
  if (!loaded.env) {
    OrtEnv* e = nullptr;
    OrtStatus* st = loaded.api->CreateEnvWithCustomLogger(log_to_ours, nullptr, ORT_LOGGING_LEVEL_WARNING,
                                                          "mosk", &e);
    // load_mutex is still held here, which works because check reads loaded.api directly instead
    // of going through api().
    check(st, int(CutoutError::Kind::EngineInit));
    loaded.env = e;
  }
  return loaded.env;
}

void check(OrtStatus* status, int kind) {
  if (!status) return;
  const OrtApi& a = *loaded.api;
  // Copied before the release, because the text belongs to the status.
  std::string message = a.GetErrorMessage(status);
  a.ReleaseStatus(status);
  throw CutoutError(CutoutError::Kind(kind), message);
}

void release_session(OrtSession* p) { api().ReleaseSession(p); }
void release_options(OrtSessionOptions* p) { api().ReleaseSessionOptions(p); }
void release_value(OrtValue* p) { api().ReleaseValue(p); }
void release_memory_info(OrtMemoryInfo* p) { api().ReleaseMemoryInfo(p); }
void release_shape_info(OrtTensorTypeAndShapeInfo* p) { api().ReleaseTensorTypeAndShapeInfo(p); }

}  // namespace mosk::cutout::ort
