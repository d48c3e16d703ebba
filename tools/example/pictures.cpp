/*
 * Computes RGB pictures pixel by pixel and encodes them as PNG data URLs. Lattice noise feeds one
 * sampler function per material, which turns a position into a colour, and sample() picks the
 * sampler by enum value. material_picture() fills a square straight from a sampler, while
 * cover_picture() and floor_plan() paint on a Canvas and finish by taking its Picture. Colours
 * stay unclamped doubles until channel() turns them into bytes.
 */
#include "example/pictures.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "images/codec.h"
#include "util/base64.h"

namespace mosk::example_tool {

namespace {

// ---- noise -------------------------------------------------------------------

uint32_t hash(int32_t x, int32_t y, uint32_t seed) {
  // The casts to unsigned make negative lattice coordinates wrap instead of overflowing a signed
  // product.
  uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  // The shifts carry high bits down into the low ones. Both ends matter: rnd() uses the upper 24
  // bits, terrazzo() the lowest two.
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// 0 <= r < 1 for one lattice point.
double rnd(int32_t x, int32_t y, uint32_t seed) { return (hash(x, y, seed) >> 8) * (1.0 / 16777216.0); }

// Maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring noise cells meet without a
// crease; 0.25 gives about 0.156.
double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise in 0..1, smooth between lattice points.
double noise(double x, double y, uint32_t seed) {
  // floor, not a plain cast, keeps the fraction in 0..1 left of zero: -0.5 falls in cell -1 with
  // fraction 0.5.
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  const double a = rnd(ix, iy, seed), b = rnd(ix + 1, iy, seed);
  const double c = rnd(ix, iy + 1, seed), d = rnd(ix + 1, iy + 1, seed);
  // A weighted average of the four corners, so the result cannot leave their range.
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Three octaves, 0..1.
double fbm(double x, double y, uint32_t seed) {
  // The weights 4, 2 and 1 add up to the divisor 7, which keeps the sum in the range of a single
  // octave.
  return (noise(x, y, seed) * 4 + noise(x * 2, y * 2, seed + 1) * 2 + noise(x * 4, y * 4, seed + 2)) / 7;
}

// The result may exceed 255 when k is above 1; channel() cuts it off later.
Rgb scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Rounds before clamping, so 254.6 becomes 255 and 300 also ends at 255 instead of wrapping round
// in the cast.
uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// ---- materials, one sample at a time -------------------------------------------

// Planks run left to right, six to the square, their joints staggered.
Rgb wood(Rgb base, uint32_t seed, double x, double y, double size) {
  // A 512-pixel square gives planks about 85 pixels high and 358 long.
  const double plank_h = size / 6, plank_len = size * 0.7;
  const auto row = static_cast<int32_t>(std::floor(y / plank_h));
  // Each row is shifted by its own random part of a plank length, which staggers the joints.
  const double u = x + rnd(row, 7, seed) * plank_len;
  const auto plank = static_cast<int32_t>(std::floor(u / plank_len));
  const double v = y - row * plank_h, along = u - plank * plank_len;
  // Plank and row serve as lattice coordinates, so every pixel of a plank gets the same tone,
  // between 0.88 and 1.08.
  const double tone = 0.88 + 0.2 * rnd(plank, row, seed + 3);
  // Moves each plank to a different stretch of the noise, so the grain does not run on across a
  // joint.
  const double phase = rnd(plank, row, seed + 4) * 40;
  // Long wavy grain lines, and a few darker cathedral arcs.
  const double wave = 5 * noise(along / 180, v / 26 + phase, seed + 5);
  // Without the wave a grain line repeats every 9 pixels across the plank; the wave shifts it by
  // up to five periods, which bends the lines.
  const double grain = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * (v / 9 + wave));
  const double fibre = noise(along / 60, v / 2.5 + phase, seed + 6);
  double k = tone * (0.86 + 0.1 * grain * grain + 0.06 * fibre);
  // Only the top and left edges are darkened, since the next plank draws the joint on the other
  // two sides.
  if (v < 1.5 || along < 1.5) k *= 0.55;  // the joints
  return scale(base, k);
}

Rgb terrazzo(Rgb base, uint32_t seed, double x, double y, double) {
  const Rgb chips[4] = {{246, 244, 238}, {88, 86, 84}, {178, 104, 76}, scale(base, 0.72)};
  Rgb out = scale(base, 0.95 + 0.06 * fbm(x / 90, y / 90, seed));
  constexpr double kCell = 22;
  const auto cx = static_cast<int32_t>(std::floor(x / kCell)), cy = static_cast<int32_t>(std::floor(y / kCell));
  double best = 0;
  // Looking one cell around is enough: a radius stays below 11 and the wobble stretches it by at
  // most 1.25, so a chip reaches less than 13.75 pixels, under the cell size of 22. Larger chips
  // would be cut off at cell borders.
  for (int32_t j = cy - 1; j <= cy + 1; ++j) {
    for (int32_t i = cx - 1; i <= cx + 1; ++i) {
      for (uint32_t n = 0; n < 2; ++n) {
        // Each chip uses the seeds s to s + 5, so a step of 7 keeps the two chips of a cell
        // independent.
        const uint32_t s = seed + 11 + n * 7;
        const double px = (i + rnd(i, j, s)) * kCell, py = (j + rnd(i, j, s + 1)) * kCell;
        // The power favours small chips: a random value of 0.5 gives a radius of about 4.4, not
        // 6.75.
        const double r = 2.5 + 8.5 * std::pow(rnd(i, j, s + 2), 2.2);
        const double dx = x - px, dy = y - py;
        // An irregular outline: the radius wobbles with the direction.
        const double angle = std::atan2(dy, dx);
        const double edge = r * (0.75 + 0.5 * noise(angle * 1.3 + 10, i * 3.1 + j, s + 3));
        const double d = std::sqrt(dx * dx + dy * dy);
        // Where chips overlap, the one with the larger base radius wins, whatever order the cells
        // are visited in.
        if (d < edge && r > best) {
          best = r;
          const Rgb chip = chips[hash(i, j, s + 4) % 4];
          out = scale(chip, 0.93 + 0.1 * noise(x / 6, y / 6, s + 5));
        }
      }
    }
  }
  return out;
}

// A plain weave: warp and weft threads of four pixels take turns on top.
Rgb linen(Rgb base, uint32_t seed, double x, double y, double) {
  constexpr double kThread = 4;
  const auto col = static_cast<int32_t>(std::floor(x / kThread)), row = static_cast<int32_t>(std::floor(y / kThread));
  const bool warp_on_top = ((col + row) & 1) == 0;
  // Distance across whichever thread is on top here, from 0 up to 4.
  const double across = warp_on_top ? x - col * kThread : y - row * kThread;
  // Slubs: a thread thickens and lightens now and then along its length.
  const double slub = warp_on_top ? noise(y / 30, col * 0.7, seed) : noise(x / 30, row * 0.7, seed + 1);
  // The second coordinate, 1 or 2, separates warp from weft, so column 3 and row 3 do not share a
  // tone by way of the common seed.
  const double thread = warp_on_top ? rnd(col, 1, seed + 2) : rnd(row, 2, seed + 2);
  // Rounds the thread: at whole pixels the four values are about 0.38, 0.92, 0.92 and 0.38, dark
  // at the edges and light in the middle.
  const double round = std::sin(std::numbers::pi * (across + 0.5) / kThread);
  const double k = (0.8 + 0.14 * round) * (0.95 + 0.05 * thread + 0.07 * slub) *
                   (0.97 + 0.05 * fbm(x / 120, y / 120, seed + 3));
  return scale(base, warp_on_top ? k : k * 0.96);
}

Rgb tile(Rgb base, uint32_t seed, double x, double y, double size) {
  // An even seed gives four tiles to a side, an odd one six.
  const double pitch = size / (seed % 2 == 0 ? 4 : 6), grout = 4;
  const auto col = static_cast<int32_t>(std::floor(x / pitch)), row = static_cast<int32_t>(std::floor(y / pitch));
  const double u = x - col * pitch, v = y - row * pitch;
  const double lum = 0.3 * base.r + 0.59 * base.g + 0.11 * base.b;
  // Grout lies on the left and top of each tile only. It follows the brightness of the tile: the
  // base {122, 150, 128} has a luminance of about 139 and gets the light grout.
  if (u < grout || v < grout) return lum > 128 ? Rgb{206, 202, 194} : Rgb{64, 62, 60};
  const double inner = std::min({u - grout, v - grout, pitch - u, pitch - v});
  // Climbs from 0.9 at the rim to 0.999 three pixels in, so it joins the flat face without a
  // visible step.
  const double bevel = inner < 3 ? 0.9 + 0.033 * inner : 1.0;
  const double tone = 0.94 + 0.09 * rnd(col, row, seed);
  // A soft glaze reflection across each tile.
  const double t = (u + v) / (2 * pitch);
  const double glaze = 0.05 * std::exp(-std::pow((t - 0.35) / 0.18, 2));
  return mix(scale(base, tone * bevel), {255, 255, 255}, glaze);
}

Rgb brass(Rgb base, uint32_t seed, double x, double y, double size) {
  // Brushed: fine streaks along x, a broad highlight across the diagonal.
  const double streak = noise(x / 400, y / 1.6, seed) * 0.6 + noise(x / 90, y / 0.8, seed + 1) * 0.4;
  // Runs from 0 in the top left corner to 1 in the bottom right of a square, which puts the
  // highlight at 0.55 just past the middle.
  const double d = (x + 0.6 * y) / (1.6 * size);
  const double light = std::exp(-std::pow((d - 0.55) / 0.16, 2));
  const double k = 0.74 + 0.16 * streak + 0.1 * fbm(x / 200, y / 200, seed + 2);
  return mix(scale(base, k), {255, 246, 222}, 0.45 * light);
}

Rgb paint(Rgb base, uint32_t seed, double x, double y, double) {
  const double cloud = fbm(x / 140, y / 140, seed);
  const double brush = noise(x / 40, y / 12, seed + 1);
  // The factor lies between 0.92 and 1.05, so a very light base can pass 255 before it is clamped.
  return scale(base, 0.92 + 0.1 * cloud + 0.03 * brush);
}

Rgb ceramic(Rgb base, uint32_t seed, double x, double y, double size) {
  // The seed moves the reflection sideways only, between 0.32 and 0.42 of the width.
  const double cx = size * (0.32 + 0.1 * rnd(1, 1, seed)), cy = size * 0.3;
  const double r = std::hypot(x - cx, y - cy) / size;
  const double edge = std::hypot(x - size / 2, y - size / 2) / size;
  // The square of the distance leaves the middle almost even; in a corner it is 0.5, which lowers
  // the factor to 0.89.
  const Rgb shaded = scale(base, 0.97 - 0.16 * edge * edge);
  return mix(shaded, {255, 255, 255}, 0.55 * std::exp(-std::pow(r / 0.16, 2)));
}

// One sampler per material, in the order of the enum.
using Sampler = Rgb (*)(Rgb, uint32_t, double, double, double);
constexpr Sampler kSamplers[] = {wood, terrazzo, linen, tile, brass, paint, ceramic};
// Compares the counts only, and relies on Ceramic being the last enumerator. The order of the
// table has to be kept in step by hand.
static_assert(std::size(kSamplers) == static_cast<size_t>(Material::Ceramic) + 1);

Rgb sample(Material m, Rgb base, uint32_t seed, double x, double y, double size) {
  return kSamplers[static_cast<size_t>(m)](base, seed, x, y, size);
}

// ---- drawing -------------------------------------------------------------------

class Canvas {
 public:
  Canvas(uint32_t w, uint32_t h, Rgb fill) : pic_{w, h, std::vector<uint8_t>(size_t(w) * h * 3)} {
    for (size_t i = 0; i < size_t(w) * h; ++i) put(i, fill);
  }
  // Ends the use of the canvas: the pixels are moved out but width and height stay, so a later
  // set() would pass its bounds test with no pixels behind it.
  Picture take() { return std::move(pic_); }
  void set(int x, int y, Rgb c) {
    // Points off the canvas are dropped, so shapes may run over the edge.
    if (x < 0 || y < 0 || x >= int(pic_.width) || y >= int(pic_.height)) return;
    put(size_t(y) * pic_.width + x, c);
  }
  Rgb get(int x, int y) const {
    const uint8_t* p = &pic_.rgb[(size_t(y) * pic_.width + x) * 3];
    return {double(p[0]), double(p[1]), double(p[2])};
  }
  void fill_rect(double x0, double y0, double x1, double y1, Rgb c) {
    // The corners may come in any order. The far edge is excluded, so rectangles that share an
    // edge neither overlap nor leave a gap.
    for (int y = int(std::lround(std::min(y0, y1))); y < int(std::lround(std::max(y0, y1))); ++y)
      for (int x = int(std::lround(std::min(x0, x1))); x < int(std::lround(std::max(x0, x1))); ++x) set(x, y, c);
  }
  // A line of the given width with round ends.
  void line(double x0, double y0, double x1, double y1, double width, Rgb c) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    // Two stamps per pixel of length leave no gaps between the discs. The minimum of 1 avoids a
    // division by zero and turns a line of no length into a dot.
    const int steps = std::max(1, int(std::ceil(len * 2)));
    const double r = width / 2;
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps, px = x0 + (x1 - x0) * t, py = y0 + (y1 - y0) * t;
      // Scans the box around one disc and sets the pixels whose centre lies within the radius.
      for (int y = int(std::floor(py - r)); y <= int(std::ceil(py + r)); ++y)
        for (int x = int(std::floor(px - r)); x <= int(std::ceil(px + r)); ++x)
          if (std::hypot(x + 0.5 - px, y + 0.5 - py) <= r) set(x, y, c);
    }
  }
  // The strokes are centred on the edges, so a width of 14 reaches 7 pixels to either side; their
  // round ends close the corners.
  void rect(double x0, double y0, double x1, double y1, double width, Rgb c) {
    line(x0, y0, x1, y0, width, c);
    line(x1, y0, x1, y1, width, c);
    line(x1, y1, x0, y1, width, c);
    line(x0, y1, x0, y0, width, c);
  }
  // An arc around (cx, cy) from angle a0 to a1 (radians).
  void arc(double cx, double cy, double r, double a0, double a1, double width, Rgb c) {
    // About one chord per pixel of arc: a quarter circle of radius 63 gets 98. Small arcs still
    // get 8.
    const int steps = std::max(8, int(r * std::abs(a1 - a0)));
    for (int i = 0; i < steps; ++i) {
      const double t0 = a0 + (a1 - a0) * i / steps, t1 = a0 + (a1 - a0) * (i + 1) / steps;
      line(cx + r * std::cos(t0), cy + r * std::sin(t0), cx + r * std::cos(t1), cy + r * std::sin(t1), width, c);
    }
  }

