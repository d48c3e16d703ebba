/*
 * Picks a clip's pin image and reads clip listings; without image_url, only the first image
 * counts, so "" then "b" gives none.
 */
#include "records/clips.h"

namespace mosk::records {

std::optional<std::string> CloudClip::pin_image_url() const {
  if (image_url && !image_url->empty()) return image_url;
  if (images && !images->empty() && !images->front().empty()) return images->front();
  return std::nullopt;
}

std::vector<CloudClip> read_cloud_clips(std::string_view body) {
  return json::read_text<std::vector<CloudClip>>(body);
}

}  // namespace mosk::records
