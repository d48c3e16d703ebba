// Printing a window's page to a PDF file: WebKit's print operation on the
// window's own view, sent without a dialog to GTK's file printer. The printer
// is looked up once, by its backend's type rather than by its name, which is
// translated ("In Datei drucken"), and kept.
//
// One print at a time on a view. WebKit keeps one print of a page at a time
// (a second one started while the first runs ends the page's web process),
// so the prints of a window wait their turn in its queue, each answered
// with its own PDF; the prints of different windows do not wait for each
// other.
//
// A page prints at its own size, a CSS pixel as 0.75 pt, every page with its
// own @page margins. The print never re-derives WebKit's cascade of @page
// rules; it leaves the engine to resolve them:
// - a script in a world of its own gathers the page's @page rules as they
//   stand for print (print-only sheets, @media print and @import ... print
//   count, @media not print does not), and the engine resolves them, in a
//   hidden frame of the paper's size, on a probe for each kind of page (the
//   first, a left and a right one): custom properties, the page's own font
//   size, calc(), every unit. The selectors are WebKit's: no page names, no
//   :blank, no two pseudo-classes or lists, layers in source order, and a
//   var() of the root unseen;
// - WebKit's own page box then no longer counts: a style sheet of the
//   print's own, adopted last by the document for the time of the print,
//   gives the first page margins that make WebKit lay the document out
//   exactly as wide and tall as a page box (print_plan.h), and the page setup
//   puts that box at the page's own margins, 0.75 pt per pixel. No zoom:
//   borders and everything else keep their CSS size;
// - pages whose boxes differ are printed in one pass per place on the paper
//   (the left and right pages, a shorter first page with its own layout),
//   and their pages are joined into one file with qpdf. Without qpdf a
//   print of such pages keeps the first pass's pages alone (logged).
// Table rows that avoid breaks inside (tr { break-inside: avoid }) print
// whole: WebKit itself moves only a row's content to the next page and
// leaves the row's borders behind, the row made taller by as much. While
// the first pass runs, with the document laid out for print (WebKit runs
// scripts between the pages it draws), a script puts a gap before each
// such row a page boundary cuts: two empty elements shown as table rows,
// so the rows' :nth-child parity stays, and shown on screen too while the
// print lasts, so that the rows stand where they print (WebKit sizes a row
// from where its cells were laid out last, and a row laid out on a
// boundary keeps the height it had there). It lays those rows' cells out
// again until the rows stay where they are, and the pass, whose layout
// changed under it, prints again. The gaps, and the cells' style, are
// restored when the print is done.
//
// The operation reports "failed" (with its text) and then "finished"; a
// failure ends the print with its text. A window that goes away takes its
// prints with it, queued or under way, which releases their senders: the
// waiting command reads the closed channel. A window whose page process
// ended keeps its view with nothing to print until a page loads in it
// again; meanwhile a print of it fails at once ("cannot print window LABEL:
// its web process ended (REASON)") without reaching WebKit.
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <sys/wait.h>

#include "gui/print_plan.h"
#include "gui/shell_impl.h"
#include "json/record.h"
#include "json/writer.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/log.h"

namespace mosk::gui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileBackendType = "GtkPrintBackendFile";
// The world the print's scripts run in, out of the page's way.
constexpr const char* kWorld = "mosk-print";
// Rounds of settling the rows before the first pass prints as it stands
// (a round that moves rows prints nothing usable).
constexpr int kSettleRounds = 3;

gboolean take_file_printer(GtkPrinter* printer, gpointer data) {
  GtkPrintBackend* backend = gtk_printer_get_backend(printer);
  if (backend == nullptr || G_OBJECT_TYPE_NAME(backend) != kFileBackendType) return FALSE;
  *static_cast<std::optional<std::string>*>(data) = gtk_printer_get_name(printer);
  return TRUE;
}

