// The arithmetic of a print: the margins the print gives WebKit make it lay
// the page out exactly at the layout's size, as WebKit's single-precision
// arithmetic works it out; the page setup draws a layout pixel as 0.75 pt
// at the page box's place; and which pages print in which pass.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/print_plan.h"

namespace mosk::gui {
namespace {

struct Paper {
  double width_in, height_in;
};
constexpr Paper kPapers[] = {{8.2677, 11.6929}, {16.5354, 11.6929}, {8.5, 11}, {5, 7.3}, {11.6929, 16.5354}};

// WebKit's layout of a print: its page box in points is the paper less the
// @page margins (in points, 0.75 a pixel), laid out 1.25 times as wide in
// whole pixels, the height in the box's proportion, rounded down.
std::pair<int, int> webkit_layout(const Paper& paper, const ForcedMargins& m) {
  const float box_width = float(paper.width_in * 72) - float(m.right_px) * 0.75f;
  const float box_height = float(paper.height_in * 72) - float(m.bottom_px) * 0.75f;
  const float width = std::floor(box_width * 1.25f);
  return {int(width), int(std::floor(width * (box_height / box_width)))};
}

TEST(PrintPlan, WebKitLaysTheForcedBoxOutAtTheLayoutsSize) {
  for (const Paper& paper : kPapers) {
    for (double margin_mm : {0.0, 5.0, 10.0, 17.0, 20.0, 25.0}) {
      const double m = margin_mm / 25.4 * 96;
      const PageBox box{m, m, m, m};
      const PrintPlan plan = plan_print(paper.width_in, paper.height_in, {box, box, box});
      ASSERT_EQ(plan.passes.size(), 1u);
      const PrintLayout& layout = plan.passes[0].layout;
      SCOPED_TRACE(std::to_string(paper.width_in) + " x " + std::to_string(paper.height_in) + " in, " +
                   std::to_string(margin_mm) + " mm");
      // The page box in whole pixels, rounded up.
      EXPECT_EQ(layout.width, int(std::ceil(paper.width_in * 96 - 2 * m - 1e-3)));
      EXPECT_EQ(layout.height, int(std::ceil(paper.height_in * 96 - 2 * m - 1e-3)));
      EXPECT_EQ(webkit_layout(paper, forced_margins(paper.width_in, paper.height_in, layout)),
                std::make_pair(layout.width, layout.height));
      // Drawn at the page's own top left, 0.75 pt per pixel across.
      const SetupMargins setup = setup_margins(paper.width_in, paper.height_in, plan.passes[0]);
      EXPECT_NEAR(setup.top, m * 0.75, 1e-9);
      EXPECT_NEAR(setup.left, m * 0.75, 1e-9);
      EXPECT_NEAR(paper.width_in * 72 - setup.left - setup.right, layout.width * 0.75, 1e-9);
    }
  }
}

TEST(PrintPlan, PagesWhoseBoxesDifferPrintInPassesAtOneWidth) {
  const double mm = 96 / 25.4;
  const PageBox ten{10 * mm, 10 * mm, 10 * mm, 10 * mm}, thirty{30 * mm, 30 * mm, 30 * mm, 30 * mm};
  const Paper a4 = kPapers[0];

  // All alike: one pass for every page.
  PrintPlan plan = plan_print(a4.width_in, a4.height_in, {ten, ten, ten});
  EXPECT_EQ(plan.passes.size(), 1u);

  // A shorter first page: a layout of its own, and the other pages' layout
  // starts with as much more as its box is shorter; every page as wide as
  // the narrowest box.
  plan = plan_print(a4.width_in, a4.height_in, {thirty, ten, ten});
  ASSERT_EQ(plan.passes.size(), 2u);
  const PrintPass& first = plan.passes[plan.pass_of(1)];
  const PrintPass& rest = plan.passes[plan.pass_of(2)];
  EXPECT_TRUE(first.first_page_only);
  EXPECT_EQ(plan.pass_of(3), plan.pass_of(2));
  EXPECT_EQ(first.layout.width, rest.layout.width);
  EXPECT_EQ(first.layout.width, int(std::ceil(a4.width_in * 96 - 60 * mm - 1e-3)));
  EXPECT_EQ(rest.layout.spacer, rest.layout.height - first.layout.height);
  EXPECT_NEAR(first.top_pt, 30 * mm * 0.75, 1e-9);
  EXPECT_NEAR(rest.top_pt, 10 * mm * 0.75, 1e-9);

  // Mirrored left and right pages: one layout, two places; the first page
  // is a right page, or a left one read right to left.
  const PageBox right{10 * mm, 30 * mm, 10 * mm, 10 * mm}, left{10 * mm, 10 * mm, 10 * mm, 30 * mm};
  plan = plan_print(a4.width_in, a4.height_in, {right, left, right});
  ASSERT_EQ(plan.passes.size(), 2u);
  EXPECT_EQ(plan.passes[0].layout, plan.passes[1].layout);
  EXPECT_EQ(plan.pass_of(1), plan.pass_of(3));
  EXPECT_NE(plan.pass_of(1), plan.pass_of(2));
  EXPECT_NEAR(plan.passes[plan.pass_of(2)].left_pt, 30 * mm * 0.75, 1e-9);
  plan = plan_print(a4.width_in, a4.height_in, {left, left, right, true});
  EXPECT_EQ(plan.pass_of(1), plan.pass_of(3));
  EXPECT_NEAR(plan.passes[plan.pass_of(2)].left_pt, 10 * mm * 0.75, 1e-9);
}

TEST(PrintPlan, MarginsLeavingNoBoxOrBelowZeroCountAsNone) {
  const Paper a4 = kPapers[0];
  const PageBox none{}, huge{600, 600, 600, 600}, negative{-50, -50, -50, -50};
  for (const PageBox& box : {huge, negative}) {
    const PrintPlan plan = plan_print(a4.width_in, a4.height_in, {box, box, box});
    const PrintPlan bare = plan_print(a4.width_in, a4.height_in, {none, none, none});
    ASSERT_EQ(plan.passes.size(), 1u);
    EXPECT_EQ(plan.passes[0].layout, bare.passes[0].layout);
    EXPECT_EQ(plan.passes[0].top_pt, 0);
    EXPECT_EQ(plan.passes[0].left_pt, 0);
  }
}

}  // namespace
}  // namespace mosk::gui
