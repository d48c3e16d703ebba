// Board export to PDF through the window's own webview: the file the
// command writes, read back by the PDF tools, its failures, and how long a
// print takes beside a bare print operation on the same view. Pages laid
// out at the paper's size print one PDF page each, at the page's own scale,
// through the print preview's two paths and the board export; so do pages
// with @page margins (or none), with their text and tables broken across
// pages whole.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>

#include "gui/gui_fixture.h"
#include "platform/pdf_print.h"
#include "platform/pdf_print_wait.h"
#include "util/base64.h"
#include "util/files.h"

namespace mosk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr Rgb kPrintBackground = 0x2060c0;
constexpr Rgb kRed = 0xff0000;

enum class Content { Canvas, Svg };

// The pixel of a PDF page rendered at 12 dpi (a 12 x 8 in page: 144 x 96).
struct Raster {
  int width = 0, height = 0;
  std::string pixels;
  Rgb at(int x, int y) const {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return (Rgb(uint8_t(pixels[i])) << 16) | (Rgb(uint8_t(pixels[i + 1])) << 8) | Rgb(uint8_t(pixels[i + 2]));
  }
};

// Each channel within a little of the colour wanted (the PDF is rendered
// with antialiasing and colour management of its own).
bool near(Rgb got, Rgb want) {
  for (int shift : {16, 8, 0}) {
    const int a = int((got >> shift) & 0xff), b = int((want >> shift) & 0xff);
    if (std::abs(a - b) > 12) return false;
  }
  return true;
}