// The margins of the three kinds of page, in CSS pixels [top, right,
// bottom, left], and whether the document reads right to left and has
// table rows. Called with the paper's size in CSS pixels.
constexpr const char* kPageMarginsScript = R"JS((paper) => {
  const root = document.documentElement;
  const rtl = getComputedStyle(root).direction === 'rtl';
  // The pages a page selector picks and its weight: WebKit matches the bare
  // rule and one :first (the weightier), :left or :right; a page name,
  // :blank, two pseudo-classes together or a list never match.
  const pick = (text) => {
    const t = text.trim().toLowerCase();
    if (t === '') return {weight: 0};
    if (t === ':first') return {weight: 2, first: true};
    if (t === ':left' || t === ':right') return {weight: 1, side: t.slice(1)};
    return null;
  };
  // The declarations a page's margins come from, as the rule has them: the
  // margins, the font they may be counted in, custom properties. They are
  // read from the rule's text: WebKit reads a custom property of a page
  // rule, and a longhand given through a var(), as empty.
  const kept = (name) => name.startsWith('--') || name.startsWith('margin') || name.startsWith('font');
  const declarations = (style) => {
    const text = style.cssText, out = [];
    let depth = 0, quote = null, start = 0;
    const take = (end) => {
      const declaration = text.slice(start, end).trim();
      const colon = declaration.indexOf(':');
      if (colon > 0 && kept(declaration.slice(0, colon).trim().toLowerCase())) out.push(declaration);
      start = end + 1;
    };
    for (let i = 0; i < text.length; ++i) {
      const ch = text[i];
      if (quote) {
        if (ch === '\\') ++i;
        else if (ch === quote) quote = null;
      } else if (ch === '"' || ch === "'") quote = ch;
      else if ('([{'.includes(ch)) ++depth;
      else if (')]}'.includes(ch)) --depth;
      else if (ch === ';' && depth === 0) take(i);
    }
    take(text.length);
    return out.join('; ');
  };
  const own = globalThis.moskPrint && globalThis.moskPrint.sheet;
  const frame = document.createElement('iframe');
  const place = {position: 'fixed', left: '0', top: '0', width: paper.width + 'px', height: paper.height + 'px',
                 border: '0', margin: '0', padding: '0', display: 'block', visibility: 'hidden',
                 'pointer-events': 'none', 'max-width': 'none', 'max-height': 'none'};
  for (const key in place) frame.style.setProperty(key, place[key], 'important');
  root.appendChild(frame);
  try {
    frame.getBoundingClientRect();  // the frame's view takes the paper's size
    const win = frame.contentWindow, doc = frame.contentDocument;
    // Media queries as print answers them, sizes as the paper's.
    const query = (q) => {
      const m = /^\s*(only\s+|not\s+)?([a-z-]+)\s*(?:and\s+([\s\S]*))?$/i.exec(q);
      if (!m || m[2].toLowerCase() === 'not') return win.matchMedia(q).matches;
      const type = m[2].toLowerCase();
      const hit = (type === 'print' || type === 'all') && (m[3] === undefined || win.matchMedia('all and ' + m[3]).matches);
      return /^not/i.test(m[1] || '') ? !hit : hit;
    };
    const printed = (media) => {
      if (!media || media.length === 0) return true;
      for (let i = 0; i < media.length; ++i) if (query(media.item(i))) return true;
      return false;
    };
    const rulesOf = (sheet) => { try { return sheet.cssRules; } catch (e) { return []; } };
    const found = [];
    const walk = (rules) => {
      for (const rule of rules) {
        if (rule instanceof CSSPageRule) {
          const picked = pick(rule.selectorText);
          if (picked) found.push({picked, text: declarations(rule.style)});
        } else if (rule instanceof CSSImportRule) {
          if (rule.styleSheet && printed(rule.media)) walk(rulesOf(rule.styleSheet));
        } else if (rule instanceof CSSMediaRule) {
          if (printed(rule.media)) walk(rule.cssRules);
        } else if (rule instanceof CSSSupportsRule) {
          if (CSS.supports(rule.conditionText)) walk(rule.cssRules);
        } else if (typeof CSSLayerBlockRule !== 'undefined' && rule instanceof CSSLayerBlockRule) {
          walk(rule.cssRules);
        }
      }
    };
    for (const sheet of [...document.styleSheets, ...(document.adoptedStyleSheets || [])])
      if (sheet !== own && !sheet.disabled && printed(sheet.media)) walk(rulesOf(sheet));
    // One probe per kind of page, matched by the rules that pick it, the
    // weightier selector with more classes; the engine's cascade does the
    // rest (importance, order).
    const pages = {first: {first: true, side: rtl ? 'left' : 'right'}, left: {side: 'left'}, right: {side: 'right'}};
    let css = 'body { margin: 0 } .sheet { display: block; height: 0; margin: 0; padding: 0; border: 0 }\n' +
              '.page { display: block; direction: ' + (rtl ? 'rtl' : 'ltr') + ' }\n';
    for (const [name, page] of Object.entries(pages))
      for (const {picked, text} of found)
        if ((!picked.first || page.first) && (!picked.side || picked.side === page.side))
          css += '.' + name + '.page' + '.w'.repeat(picked.weight) + ' { ' + text + ' }\n';
    const style = doc.createElement('style');
    style.textContent = css;
    doc.head.appendChild(style);
    // A percentage counts from the paper's width across, its height down.
    const probe = (name, across) => {
      const sheet = doc.createElement('div');
      sheet.className = 'sheet';
      sheet.style.width = across + 'px';
      const page = doc.createElement('div');
      page.className = name + ' page w';
      sheet.appendChild(page);
      doc.body.appendChild(sheet);
      return win.getComputedStyle(page);
    };
    const px = (value) => { const n = parseFloat(value); return Number.isFinite(n) ? n : 0; };
    const result = {rtl, rows: document.querySelector('tr') !== null};
    for (const name of Object.keys(pages)) {
      const across = probe(name, paper.width), down = probe(name, paper.height);
      result[name] = [px(down.marginTop), px(across.marginRight), px(down.marginBottom), px(across.marginLeft)];
    }
    return JSON.stringify(result);
  } finally {
    frame.remove();
  }
})JS";

