/*
 * Runs the segmentation model on one picture through the ONNX Runtime C API. infer_mask checks the
 * buffer and builds the input tensor, then takes the engine's session mutex for run_locked, which
 * runs the session, checks the output and has mask_to_bytes scale it to bytes before it is resized
 * to the picture. An exception other than CutoutError during the run sets the engine's shared
 * poisoned flag, and later calls on that engine are then refused.
 */
#include "images/cutout/infer.h"

#include <cmath>
#include <limits>
#include <string>

#include "images/cutout/error.h"
#include "images/cutout/ort.h"
#include "images/resample.h"

namespace mosk::cutout {

namespace {

constexpr int kInference = int(CutoutError::Kind::Inference);
// Both arrays are in red, green, blue order, matching the channel index in input_tensor.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};

std::vector<float> input_tensor(const uint8_t* rgb, uint32_t width, uint32_t height) {
  std::vector<uint8_t> squeezed = images::resize_lanczos3(rgb, width, height, 3, kModelSide, kModelSide);
  std::vector<float> t(3 * kMaskValues, 0.0f);
  // Interleaved bytes become three whole planes, red first: the green value of pixel 5 lands at
  // index 102,405. A red byte of 255 becomes (1 − 0.485) / 0.229, about 2.25, and 0 becomes about
  // −2.12.
  for (size_t i = 0; i < kMaskValues; ++i)
    for (size_t c = 0; c < 3; ++c)
      t[c * kMaskValues + i] = (float(squeezed[3 * i + c]) / 255.0f - kMean[c]) / kDeviation[c];
  return t;
}

// A name that ONNX Runtime allocated, freed with its allocator.
struct AllocatedName {
  OrtAllocator* allocator = nullptr;
  char* text = nullptr;
  ~AllocatedName() {
    if (text) {
      // A destructor must not throw, so a failed free is dropped, but its status object still has
      // to be released.
      if (OrtStatus* st = MOSK_ORT(AllocatorFree)(allocator, text)) MOSK_ORT(ReleaseStatus)(st);
    }
  }
};

// The caller must hold session_mutex. The raw handles are wrapped right after the call that yields
// them, so a later failure releases what was already made.
std::vector<uint8_t> run_locked(CutoutEngine& engine, std::vector<float>& tensor, uint32_t width,
                                uint32_t height) {
  OrtSession* session = engine.session;
  size_t inputs = 0;
  ort::check(MOSK_ORT(SessionGetInputCount)(session, &inputs), kInference);
  if (inputs == 0) throw CutoutError(CutoutError::Kind::Inference, "model has no inputs");

  OrtAllocator* allocator = nullptr;
  ort::check(MOSK_ORT(GetAllocatorWithDefaultOptions)(&allocator), kInference);
  // Both exist before either name is fetched; if the second fetch fails, the first name is still
  // freed.
  AllocatedName input_name{allocator}, output_name{allocator};
  ort::check(MOSK_ORT(SessionGetInputName)(session, 0, allocator, &input_name.text), kInference);
  ort::check(MOSK_ORT(SessionGetOutputName)(session, 0, allocator, &output_name.text), kInference);

  OrtMemoryInfo* mem_raw = nullptr;
  ort::check(MOSK_ORT(CreateCpuMemoryInfo)(OrtArenaAllocator, OrtMemTypeDefault, &mem_raw), kInference);
  ort::MemoryInfo memory(mem_raw);
  const int64_t shape[4] = {1, 3, kModelSide, kModelSide};
  OrtValue* in_raw = nullptr;
  // The tensor value borrows the vector's memory without copying it, so `tensor` must stay alive
  // and unresized until Run has returned.
  ort::check(MOSK_ORT(CreateTensorWithDataAsOrtValue)(memory.get(), tensor.data(), tensor.size() * sizeof(float),
                                                      shape, 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in_raw),
             kInference);
  ort::Value input(in_raw);

  const char* in_names[] = {input_name.text};
  const char* out_names[] = {output_name.text};
  const OrtValue* in_values[] = {input.get()};
  OrtValue* out_raw = nullptr;
  // Only the model's first input and first output are used. out_raw is null on entry, which makes
  // the runtime allocate the output; `output` then owns it.
  ort::check(MOSK_ORT(Run)(session, nullptr, in_names, in_values, 1, out_names, 1, &out_raw), kInference);
  ort::Value output(out_raw);

  int is_tensor = 0;
  ort::check(MOSK_ORT(IsTensor)(output.get(), &is_tensor), kInference);
  if (!is_tensor) throw CutoutError(CutoutError::Kind::Inference, "model output is not a tensor");
  OrtTensorTypeAndShapeInfo* info_raw = nullptr;
  ort::check(MOSK_ORT(GetTensorTypeAndShape)(output.get(), &info_raw), kInference);
  ort::ShapeInfo info(info_raw);
  ONNXTensorElementDataType type{};
  ort::check(MOSK_ORT(GetTensorElementType)(info.get(), &type), kInference);
  // The data pointer is read as floats further down, so any other element type must stop here.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    throw CutoutError(CutoutError::Kind::Inference,
                      "model output is not a float tensor (element type " + std::to_string(int(type)) + ")");
  size_t n = 0;
  ort::check(MOSK_ORT(GetTensorShapeElementCount)(info.get(), &n), kInference);
  if (n < kMaskValues)
    throw CutoutError(CutoutError::Kind::Inference,
                      "mask flat length " + std::to_string(n) + " < expected " + std::to_string(kMaskValues));
  // ONNX Runtime's CPU tensors are always one dense block, so the
  // "mask tensor is not contiguous" failure cannot arise here.
  float* values = nullptr;
  ort::check(MOSK_ORT(GetTensorMutableData)(output.get(), reinterpret_cast<void**>(&values)), kInference);