class GuiPrint : public GuiTest {
 protected:
  // The main window's page becomes a print view of `pages` pages of 1152 x
  // 768 CSS pixels: a coloured background with a red square at the top left,
  // drawn on a canvas or as SVG, and some shapes besides.
  void lay_out(int pages, Content content) {
    const std::string kind = content == Content::Canvas ? "canvas" : "svg";
    eval("main", R"JS(
      const style = document.createElement('style');
      style.textContent = `@page { margin: 0 } html, body { margin: 0; padding: 0; background: #2060c0 }
        .page { width: 1152px; height: 768px; overflow: hidden; position: relative; background: #2060c0 }
        .page:not(:last-child) { break-after: page }`;
      document.head.appendChild(style);
      document.body.innerHTML = '';
      for (let p = 0; p < )JS" + std::to_string(pages) + R"JS(; ++p) {
        const page = document.createElement('div');
        page.className = 'page';
        if (')JS" + kind + R"JS(' === 'canvas') {
          const c = document.createElement('canvas');
          c.width = 1152; c.height = 768;
          const g = c.getContext('2d');
          g.fillStyle = '#ff0000'; g.fillRect(0, 0, 200, 200);
          for (let i = 0; i < 60; ++i) {
            g.fillStyle = `hsl(${i * 6}, 70%, 50%)`;
            g.beginPath(); g.arc(300 + (i % 12) * 70, 260 + Math.floor(i / 12) * 90, 30, 0, 2 * Math.PI); g.fill();
          }
          page.appendChild(c);
        } else {
          let shapes = '<rect x="0" y="0" width="200" height="200" fill="#ff0000"/>';
          for (let i = 0; i < 60; ++i)
            shapes += `<circle cx="${300 + (i % 12) * 70}" cy="${260 + Math.floor(i / 12) * 90}" r="30" fill="hsl(${i * 6}, 70%, 50%)"/>`;
          page.innerHTML = `<svg xmlns="http://www.w3.org/2000/svg" width="1152" height="768">${shapes}</svg>`;
        }
        document.body.appendChild(page);
      }
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return document.querySelectorAll('.page').length;)JS");
  }
  // The first page rendered at 12 dpi (a 12 x 8 in page: 144 x 96 pixels).
  static Raster first_page(const fs::path& pdf, const fs::path& scratch) { return page_raster(pdf, scratch, 1, 12); }
  // Page `number` (from 1) rendered at `dpi`, or the part of it pdftoppm's
  // `crop` options (-x, -y, -W, -H) pick.
  static Raster page_raster(const fs::path& pdf, const fs::path& scratch, int number, int dpi,
                            const std::vector<std::string>& crop = {}) {
    int status = 0;
    const std::string page = std::to_string(number);
    std::vector<std::string> args = {"pdftoppm", "-r", std::to_string(dpi), "-f", page, "-l", page};
    args.insert(args.end(), crop.begin(), crop.end());
    args.insert(args.end(), {"-singlefile", pdf.string(), scratch.string()});
    GuiTest::run_program(args, &status);
    EXPECT_EQ(status, 0);
    const std::string ppm = read_file(fs::path(scratch.string() + ".ppm")).value_or("");
    // "P6\n<width> <height>\n255\n" and the pixels.
    Raster r;
    size_t pos = 0;
    auto token = [&] {
      while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
      size_t start = pos;
      while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
      return ppm.substr(start, pos - start);
    };
    if (token() != "P6") return r;
    r.width = std::stoi(token());
    r.height = std::stoi(token());
    token();
    r.pixels = ppm.substr(pos + 1);
    if (r.pixels.size() < size_t(r.width) * size_t(r.height) * 3) r = Raster{};
    return r;
  }
  PageAnswer export_pdf(const fs::path& path, double width = 1152, double height = 768) {
    return invoke("main", "board_export_pdf",
                  {{"path", path.string()}, {"pageWidthPx", width}, {"pageHeightPx", height}});
  }
  std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Also run under LANG=de_DE.UTF-8, where GTK names the file printer "In Datei
// drucken".
TEST_F(GuiPrint, BoardExportWritesTwelveByEightInchPagesInColour) {
  open_main();
  lay_out(2, Content::Canvas);
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  const fs::path target = out / "board.pdf";

  ASSERT_EQ(export_pdf(target), (PageAnswer{true, nullptr}));
  int status = 0;
  const std::string info = run_program({"pdfinfo", target.string()}, &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size:\\s+864 x 576 pts"))) << info;
  const std::string check = run_program({"qpdf", "--check", target.string()}, &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;

  const Raster page = first_page(target, dir_.path() / "page");
  ASSERT_EQ(page.width, 144);
  ASSERT_EQ(page.height, 96);
  EXPECT_TRUE(near(page.at(10, 10), kRed)) << std::hex << page.at(10, 10);             // the canvas's square
  EXPECT_TRUE(near(page.at(140, 92), kPrintBackground)) << std::hex << page.at(140, 92);  // the page behind it

  // A second print in a row replaces the first; nothing else is left.
  lay_out(3, Content::Svg);
  ASSERT_EQ(export_pdf(target), (PageAnswer{true, nullptr}));
  EXPECT_TRUE(std::regex_search(run_program({"pdfinfo", target.string()}, &status), std::regex("Pages:\\s+3\\n")));
  const Raster svg = first_page(target, dir_.path() / "page");
  ASSERT_EQ(svg.width, 144);
  EXPECT_TRUE(near(svg.at(10, 10), kRed)) << std::hex << svg.at(10, 10);
  EXPECT_EQ(names(out), std::vector<std::string>{"board.pdf"});
}

TEST_F(GuiPrint, FailuresAnswerOneTextAndLeaveNoFile) {
  open_main();
  lay_out(1, Content::Svg);

  // A folder nothing can be written into (the permission bits would not
  // stop a test run by root).
  fs::path locked = dir_.path() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() == 0) locked = "/proc";
  const PageAnswer refused = export_pdf(locked / "board.pdf");
  EXPECT_FALSE(refused.ok);
  ASSERT_TRUE(refused.value.is_string()) << refused.value.dump();
  EXPECT_NE(refused.value.get<std::string>().find("board.pdf"), std::string::npos) << refused.value.dump();
  EXPECT_FALSE(fs::exists(locked / "board.pdf"));
  for (const auto& e : fs::directory_iterator(locked))
    EXPECT_EQ(e.path().filename().string().find("board.pdf"), std::string::npos) << e.path();
  fs::permissions(dir_.path() / "locked", fs::perms::owner_all);

  // A printer that never answers: the wait gives up, the old PDF stays and
  // the temporary file goes.
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  const fs::path target = out / "board.pdf";
  write_file_bytes(target, "%PDF-1.4 the old one %%EOF");
  platform::set_pdf_print_limit(300ms);
  shell_->set_silent_printer(true);
  EXPECT_EQ(export_pdf(target), (PageAnswer{false, "PDF export timed out"}));
  shell_->set_silent_printer(false);
  EXPECT_EQ(read_file(target), "%PDF-1.4 the old one %%EOF");
  EXPECT_EQ(names(out), std::vector<std::string>{"board.pdf"});

  // The printer works again, and the next export replaces the old file.
  platform::set_pdf_print_limit(platform::kPdfPrintLimit);
  ASSERT_EQ(export_pdf(target), (PageAnswer{true, nullptr}));
  EXPECT_TRUE(read_file(target).value_or("").starts_with("%PDF-1."));
  EXPECT_NE(read_file(target), "%PDF-1.4 the old one %%EOF");
  EXPECT_EQ(names(out), std::vector<std::string>{"board.pdf"});
}

// A print first asks the page for its margins; a window that goes
// meanwhile takes the print with it, and its waiter reads the closed
// channel at once.
TEST_F(GuiPrint, AWindowThatGoesWhileItsMarginsAreReadClosesThePrintsChannel) {
  open_main();
  lay_out(1, Content::Svg);
  auto [receiver, sender] = platform::PdfPrintReceiver::open();
  shell_->print_to_pdf("main", platform::PdfPrintJob{std::move(sender), dir_.path() / "gone.pdf", 12, 8});
  gtk_widget_destroy(GTK_WIDGET(shell_->gtk_window("main")));
  EXPECT_EQ(receiver.wait(), std::nullopt);
  pump_for(500ms);  // the reading's end comes back to a window that is gone
  EXPECT_FALSE(fs::exists(dir_.path() / "gone.pdf"));
}

// Two exports of one window at once: the second waits for the first, and
// both write their file.
TEST_F(GuiPrint, TwoExportsOfOneWindowAtOnceBothWrite) {
  open_main();
  lay_out(2, Content::Svg);
  const fs::path a = dir_.path() / "a.pdf", b = dir_.path() / "b.pdf";
  const Json both = eval("main", "const paths = " + Json::array({a.string(), b.string()}).dump() + R"JS(;
    const exported = (path) => window.__MOSK__.invoke('board_export_pdf', {path, pageWidthPx: 1152, pageHeightPx: 768});
    return await Promise.all(paths.map((path) => exported(path).then((ok) => ({ok}), (err) => ({err}))));)JS");
  EXPECT_EQ(both, Json::parse(R"([{"ok": null}, {"ok": null}])"));
  for (const fs::path& file : {a, b}) {
    int status = 0;
    EXPECT_TRUE(std::regex_search(run_program({"pdfinfo", file.string()}, &status), std::regex("Pages:\\s+2\\n")))
        << file;
  }
  EXPECT_EQ(export_pdf(dir_.path() / "after.pdf"), (PageAnswer{true, nullptr}));
}

// Not a timing test: the figures are printed for the record, the best of
// three rounds each.
TEST_F(GuiPrint, PrintTimesBesideABarePrintOperation) {
  open_main();
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  for (Content content : {Content::Svg, Content::Canvas}) {
    for (int pages : {2, 20}) {
      lay_out(pages, content);
      auto best_command = std::chrono::steady_clock::duration::max();
      auto best_bare = best_command;
      for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(export_pdf(out / "timed.pdf"), (PageAnswer{true, nullptr}));
        best_command = std::min(best_command, std::chrono::steady_clock::now() - start);

        WebKitPrintOperation* bare = shell_->pdf_print_operation("main", out / "bare.pdf", 12, 8);
        bool finished = false;
        g_signal_connect(bare, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer done) {
                           *static_cast<bool*>(done) = true;
                         }),
                         &finished);
        const auto bare_start = std::chrono::steady_clock::now();
        webkit_print_operation_print(bare);
        ASSERT_TRUE(pump_until([&] { return finished; }));
        best_bare = std::min(best_bare, std::chrono::steady_clock::now() - bare_start);
        g_object_unref(bare);
      }
      int status = 0;
      EXPECT_TRUE(std::regex_search(run_program({"pdfinfo", (out / "timed.pdf").string()}, &status),
                                    std::regex("Pages:\\s+" + std::to_string(pages) + "\\n")));
      const double command_ms = std::chrono::duration<double, std::milli>(best_command).count();
      const double bare_ms = std::chrono::duration<double, std::milli>(best_bare).count();
      std::printf("[figure] %s: board_export_pdf, %d pages (%s): %.1f ms from the command to its answer; "
                  "bare print operation %.1f ms; ratio %.2f\n",
                  wayland() ? "weston" : "Xvfb", pages, content == Content::Svg ? "SVG" : "canvas", command_ms, bare_ms,
                  command_ms / bare_ms);
    }
  }
}

