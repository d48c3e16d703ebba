#pragma once
// The on-device cut-out of one stored original: decide whether the picture
// is worth cleaning, run the model, composite and store the PNG as a child
// row of the original, and tell the interface through events. Every step
// leaves a breadcrumb, printed and sent as "cutout:breadcrumb".
//
// A job belongs to the project file that was open when it was started: every
// database step runs only while that same file is open, so a job never
// writes into a project opened after its own was closed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "images/image.h"
#include "platform/shell.h"
#include "state/states.h"
#include "util/time.h"

namespace mosk::cutout::job {

// What a job needs of the application.
struct JobContext {
  state::AppStates& states;
  platform::Shell& shell;
  Clock clock;               // created_at of the stored cut-out
  std::string project_path;  // the open project when the job was started
};

// The job. Never throws; its outcome is rows and events.
void process_image(const JobContext& ctx, const std::string& hash);

// "[cutout][<level>] <message>" on standard error, then the event.
void breadcrumb(platform::Shell& shell, std::string_view level, std::string_view message);

// The "not cleaning" breadcrumb, the skip reason stored on the original (a
// failure is ignored), then "image:cutout-skipped".
void record_skip(const JobContext& ctx, const std::string& hash, uint8_t reason, std::string_view detail);

// Whether a picture already has transparent pixels: only pictures whose
// source carries RGBA colours count (grey with alpha does not); about 64 × 64
// sample points, true at the first alpha below 250.
bool has_transparency(const images::Image& img);

// The worker's reduction of pictures above ten megapixels: the size that
// keeps the aspect with at most about 10,000,000 pixels; the size itself
// when it is not above.
struct Size {
  uint32_t width, height;
};
Size inference_size(uint32_t width, uint32_t height);

// The RGB pixels the later steps work on: the picture's own, resampled to
// `target` (Lanczos, radius 3) when that differs from its size, in a buffer
// with room for a fourth byte a pixel so that the cut-out's alpha can be
// added in place. The decoded picture's buffer is reused, and released
// before this returns when a resampled one replaces it.
std::vector<uint8_t> working_rgb(images::Image&& img, Size target);

// A duration as "842.193ms", "1.204563s", "35µs" or "900ns".
std::string duration_text(int64_t nanos);

// The first eight characters of a hash.
inline std::string_view h8(std::string_view hash) { return hash.substr(0, 8); }

}  // namespace mosk::cutout::job
