// Printing a window's page to a PDF file: WebKit's print operation on the
// window's own view, sent without a dialog to GTK's file printer. The printer
// is looked up once, by its backend's type rather than by its name, which is
// translated ("In Datei drucken"), and kept.
//
// The printer adds no margin of its own: a page prints at its own size, at
// the place its @page margins put it (none: the whole paper). Before each
// print the page is asked which margins WebKit will lay its first page out
// with, and the print follows them (print_scale below).
//
// The operation reports "failed" (with its text) and then "finished"; the
// first of the two is the job's message and the channel drops the second. A
// window that goes away takes its unfinished prints with it, which releases
// their senders: the waiting command reads the closed channel. A window
// whose page process ended keeps its view with nothing to print until a page
// loads in it again; meanwhile a print of it fails at once ("cannot print
// window LABEL: its web process ended (REASON)") without reaching WebKit.
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/shell_impl.h"
#include "json/record.h"
#include "util/log.h"

namespace mosk::gui {

namespace {

constexpr std::string_view kFileBackendType = "GtkPrintBackendFile";
constexpr const char* kTaskKey = "mosk-print-task";

struct PrintTask {
  platform::PdfPrintSender sender;
  Window* window = nullptr;
};

gboolean take_file_printer(GtkPrinter* printer, gpointer data) {
  GtkPrintBackend* backend = gtk_printer_get_backend(printer);
  if (backend == nullptr || G_OBJECT_TYPE_NAME(backend) != kFileBackendType) return FALSE;
  *static_cast<std::optional<std::string>*>(data) = gtk_printer_get_name(printer);
  return TRUE;
}

// The page's margins as WebKit takes them for its page box, in CSS pixels,
// top, right, bottom, left: each a length, null where the page sets none,
// or false where it sets one WebKit does not take as a length (auto, a
// percentage). WebKit reads them from the @page rules of the first page
// when the print begins, before the page is restyled for print: media
// queries answer as the window matches them now, a named page never
// matches, :first does, and :right (:left when the page reads right to
// left); an !important margin wins, then the one of the weightier selector
// (:first over :right), then the later one.
// Font-relative units count from 16 px (a page has no fonts of its own).
// The script runs in a world of its own, out of the page's way.
constexpr const char* kPageMarginsScript = R"JS((() => {
  const rtl = getComputedStyle(document.documentElement).direction === 'rtl';
  const weight = (selector) => {
    let w = 0;
    for (const part of selector.trim().split(/(?=:)/)) {
      const p = part.toLowerCase();
      if (p === '') continue;
      if (p === ':first') w += 2;
      else if (p === (rtl ? ':left' : ':right')) w += 1;
      else return -1;
    }
    return w;
  };
  const matches = (media) => matchMedia(media.mediaText || 'all').matches;
  const rulesOf = (sheet) => { try { return sheet.cssRules; } catch (e) { return []; } };
  const pages = [];
  const walk = (rules) => {
    for (const rule of rules) {
      if (rule instanceof CSSPageRule) {
        const w = weight(rule.selectorText);
        if (w >= 0) pages.push({w, style: rule.style});
      } else if (rule instanceof CSSImportRule) {
        if (rule.styleSheet && matches(rule.media)) walk(rulesOf(rule.styleSheet));
      } else if (rule instanceof CSSMediaRule) {
        if (matches(rule.media)) walk(rule.cssRules);
      } else if (rule instanceof CSSSupportsRule) {
        if (CSS.supports(rule.conditionText)) walk(rule.cssRules);
      } else if (rule.cssRules) {
        walk(rule.cssRules);
      }
    }
  };
  for (const sheet of [...document.styleSheets, ...(document.adoptedStyleSheets || [])])
    if (!sheet.disabled && matches(sheet.media)) walk(rulesOf(sheet));
  pages.sort((a, b) => a.w - b.w);
  const px = (text) => {
    try {
      let sum = 0;
      for (const v of CSSNumericValue.parse(text).toSum('px', 'em', 'rem').values)
        sum += v.unit === 'px' ? v.value : v.value * 16;
      return Number.isFinite(sum) ? sum : null;
    } catch (e) {
      return null;
    }
  };
  return JSON.stringify(['top', 'right', 'bottom', 'left'].map((side) => {
    let value = null, important = false;
    for (const {style} of pages) {
      const text = style.getPropertyValue('margin-' + side);
      const mine = style.getPropertyPriority('margin-' + side) === 'important';
      if (text !== '' && (mine || !important)) [value, important] = [text, mine];
    }
    return value === null ? null : px(value) ?? false;
  }));
})())JS";