// --- Pages at the paper's size ------------------------------------------------

struct Paper {
  const char* name;
  double width_in, height_in;
  // The page box's size as the interface writes it in CSS.
  const char* css_width;
  const char* css_height;
};

constexpr Paper kPapers[] = {
    {"A4", 8.2677, 11.6929, "210mm", "297mm"},          {"A4 landscape", 11.6929, 8.2677, "297mm", "210mm"},
    {"A3", 11.6929, 16.5354, "297mm", "420mm"},         {"A3 landscape", 16.5354, 11.6929, "420mm", "297mm"},
    {"Letter", 8.5, 11, "8.5in", "11in"},               {"Letter landscape", 11, 8.5, "11in", "8.5in"},
    {"custom 5 x 7.3 in", 5, 7.3, "5in", "7.3in"},      {"custom landscape", 7.3, 5, "7.3in", "5in"},
};

// What a printed page shows of the ruler: a red bar 4 in wide and 1 in
// tall whose top-left corner is 1 in from the page's, measured at 72 dpi (so
// in points): where it starts and how long it is across and down.
struct Ruler {
  int left = -1, width = 0, top = -1, height = 0;
};

class GuiPaper : public GuiPrint {
 protected:
  // `label`'s page becomes `pages` page boxes of the paper's size, each
  // with its ruler, laid out as the print preview lays out its pages; or,
  // with `pages` 0, the ruler alone on a bare page.
  void lay_out_paper(std::string_view label, const Paper& paper, int pages) {
    eval(label, R"JS(
      const [w, h, pages] = [')JS" + std::string(paper.css_width) + "', '" + paper.css_height + "', " +
                    std::to_string(pages) + R"JS(];
      const style = document.createElement('style');
      style.textContent = `@page { size: ${w} ${h}; margin: 0 } html, body { margin: 0; padding: 0; background: #fff }
        .sheet { width: ${w}; height: ${h}; break-after: page; position: relative; overflow: hidden; background: #2060c0 }
        .ruler { position: absolute; left: 96px; top: 96px; width: 384px; height: 96px; background: #ff0000 }
        body > .ruler { position: static; margin: 96px }`;
      document.head.innerHTML = '';
      document.head.appendChild(style);
      document.body.innerHTML = '';
      for (let p = 0; p < pages; ++p) {
        const sheet = document.createElement('div');
        sheet.className = 'sheet';
        sheet.innerHTML = '<div class="ruler"></div>';
        document.body.appendChild(sheet);
      }
      if (pages === 0) document.body.innerHTML = '<div class="ruler"></div>';
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return 1;)JS");
  }
  void open_preview() {
    ASSERT_EQ(invoke("main", "print_preview_open", {{"snapshot", "{\"mode\":\"test\"}"}}),
              (PageAnswer{true, "print-preview"}));
    wait_painted("print-preview");
  }
  // The preview printed through print_preview_render_pdf_bytes, written to
  // `file`.
  void render_bytes(const Paper& paper, const fs::path& file) {
    const Json got = eval("print-preview", R"JS(
      const bytes = await window.__MOSK__.invoke('print_preview_render_pdf_bytes',
                                                 {pageWidthIn: )JS" + std::to_string(paper.width_in) +
                                               ", pageHeightIn: " + std::to_string(paper.height_in) + R"JS(});
      const u = new Uint8Array(bytes);
      let s = '';
      for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192));
      return btoa(s);)JS");
    const auto bytes = base64_decode(got.get<std::string>());
    ASSERT_TRUE(bytes);
    write_file_bytes(file, *bytes);
  }
  // The preview saved through print_preview_save_pdf into `file`, the save
  // dialog answered as a user would; its answer.
  Json save_pdf(const Paper& paper, const fs::path& file, int page_count, const std::string& title = "") {
    eval("print-preview", R"JS(
      window.__saved = null;
      window.__MOSK__.invoke('print_preview_save_pdf', {suggestedName: 'Sheets', pageCount: )JS" +
                              std::to_string(page_count) + ", pageWidthIn: " + std::to_string(paper.width_in) +
                              ", pageHeightIn: " + std::to_string(paper.height_in) +
                              (title.empty() ? "" : ", pdfTitle: " + Json(title).dump()) + R"JS(})
        .then((ok) => { window.__saved = {ok}; }, (err) => { window.__saved = {err}; });
      return 1;)JS");
    GtkWidget* dialog = nullptr;
    EXPECT_TRUE(pump_until([&] {
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l != nullptr; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
          dialog = GTK_WIDGET(l->data);
      g_list_free(all);
      return dialog != nullptr;
    }));
    if (dialog == nullptr) return nullptr;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), file.parent_path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), file.filename().c_str());
    pump_for(std::chrono::milliseconds(200));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    Json saved;
    pump_until([&] {
      saved = eval("print-preview", "return window.__saved;");
      return !saved.is_null();
    });
    return saved;
  }
  static int page_count(const std::string& info) {
    std::smatch m;
    return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)\\n")) ? std::stoi(m[1]) : -1;
  }
  static std::pair<double, double> page_size_pt(const std::string& info) {
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) return {0, 0};
    return {std::stod(m[1]), std::stod(m[2])};
  }
  // Where the red of the ruler is on the page: its bounding box.
  static Ruler ruler(const Raster& page) {
    Ruler r;
    int right = -1, bottom = -1;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        if (!near(page.at(x, y), kRed)) continue;
        if (r.left < 0 || x < r.left) r.left = x;
        if (r.top < 0) r.top = y;
        right = std::max(right, x);
        bottom = y;
      }
    if (r.left >= 0) r.width = right - r.left + 1, r.height = bottom - r.top + 1;
    return r;
  }
  // The file holds `pages` pages of the paper's size, and its first and last
  // page show the ruler at its size and place.
  void expect_pages(const fs::path& pdf, const Paper& paper, int pages) {
    int status = 0;
    const std::string info = run_program({"pdfinfo", pdf.string()}, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_EQ(page_count(info), std::max(pages, 1)) << info;
    const auto [w, h] = page_size_pt(info);
    EXPECT_NEAR(w, paper.width_in * 72, 0.5) << info;
    EXPECT_NEAR(h, paper.height_in * 72, 0.5) << info;
    for (int number : {1, std::max(pages, 1)}) {
      const Raster page = page_raster(pdf, dir_.path() / "ruler", number, 72);
      const Ruler r = ruler(page);
      SCOPED_TRACE("page " + std::to_string(number));
      EXPECT_NEAR(r.left, 72, 1);
      EXPECT_NEAR(r.width, 288, 2);
      EXPECT_NEAR(r.top, 72, 1);
      EXPECT_NEAR(r.height, 72, 2);
      // A page box fills its page to the edges.
      if (pages > 0) {
        EXPECT_TRUE(near(page.at(2, page.height - 2), kPrintBackground)) << std::hex << page.at(2, page.height - 2);
        EXPECT_TRUE(near(page.at(page.width - 2, page.height - 2), kPrintBackground))
            << std::hex << page.at(page.width - 2, page.height - 2);
      }
    }
  }
};

