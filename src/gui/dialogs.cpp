// The desktop's file dialogs and message boxes. On the main thread a dialog
// runs its own loop until answered; a thread that waits for one has it
// opened on the main thread and waits for the answer there.
#include <future>

#include "gui/shell_impl.h"

namespace mosk::gui {

namespace {

namespace fs = std::filesystem;

GtkWindow* parent_of(GtkShell::Impl& impl, const std::optional<std::string>& label) {
  Window* w = label ? impl.find(*label) : nullptr;
  return w != nullptr ? GTK_WINDOW(w->window) : nullptr;
}

// A name as the save dialog can take it as it stands. The dialog reads a
// "/" in the name it is given as a folder (Save then fails: "Gnr 12" is no
// folder), so each is shown as the division slash U+2215, which looks the
// same: the name reads as the user knows it ("Gnr 12/345" is a permit case
// of land and property numbers), where "-" would read as a range and make
// "12/345" and "12-345" one file. Every file system the file may go to
// takes it, removable media too.
std::string savable_name(std::string name) {
  std::string out;
  for (char c : valid_utf8(std::move(name))) {
    if (c == '/') out += "\u2215";
    else out += c;
  }
  return out;
}

GtkFileChooserNative* make_file_dialog(GtkShell::Impl& impl, const FileDialog& d) {
  const GtkFileChooserAction action = d.kind == FileDialog::Kind::Save         ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : d.kind == FileDialog::Kind::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                               : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(valid_utf8(d.title).c_str(), parent_of(impl, d.parent),
                                                             action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, d.multiple && d.kind != FileDialog::Kind::Save);
  if (d.kind == FileDialog::Kind::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (d.default_path) {
    std::error_code ec;
    const fs::path& p = *d.default_path;
    if (d.kind == FileDialog::Kind::Save && p.is_relative()) {
      // A name alone ("Gnr 12/345.pdf" too) is proposed whole, in the
      // system's own starting folder: no folder is read out of it.
      gtk_file_chooser_set_current_name(chooser, savable_name(p.string()).c_str());
    } else if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (d.kind == FileDialog::Kind::Save && p.has_filename())
        gtk_file_chooser_set_current_name(chooser, valid_utf8(p.filename().string()).c_str());
    }
  }
  for (const auto& f : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, valid_utf8(f.name).c_str());
    for (const auto& ext : f.extensions) {
      std::string upper = ext;
      for (char& c : upper) c = g_ascii_toupper(c);
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      if (upper != ext) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  return dialog;
}

std::vector<platform::DialogPick> picked(GtkFileChooserNative* dialog, gint response) {
  std::vector<platform::DialogPick> out;
  if (response != GTK_RESPONSE_ACCEPT) return out;
  GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
  for (GSList* f = files; f != nullptr; f = f->next) {
    GFile* file = G_FILE(f->data);
    if (gchar* path = g_file_get_path(file)) {
      out.emplace_back(fs::path(path));
      g_free(path);
    } else if (gchar* uri = g_file_get_uri(file)) {
      out.emplace_back(platform::DialogUrl{uri});
      g_free(uri);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return out;
}

// Opens a dialog on the main thread for a waiting thread and hands it the
// answer: `show` opens it and calls `done` with the answer once.
template <class T>
T wait_for_dialog(GtkShell::Impl& impl, std::function<void(std::function<void(T)> done, const void*& key)> show) {
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  impl.main.post([&impl, promise, show] {
    auto once = std::make_shared<bool>(false);
    const void* key = nullptr;
    show(
        [promise, once](T value) {
          if (*once) return;
          *once = true;
          promise->set_value(std::move(value));
        },
        key);
    impl.open_dialogs[key] = [promise, once] {
      if (*once) return;
      *once = true;
      promise->set_exception(std::make_exception_ptr(std::runtime_error("the window system has shut down")));
    };
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    throw std::runtime_error("the window system has shut down");
  }
}

// Hands the dialog's response to `respond`, once; the dialog is no longer
// open for the loop's end then.
void on_response(GtkShell::Impl& impl, gpointer dialog, std::function<void(gint)> respond) {
  struct Held {
    GtkShell::Impl* impl;
    std::function<void(gint)> respond;
  };
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](gpointer dialog, gint response, gpointer data) {
        auto* held = static_cast<Held*>(data);
        held->impl->open_dialogs.erase(dialog);
        // Taken out first: the dialog, and this closure's data with it, may go
        // while it runs.
        auto respond = std::move(held->respond);
        if (respond) respond(response);
      }),
      new Held{&impl, std::move(respond)}, [](gpointer data, GClosure*) { delete static_cast<Held*>(data); },
      GConnectFlags(0));
}

}  // namespace

std::vector<platform::DialogPick> run_file_dialog(GtkShell::Impl& impl, const FileDialog& d) {
  if (impl.main.on_main()) {
    GtkFileChooserNative* dialog = make_file_dialog(impl, d);
    auto out = picked(dialog, gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)));
    g_object_unref(dialog);
    return out;
  }
  using Picks = std::vector<platform::DialogPick>;
  return wait_for_dialog<Picks>(impl, [&impl, d](std::function<void(Picks)> done, const void*& key) {
    GtkFileChooserNative* dialog = make_file_dialog(impl, d);
    key = dialog;
    on_response(impl, dialog, [dialog, done](gint response) {
      done(picked(dialog, response));
      g_object_unref(dialog);
    });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

void run_message_dialog(GtkShell::Impl& impl, const std::string& title, const std::string& message,
                        std::string_view kind, std::optional<std::string> parent) {
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  auto make = [&impl, title, message, type, parent] {
    GtkWidget* dialog =
        gtk_message_dialog_new(parent_of(impl, parent), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               type, GTK_BUTTONS_OK, "%s", valid_utf8(message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), valid_utf8(title).c_str());
    return dialog;
  };
  if (impl.main.on_main()) {
    GtkWidget* dialog = make();
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return;
  }
  wait_for_dialog<bool>(impl, [&impl, make](std::function<void(bool)> done, const void*& key) {
    GtkWidget* dialog = make();
    key = dialog;
    on_response(impl, dialog, [dialog, done](gint) {
      done(true);
      gtk_widget_destroy(dialog);
    });
    gtk_widget_show(dialog);
  });
}

}  // namespace mosk::gui
