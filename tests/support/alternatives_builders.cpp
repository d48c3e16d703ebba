/*
 * Stores a picture through the project builder, then links its hash to an alternative as a gallery
 * row with the given position and time.
 */
#include "support/alternatives_builders.h"

namespace mosk::testing {

std::string gallery_image(ProjectBuilder& b, const std::string& alt_id, const std::string& bytes, int64_t position,
                          const std::string& downloaded_at) {
  const std::string hash = b.image(bytes);
  b.sql("INSERT INTO alternative_images (alt_id, hash, position, downloaded_at) VALUES (?1, ?2, ?3, ?4)", alt_id,
        hash, position, downloaded_at);
  return hash;
}

}  // namespace mosk::testing