  float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
  // The extremes come from all n values, while mask_to_bytes converts the first kMaskValues of
  // them. NaN is left out.
  for (size_t i = 0; i < n; ++i) {
    float v = values[i];
    if (std::isnan(v)) continue;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // The floor avoids dividing by zero: a constant output gives an all-zero mask. If every value is
  // NaN, hi − lo is negative infinity and the floor applies too.
  float range = hi - lo > 0.000001f ? hi - lo : 0.000001f;
  std::vector<uint8_t> mask = mask_to_bytes(values, lo, range);
  if (width == kModelSide && height == kModelSide) return mask;
  return images::resize_lanczos3(mask.data(), kModelSide, kModelSide, 1, width, height);
}

// Marks the engine poisoned when anything but a CutoutError leaves the run.
struct PoisonOnUnexpected {
  CutoutEngine& engine;
  template <typename F>
  auto operator()(F&& f) {
    try {
      return f();
    } catch (const CutoutError&) {
      throw;
    } catch (...) {
      // Set while infer_mask still holds the lock, so the next caller sees it. A failed allocation
      // during the run is one such case.
      engine.session_poisoned = true;
      throw;
    }
  }
};

}  // namespace

std::vector<uint8_t> mask_to_bytes(const float* values, float minimum, float range) {
  std::vector<uint8_t> out(kMaskValues);
  for (size_t i = 0; i < kMaskValues; ++i) {
    float v = values[i];
    if (std::isnan(v)) {
      out[i] = 0;
      continue;
    }
    // With minimum −2 and range 4, a value of 0 gives 127.5 and is stored as 127, while 2 gives
    // 255.
    float b = (v - minimum) / range * 255.0f;
    // The clamps must precede the cast, because converting NaN or an out-of-range float to uint8_t
    // is undefined.
    if (!(b > 0.0f)) b = 0.0f;  // also catches NaN from infinite inputs
    if (b > 255.0f) b = 255.0f;
    out[i] = uint8_t(b);
  }
  return out;
}

std::vector<uint8_t> infer_mask(CutoutEngine& engine, const uint8_t* rgb, size_t size, uint32_t width,
                                uint32_t height) {
  uint64_t need = uint64_t{width} * height;
  // The product of two 32-bit sides fits in 64 bits, but three times it may not fit size_t;
  // testing this first keeps need * 3 below from wrapping.
  bool overflow = need > std::numeric_limits<size_t>::max() / 3;
  if (need == 0) throw CutoutError(CutoutError::Kind::BadInput, "image has no pixels");
  if (overflow || size < need * 3 || rgb == nullptr)
    throw CutoutError(CutoutError::Kind::BadInput, "rgb buffer must be " + std::to_string(width) + "×" +
                                                       std::to_string(height) + "×3 bytes");
  // Resampling and normalising happen before the lock, so concurrent calls wait for each other
  // only around the model run.
  std::vector<float> tensor = input_tensor(rgb, width, height);
  std::lock_guard<std::mutex> lock(engine.session_mutex);
  if (engine.session_poisoned) throw CutoutError(CutoutError::Kind::Poisoned, kPoisonedText);
  return PoisonOnUnexpected{engine}([&] { return run_locked(engine, tensor, width, height); });
}

}  // namespace mosk::cutout