// The page box WebKit lays out: the paper less the page's margins, each
// side's own where the page gives it as a length, else the one of the page
// setup. So the page setup carries the page's margins (its left and top are
// also where WebKit draws each page on the paper), and 0 where the page
// gives none WebKit takes; the print-only style sheet gives the sides the
// page leaves unset a margin of 0 of its own.
//
// WebKit does not print a page at its own scale. It lays the page box out
// as wide as 1.25 times its width in points (its "minimum shrink factor")
// and then draws that layout width across the paper's width less the page
// setup's left and right margins, so a CSS pixel prints as 0.8 pt instead
// of 0.75 pt, 1/15 too large. Its pages are also whole layout pixels,
// rounded down, so a box exactly as tall as the page box runs a fraction of
// a pixel onto the next page, and a page break after it leaves that page
// blank. So, while a print is under way, a print-only style sheet zooms the
// page just enough that a box of the page box's size fits WebKit's layout
// page with a little to spare, and the page setup's right margin is set so
// that WebKit draws the layout across just the width at which a CSS pixel
// is 0.75 pt. That margin is free only while the page's right margin is a
// length (or unset); where the page sets one WebKit does not take, it is
// WebKit's right margin too and stays 0, and a CSS pixel prints a thousandth
// or two smaller. What is drawn beyond the page box's right and bottom
// edges is the sliver of layout beyond a box of its size, in the margin.
struct PrintScale {
  double zoom;
  double top_pt, right_pt, bottom_pt, left_pt;  // the page setup's margins
};

PrintScale print_scale(double width_in, double height_in, const PageMargins& margins) {
  constexpr double kPointsPerPixel = 0.75;
  const auto pt = [&](const PageMargins::Side& side) { return side.length ? side.px * kPointsPerPixel : 0; };
  const double top = pt(margins.top), right = pt(margins.right), bottom = pt(margins.bottom), left = pt(margins.left);
  const double box_w = width_in * 72 - left - right, box_h = height_in * 72 - top - bottom;
  // Margins that leave no page box: WebKit's own affair.
  if (box_w < 1 || box_h < 1) return PrintScale{1, top, right, bottom, left};
  // WebKit's own arithmetic is in single precision; the smaller of that and
  // the exact result, in case it rounds the other way.
  const float w = float(box_w), h = float(box_h);
  const double layout_width = std::min(std::floor(double(w * 1.25f)), std::floor(box_w * 1.25));
  const double layout_height =
      std::min(std::floor(double(float(layout_width) * (h / w))), std::floor(layout_width * box_h / box_w));
  // A quarter of a layout pixel to spare for the layout's own rounding.
  constexpr double kSpare = 0.25;
  const double zoom = std::min((layout_width - kSpare) / (box_w / kPointsPerPixel),
                               (layout_height - kSpare) / (box_h / kPointsPerPixel));
  // 0.75 pt per CSS pixel: the layout width drawn across 0.75 / zoom pt each.
  const double drawn = margins.right.length ? kPointsPerPixel / zoom * layout_width : box_w;
  return PrintScale{zoom, top, width_in * 72 - left - drawn, bottom, left};
}

PageMargins read_margins(const std::string& json_text) {
  PageMargins m;
  const Json sides = json::parse(json_text);
  PageMargins::Side* out[] = {&m.top, &m.right, &m.bottom, &m.left};
  for (size_t i = 0; i < 4 && i < sides.size(); ++i) {
    if (sides[i].is_number()) out[i]->px = sides[i].get<double>();
    else if (sides[i].is_boolean()) out[i]->length = false;
  }
  return m;
}

void set_print_zoom(Window& w, double zoom) {
  clear_print_zoom(w);
  char css[128];
  std::snprintf(css, sizeof css, "@media print { :root { zoom: %.9f !important } } @page { margin: 0 }", zoom);
  w.print_zoom = webkit_user_style_sheet_new(css, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER,
                                             nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(w.content, w.print_zoom);
}

void end_print(WebKitPrintOperation* operation) {
  auto* task = static_cast<PrintTask*>(g_object_get_data(G_OBJECT(operation), kTaskKey));
  if (task == nullptr) return;
  auto& prints = task->window->prints;
  prints.erase(std::remove(prints.begin(), prints.end(), operation), prints.end());
  if (prints.empty()) clear_print_zoom(*task->window);
  g_signal_handlers_disconnect_by_data(operation, task);
  g_object_set_data(G_OBJECT(operation), kTaskKey, nullptr);  // frees the task, releasing its sender
  g_object_unref(operation);
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* task = static_cast<PrintTask*>(data);
  task->sender.finished(valid_utf8(error != nullptr && error->message != nullptr ? error->message : "print failed"));
}

void on_finished(WebKitPrintOperation* operation, gpointer data) {
  static_cast<PrintTask*>(data)->sender.finished(std::nullopt);
  end_print(operation);
}

}  // namespace

void clear_print_zoom(Window& w) {
  if (w.print_zoom == nullptr) return;
  webkit_user_content_manager_remove_style_sheet(w.content, w.print_zoom);
  webkit_user_style_sheet_unref(w.print_zoom);
  w.print_zoom = nullptr;
}

void GtkShell::Impl::limit_print_backends() {
  // Only the file printer is ever used; other backends (CUPS) would only
  // slow down its look-up.
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "file", nullptr);
}