// Adopts the print's own style sheet with this text, after the page's own,
// and restyles the page: WebKit reads the first page's margins from the
// style it has when the print begins, without restyling.
// A sheet of its own each time: WebKit keeps what it made of a sheet it
// finds adopted again unchanged.
constexpr const char* kAdoptScript = R"JS((css) => {
  const state = globalThis.moskPrint || (globalThis.moskPrint = {sheet: null, gaps: [], held: []});
  const old = state.sheet;
  state.sheet = new CSSStyleSheet();
  state.sheet.replaceSync(css);
  document.adoptedStyleSheets = [...document.adoptedStyleSheets.filter((s) => s !== old), state.sheet];
  void getComputedStyle(document.documentElement).color;
  return 1;
})JS";

// Drops the print's style sheet and gaps, and gives the cells it held
// their own style again.
constexpr const char* kRestoreScript = R"JS(() => {
  const state = globalThis.moskPrint;
  if (!state) return 0;
  for (const gap of state.gaps) gap.remove();
  state.gaps = [];
  for (const [element, property, value, priority] of state.held) {
    if (value) element.style.setProperty(property, value, priority);
    else element.style.removeProperty(property);
  }
  state.held = [];
  document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== state.sheet);
  state.sheet = null;
  return 1;
})JS";