 private:
  // i counts pixels, not bytes, and must already be in range.
  void put(size_t i, Rgb c) {
    pic_.rgb[i * 3] = channel(c.r);
    pic_.rgb[i * 3 + 1] = channel(c.g);
    pic_.rgb[i * 3 + 2] = channel(c.b);
  }
  Picture pic_;
};

// A material sample laid at (x0, y0) with a soft shadow to its lower right.
void lay_sample(Canvas& canvas, Material m, Rgb base, uint32_t seed, int x0, int y0, int w, int h, bool round) {
  const double cx = x0 + w / 2.0, cy = y0 + h / 2.0, r = std::min(w, h) / 2.0;
  auto inside = [&](double x, double y) { return !round || std::hypot(x - cx, y - cy) <= r; };
  for (int y = y0 - 4; y < y0 + h + 14; ++y) {
    for (int x = x0 - 4; x < x0 + w + 14; ++x) {
      if (inside(x - 8, y - 8) && !inside(x, y)) continue;
      // A shadow darkens what is already on the canvas, so the ground has to be painted before the
      // samples.
      const bool in_shadow = x >= x0 + 8 && y >= y0 + 8 && x < x0 + w + 8 && y < y0 + h + 8 && inside(x - 8, y - 8);
      const bool in_sample = x >= x0 && y >= y0 && x < x0 + w && y < y0 + h && inside(x, y);
      // The sampler gets positions from the piece's own corner and its longer side as the size, so
      // the pattern moves with the piece.
      if (in_sample)
        canvas.set(x, y, sample(m, base, seed, x - x0, y - y0, std::max(w, h)));
      else if (in_shadow)
        canvas.set(x, y, scale(canvas.get(x, y), 0.8));
    }
  }
}

constexpr Rgb kInk{52, 52, 56}, kFurniture{150, 150, 156}, kPaper{255, 255, 255}, kDoor{90, 90, 96};

}  // namespace

