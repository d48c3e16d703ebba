#pragma once
// Once per project file, the photographs the on-device cut-out cleaned on its
// own are measured again with today's rules; each one the rules refuse gets
// the refusing reason stored, which shows the original again. Meta
// "cutout_recheck_v1" (the time the pass finished) marks a file as done.
#include <cstdint>
#include <span>

#include "images/cutout/job.h"

namespace mosk::cutout::recheck {

inline constexpr const char* kMetaKey = "cutout_recheck_v1";

// The pass over the file ctx.project_path, which stops at once when that
// file is no longer the open one. Prints one summary line when it went
// through its list. Never throws.
void run(const job::JobContext& ctx);

// The reason the rules refuse a cleaned photograph: 0 (busy border) or 7
// (line drawing) from the original, 1..4 from the cut-out's alpha; 255 when
// they do not, or when a picture cannot be decoded.
uint8_t recheck_decision(std::span<const uint8_t> original, std::span<const uint8_t> cutout);

}  // namespace mosk::cutout::recheck