// Run while the document is laid out for print (WebKit answers scripts
// between the pages it draws): puts a gap before each row that keeps whole
// and that a page boundary cuts, so that it starts the next page, and says
// how many rows it moved. Called with the layout's width and page height.
constexpr const char* kSettleRowsScript = R"JS((layout) => {
  if (!matchMedia('print').matches) return JSON.stringify({printing: false, moved: 0});
  const state = globalThis.moskPrint || (globalThis.moskPrint = {sheet: null, gaps: [], held: []});
  const root = document.documentElement;
  const rootStyle = getComputedStyle(root);
  // Content wider than the page makes WebKit lay out wider, and its pages
  // taller in proportion.
  const laid = Math.floor(root.getBoundingClientRect().width + parseFloat(rootStyle.marginLeft) +
                          parseFloat(rootStyle.marginRight) + 0.01);
  const pageHeight = laid > layout.width ? Math.floor(laid * (layout.height + 0.5) / layout.width) : layout.height;
  // Rows a cell of a row above spans into stay with it.
  const spanned = new Map();
  const spannedIn = (section) => {
    if (!spanned.has(section)) {
      const inside = new Set();
      let reach = -1;
      const rows = [...section.rows];
      rows.forEach((row, i) => {
        if (i <= reach) inside.add(row);
        for (const cell of row.cells) reach = Math.max(reach, i + (cell.rowSpan || rows.length) - 1);
      });
      spanned.set(section, inside);
    }
    return spanned.get(section);
  };
  const keepsWhole = (row) => {
    const inside = getComputedStyle(row).breakInside;
    if (inside !== 'avoid' && inside !== 'avoid-page') return false;
    if (row.parentElement && row.parentElement.rows && spannedIn(row.parentElement).has(row)) return false;
    // Rows in a box that does not flow across pages (positioned, clipped,
    // in columns) or in another row are left as they are.
    for (let e = row.parentElement; e && e !== root; e = e.parentElement) {
      if (e.localName === 'tr') return false;
      const s = getComputedStyle(e);
      if (s.position === 'absolute' || s.position === 'fixed') return false;
      if (!s.display.startsWith('table') && (s.overflowY !== 'visible' || s.columnCount !== 'auto' || s.columnWidth !== 'auto'))
        return false;
    }
    return true;
  };
  // How far a row's rules reach beyond it: a collapsed border is drawn
  // across the edge between two rows, the half above it rounded down and
  // the half below rounded up to the device's pixels.
  const reach = (row) => {
    const table = row.closest('table');
    if (!table || getComputedStyle(table).borderCollapse !== 'collapse') return [0, 0];
    let top = 0, bottom = 0;
    for (const cell of row.cells) {
      const s = getComputedStyle(cell);
      top = Math.max(top, parseFloat(s.borderTopWidth) || 0);
      bottom = Math.max(bottom, parseFloat(s.borderBottomWidth) || 0);
    }
    const dpr = devicePixelRatio || 1;
    return [Math.floor(top / 2 * dpr) / dpr, Math.ceil(bottom / 2 * dpr) / dpr];
  };
  const gapOf = (row) => {
    const second = row.previousElementSibling;
    return second && state.gaps.includes(second) ? [second.previousElementSibling, second] : null;
  };
  const gapHeight = (row) => { const gap = gapOf(row); return gap ? 2 * parseFloat(gap[1].style.height) : 0; };
  const setGap = (row, height) => {
    let gap = gapOf(row);
    if (height <= 0) {
      if (gap) for (const g of gap) { g.remove(); state.gaps.splice(state.gaps.indexOf(g), 1); }
      return;
    }
    if (!gap) {
      gap = [document.createElement('mosk-print-gap'), document.createElement('mosk-print-gap')];
      row.before(...gap);
      state.gaps.push(...gap);
    }
    for (const g of gap) g.style.setProperty('height', height / 2 + 'px', 'important');
  };
  const hold = (element, property, value) => {
    if (!state.held.some(([e, p]) => e === element && p === property))
      state.held.push([element, property, element.style.getPropertyValue(property), element.style.getPropertyPriority(property)]);
    element.style.setProperty(property, value, 'important');
  };
  const rows = [...document.querySelectorAll('tr')].filter(keepsWhole);
  const cells = rows.flatMap((row) => [...row.cells]);
  const reaches = new Map(rows.map((row) => [row, reach(row)]));
  const extent = (row) => {
    const r = row.getBoundingClientRect();
    const [above, below] = reaches.get(row);
    return r.height > 0 ? [r.top + scrollY - above, r.bottom + scrollY + below] : null;
  };
  // WebKit sizes a row from its cells laid out where they were last: a
  // cell that was on a page boundary there makes its row taller by what it
  // moved past the boundary. The cells are laid out again where they are
  // now (their text indented by a fraction of a pixel and back) until the
  // rows stay where they are.
  const relay = () => {
    const indents = cells.map((cell) => getComputedStyle(cell).textIndent);
    cells.forEach((cell, i) => hold(cell, 'text-indent', 'calc(' + indents[i] + ' + 0.02px)'));
    void root.offsetHeight;
    cells.forEach((cell, i) => cell.style.setProperty('text-indent', indents[i], 'important'));
    void root.offsetHeight;
  };
  const tops = () => rows.map((row) => row.getBoundingClientRect().top);
  // Rows moved, or rows relaid where they are now: the layout the print
  // began with is not the one it goes on with.
  let moved = 0;
  for (let round = 0; round < 4; ++round) {
    const was = tops();
    for (const row of rows) {
      let at = extent(row);
      if (!at) continue;
      const end = (Math.floor(Math.max(0, at[0]) / pageHeight + 1e-6) + 1) * pageHeight;
      if (at[1] <= end + 0.01) continue;
      const before = gapHeight(row);
      let height = before + end - at[0];
      for (let i = 0; i < 3; ++i) {
        setGap(row, height);
        at = extent(row);
        if (!at || Math.abs(at[0] - end) < 0.01) break;
        height = Math.max(0, height + end - at[0]);
      }
      // A row taller than a page breaks where WebKit breaks it.
      if (!at || at[1] > end + pageHeight + 0.01) setGap(row, before);
      else ++moved;
    }
    relay();
    if (tops().every((top, i) => Math.abs(top - was[i]) < 0.01)) break;
    moved = Math.max(moved, 1);
  }
  return JSON.stringify({printing: true, moved});
})JS";

