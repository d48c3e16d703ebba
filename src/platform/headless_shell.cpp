/*
 * A shell without a display: it keeps the set of open window labels and notes window requests as
 * text, in the log and in a list that can be read back. Setters supply what a desktop would
 * answer, such as picks, metrics, monitors and failures. Methods that change or check state do so
 * under mutex_ and leave the locked block before calling record(), which takes the mutex itself.
 * Pickers, the listener and the event sink are called without the mutex, so they may call back
 * into the shell.
 */
#include "platform/headless_shell.h"

#include <stdexcept>

#include "util/log.h"
#include "util/number_text.h"

namespace mosk::platform {

HeadlessShell::HeadlessShell(std::filesystem::path config_dir, std::filesystem::path resource_dir, EventSink events)
    : config_dir_(std::move(config_dir)),
      resource_dir_(std::move(resource_dir)),
      temp_dir_(Shell::temp_dir()),
      runtime_dir_(Shell::runtime_dir()),
      events_(std::move(events)) {
  // "main" is open from the start but has no metrics and is not among created_windows().
  windows_.insert("main");
}

// Without a sink the event is dropped. A std::exception from the sink is logged and goes no
// further, so the code that raised the event carries on.
void HeadlessShell::emit(std::string_view event, const Json& payload) {
  if (!events_) return;
  try {
    events_(event, payload);
  } catch (const std::exception& e) {
    log_line("shell", "event " + std::string(event) + " not delivered: " + e.what());
  }
}

bool HeadlessShell::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

void HeadlessShell::record(std::string request) {
  log_line("shell", "window request: " + request);
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

void HeadlessShell::show_and_focus(std::string_view label) {
  // An unknown label is ignored here, whereas show_system_menu() throws for one.
  if (has_window(label)) record("show-and-focus " + std::string(label));
}

void HeadlessShell::show_system_menu(std::string_view label, bool at_cursor) {
  if (!has_window(label)) throw std::runtime_error("window not found: " + std::string(label));
  record("system-menu " + std::string(label) + (at_cursor ? " at-cursor" : " at-corner"));
}

void HeadlessShell::set_folder_picker(FolderPicker answer) {
  std::lock_guard lock(mutex_);
  folder_picker_ = std::move(answer);
}

std::optional<DialogPick> HeadlessShell::pick_folder() {
  FolderPicker answer;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so the answer may take its time, or replace the
    // picker, without holding up other callers.
    answer = folder_picker_;
  }
  if (!answer) return std::nullopt;
  return answer();
}

namespace {

std::string pair_text(std::pair<double, double> p, char sep) {
  return format_float_display(p.first) + sep + format_float_display(p.second);
}

// Size and placement are always written, the other parts only when they apply: a decorated,
// resizable, visible window that takes file drops and is not maximized adds no word for any of
// these.
std::string create_request(const WindowSpec& spec) {
  std::string r = "create-window " + spec.label + " " + pair_text(spec.inner_size, 'x');
  if (spec.min_inner_size) r += " min " + pair_text(*spec.min_inner_size, 'x');
  r += spec.position ? " at " + pair_text(*spec.position, ',') : std::string(" centred");
  if (spec.owner) r += " owner " + *spec.owner;
  if (!spec.decorations) r += " undecorated";
  if (!spec.resizable) r += " fixed-size";
  if (!spec.file_drops) r += " no-file-drops";
  if (!spec.visible) r += " hidden";
  if (spec.maximized) r += " maximized";
  return r;
}

bool holds(const MonitorArea& m, std::pair<int32_t, int32_t> p) {
  // The far edges are exclusive: with x = 0 and width 1920, 1919 is inside and 1920 belongs to the
  // neighbour on the right. The sums are made in 64 bits so that a far edge past the 32-bit range
  // does not wrap.
  return p.first >= m.x && p.second >= m.y && p.first < m.x + static_cast<int64_t>(m.width) &&
         p.second < m.y + static_cast<int64_t>(m.height);
}

}  // namespace

// REQUIRES: mutex_ held by the caller, as failures_ is read without locking. The text stays set
// after it is returned, so a failure repeats until set_failure() clears it.
std::optional<std::string> HeadlessShell::failure(std::string_view kind) const {
  auto it = failures_.find(kind);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

void HeadlessShell::create_window(const WindowSpec& spec) {
  const std::string request = create_request(spec);
  {
    std::lock_guard lock(mutex_);
    // Every check comes before the first change, so a refused call leaves no window, metrics or
    // request behind. Owner trouble has its own exception type, which lets a caller tell it from
    // the other refusals.
    if (!is_window_label(spec.label)) throw std::runtime_error("not a window label: " + spec.label);
    if (windows_.count(spec.label) != 0) throw std::runtime_error("a window labelled " + spec.label + " is open");
    if (auto text = failure("create-window")) throw std::runtime_error(*text);
    if (spec.owner) {
      if (auto text = failure("owner")) throw WindowOwnerRefused(*text);
      if (windows_.count(*spec.owner) == 0) throw WindowOwnerRefused("owner window not open: " + *spec.owner);
    }
    windows_.insert(spec.label);
    WindowMetrics m;
    m.scale_factor = 1.0;
    // At scale 1.0 the numbers of the spec are used unconverted; the casts drop the fraction, so
    // 800.6 becomes 800.
    m.inner_size = {static_cast<uint32_t>(spec.inner_size.first), static_cast<uint32_t>(spec.inner_size.second)};
    // A centred window gets no position in its metrics, so window_monitor() answers the first
    // monitor for it.
    if (spec.position) {
      std::pair<int32_t, int32_t> p{static_cast<int32_t>(spec.position->first),
                                    static_cast<int32_t>(spec.position->second)};
      m.inner_position = m.outer_position = p;
    }
    m.maximized = spec.maximized;
    metrics_[spec.label] = m;
    created_.push_back(spec);
  }
  record(request);
}

void HeadlessShell::show_window(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    // An unknown label is reported ahead of a set failure, and neither case records a request.
    if (windows_.find(label) == windows_.end()) throw std::runtime_error("window not found: " + std::string(label));
    if (auto text = failure("show-window")) throw std::runtime_error(*text);
  }
  record("show-window " + std::string(label));
}

void HeadlessShell::focus_window(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    if (windows_.find(label) == windows_.end()) throw std::runtime_error("window not found: " + std::string(label));
    if (auto text = failure("focus-window")) throw std::runtime_error(*text);
  }
  record("focus-window " + std::string(label));
}

