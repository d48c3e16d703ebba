// The build writes the program's own drag picture into the resource folder,
// where a drag-out without image bytes takes it from.
#include <gtest/gtest.h>

#include <filesystem>

#include "drag_out/drag_out.h"
#include "images/codec.h"
#include "util/files.h"

namespace mosk::drag_out {
namespace {

TEST(DragOutIcon, TheBuildShipsTheFallbackIcon) {
  const std::string shipped = read_file_bytes(std::filesystem::path(MOSK_RESOURCE_DIR) / kFallbackIconName);
  EXPECT_EQ(shipped, builtin_fallback_icon());
  const auto icon = images::decode(std::span(reinterpret_cast<const uint8_t*>(shipped.data()), shipped.size()));
  EXPECT_EQ(icon.width, 64u);
  EXPECT_EQ(icon.height, 64u);
  EXPECT_EQ(icon.rgba[3], 0);                           // a transparent corner
  EXPECT_EQ(icon.rgba[(32 * 64 + 32) * 4 + 3], 255);  // an opaque middle
}

}  // namespace
}  // namespace mosk::drag_out