std::string call(const char* function, const Json& argument) {
  return std::string("(") + function + ")(" + json::write_json(argument) + ")";
}

std::string css_px(double px) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4fpx", px);
  return text;
}

// The print's own style sheet for a pass.
std::string pass_css(double width_in, double height_in, const PrintPass& pass) {
  const ForcedMargins forced = forced_margins(width_in, height_in, pass.layout);
  std::string css = "@page :first { margin: 0 " + css_px(forced.right_px) + " " + css_px(forced.bottom_px) +
                    " 0 !important }\n"
                    "mosk-print-gap { display: table-row !important; border: 0 !important; padding: 0 !important }\n"
                    "@media print {\n";
  if (pass.layout.spacer > 0)
    css += "  :root::before { content: \"\" !important; display: block !important; height: " +
           css_px(pass.layout.spacer) +
           " !important; margin: 0 !important; padding: 0 !important; border: 0 !important;"
           " float: none !important; position: static !important }\n";
  return css + "}\n";
}

PageBox box_of(const Json& sides) {
  PageBox box;
  double* out[] = {&box.top, &box.right, &box.bottom, &box.left};
  for (size_t i = 0; i < 4 && sides.is_array() && i < sides.size(); ++i)
    if (sides[i].is_number()) *out[i] = sides[i].get<double>();
  return box;
}

}  // namespace

// One print of a window, from its margins to its file. Its window owns it;
// what waits for the engine holds it weakly, so a window that goes takes it
// (and its sender) at once.
struct PrintRun {
  PrintRun(Window& w, platform::PdfPrintJob j) : window(&w), job(std::move(j)) {}
  Window* window;
  platform::PdfPrintJob job;
  GCancellable* cancellable = g_cancellable_new();
  PrintPlan plan;
  bool rows = false;
  std::vector<fs::path> files;  // each pass's file
  size_t pass = 0;              // the pass under way
  int settle_rounds = 0;
  WebKitPrintOperation* operation = nullptr;
  // The pass's outcomes: the engine's, and the rows' when they are settled.
  bool printed = false;
  std::optional<std::string> failure;
  bool settling = false, settled = false;
  int moved = 0;