std::optional<std::string> GtkShell::Impl::file_printer_name() {
  if (!file_printer) gtk_enumerate_printers(take_file_printer, &file_printer, nullptr, TRUE);
  return file_printer;
}

WebKitPrintOperation* GtkShell::Impl::pdf_operation(Window& w, const std::filesystem::path& path, double width_in,
                                                    double height_in, const PageMargins& margins) {
  auto printer = file_printer_name();
  if (!printer) throw std::runtime_error("no file printer: GTK's print-to-file backend is missing");
  const std::string uri = file_uri(path, "no output address for");

  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, printer->c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  // WebKit's own scale on top of it is left at 1:1.
  gtk_print_settings_set_scale(settings, 100);

  GtkPaperSize* paper = gtk_paper_size_new_custom("mosk-page", "Page", width_in, height_in, GTK_UNIT_INCH);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  const PrintScale scale = print_scale(width_in, height_in, margins);
  gtk_page_setup_set_top_margin(setup, scale.top_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, scale.bottom_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, scale.left_pt, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, scale.right_pt, GTK_UNIT_POINTS);
  gtk_print_settings_set_paper_size(settings, paper);
  gtk_paper_size_free(paper);

  WebKitPrintOperation* operation = webkit_print_operation_new(w.view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  set_print_zoom(w, scale.zoom);
  return operation;
}

// A print waiting for its page's margins. Its callback owns it; a window
// that goes takes its job (and so its sender) at once and cancels the
// reading.
struct PendingPrint {
  std::optional<platform::PdfPrintJob> job;
  Window* window = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  ~PendingPrint() { g_object_unref(cancellable); }
};

namespace {

// The print of a window whose page process ended fails without reaching
// WebKit, whose print operation would crash on its empty view.
bool refuse_ended(const Window& w, platform::PdfPrintSender& sender) {
  if (!w.page_ended) return false;
  sender.setup_failed("cannot print window " + w.label + ": its web process ended (" + *w.page_ended + ")");
  return true;
}

void on_margins(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  PageMargins margins;
  if (value != nullptr) {
    gchar* text = jsc_value_to_string(value);
    try {
      margins = read_margins(text);
    } catch (const std::exception& e) {
      log_line("print", std::string("the page's margins could not be read: ") + e.what());
    }
    g_free(text);
    g_object_unref(value);
  } else if (pending->job) {
    log_line("print", std::string("the page's margins could not be read: ") +
                          (error != nullptr ? error->message : "no answer"));
  }
  g_clear_error(&error);
  if (!pending->job) return;  // its window went
  Window& w = *pending->window;
  auto& waiting = w.pending_prints;
  waiting.erase(std::remove(waiting.begin(), waiting.end(), pending.get()), waiting.end());
  w.shell->start_print(w, std::move(*pending->job), margins);
}

}  // namespace

void GtkShell::Impl::print(Window& w, platform::PdfPrintJob job) {
  if (refuse_ended(w, job.sender)) return;
  auto* pending = new PendingPrint{std::move(job), &w};
  w.pending_prints.push_back(pending);
  webkit_web_view_evaluate_javascript(w.view, kPageMarginsScript, -1, "mosk-print", nullptr, pending->cancellable,
                                      on_margins, pending);
}

void GtkShell::Impl::start_print(Window& w, platform::PdfPrintJob job, const PageMargins& margins) {
  // The page may have ended while its margins were read.
  if (refuse_ended(w, job.sender)) return;
  WebKitPrintOperation* operation = nullptr;
  try {
    operation = pdf_operation(w, job.path, job.page_width_in, job.page_height_in, margins);
  } catch (const std::runtime_error& e) {
    job.sender.setup_failed(e.what());
    return;
  }
  auto* task = new PrintTask{std::move(job.sender), &w};
  g_object_set_data_full(G_OBJECT(operation), kTaskKey, task, [](gpointer p) { delete static_cast<PrintTask*>(p); });
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), task);
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), task);
  w.prints.push_back(operation);
  webkit_print_operation_print(operation);
}

WebKitPrintOperation* GtkShell::pdf_print_operation(std::string_view label, const std::filesystem::path& path,
                                                    double width_in, double height_in) {
  return impl_->pdf_operation(impl_->require(label), path, width_in, height_in, gui::PageMargins{});
}

void GtkShell::Impl::drop_prints(Window& w) {
  for (PendingPrint* pending : std::exchange(w.pending_prints, {})) {
    pending->job.reset();
    g_cancellable_cancel(pending->cancellable);
  }
  auto prints = std::move(w.prints);
  w.prints.clear();
  for (WebKitPrintOperation* operation : prints) {
    if (auto* task = static_cast<PrintTask*>(g_object_get_data(G_OBJECT(operation), kTaskKey))) {
      g_signal_handlers_disconnect_by_data(operation, task);
      g_object_set_data(G_OBJECT(operation), kTaskKey, nullptr);
    }
    g_object_unref(operation);
  }
  clear_print_zoom(w);
}

}  // namespace mosk::gui
