#pragma once
// The arithmetic of a print (print.cpp): which layouts WebKit is asked for,
// which prints make up the PDF, and what WebKit is told so that a CSS pixel
// prints as 0.75 pt. No GTK here.
//
// WebKit lays out every page of one print at one width and one height, and
// takes them from its page box: the paper less the @page margins it reads
// for the first page (less the page setup's margins for sides the page
// leaves unset). It lays that box out 1.25 times as wide as it measures in
// points (its minimum shrink factor), in whole pixels, rounded down, the
// height in the box's proportion and again rounded down; and it draws each
// page across the paper's width less the page setup's left and right
// margins, at the page setup's top left corner. So the page box it lays
// out and the place and scale it draws at are set apart: the print gives
// WebKit @page margins of its own that make the layout exactly the page
// box in CSS pixels (rounded up to whole pixels), and a page setup whose
// left and top margins put the box where the page's own margins put it and
// whose width is 0.75 pt for every layout pixel.
#include <cstddef>
#include <vector>

namespace mosk::gui {

inline constexpr double kCssPixelsPerInch = 96;

// A page's margins in CSS pixels.
struct PageBox {
  double top = 0, right = 0, bottom = 0, left = 0;
};

// The margins of the three kinds of page: the first, and the left and the
// right pages after it. The first page is a right page, or a left one when
// the document reads right to left.
struct PageMarginSet {
  PageBox first, left, right;
  bool rtl = false;
};

// One layout of the document for print, in layout (CSS) pixels.
struct PrintLayout {
  int width = 0, height = 0;
  // Pixels above the document's own content (a print-only block at the top
  // of the root): the first page of this layout then holds what the first
  // page's shorter box holds.
  int spacer = 0;
  bool operator==(const PrintLayout&) const = default;
};

// One print of the document: a layout, and where its page box goes on the
// paper.
struct PrintPass {
  PrintLayout layout;
  double top_pt = 0, left_pt = 0;
  bool first_page_only = false;  // only its first page is kept (and printed)
};

struct PrintPlan {
  // The passes of the layout of the pages after the first come first; the
  // first of them also settles the table rows (print.cpp).
  std::vector<PrintPass> passes;
  size_t first = 0, left = 0, right = 0;  // the pass each kind of page comes from
  bool rtl = false;
  // The pass page `page` (from 1) comes from.
  size_t pass_of(int page) const;
};

// The plan for a paper of this size and pages with these margins. Margins
// below 0 count as 0; a page whose margins leave less than a pixel of box
// prints without margins. Pages whose boxes differ in size share one
// layout width, the narrowest, and the pages after the first one height,
// the smaller of the left and right pages' (WebKit lays a print out at one
// size); a first page shorter than the others gets a layout of its own.
PrintPlan plan_print(double width_in, double height_in, const PageMarginSet& margins);

// The @page margins (CSS pixels) the print gives WebKit for a layout: its
// page box then lays out exactly `layout`'s width and height. Top and left
// are 0; right and bottom may be below 0 (the box is wider than the paper
// in points, as the layout pixels are 0.8 pt there).
struct ForcedMargins {
  double right_px = 0, bottom_px = 0;
};
ForcedMargins forced_margins(double width_in, double height_in, const PrintLayout& layout);

// The page setup's margins (points) for a pass: its page box at its place,
// 0.75 pt for each layout pixel. Right and bottom may be a fraction of a
// point below 0 (a layout rounded up to whole pixels, on a page without
// margins).
struct SetupMargins {
  double top = 0, right = 0, bottom = 0, left = 0;
};
SetupMargins setup_margins(double width_in, double height_in, const PrintPass& pass);

}  // namespace mosk::gui