std::vector<MonitorArea> HeadlessShell::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<WindowMetrics> HeadlessShell::window_metrics(std::string_view label) const {
  std::lock_guard lock(mutex_);
  // Metrics can exist for a label that is not open, because request_close() leaves them and
  // set_window_metrics() takes any label; the open set therefore decides first.
  if (windows_.find(label) == windows_.end()) return std::nullopt;
  auto it = metrics_.find(label);
  return it == metrics_.end() ? std::nullopt : it->second;
}

std::optional<MonitorArea> HeadlessShell::window_monitor(std::string_view label) const {
  // window_metrics() locks mutex_ itself, so it runs before the lock here. The window may close in
  // between, hence the second look at windows_.
  auto m = window_metrics(label);
  std::lock_guard lock(mutex_);
  if (windows_.find(label) == windows_.end() || monitors_.empty()) return std::nullopt;
  // The outer position is preferred to the inner one. With neither, or with a point on no monitor,
  // the first monitor is the answer.
  auto at = m ? (m->outer_position ? m->outer_position : m->inner_position) : std::nullopt;
  if (at) {
    for (const auto& monitor : monitors_)
      if (holds(monitor, *at)) return monitor;
  }
  return monitors_.front();
}

void HeadlessShell::place_window(std::string_view label, std::pair<double, double> min_size,
                                 std::pair<double, double> size, std::pair<double, double> position) {
  // The placement is only recorded: window_metrics() keeps giving the earlier values.
  if (!has_window(label)) return;
  record("place-window " + std::string(label) + " min " + pair_text(min_size, 'x') + " size " +
         pair_text(size, 'x') + " at " + pair_text(position, ','));
}

std::vector<WindowSpec> HeadlessShell::created_windows() const {
  std::lock_guard lock(mutex_);
  return created_;
}

void HeadlessShell::set_window_metrics(std::string_view label, std::optional<WindowMetrics> metrics) {
  std::lock_guard lock(mutex_);
  // Storing none makes window_metrics() answer none for a window that is open.
  metrics_[std::string(label)] = std::move(metrics);
}

void HeadlessShell::set_monitors(std::vector<MonitorArea> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

// The kinds looked up are "create-window", "owner", "show-window" and "focus-window"; another one
// is stored without effect. No text clears the kind.
void HeadlessShell::set_failure(std::string kind, std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  if (text) failures_[std::move(kind)] = std::move(*text);
  else if (auto it = failures_.find(kind); it != failures_.end()) failures_.erase(it);
}

void HeadlessShell::set_save_picker(SavePicker answer) {
  std::lock_guard lock(mutex_);
  save_picker_ = std::move(answer);
}

std::optional<DialogPick> HeadlessShell::pick_save_file(const SaveDialog& dialog) {
  SavePicker answer;
  {
    std::lock_guard lock(mutex_);
    answer = save_picker_;
  }
  if (!answer) return std::nullopt;
  return answer(dialog);
}

std::vector<std::string> HeadlessShell::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HeadlessShell::set_window_event_listener(WindowEventListener listener) { listener_ = std::move(listener); }

void HeadlessShell::request_close(std::string_view label) {
  if (!has_window(label)) return;
  // The listener hears of the close while the window still counts as open, and without the lock.
  // It may have removed the window itself, so the label is looked up again before erasing.
  report(label, CloseRequested{});
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
}

void HeadlessShell::start_drag(const DragRequest& request) {
  std::lock_guard lock(mutex_);
  drags_.push_back(request);
}

void HeadlessShell::print_to_pdf(std::string_view label, PdfPrintJob job) {
  // Without a printer set, the base class handles the job.
  if (!pdf_printer_) return Shell::print_to_pdf(label, std::move(job));
  pdf_printer_(label, std::move(job));
}

void HeadlessShell::open_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Opens the label without a request, metrics or a created_windows() entry; one already open
  // stays as it is.
  windows_.emplace(label);
}

void HeadlessShell::report(std::string_view label, const WindowEvent& event) {
  // Runs on the caller's thread, and an exception from the listener reaches the caller, unlike in
  // emit().
  if (listener_) listener_(label, event);
}

std::vector<DragRequest> HeadlessShell::drag_requests() const {
  std::lock_guard lock(mutex_);
  return drags_;
}

}  // namespace mosk::platform