// The size sets the scale of planks and tiles, but the noise, chips and threads are measured in
// pixels, so a smaller picture shows fewer of them, not finer ones.
Picture material_picture(Material material, Rgb base, uint32_t seed, uint32_t size) {
  Picture pic{size, size, std::vector<uint8_t>(size_t(size) * size * 3)};
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const Rgb c = sample(material, base, seed, x, y, size);
      uint8_t* p = &pic.rgb[(size_t(y) * size + x) * 3];
      p[0] = channel(c.r);
      p[1] = channel(c.g);
      p[2] = channel(c.b);
    }
  }
  return pic;
}

Picture cover_picture(uint32_t width, uint32_t height) {
  Canvas canvas(width, height, {});
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) canvas.set(x, y, linen({222, 214, 198}, 4, x, y, width));
  // Signed, because lay_sample() starts a few pixels before the corner it is given. The
  // percentages round down: at 960 by 640 the wood lies at (57, 64) and measures 384 by 294.
  const int w = int(width), h = int(height);
  lay_sample(canvas, Material::Wood, {176, 132, 88}, 1, w * 6 / 100, h * 10 / 100, w * 40 / 100, h * 46 / 100, false);
  lay_sample(canvas, Material::Terrazzo, {214, 208, 198}, 2, w * 52 / 100, h * 8 / 100, w * 26 / 100, w * 26 / 100,
             false);
  lay_sample(canvas, Material::Tile, {122, 150, 128}, 2, w * 30 / 100, h * 62 / 100, w * 24 / 100, h * 30 / 100,
             false);
  // Both sides come from the width, so the round piece fills its box as a full circle.
  lay_sample(canvas, Material::Brass, {196, 160, 92}, 3, w * 80 / 100, h * 46 / 100, w * 15 / 100, w * 15 / 100,
             true);
  lay_sample(canvas, Material::Paint, {162, 176, 156}, 5, w * 58 / 100, h * 58 / 100, w * 18 / 100, h * 32 / 100,
             false);
  return canvas.take();
}

