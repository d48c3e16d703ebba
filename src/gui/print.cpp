// Printing a window's page to a PDF file: WebKit's print operation on the
// window's own view, sent without a dialog to GTK's file printer. The printer
// is looked up once, by its backend's type rather than by its name, which is
// translated ("In Datei drucken"), and kept.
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

// WebKit does not print a page at its own scale. It lays the page out as
// wide as 1.25 times the paper's width in points (its "minimum shrink
// factor"; from the paper alone, margins aside) and then draws that layout
// width across the paper's width less its margins, so a CSS pixel prints as
// 0.8 pt instead of 0.75 pt, 1/15 too large. Its pages are also whole layout
// pixels, rounded down, so a box exactly as tall as the paper runs a
// fraction of a pixel onto the next page, and a page break after it leaves
// that page blank. So, while a print is under way, a print-only style sheet
// zooms the page just enough that a box of the paper's size fits WebKit's
// layout page with a little to spare, and a negative right margin widens
// what WebKit draws the layout across until a CSS pixel is 0.75 pt exactly.
// What is drawn beyond the paper's right and bottom edges is the sliver of
// layout beyond a paper-sized box, off the page.
struct PrintScale {
  double zoom;
  double right_margin_pt;
};

PrintScale print_scale(double width_in, double height_in) {
  const double width_pt = width_in * 72, height_pt = height_in * 72;
  // WebKit's own arithmetic is in single precision; the smaller of that and
  // the exact result, in case it rounds the other way.
  const float w = float(width_pt), h = float(height_pt);
  const double layout_width = std::min(std::floor(double(w * 1.25f)), std::floor(width_pt * 1.25));
  const double layout_height =
      std::min(std::floor(double(float(layout_width) * (h / w))), std::floor(layout_width * height_pt / width_pt));
  // A quarter of a layout pixel to spare for the layout's own rounding.
  constexpr double kSpare = 0.25;
  const double zoom =
      std::min((layout_width - kSpare) / (width_in * 96), (layout_height - kSpare) / (height_in * 96));
  // 0.75 pt per CSS pixel: the layout width drawn across 0.75 / zoom pt each.
  return PrintScale{zoom, width_pt - 0.75 / zoom * layout_width};
}

void set_print_zoom(Window& w, double zoom) {
  clear_print_zoom(w);
  char css[96];
  std::snprintf(css, sizeof css, "@media print { :root { zoom: %.9f !important } }", zoom);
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
                                                    double height_in) {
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
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_INCH);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_INCH);
  const PrintScale scale = print_scale(width_in, height_in);
  gtk_page_setup_set_right_margin(setup, scale.right_margin_pt, GTK_UNIT_POINTS);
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

void GtkShell::Impl::print(Window& w, platform::PdfPrintJob job) {
  if (w.page_ended)
    return job.sender.setup_failed("cannot print window " + w.label + ": its web process ended (" + *w.page_ended +
                                   ")");
  WebKitPrintOperation* operation = nullptr;
  try {
    operation = pdf_operation(w, job.path, job.page_width_in, job.page_height_in);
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
  return impl_->pdf_operation(impl_->require(label), path, width_in, height_in);
}

void GtkShell::Impl::drop_prints(Window& w) {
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
