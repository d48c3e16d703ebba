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

void end_print(WebKitPrintOperation* operation) {
  auto* task = static_cast<PrintTask*>(g_object_get_data(G_OBJECT(operation), kTaskKey));
  if (task == nullptr) return;
  auto& prints = task->window->prints;
  prints.erase(std::remove(prints.begin(), prints.end(), operation), prints.end());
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

  GtkPaperSize* paper = gtk_paper_size_new_custom("mosk-page", "Page", width_in, height_in, GTK_UNIT_INCH);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_INCH);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_INCH);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_INCH);
  gtk_print_settings_set_paper_size(settings, paper);
  gtk_paper_size_free(paper);

  WebKitPrintOperation* operation = webkit_print_operation_new(w.view);
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(settings);
  g_object_unref(setup);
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
}

}  // namespace mosk::gui