  ~PrintRun() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    release_operation();
    std::error_code ignored;
    for (const fs::path& file : files)
      if (file != job.path) fs::remove(file, ignored);
  }
  void release_operation() {
    if (operation == nullptr) return;
    g_signal_handlers_disconnect_by_data(operation, this);
    g_object_unref(std::exchange(operation, nullptr));
  }
};

namespace {

using RunRef = std::weak_ptr<PrintRun>;

void begin_pass(const std::shared_ptr<PrintRun>& run);
void finish(const std::shared_ptr<PrintRun>& run, std::optional<std::string> failure);

// Why a window whose page process ended cannot print.
std::string ended_text(const Window& w) {
  return "cannot print window " + w.label + ": its web process ended (" + *w.page_ended + ")";
}

// The print of a window whose page process ended fails without reaching
// WebKit, whose print operation would crash on its empty view.
bool refuse_ended(const Window& w, platform::PdfPrintSender& sender) {
  if (!w.page_ended) return false;
  sender.setup_failed(ended_text(w));
  return true;
}

// Runs `script` in the print's world and forgets it; the scripts of a view
// run in the order they are sent, before and after its prints.
void send_script(Window& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, kWorld, nullptr, nullptr,
                                      [](GObject* view, GAsyncResult* result, gpointer) {
                                        GError* error = nullptr;
                                        JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                                            WEBKIT_WEB_VIEW(view), result, &error);
                                        if (value != nullptr) g_object_unref(value);
                                        if (error != nullptr)
                                          log_line("print", std::string("a print script failed: ") + error->message);
                                        g_clear_error(&error);
                                      },
                                      nullptr);
}

// Runs `script` in the print's world; `done` gets its text, or none.
void run_script(const std::shared_ptr<PrintRun>& run, const std::string& script,
                void (*done)(const std::shared_ptr<PrintRun>&, std::optional<std::string>)) {
  struct Call {
    RunRef run;
    void (*done)(const std::shared_ptr<PrintRun>&, std::optional<std::string>);
  };
  webkit_web_view_evaluate_javascript(
      run->window->view, script.c_str(), -1, kWorld, nullptr, run->cancellable,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        std::optional<std::string> text;
        if (value != nullptr) {
          gchar* s = jsc_value_to_string(value);
          text = s;
          g_free(s);
          g_object_unref(value);
        }
        const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error != nullptr && !cancelled) log_line("print", std::string("a print script failed: ") + error->message);
        g_clear_error(&error);
        if (auto run = call->run.lock(); run && !cancelled && call->done != nullptr) call->done(run, std::move(text));
      },
      new Call{run, done});
}

void on_margins(const std::shared_ptr<PrintRun>& run, std::optional<std::string> text) {
  PageMarginSet margins;
  try {
    const Json got = json::parse(text.value_or("{}"));
    margins = {box_of(got.value("first", Json())), box_of(got.value("left", Json())),
               box_of(got.value("right", Json())), got.value("rtl", false)};
    run->rows = got.value("rows", false);
  } catch (const std::exception& e) {
    log_line("print", std::string("the page's margins could not be read: ") + e.what());
  }
  const auto& job = run->job;
  run->plan = plan_print(job.page_width_in, job.page_height_in, margins);
  if (run->plan.passes.size() == 1) {
    run->files = {job.path};
  } else {
    const fs::path temp = g_get_tmp_dir();
    const std::string stem = "mosk-print-" + new_uuid() + "-";
    for (size_t i = 0; i < run->plan.passes.size(); ++i)
      run->files.push_back(temp / (stem + std::to_string(i) + ".pdf"));
  }
  begin_pass(run);
}

void pass_done(const std::shared_ptr<PrintRun>& run);

void on_settled(const std::shared_ptr<PrintRun>& run, std::optional<std::string> text) {
  run->settled = true;
  try {
    const Json got = json::parse(text.value_or("{}"));
    run->moved = got.value("moved", 0);
    if (!got.value("printing", true)) log_line("print", "the rows were not settled: the print had ended");
  } catch (const std::exception& e) {
    log_line("print", std::string("the rows could not be settled: ") + e.what());
  }
  pass_done(run);
}