TEST_F(GuiPaper, PagesAtThePapersSizePrintOneEachAtTheirOwnScale) {
  open_main();
  open_preview();
  for (const Paper& paper : kPapers) {
    SCOPED_TRACE(paper.name);
    lay_out_paper("print-preview", paper, 3);
    const fs::path pdf = dir_.path() / "bytes.pdf";
    render_bytes(paper, pdf);
    expect_pages(pdf, paper, 3);
  }
}

// Content narrower than the paper keeps its size too: a ruler alone on the
// page, printed on A4 and on the default page (A4 as well).
TEST_F(GuiPaper, NarrowContentPrintsAtItsCssSize) {
  open_main();
  open_preview();
  lay_out_paper("print-preview", kPapers[0], 0);
  const fs::path pdf = dir_.path() / "narrow.pdf";
  render_bytes(kPapers[0], pdf);
  expect_pages(pdf, kPapers[0], 0);
  const Json got = eval("print-preview", R"JS(
    const u = new Uint8Array(await window.__MOSK__.invoke('print_preview_render_pdf_bytes', {}));
    let s = '';
    for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192));
    return btoa(s);)JS");
  write_file_bytes(pdf, base64_decode(got.get<std::string>()).value_or(""));
  expect_pages(pdf, kPapers[0], 0);
}

