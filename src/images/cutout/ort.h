#pragma once
// The ONNX Runtime C API as this area uses it: the library is opened on first
// use with dlopen, only functions of API version 24 are called, and every
// object is held by an owner that releases it.
#include <onnxruntime_c_api.h>

#include <cstddef>
#include <memory>
#include <string>

namespace mosk::cutout::ort {

inline constexpr uint32_t kApiVersion = 24;
// Index of the last function of the version-24 table; later slots of the
// header's struct are beyond what the library hands out.
inline constexpr size_t kLastApi24Slot = 414;

// The API table, opening the library on the first call. Throws CutoutError
// (EngineInit) when the library cannot be opened or lacks API 24.
const OrtApi& api();
// Version text of the opened library ("1.24.3").
std::string version();
// The process-wide environment, created on first use; its log lines go to
// our log as "[onnxruntime] ...". Throws CutoutError (EngineInit).
OrtEnv* env();

// Throws CutoutError of `kind` with ONNX Runtime's message when `status` is
// an error; releases the status either way.
void check(OrtStatus* status, int kind);

template <typename T, void (*Release)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p) Release(p);
  }
};

void release_session(OrtSession* p);
void release_options(OrtSessionOptions* p);
void release_value(OrtValue* p);
void release_memory_info(OrtMemoryInfo* p);
void release_shape_info(OrtTensorTypeAndShapeInfo* p);

using Session = std::unique_ptr<OrtSession, Deleter<OrtSession, release_session>>;
using SessionOptions = std::unique_ptr<OrtSessionOptions, Deleter<OrtSessionOptions, release_options>>;
using Value = std::unique_ptr<OrtValue, Deleter<OrtValue, release_value>>;
using MemoryInfo = std::unique_ptr<OrtMemoryInfo, Deleter<OrtMemoryInfo, release_memory_info>>;
using ShapeInfo =
    std::unique_ptr<OrtTensorTypeAndShapeInfo, Deleter<OrtTensorTypeAndShapeInfo, release_shape_info>>;

}  // namespace mosk::cutout::ort

// The API function F, refusing at compile time any function newer than API 24.
#define MOSK_ORT(F)                                                                   \
  ([]() -> decltype(OrtApi::F) {                                                      \
    static_assert(offsetof(OrtApi, F) / sizeof(void*) <= ::mosk::cutout::ort::kLastApi24Slot, \
                  #F " is not part of ONNX Runtime API 24");                          \
    return ::mosk::cutout::ort::api().F;                                              \
  }())