void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  if (!run->failure) run->failure = valid_utf8(error != nullptr && error->message != nullptr ? error->message : "print failed");
}

void on_finished(WebKitPrintOperation*, gpointer data) {
  auto* run = static_cast<PrintRun*>(data);
  run->printed = true;
  run->release_operation();
  // The window owns the run (a run dropped with its window disconnected
  // this handler first).
  pass_done(run->window->print_run);
}

void begin_pass(const std::shared_ptr<PrintRun>& run) {
  Window& w = *run->window;
  if (w.page_ended) return finish(run, ended_text(w));
  const PrintPass& pass = run->plan.passes[run->pass];
  send_script(w, call(kAdoptScript, pass_css(run->job.page_width_in, run->job.page_height_in, pass)));
  WebKitPrintOperation* operation = nullptr;
  try {
    operation = w.shell->pdf_operation(w, run->files[run->pass], run->job.page_width_in, run->job.page_height_in, pass);
  } catch (const std::runtime_error& e) {
    run->job.sender.setup_failed(e.what());  // the one message; finish's is dropped
    return finish(run, std::nullopt);
  }
  run->operation = operation;
  run->printed = false;
  run->failure.reset();
  // The rows are settled in the first pass, which lays out the pages after
  // the first.
  run->settling = run->rows && run->pass == 0 && !pass.first_page_only && run->settle_rounds < kSettleRounds;
  run->settled = false;
  run->moved = 0;
  g_signal_connect(operation, "failed", G_CALLBACK(on_failed), run.get());
  g_signal_connect(operation, "finished", G_CALLBACK(on_finished), run.get());
  webkit_print_operation_print(operation);
  // Sent after the print, so it runs while the document is laid out for it.
  if (run->settling)
    run_script(run, call(kSettleRowsScript, Json{{"width", pass.layout.width}, {"height", pass.layout.height}}),
               on_settled);
}

// The pages of the passes joined into the job's file, away from the main
// thread; the result comes back to it.
struct Join {
  RunRef run;
  std::vector<fs::path> files;
  PrintPlan plan;
  fs::path out;
  std::string error;
};

std::string run_qpdf(const std::vector<std::string>& args, std::string* out) {
  std::vector<gchar*> argv;
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* standard_out = nullptr;
  gchar* standard_err = nullptr;
  int status = 0;
  GError* error = nullptr;
  std::string failure;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &standard_out, &standard_err,
                    &status, &error)) {
    failure = error != nullptr ? error->message : "qpdf could not be started";
    g_clear_error(&error);
  } else if (!g_spawn_check_wait_status(status, nullptr) && !(WIFEXITED(status) && WEXITSTATUS(status) == 3)) {
    // 3: done, with warnings.
    failure = standard_err != nullptr && *standard_err != '\0' ? standard_err : "qpdf failed";
  }
  if (out != nullptr && standard_out != nullptr) *out = standard_out;
  g_free(standard_out);
  g_free(standard_err);
  return failure;
}

void join_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* join = static_cast<Join*>(data);
  std::string count;
  // The first pass lays out every page (print_plan.h), as every pass but a
  // first page's own does.
  join->error = run_qpdf({"qpdf", "--show-npages", join->files[0].string()}, &count);
  int pages = 0;
  if (join->error.empty()) pages = std::atoi(count.c_str());
  if (join->error.empty() && pages <= 0) join->error = "qpdf counted no pages";
  if (join->error.empty()) {
    std::vector<std::string> args = {"qpdf", "--empty", "--object-streams=disable", "--pages"};
    for (int page = 1; page <= pages; ++page) {
      const size_t pass = join->plan.pass_of(page);
      args.push_back(join->files[pass].string());
      args.push_back(join->plan.passes[pass].first_page_only ? "1" : std::to_string(page));
    }
    args.push_back("--");
    args.push_back(join->out.string());
    join->error = run_qpdf(args, nullptr);
  }
  g_task_return_boolean(task, TRUE);
}

