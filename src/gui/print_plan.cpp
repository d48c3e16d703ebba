#include "gui/print_plan.h"

#include <algorithm>
#include <cmath>

namespace mosk::gui {

namespace {

constexpr double kPointsPerInch = 72;
constexpr double kPointsPerPixel = 0.75;
// WebKit's minimum shrink factor: the layout pixels it gives each point of
// its page box.
constexpr double kShrink = 1.25;

// The whole layout pixels that hold `px` CSS pixels; the margins'
// arithmetic may leave a hair above a whole number that is no pixel more.
int whole_pixels(double px) { return std::max(1, int(std::ceil(px - 1e-3))); }

PageBox usable(PageBox m, double width_px, double height_px) {
  for (double* side : {&m.top, &m.right, &m.bottom, &m.left})
    *side = std::isfinite(*side) ? std::max(0.0, *side) : 0.0;
  if (width_px - m.left - m.right < 1 || height_px - m.top - m.bottom < 1) return PageBox{};
  return m;
}

bool same_pass(const PrintPass& a, const PrintPass& b) {
  return a.layout == b.layout && a.first_page_only == b.first_page_only && std::abs(a.top_pt - b.top_pt) < 1e-6 &&
         std::abs(a.left_pt - b.left_pt) < 1e-6;
}

}  // namespace

size_t PrintPlan::pass_of(int page) const {
  if (page <= 1) return first;
  const bool left_page = (page % 2 == 0) != rtl;
  return left_page ? left : right;
}

PrintPlan plan_print(double width_in, double height_in, const PageMarginSet& margins) {
  const double width = width_in * kCssPixelsPerInch, height = height_in * kCssPixelsPerInch;
  const PageBox first = usable(margins.first, width, height);
  const PageBox left = usable(margins.left, width, height);
  const PageBox right = usable(margins.right, width, height);
  const auto box_width = [&](const PageBox& m) { return width - m.left - m.right; };
  const auto box_height = [&](const PageBox& m) { return height - m.top - m.bottom; };

  const int layout_width = whole_pixels(std::min({box_width(first), box_width(left), box_width(right)}));
  const int rest_height = whole_pixels(std::min(box_height(left), box_height(right)));
  const int first_height = whole_pixels(box_height(first));
  const bool first_apart = first_height < rest_height;
  const PrintLayout rest{layout_width, rest_height, first_apart ? rest_height - first_height : 0};

  PrintPlan plan;
  plan.rtl = margins.rtl;
  const auto add = [&](const PrintPass& pass) {
    for (size_t i = 0; i < plan.passes.size(); ++i)
      if (same_pass(plan.passes[i], pass)) return i;
    plan.passes.push_back(pass);
    return plan.passes.size() - 1;
  };
  const auto at = [](const PrintLayout& layout, const PageBox& m, bool first_only) {
    return PrintPass{layout, m.top * kPointsPerPixel, m.left * kPointsPerPixel, first_only};
  };
  // The first page's side first: a document whose pages all share one box
  // prints in one pass.
  const PageBox& first_side = margins.rtl ? left : right;
  const PageBox& other_side = margins.rtl ? right : left;
  const size_t side_pass = add(at(rest, first_side, false));
  const size_t other_pass = add(at(rest, other_side, false));
  plan.right = margins.rtl ? other_pass : side_pass;
  plan.left = margins.rtl ? side_pass : other_pass;
  plan.first = first_apart ? add(at(PrintLayout{layout_width, first_height, 0}, first, true)) : add(at(rest, first, false));
  return plan;
}

ForcedMargins forced_margins(double width_in, double height_in, const PrintLayout& layout) {
  // A box half a pixel wider and taller than the layout, in WebKit's
  // points: rounded down, its layout is the layout's size, well away from
  // the rounding of WebKit's single-precision arithmetic.
  const double box_width = (layout.width + 0.5) / kShrink;
  const double box_height = box_width * (layout.height + 0.5) / layout.width;
  return {(width_in * kPointsPerInch - box_width) / kPointsPerPixel,
          (height_in * kPointsPerInch - box_height) / kPointsPerPixel};
}

SetupMargins setup_margins(double width_in, double height_in, const PrintPass& pass) {
  const double drawn_width = pass.layout.width * kPointsPerPixel;
  const double drawn_height = pass.layout.height * kPointsPerPixel;
  return {pass.top_pt, width_in * kPointsPerInch - pass.left_pt - drawn_width,
          height_in * kPointsPerInch - pass.top_pt - drawn_height, pass.left_pt};
}

}  // namespace mosk::gui