TEST_F(GuiPaper, TheSavedPdfHoldsThePagesLaidOut) {
  open_main();
  open_preview();
  fs::create_directories(dir_.path() / "saved");
  for (const Paper& paper : {kPapers[0], kPapers[5]}) {
    SCOPED_TRACE(paper.name);
    lay_out_paper("print-preview", paper, 3);
    // A file of its own each time: the dialog would ask before replacing one.
    const fs::path pdf = dir_.path() / "saved" / (std::string(paper.name) + ".pdf");
    const Json saved = save_pdf(paper, pdf, 3);
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    EXPECT_EQ(saved["ok"]["pageCount"], 3) << saved.dump();
    EXPECT_EQ(saved["ok"]["path"], pdf.string()) << saved.dump();
    expect_pages(pdf, paper, 3);
  }
}

TEST_F(GuiPaper, BoardPagesAtAPapersSizeExportOneEach) {
  open_main();
  for (const Paper& paper : {kPapers[0], kPapers[3]}) {
    SCOPED_TRACE(paper.name);
    lay_out_paper("main", paper, 3);
    const fs::path pdf = dir_.path() / "board.pdf";
    ASSERT_EQ(export_pdf(pdf, paper.width_in * 96, paper.height_in * 96), (PageAnswer{true, nullptr}));
    expect_pages(pdf, paper, 3);
  }
}

// --- Pages with margins -------------------------------------------------------

// Margins in millimetres.
struct Box {
  double top = 0, right = 0, bottom = 0, left = 0;
};

// A page of the print preview's kind with its @page rules: a 4 x 1 in ruler
// at the top left of the page box, 150 lines of 20 px (each with a blue
// rule at the page box's right edge) and a table of 60 bordered rows that
// each keep whole, flowing on across the page breaks; and the margins each
// kind of page has (the first, the left and the right pages after it).
// Besides its style sheet the page may have a print-only one and a sheet it
// imports for print.
struct MarginCase {
  const Paper* paper;
  std::string rules;
  Box first, left, right;
  std::string print_sheet = "";
  std::string imported_print_sheet = "";
};

MarginCase same(const Paper& paper, std::string rules, Box box) { return {&paper, std::move(rules), box, box, box}; }

MarginCase uniform(const Paper& paper, int mm) {
  const double m = mm;
  return same(paper,
              "@page { size: " + std::string(paper.css_width) + " " + paper.css_height + "; margin: " +
                  std::to_string(mm) + "mm }",
              {m, m, m, m});
}