// The one source of the plan's geometry, so positions from fx() and fy() match the drawing: 2 m on
// floor 1 is pixel 960 + 140 = 1100, a fraction of 0.6875.
PlanLayout plan_layout() {
  PlanLayout l;
  l.width = 1600;
  l.height = 800;
  l.scale = 70;
  l.origin_x[0] = 90;
  l.origin_x[1] = 960;
  l.origin_y = 170;
  return l;
}

Picture floor_plan(const std::vector<PlanRoom>& rooms) {
  const PlanLayout l = plan_layout();
  // The order of drawing matters from here on: the white openings erase walls, so they come after
  // them, and window lines and door leaves come after their openings.
  Canvas c(l.width, l.height, kPaper);
  auto px = [&](int floor, double x) { return l.origin_x[floor] + x * l.scale; };
  auto py = [&](double y) { return l.origin_y + y * l.scale; };
  // The room outlines; each room's walls are drawn, shared walls twice.
  for (const PlanRoom& r : rooms) c.rect(px(r.floor, r.x), py(r.y), px(r.floor, r.x + r.w), py(r.y + r.h), 7, kInk);
  // The outer wall of each floor, heavier.
  for (int floor = 0; floor < 2; ++floor) {
    // Starts as an inside-out box that the first room replaces. A floor without rooms leaves x0
    // above x1 and is skipped below.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const PlanRoom& r : rooms) {
      if (r.floor != floor) continue;
      x0 = std::min(x0, r.x), y0 = std::min(y0, r.y), x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
    }
    if (x0 > x1) continue;
    c.rect(px(floor, x0), py(y0), px(floor, x1), py(y1), 14, kInk);
    // Windows: white gaps with a double line, along the top wall.
    for (double wx = x0 + 1.0; wx + 1.4 < x1; wx += 2.6) {
      // The gap is 14 pixels high, the full thickness of the outer wall. On a floor from 0 to 6 m,
      // windows start at 1.0 and 3.6 m; one at 6.2 m would not fit.
      c.fill_rect(px(floor, wx), py(y0) - 7, px(floor, wx + 1.4), py(y0) + 7, kPaper);
      c.line(px(floor, wx), py(y0) - 3, px(floor, wx + 1.4), py(y0) - 3, 2, kInk);
      c.line(px(floor, wx), py(y0) + 3, px(floor, wx + 1.4), py(y0) + 3, 2, kInk);
    }
  }
  // Doors: an opening in the lower wall of each room with its swing.
  for (const PlanRoom& r : rooms) {
    // The opening starts half a metre from the left corner, or a quarter of the width in rooms
    // narrower than 2 m: 0.3 m for a width of 1.2 m.
    const double dx = px(r.floor, r.x + std::min(0.5, r.w / 4)), dy = py(r.y + r.h), d = 0.9 * l.scale;
    c.fill_rect(dx, dy - 5, dx + d, dy + 5, kPaper);
    c.line(dx, dy, dx, dy - d, 3, kDoor);
    // With y pointing down, -pi/2 is straight up, so the swing runs from the tip of the open leaf
    // to the far side of the opening.
    c.arc(dx, dy, d, -std::numbers::pi / 2, 0, 1.5, kDoor);
  }
  // Stairs beside the hall on the ground floor and the landing upstairs.
  for (int floor = 0; floor < 2; ++floor) {
    // The stairs and the furniture below stand at fixed metres and are not derived from rooms, so
    // a changed room list needs them moved by hand.
    const double sx = floor == 0 ? 10.6 : 7.6, sy = 0.4;
    c.rect(px(floor, sx), py(sy), px(floor, sx + 1.0), py(sy + 3.2), 3, kInk);
    for (int step = 1; step < 12; ++step)
      c.line(px(floor, sx), py(sy + step * 3.2 / 12), px(floor, sx + 1.0), py(sy + step * 3.2 / 12), 1.5, kInk);
  }
  // Fixed furniture in light line work: sofa and fireplace, kitchen run and
  // island, bed and wardrobe, bath fittings.
  c.rect(px(0, 0.6), py(3.9), px(0, 3.2), py(4.8), 3, kFurniture);
  c.rect(px(0, 2.4), py(0.1), px(0, 3.8), py(0.7), 3, kFurniture);
  c.rect(px(0, 6.3), py(0.1), px(0, 10.3), py(0.7), 3, kFurniture);
  c.rect(px(0, 7.4), py(1.7), px(0, 9.4), py(2.6), 3, kFurniture);
  c.rect(px(1, 1.0), py(1.2), px(1, 2.8), py(3.3), 3, kFurniture);
  c.rect(px(1, 0.1), py(0.1), px(1, 0.7), py(1.3), 3, kFurniture);
  c.rect(px(1, 4.7), py(0.1), px(1, 5.6), py(1.0), 3, kFurniture);
  c.arc(px(1, 6.6), py(0.45), 0.3 * l.scale, 0, 2 * std::numbers::pi, 3, kFurniture);
  c.rect(px(1, 6.3), py(0.1), px(1, 7.3), py(0.8), 3, kFurniture);
  // A north arrow in the corner.
  c.line(1520, 110, 1520, 40, 4, kInk);
  // The arrow is placed in raster pixels, not metres, so it depends on the width set in
  // plan_layout().
  c.line(1520, 40, 1505, 70, 4, kInk);
  c.line(1520, 40, 1535, 70, 4, kInk);
  return c.take();
}

std::string png_data_url(const Picture& picture) {
  // The pointer carries no length, so rgb must hold exactly width * height * 3 bytes.
  const auto png = images::encode_png_rgb(picture.rgb.data(), picture.width, picture.height);
  // The view is given its size explicitly because PNG data contains zero bytes.
  return "data:image/png;base64," +
         base64_encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

}  // namespace mosk::example_tool
