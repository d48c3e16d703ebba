#pragma once
// The example project's pictures, drawn in code: material textures that read
// as their material at thumbnail size, the cover and the floor plan of the
// five rooms. Everything is a pure function of its arguments (hash noise with
// fixed seeds, no random source), so two builds give the same bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace mosk::example_tool {

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..255
};

// 8-bit RGB pixels, rows top to bottom.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

enum class Material {
  Wood,      // oak planks with their grain
  Terrazzo,  // chips of stone in a cement ground
  Linen,     // a plain weave with slubs
  Tile,      // square tiles in a grout grid
  Brass,     // brushed metal with a soft highlight
  Paint,     // a mottled lime-wash wall
  Ceramic,   // a glazed surface with one soft reflection
};

// A square texture of the material in the given base colour; `seed` varies
// the pattern between alternatives of one material.
Picture material_picture(Material material, Rgb base, uint32_t seed, uint32_t size = 512);

// The cover: material samples laid on linen, as a designer photographs a
// sample board.
Picture cover_picture(uint32_t width = 960, uint32_t height = 640);

// A room of the floor plan in metres on its floor (x to the right, y down).
struct PlanRoom {
  int floor = 0;  // 0 ground floor (left sheet), 1 first floor (right sheet)
  double x = 0, y = 0, w = 0, h = 0;
};
// Where the plan puts a point of a floor, as fractions of the raster.
struct PlanLayout {
  uint32_t width = 0, height = 0;
  double scale = 0;                   // pixels per metre
  double origin_x[2] = {0, 0}, origin_y = 0;  // pixel origin of each floor
  double fx(int floor, double x_m) const { return (origin_x[floor] + x_m * scale) / width; }
  double fy(double y_m) const { return (origin_y + y_m * scale) / height; }
};
PlanLayout plan_layout();
// The two floors of the house side by side: walls, doors, windows, stairs and
// the fixed furniture, in plain line work on white.
Picture floor_plan(const std::vector<PlanRoom>& rooms);

// "data:image/png;base64,..." of the picture.
std::string png_data_url(const Picture& picture);

}  // namespace mosk::example_tool