// A word pdftotext finds, on page `page` (from 1), in points from the page's
// top left.
struct Word {
  int page = 0;
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What a scan of a page at 192 dpi finds of the table: its horizontal rules
// (each a dark run down a column just inside its first cells) and how far
// its left border runs down the page, in points from the page's top.
struct TableScan {
  std::vector<double> rules;
  double border_top = -1, border_bottom = -1;
};

constexpr double kLineIndentPt = 30;  // the lines' text starts 40 CSS px into the page box

class GuiMargins : public GuiPaper {
 protected:
  // `label`'s page becomes the case's page; the CSS pitch of its table rows
  // in points.
  double lay_out_flow(std::string_view label, const MarginCase& c) {
    const Json pitch = eval(label, R"JS(
      const [rules, printSheet, imported] = )JS" + Json::array({c.rules, c.print_sheet, c.imported_print_sheet}).dump() + R"JS(;
      document.head.innerHTML = '';
      const style = document.createElement('style');
      const url = imported ? URL.createObjectURL(new Blob([imported], {type: 'text/css'})) : '';
      style.textContent = (imported ? `@import url("${url}") print; ` : '') + rules +
        ` html, body { margin: 0; padding: 0; background: #fff }
        .ruler { width: 384px; height: 96px; background: #ff0000 }
        .line { height: 20px; padding-left: 40px; font: 16px/20px monospace; color: #000; border-right: 2px solid #0000ff }
        table { border-collapse: collapse; margin-top: 10px }
        tr { break-inside: avoid }
        td { height: 24px; padding: 0 4px; border: 1px solid #000; font: 16px/24px monospace }`;
      document.head.appendChild(style);
      if (printSheet) {
        const print = document.createElement('style');
        print.media = 'print';
        print.textContent = printSheet;
        document.head.appendChild(print);
      }
      let html = '<div class="ruler"></div>';
      for (let i = 1; i <= 150; ++i) html += `<div class="line">L${String(i).padStart(3, '0')}</div>`;
      html += '<table>';
      for (let i = 1; i <= 60; ++i) html += `<tr><td>R${String(i).padStart(2, '0')}</td><td>cell</td></tr>`;
      document.body.innerHTML = html + '</table>';
      if (imported)
        for (let i = 0; i < 100 && !(style.sheet.cssRules[0].styleSheet && style.sheet.cssRules[0].styleSheet.cssRules.length); ++i)
          await new Promise((r) => setTimeout(r, 20));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const rows = document.querySelectorAll('tr');
      return rows[1].getBoundingClientRect().top - rows[0].getBoundingClientRect().top;)JS");
    return pitch.get<double>() * 0.75;
  }
  static std::vector<Word> words(const fs::path& pdf) {
    int status = 0;
    const std::string xml = run_program({"pdftotext", "-bbox", pdf.string(), "-"}, &status);
    EXPECT_EQ(status, 0);
    std::vector<Word> out;
    int page = 0;
    const std::regex token("<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                           "yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(xml.begin(), xml.end(), token), end; it != end; ++it) {
      const std::smatch& m = *it;
      if (m[0].str() == "<page ") {
        ++page;
        continue;
      }
      out.push_back({page, m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return out;
  }
  // Pixels of a strip of page `page` rendered at `dpi`: from `x_pt`, `width_pt`
  // wide, from `y_pt`, `height_pt` tall.
  Raster strip(const fs::path& pdf, int page, int dpi, double x_pt, double y_pt, double width_pt, double height_pt) {
    const auto px = [&](double pt) { return std::to_string(std::max(0, int(pt * dpi / 72))); };
    return page_raster(pdf, dir_.path() / "strip", page, dpi,
                       {"-x", px(x_pt), "-y", px(y_pt), "-W", px(width_pt), "-H", px(height_pt)});
  }
  static bool dark(Rgb c) { return ((c >> 16) & 0xff) < 110 && ((c >> 8) & 0xff) < 110 && (c & 0xff) < 110; }
  // The table on page `page`, whose page box's left edge is at `left_pt`,
  // between `from_pt` and `to_pt` down the page.
  TableScan scan_table(const fs::path& pdf, int page, double left_pt, double from_pt, double to_pt) {
    constexpr int kDpi = 192;
    const double x0 = std::max(0.0, left_pt - 6);
    const Raster r = strip(pdf, page, kDpi, x0, from_pt, 14, to_pt - from_pt);
    TableScan scan;
    if (r.width == 0) return scan;
    // The table's left border is the column darkest down the strip.
    int border = 0, most = -1;
    for (int x = 0; x < r.width; ++x) {
      int n = 0;
      for (int y = 0; y < r.height; ++y) n += dark(r.at(x, y));
      if (n > most) most = n, border = x;
    }
    const auto pt = [&](double y) { return from_pt + y * 72.0 / kDpi; };
    for (int y = 0; y < r.height; ++y)
      if (dark(r.at(border, y))) {
        if (scan.border_top < 0) scan.border_top = pt(y);
        scan.border_bottom = pt(y + 1);
      }
    // Down a column in the first cells' padding, left of their text.
    const int inside = std::min(r.width - 1, border + 5);
    for (int y = 0; y < r.height;) {
      if (!dark(r.at(inside, y))) {
        ++y;
        continue;
      }
      int end = y;
      while (end < r.height && dark(r.at(inside, end))) ++end;
      scan.rules.push_back(pt((y + end) / 2.0));
      y = end;
    }
    return scan;
  }
  // The rightmost blue pixel at height `y_pt` of page `page`: the lines'
  // right edge, in points.
  double right_edge(const fs::path& pdf, int page, double y_pt, double page_width_pt) {
    constexpr int kDpi = 144;
    const Raster r = strip(pdf, page, kDpi, 0, y_pt, page_width_pt, 1);
    double edge = -1;
    for (int x = 0; x < r.width; ++x)
      if (near(r.at(x, 0), 0x0000ff)) edge = (x + 1) * 72.0 / kDpi;
    return edge;
  }
  // Each page of the file: its paper's size; its page box's top and left at
  // the margins of its kind of page, its content inside its margins (every
  // page laid out at the narrowest page box's width); the ruler at the top
  // left of the first; every line and row once, whole, in order, 20 CSS px
  // (15 pt) apart, each page after the first starting at its top margin;
  // and the table's rows whole with both their rules, exactly their CSS
  // pitch apart, none cut, no part of a row left on the page before.
  void expect_flow(const fs::path& pdf, const MarginCase& c, double row_pitch_pt) {
    SCOPED_TRACE(std::string(c.paper->name) + ": " + (c.rules.empty() ? "no @page rule" : c.rules) +
                 (c.print_sheet.empty() ? "" : " <style media=print>" + c.print_sheet) +
                 (c.imported_print_sheet.empty() ? "" : " @import ... print: " + c.imported_print_sheet));
    const Paper& paper = *c.paper;
    const auto pt = [](double mm) { return mm / 25.4 * 72; };
    const double width = paper.width_in * 72, height = paper.height_in * 72;
    const auto box_of = [&](int page) -> const Box& { return page == 1 ? c.first : page % 2 == 0 ? c.left : c.right; };
    double narrowest = width;
    for (const Box* b : {&c.first, &c.left, &c.right}) narrowest = std::min(narrowest, width - pt(b->left) - pt(b->right));
    int status = 0;
    const std::string info = run_program({"pdfinfo", pdf.string()}, &status);
    ASSERT_EQ(status, 0) << info;
    const auto [w, h] = page_size_pt(info);
    EXPECT_NEAR(w, width, 0.5) << info;
    EXPECT_NEAR(h, height, 0.5) << info;
    const int pages = page_count(info);
    ASSERT_GE(pages, 3) << info;

    const Ruler r = ruler(page_raster(pdf, dir_.path() / "flow", 1, 72));
    EXPECT_NEAR(r.left, pt(c.first.left), 1);
    EXPECT_NEAR(r.top, pt(c.first.top), 1);
    EXPECT_NEAR(r.width, 288, 1);
    EXPECT_NEAR(r.height, 72, 1);

    std::map<std::string, std::vector<Word>> seen;
    std::vector<std::string> order;
    for (const Word& word : words(pdf)) {
      if (word.text.size() < 3 || (word.text[0] != 'L' && word.text[0] != 'R')) continue;
      seen[word.text].push_back(word);
      order.push_back(word.text);
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= 150; ++i) expected.push_back("L" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i));
    for (int i = 1; i <= 60; ++i) expected.push_back("R" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    EXPECT_EQ(order, expected) << "each line and row once, in order";

    // Text is drawn on the page's whole points: each line within one of
    // where 20 CSS px (15 pt) a line from the page's first line put it.
    constexpr double kPoint = 1.05;
    const double ascent = seen.count("L001") ? seen["L001"][0].y0 - (pt(c.first.top) + 72) : 0;  // of a line's glyphs
    std::map<int, std::vector<const Word*>> lines, rows;
    for (const std::string& text : expected) {
      if (seen[text].size() != 1) continue;
      const Word& word = seen[text][0];
      const Box& box = box_of(word.page);
      SCOPED_TRACE(text + " on page " + std::to_string(word.page));
      EXPECT_GE(word.x0, pt(box.left) - 1);
      EXPECT_LE(word.x1, width - pt(box.right) + 1);
      EXPECT_GE(word.y0, pt(box.top) - 1);
      EXPECT_LE(word.y1, height - pt(box.bottom) + 1);
      (text[0] == 'L' ? lines : rows)[word.page].push_back(&word);
    }
    for (const auto& [page, on_page] : lines) {
      SCOPED_TRACE("lines of page " + std::to_string(page));
      const Box& box = box_of(page);
      const Word& first = *on_page.front();
      EXPECT_NEAR(first.x0, pt(box.left) + kLineIndentPt, 1) << first.text;
      if (page > 1) {
        EXPECT_NEAR(first.y0, pt(box.top) + ascent, kPoint) << first.text << ", the first line of the page";
      }
      for (size_t i = 1; i < on_page.size(); ++i)
        EXPECT_NEAR(on_page[i]->y0 - first.y0, i * 15.0, kPoint) << on_page[i]->text;
      // The page box's right edge, where the lines' blue rules end.
      EXPECT_NEAR(right_edge(pdf, page, (first.y0 + first.y1) / 2, width), pt(box.left) + narrowest, 1);
    }
    for (const auto& [page, on_page] : rows) {
      SCOPED_TRACE("rows of page " + std::to_string(page));
      const Box& box = box_of(page);
      const TableScan scan =
          scan_table(pdf, page, pt(box.left), std::max(0.0, on_page.front()->y0 - 12), height - pt(box.bottom) + 4);
      ASSERT_EQ(scan.rules.size(), on_page.size() + 1) << "each row on the page with both its rules";
      for (size_t i = 0; i < on_page.size(); ++i) {
        EXPECT_LT(scan.rules[i], on_page[i]->y0) << on_page[i]->text;
        EXPECT_GT(scan.rules[i + 1], on_page[i]->y1) << on_page[i]->text;
      }
      for (size_t i = 1; i < scan.rules.size(); ++i)
        EXPECT_NEAR(scan.rules[i] - scan.rules[0], i * row_pitch_pt, 0.5) << "the pitch of the rows, row " << i;
      // The border goes no further than the rows: nothing of a row moved on
      // is left on the page.
      EXPECT_NEAR(scan.border_top, scan.rules.front(), 1);
      EXPECT_NEAR(scan.border_bottom, scan.rules.back(), 1);
      EXPECT_LE(scan.rules.back(), height - pt(box.bottom) + 1);
      if (on_page.front()->text != "R01") {
        EXPECT_NEAR(scan.rules.front(), pt(box.top), 1) << "a page the table goes on to starts with a row";
      }
    }
    // For the record: where the page boxes went, in millimetres.
    const auto mm = [](double p) { return p / 72 * 25.4; };
    const auto at = [&](int page) {
      if (!lines.count(page)) return std::string("-");
      char text[64];
      std::snprintf(text, sizeof text, "(%.1f, %.1f)", mm(lines[page].front()->x0 - kLineIndentPt),
                    mm(lines[page].front()->y0 - ascent));
      return std::string(text);
    };
    std::printf("[margins] %s | %s%s%s | %d pages | ruler %d x %d pt at (%.1f, %.1f) mm | page 2 at %s, page 3 at %s mm\n",
                paper.name, c.rules.c_str(), c.print_sheet.empty() ? "" : ("<style media=print>" + c.print_sheet).c_str(),
                c.imported_print_sheet.empty() ? "" : ("@import print: " + c.imported_print_sheet).c_str(), pages,
                r.width, r.height, mm(r.left), mm(r.top), at(2).c_str(), at(3).c_str());
  }
  fs::path next_pdf() { return dir_.path() / "out" / ("flow" + std::to_string(++printed_) + ".pdf"); }
  int printed_ = 0;
};

const Paper& kA4 = kPapers[0];
const Paper& kA3Landscape = kPapers[3];
const Paper& kLetter = kPapers[4];

// Each paper with margins of 0, 10 and 20 mm and with no @page rule; on A4
// the margins as the engine resolves them (custom properties, the page's
// own font size, print-only rules, :first, :left and :right, !important
// first, then the weightier selector, then the later rule), and the rules
// WebKit does not take as CSS has them (page names, @layer order, lists of
// selectors, a var() of the root), as WebKit takes them; a few of them on
// A3 landscape and Letter too.
std::vector<MarginCase> margin_cases() {
  std::vector<MarginCase> out;
  for (const Paper* paper : {&kA4, &kA3Landscape, &kLetter}) {
    for (int mm : {0, 10, 20}) out.push_back(uniform(*paper, mm));
    out.push_back(same(*paper, "", {}));
  }
  const double em2 = 40 / 96.0 * 25.4;  // 2em of a 20 px font
  out.push_back(same(kA4, "@page { --m: 18mm; margin: var(--m) }", {18, 18, 18, 18}));
  out.push_back(same(kA4, "@page { font-size: 20px; margin: 2em }", {em2, em2, em2, em2}));
  out.push_back(same(kA4, "@media print { @page { margin: 25mm } }", {25, 25, 25, 25}));
  out.push_back({&kA4, "", {20, 20, 20, 20}, {20, 20, 20, 20}, {20, 20, 20, 20}, "@page { margin: 20mm }"});
  out.push_back({&kA4, "", {17, 17, 17, 17}, {17, 17, 17, 17}, {17, 17, 17, 17}, "", "@page { margin: 17mm }"});
  out.push_back(same(kA4, "@page { margin: 10mm } @media not print { @page { margin: 30mm } }", {10, 10, 10, 10}));
  out.push_back({&kA4, "@page { margin: 10mm } @page :first { margin: 30mm }", {30, 30, 30, 30}, {10, 10, 10, 10},
                 {10, 10, 10, 10}});
  out.push_back({&kA4, "@page { margin: 10mm } @page :right { margin-right: 30mm } @page :left { margin-left: 30mm }",
                 {10, 30, 10, 10}, {10, 10, 10, 30}, {10, 30, 10, 10}});
  out.push_back({&kA4,
                 "@page { margin: 5mm 25mm 15mm 10mm; margin-right: 8mm !important } "
                 "@page :first { margin-left: 20mm; margin-right: 30mm } @page :left { margin-top: 40mm } "
                 "@media not print { @page { margin-bottom: 12mm } } @page wide { margin: 0 }",
                 {5, 8, 15, 20}, {40, 8, 15, 10}, {5, 8, 15, 10}});
  out.push_back(same(kA4, "@page { margin: 15mm 5% 15mm 15mm }", {15, 10.5, 15, 15}));
  out.push_back(same(kA4, "@page { margin: 10mm } @page wide { margin: 30mm } @page :first, :left { margin: 30mm }",
                     {10, 10, 10, 10}));
  out.push_back(same(kA4, "@layer a, b; @layer b { @page { margin: 10mm } } @layer a { @page { margin: 20mm } }",
                     {20, 20, 20, 20}));
  out.push_back(same(kA4, ":root { --m: 30mm } @page { margin: var(--m, 10mm) }", {10, 10, 10, 10}));
  out.push_back(same(kA4, "@page { margin: 10mm; margin-inline-start: 20mm }", {10, 10, 10, 20}));
  out.push_back(same(kA3Landscape, "@page { --m: 18mm; margin: var(--m) }", {18, 18, 18, 18}));
  out.push_back({&kA3Landscape, "@page { margin: 10mm } @page :first { margin: 30mm }", {30, 30, 30, 30},
                 {10, 10, 10, 10}, {10, 10, 10, 10}});
  out.push_back({&kLetter, "@page { margin: 10mm } @page :right { margin-right: 30mm } @page :left { margin-left: 30mm }",
                 {10, 30, 10, 10}, {10, 10, 10, 30}, {10, 30, 10, 10}});
  out.push_back(same(kLetter, "@page { margin: 10mm } @media print { @page { margin: 25mm } }", {25, 25, 25, 25}));
  return out;
}

TEST_F(GuiMargins, PreviewBytesFollowThePageBox) {
  open_main();
  open_preview();
  fs::create_directories(dir_.path() / "out");
  for (const MarginCase& c : margin_cases()) {
    const double pitch = lay_out_flow("print-preview", c);
    const fs::path pdf = next_pdf();
    render_bytes(*c.paper, pdf);
    expect_flow(pdf, c, pitch);
  }
}

TEST_F(GuiMargins, BoardExportFollowsThePageBox) {
  open_main();
  fs::create_directories(dir_.path() / "out");
  for (const MarginCase& c : margin_cases()) {
    const double pitch = lay_out_flow("main", c);
    const fs::path pdf = next_pdf();
    ASSERT_EQ(export_pdf(pdf, c.paper->width_in * 96, c.paper->height_in * 96), (PageAnswer{true, nullptr}));
    expect_flow(pdf, c, pitch);
  }
}

// A few saves only, each paper once and pages with margins of their own
// once: the save dialog is answered each time.
TEST_F(GuiMargins, TheSavedPdfFollowsThePageBox) {
  open_main();
  open_preview();
  fs::create_directories(dir_.path() / "out");
  const std::vector<MarginCase> cases = {
      uniform(kA4, 20), same(kA3Landscape, "", {}), uniform(kLetter, 10),
      {&kA4, "@page { margin: 10mm } @page :right { margin-right: 30mm } @page :left { margin-left: 30mm }",
       {10, 30, 10, 10}, {10, 10, 10, 30}, {10, 30, 10, 10}}};
  for (const MarginCase& c : cases) {
    const double pitch = lay_out_flow("print-preview", c);
    const fs::path pdf = next_pdf();
    // The title goes into the file as saved, also into one joined from
    // passes.
    const Json saved = save_pdf(*c.paper, pdf, 1, "Sheets " + std::to_string(printed_));
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    expect_flow(pdf, c, pitch);
    int status = 0;
    const std::string info = run_program({"pdfinfo", pdf.string()}, &status);
    EXPECT_TRUE(std::regex_search(info, std::regex("Title:\\s+Sheets " + std::to_string(printed_) + "\\n"))) << info;
  }
}

}  // namespace
}  // namespace mosk::testing
