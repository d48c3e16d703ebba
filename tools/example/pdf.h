#pragma once
// A one-page PDF of line work and text, enough for a drawing sheet: the
// permit case's site plan. The file carries no dates or ids, so the same
// drawing always gives the same bytes.
#include <string>
#include <string_view>

namespace mosk::example_tool {

class PdfPage {
 public:
  // The page size in points; coordinates below are in points from the top
  // left corner.
  PdfPage(double width, double height) : width_(width), height_(height) {}

  // grey: 0 black .. 1 white.
  void line(double x0, double y0, double x1, double y1, double width, double grey = 0, bool dashed = false);
  void rect(double x, double y, double w, double h, double width, double grey = 0, bool dashed = false);
  void fill_rect(double x, double y, double w, double h, double grey);
  // Diagonal hatching inside the rectangle.
  void hatch(double x, double y, double w, double h, double spacing, double grey);
  // Helvetica (or Helvetica-Bold) at `size` points, baseline at y. The text is
  // UTF-8; letters outside the Latin-1 range print as "?".
  void text(double x, double y, double size, std::string_view utf8, bool bold = false);

  // The complete file.
  std::string file() const;

 private:
  double width_, height_;
  std::string content_;
};

}  // namespace mosk::example_tool
