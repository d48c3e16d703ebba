/*
 * Builds a one-page PDF as a string. The drawing methods append content-stream operators to
 * content_, and file() wraps that stream in numbered objects, a cross-reference table and a
 * trailer. Callers measure y down from the top while PDF measures it up from the bottom, so each
 * method that writes coordinates subtracts from height_. Later calls paint over earlier ones, so
 * fills belong before the lines and text they must not hide.
 */
#include "example/pdf.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "util/unicode.h"

namespace mosk::example_tool {

namespace {

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The text as a PDF string literal in WinAnsi (Latin-1 for the letters used
// here), with its delimiters escaped.
std::string pdf_string(std::string_view utf8) {
  std::string out = "(";
  for (size_t pos = 0; pos < utf8.size();) {
    // The loop header has no increment; it relies on next_code_point moving pos forward.
    char32_t c = next_code_point(utf8, pos);
    if (c == U'\u2013') c = 0x96;  // en dash
    if (c > 0xFF) c = '?';
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  return out + ")";
}

}  // namespace

void PdfPage::line(double x0, double y0, double x1, double y1, double width, double grey, bool dashed) {
  // The dash pattern is written even for solid lines, because PDF keeps it until it is changed.
  content_ += num(grey) + " G " + num(width) + " w " + (dashed ? "[6 4] 0 d " : "[] 0 d ") + num(x0) + " " +
              num(height_ - y0) + " m " + num(x1) + " " + num(height_ - y1) + " l S\n";
}

void PdfPage::rect(double x, double y, double w, double h, double width, double grey, bool dashed) {
  // The re operator takes the lower left corner: on an 800-point page, y = 100 and h = 50 give
  // 650.
  content_ += num(grey) + " G " + num(width) + " w " + (dashed ? "[6 4] 0 d " : "[] 0 d ") + num(x) + " " +
              num(height_ - y - h) + " " + num(w) + " " + num(h) + " re S\n";
}

void PdfPage::fill_rect(double x, double y, double w, double h, double grey) {
  content_ += num(grey) + " g " + num(x) + " " + num(height_ - y - h) + " " + num(w) + " " + num(h) + " re f\n";
}

void PdfPage::hatch(double x, double y, double w, double h, double spacing, double grey) {
  // Clipped to the rectangle, lines at 45 degrees.
  content_ += "q " + num(x) + " " + num(height_ - y - h) + " " + num(w) + " " + num(h) + " re W n\n";
  // Lines run from the bottom edge up to the right, so starting at -h reaches the top left corner.
  // The spacing must be positive.
  for (double d = -h; d < w; d += spacing) line(x + d, y + h, x + d + h, y, 0.5, grey);
  content_ += "Q\n";
}

void PdfPage::text(double x, double y, double size, std::string_view utf8, bool bold) {
  content_ += "0 g BT /" + std::string(bold ? "F2" : "F1") + " " + num(size) + " Tf " + num(x) + " " +
              num(height_ - y) + " Td " + pdf_string(utf8) + " Tj ET\n";
}

std::string PdfPage::file() const {
  // Object i + 1 sits at index i, and the "n 0 R" references depend on this order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(width_) + " " + num(height_) +
          "] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content_.size()) + " >>\nstream\n" + content_ + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
  };
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char buf[24];
    // A table entry must be exactly 20 bytes, including the space before the newline.
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", offset);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace mosk::example_tool