void join_passes(const std::shared_ptr<PrintRun>& run) {
  auto* join = new Join{run, run->files, run->plan, temp_name_beside(run->job.path), {}};
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer) {
    auto* join = static_cast<Join*>(g_task_get_task_data(G_TASK(result)));
    auto run = join->run.lock();
    std::error_code ignored;
    if (!run || !join->error.empty()) fs::remove(join->out, ignored);
    if (!run) return;
    fs::path joined = join->out;
    if (!join->error.empty()) {
      // The file keeps the first pass's pages, laid out as the others.
      log_line("print", "the passes could not be joined (" + join->error + "); the pages print with the margins of " +
                            "the first pass's pages");
      joined = run->files[0];
    }
    std::error_code moved;
    fs::rename(joined, run->job.path, moved);
    finish(run, moved ? std::optional<std::string>("the print could not be written: " + moved.message())
                      : std::nullopt);
  }, nullptr);
  g_task_set_task_data(task, join, [](gpointer p) { delete static_cast<Join*>(p); });
  g_task_run_in_thread(task, join_in_thread);
  g_object_unref(task);
}

void pass_done(const std::shared_ptr<PrintRun>& run) {
  if (!run || !run->printed || (run->settling && !run->settled)) return;
  if (run->failure) return finish(run, run->failure);
  // Rows moved while the pass printed: it prints again over their gaps.
  if (run->settling && run->moved > 0) {
    ++run->settle_rounds;
    return begin_pass(run);
  }
  if (++run->pass < run->plan.passes.size()) return begin_pass(run);
  if (run->plan.passes.size() > 1) return join_passes(run);
  finish(run, std::nullopt);
}

void start_next(Window& w);

void finish(const std::shared_ptr<PrintRun>& run, std::optional<std::string> failure) {
  Window& w = *run->window;
  if (w.print_run != run) return;
  send_script(w, call(kRestoreScript, Json::array()));
  run->job.sender.finished(std::move(failure));
  w.print_run.reset();
  start_next(w);
}

void start_next(Window& w) {
  while (!w.print_run && !w.print_queue.empty()) {
    platform::PdfPrintJob job = std::move(w.print_queue.front());
    w.print_queue.pop_front();
    if (refuse_ended(w, job.sender)) continue;
    auto run = std::make_shared<PrintRun>(w, std::move(job));
    w.print_run = run;
    run_script(run,
               call(kPageMarginsScript, Json{{"width", run->job.page_width_in * kCssPixelsPerInch},
                                             {"height", run->job.page_height_in * kCssPixelsPerInch}}),
               on_margins);
  }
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

WebKitPrintOperation* GtkShell::Impl::pdf_operation(Window& w, const fs::path& path, double width_in,
                                                    double height_in, const PrintPass& pass) {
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
  if (pass.first_page_only) {
    GtkPageRange first{0, 0};
    gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
    gtk_print_settings_set_page_ranges(settings, &first, 1);
  }

  GtkPaperSize* paper = gtk_paper_size_new_custom("mosk-page", "Page", width_in, height_in, GTK_UNIT_INCH);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  const SetupMargins margins = setup_margins(width_in, height_in, pass);
  gtk_page_setup_set_top_margin(setup, margins.top, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, margins.bottom, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, margins.left, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, margins.right, GTK_UNIT_POINTS);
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
  if (refuse_ended(w, job.sender)) return;
  w.print_queue.push_back(std::move(job));
  start_next(w);
}

WebKitPrintOperation* GtkShell::pdf_print_operation(std::string_view label, const fs::path& path, double width_in,
                                                    double height_in) {
  const PrintPlan plan = plan_print(width_in, height_in, PageMarginSet{});
  return impl_->pdf_operation(impl_->require(label), path, width_in, height_in, plan.passes.front());
}

void GtkShell::Impl::drop_prints(Window& w) {
  w.print_queue.clear();
  w.print_run.reset();
}

}  // namespace mosk::gui
