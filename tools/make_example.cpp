// Build step: writes the installed example project "Davad Oviraro", one file
// per interface language, by driving the program's own commands in-process
// (file_new, then each area's commands), and stamps the example keys last.
// Usage: make_example OUTPUT_DIR   (writes villa-solberg.<lang>.mosk there)
//
// Each area has one function below; a new area's content is one more
// function and one more line in build_example(). What the areas write is in
// example/content.h, the pictures are drawn by example/pictures.h and the
// permit drawing by example/pdf.h. Nothing here is random, so two builds
// give the same rows apart from ids and timestamps.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/handler_tables.h"
#include "db/change_log.h"
#include "dispatch/call_and_wait.h"
#include "dispatch/command_table.h"
#include "dispatch/data_url.h"
#include "dispatch/dispatcher.h"
#include "example/content.h"
#include "example/pdf.h"
#include "example/pictures.h"
#include "example_project/example.h"
#include "example_project/untouched.h"
#include "images/codec.h"
#include "platform/headless_shell.h"
#include "state/project_access.h"
#include "state/states.h"
#include "util/time.h"

namespace mosk::example_tool {

namespace fs = std::filesystem;

// Raise when the content changes: installed copies of an older version that
// the user has not touched are replaced by the new one.
constexpr int64_t kExampleVersion = 2;

// The program's commands, in this process, one at a time.
class Driver {
 public:
  explicit Driver(const fs::path& config_dir)
      : shell_(config_dir, fs::path(), [](std::string_view, const Json&) {}),
        dispatcher_(dispatch::command_specs(), app::area_handler_tables(), states_, shell_, [this] { return now(); }) {}

  // The command's reply; throws std::runtime_error with its rejection.
  Json operator()(const std::string& name, Json args = Json::object()) {
    auto answer = dispatch::call_and_wait(dispatcher_, name, std::move(args));
    if (!answer.ok) throw std::runtime_error(name + ": " + answer.value.dump());
    return std::move(answer.value);
  }
  // The "id" of the record the command returns.
  std::string id_of(const std::string& name, Json args) {
    Json reply = (*this)(name, std::move(args));
    if (!reply.is_object() || !reply.contains("id")) throw std::runtime_error(name + " returned " + reply.dump());
    return reply.at("id").get<std::string>();
  }
  // Runs `body` with the commands' clock standing at `moment` (RFC 3339):
  // what a template stamps with "today" gets the project year's date.
  template <class Body>
  void at(const char* moment, Body&& body) {
    const auto t = parse_rfc3339(moment);
    if (!t) throw std::runtime_error(std::string("bad moment ") + moment);
    pinned_ = t->unix_nanos;
    try {
      body();
    } catch (...) {
      pinned_ = 0;
      throw;
    }
    pinned_ = 0;
  }
  // Waits for the work commands started in the background.
  void settle() { dispatcher_.background().wait_idle(); }
  state::AppStates& states() { return states_; }

 private:
  Timestamp now() const {
    const int64_t pinned = pinned_.load();
    return pinned != 0 ? Timestamp{pinned} : system_now();
  }

  std::atomic<int64_t> pinned_{0};
  state::AppStates states_;
  platform::HeadlessShell shell_;
  dispatch::Dispatcher dispatcher_;
};

// The pictures every language shares, drawn once: the textures and the
// cover as a designer's photographs (JPEG), the floor plan as line work (PNG).
struct Artwork {
  std::vector<std::string> textures;  // by Tex
  std::string cover;
  Picture plan;
  std::string plan_data_url;
};

Artwork draw_artwork() {
  auto jpeg = [](const Picture& pic) {
    const auto bytes = images::encode_jpeg_rgb(pic.rgb.data(), pic.width, pic.height, 88);
    return std::string(bytes.begin(), bytes.end());
  };
  Artwork art;
  for (const Texture& t : kTextures) art.textures.push_back(jpeg(material_picture(t.material, t.base, t.seed)));
  art.cover = jpeg(cover_picture());
  std::vector<PlanRoom> rooms(std::begin(kPlanRooms), std::end(kPlanRooms));
  rooms.push_back(kLanding);
  art.plan = floor_plan(rooms);
  art.plan_data_url = png_data_url(art.plan);
  return art;
}

// What one area made that a later one refers to.
struct Made {
  std::string space_of_room[kRoomCount];
  std::string scheme[2], presentation[2];
  std::string texture[kTextureCount];  // image hashes
  std::string cover;
  struct ProductIds {
    std::string id;
    std::vector<std::string> alts;
  };
  std::vector<ProductIds> products;
  std::vector<std::string> activities;  // schedule items that are not phases, in order
};

// A price in the language's currency: euros converted and rounded to the
// currency's step.
double price(double euros, const Language& lang) {
  return std::round(euros * lang.per_euro / lang.price_step) * lang.price_step;
}

double round2(double v) { return std::round(v * 100) / 100; }
double round4(double v) { return std::round(v * 10000) / 10000; }

// ---- one function per area ---------------------------------------------------

// The textures and the cover, imported from disk as photographs are.
void add_pictures(Driver& run, const Artwork& art, Made& made, const fs::path& scratch) {
  fs::create_directories(scratch / "pictures");
  auto import = [&](const std::string& jpeg, const std::string& name) {
    const fs::path file = scratch / "pictures" / (name + ".jpg");
    std::ofstream(file, std::ios::binary).write(jpeg.data(), std::streamsize(jpeg.size()));
    return run("image_import", {{"path", file.string()}}).at("hash").get<std::string>();
  };
  for (int i = 0; i < kTextureCount; ++i) made.texture[i] = import(art.textures[size_t(i)], "texture-" + std::to_string(i));
  made.cover = import(art.cover, "cover");
  run.settle();
}

// Country, currency, pricing, the document header, the client, the cover
// and the interface's text presets.
void add_settings(Driver& run, const Language& lang, const Made& made) {
  const int l = lang.index;
  run("project_country_set", {{"code", lang.country}});
  run("project_default_currency_set", {{"code", lang.currency}});
  run("project_pricing_set",
      {{"vatRatePct", lang.vat_pct}, {"markupPct", kMarkupPct}, {"markupMode", "markup"}, {"contingencyPct", kContingencyPct}});
  Json revisions = Json::array();
  for (const Revision& r : kRevisions)
    revisions.push_back({{"letter", r.letter}, {"date", r.date}, {"change", r.change[l]}, {"status", r.status}});
  run("project_document_set", {{"document",
                                {{"address", lang.address},
                                 {"project_no", kProjectNo},
                                 {"property_no", lang.property_no},
                                 {"document_no", kDocumentNo},
                                 {"status", "for_approval"},
                                 {"revisions", revisions}}}});
  run("project_cover_image_set", {{"hash", made.cover}});
  const Json presets = {
      {"heading", {{"fontSize", 28}, {"fontWeight", 600}, {"color", "#3A332C"}, {"letterSpacing", 0.2}}},
      {"subheading", {{"fontSize", 18}, {"fontWeight", 500}, {"color", "#6B5E50"}}},
      {"body", {{"fontSize", 11}, {"fontWeight", 400}, {"color", "#2B2B2B"}, {"lineHeight", 1.45}}},
      {"caption", {{"fontSize", 9}, {"fontWeight", 400}, {"color", "#8A8178"}, {"italic", true}}}};
  run("text_presets_save", {{"json", presets.dump()}});
  // No command edits the client and the currency kept on the project row;
  // the example fills them in the file like a project imported with them.
  state::with_conn(run.states().app, [&](db::Connection& conn) {
    conn.execute("UPDATE project SET client_name = ?1, currency = ?2 WHERE deleted_at IS NULL", std::string(lang.client),
                  std::string(lang.currency));
  });
}

void add_rooms(Driver& run, const Language& lang, Made& made) {
  const int l = lang.index;
  const std::string building = run.id_of("spaces_create", {{"name", kBuilding[l]}, {"kind", "building"}});
  std::string floors[2];
  for (int f = 0; f < 2; ++f)
    floors[f] = run.id_of("spaces_create", {{"name", kFloors[f][l]}, {"kind", "floor"}, {"parentId", building}});
  for (int i = 0; i < kRoomCount; ++i)
    made.space_of_room[i] = run.id_of(
        "spaces_create", {{"name", kRooms[i][l]}, {"kind", "room"}, {"parentId", floors[kPlanRooms[i].floor]}});
}

// Two project-wide schemes, and a presentation for each that shows it in
// every room; the first is the active one.
void add_schemes(Driver& run, const Language& lang, Made& made) {
  const int l = lang.index;
  const Json seeded_scheme = run("schemes_get_active");
  made.scheme[0] = run.id_of("schemes_rename", {{"id", seeded_scheme.at("id")}, {"newName", kSchemes[0][l]}});
  made.scheme[1] = run.id_of("schemes_create", {{"name", kSchemes[1][l]}, {"room", nullptr}});
  const Json seeded_presentation = run("project_scheme_get_active");
  made.presentation[0] =
      run.id_of("presentations_rename", {{"id", seeded_presentation.at("id")}, {"newName", kSchemes[0][l]}});
  made.presentation[1] = run.id_of("presentations_create", {{"name", kSchemes[1][l]}});
  for (int s = 0; s < 2; ++s)
    for (const Tr& room : kRooms)
      run("presentations_set_room", {{"presentationId", made.presentation[s]}, {"room", room[l]}, {"schemeId", made.scheme[s]}});
  run("project_scheme_set_active", {{"id", made.presentation[0]}});
  for (const Swatch& s : kSwatches) run("color_swatch_add", {{"hex", s.hex}, {"name", s.name[l]}});
}

// The measured rows of a floor, and their net (what the interface writes
// into the demand): deductions below the project's 0.5 m² count nothing.
double add_measure_rows(Driver& run, const Language& lang, const std::string& product, std::span<const MeasureRow> rows) {
  run("products_update_field", {{"id", product}, {"field", "quantity_mode"}, {"value", "rows"}});
  double net = 0;
  for (const MeasureRow& r : rows) {
    const Json listed = run("measure_rows_create", {{"productId", product}, {"sign", r.sign}});
    const std::string id = listed.back().at("id").get<std::string>();
    run("measure_rows_update", {{"id", id}, {"field", "label"}, {"value", r.label[lang.index]}});
    run("measure_rows_update", {{"id", id}, {"field", "length_mm"}, {"value", r.length_mm}});
    run("measure_rows_update", {{"id", id}, {"field", "height_mm"}, {"value", r.height_mm}});
    const double m2 = r.length_mm * r.height_mm / 1e6;
    if (r.sign > 0) net += m2;
    else if (m2 >= 0.5) net -= m2;
  }
  return round2(net);
}

void set_alternative(Driver& run, const std::string& id, const char* field, Json value) {
  run("alternatives_update_field", {{"id", id}, {"field", field}, {"value", std::move(value)}});
}

// Every product line with its alternatives, linked to both schemes with one
// alternative chosen in each.
void add_products(Driver& run, const Language& lang, Made& made) {
  const int l = lang.index;
  for (const Product& p : kProducts) {
    const Alternative& first = p.alts[size_t(p.chosen[0])];
    Made::ProductIds ids;
    ids.id = run.id_of("products_create",
                       {{"name", p.name[l]}, {"imageHash", made.texture[first.texture]}, {"room", kRooms[p.room][l]}});
    run("products_link", {{"id", ids.id}, {"targetSchemeId", made.scheme[1]}});
    run("products_update_field", {{"id", ids.id}, {"field", "category"}, {"value", p.category}});
    run("products_update_field", {{"id", ids.id}, {"field", "demand_unit"}, {"value", p.demand_unit}});
    if (p.waste_pct > 0) run("products_update_field", {{"id", ids.id}, {"field", "waste_factor_pct"}, {"value", p.waste_pct}});
    std::optional<double> demand = p.demand;
    if (!p.rows.empty()) demand = add_measure_rows(run, lang, ids.id, p.rows);
    if (demand) run("products_update_field", {{"id", ids.id}, {"field", "demand_qty"}, {"value", *demand}});
    for (int a = 0; a < p.alt_count; ++a) {
      const Alternative& alt = p.alts[size_t(a)];
      const std::string id = run.id_of("alternatives_create", {{"productId", ids.id}, {"name", alt.name[l]}});
      set_alternative(run, id, "manufacturer", alt.maker);
      set_alternative(run, id, "model", alt.model);
      set_alternative(run, id, "unit", alt.unit);
      const double unit_price = price(alt.euros, lang);
      set_alternative(run, id, "unit_price", unit_price);
      set_alternative(run, id, "trade_price", round2(unit_price * 0.7));
      if (alt.sold_as[l]) set_alternative(run, id, "sold_as", alt.sold_as[l]);
      if (alt.coverage > 0) {
        set_alternative(run, id, "coverage_per_unit", alt.coverage);
        set_alternative(run, id, "coverage_unit", alt.coverage_unit);
      }
      run("alt_image_add", {{"altId", id}, {"hash", made.texture[alt.texture]}, {"sourceUrl", nullptr}});
      ids.alts.push_back(id);
    }
    made.products.push_back(std::move(ids));
  }
  // The choices: in each scheme, with its presentation active.
  for (int s = 1; s >= 0; --s) {
    run("project_scheme_set_active", {{"id", made.presentation[s]}});
    for (size_t i = 0; i < made.products.size(); ++i)
      run("alternatives_set_chosen", {{"id", made.products[i].alts[size_t(kProducts[i].chosen[s])]}, {"chosen", true}});
  }
  // Where the designer stands with each line.
  for (size_t i = 0; i < made.products.size(); ++i) {
    const char* status = i % 5 == 4 ? "in_review" : i % 7 == 3 ? "on_hold" : "chosen";
    run("products_update_field", {{"id", made.products[i].id}, {"field", "status"}, {"value", status}});
  }
}

// The floor plan of both storeys on the active version, with a pin for every
// product in its room; lights and hooks are counted from their pins.
void add_plans(Driver& run, const Language& lang, const Artwork& art, const Made& made) {
  const Picture& plan = art.plan;
  const std::string hash =
      run("plans_asset_store", {{"dataUrl", art.plan_data_url}, {"width", plan.width}, {"height", plan.height}})
          .get<std::string>();
  const std::string drawing = run.id_of(
      "plans_drawing_create",
      {{"name", kDrawing[lang.index]}, {"kind", "floorplan"}, {"spaceId", nullptr}, {"sheetGroup", nullptr}});
  const std::string version = run("plans_active_version_id").get<std::string>();
  const std::string attached = run.id_of("plans_version_drawing_attach", {{"versionId", version},
                                                                          {"drawingId", drawing},
                                                                          {"assetHash", hash},
                                                                          {"sourceFormat", "image"},
                                                                          {"pageCount", 1}});
  run("plans_drawing_page_set", {{"versionDrawingId", attached},
                                 {"pageIndex", 0},
                                 {"renderHash", hash},
                                 {"width", plan.width},
                                 {"height", plan.height}});
  const PlanLayout layout = plan_layout();
  // The pins of a room spread over a grid inside it, in product order.
  int placed[kRoomCount] = {};
  for (size_t i = 0; i < made.products.size(); ++i) {
    const Product& p = kProducts[i];
    const PlanRoom& r = kPlanRooms[p.room];
    for (int n = 0; n < p.pins; ++n) {
      const int k = placed[p.room]++;
      const double x = r.x + r.w * (0.2 + 0.6 * ((k * 37) % 10) / 9.0);
      const double y = r.y + r.h * (0.25 + 0.5 * ((k * 3) % 5) / 4.0);
      const Json point = {{"x", round4(layout.fx(r.floor, x))}, {"y", round4(layout.fy(y))}};
      Json args = {{"versionId", version},
                   {"drawingId", drawing},
                   {"pageIndex", 0},
                   {"productId", made.products[i].id},
                   {"geometry", point.dump()}};
      if (p.pin_count > 1) args["count"] = p.pin_count;
      run("plans_pin_create", args);
    }
  }
}

// The set shown to the client: three subjects over two rounds, each cell the
// picture of an alternative; the first round went out.
void add_presentation(Driver& run, const Language& lang, const Made& made) {
  const int l = lang.index;
  const std::string set = run.id_of("presentation_set_create", {{"label", kPresentationSet[l]}});
  std::string rounds[2];
  for (int r = 0; r < 2; ++r) {
    rounds[r] = run.id_of("presentation_version_create", {{"setId", set}, {"label", kRounds[r][l]}});
    run("presentation_version_money_set", {{"id", rounds[r]},
                                           {"amount", price(kRoundFeeEuros[r], lang)},
                                           {"currency", lang.currency},
                                           {"paid", r == 0},
                                           {"madeBy", nullptr}});
  }
  bool first = true;
  for (const Subject& s : kSubjects) {
    const std::string subject = run.id_of("presentation_subject_create", {{"setId", set}, {"label", s.label[l]}});
    for (int r = 0; r < 2; ++r) {
      const Alternative& alt = kProducts[s.product].alts[size_t(s.round_alts[r])];
      const Json cell = run("presentation_cell_set",
                            {{"subjectId", subject}, {"versionId", rounds[r]}, {"imageHash", made.texture[alt.texture]}});
      run("presentation_cell_note_set", {{"id", cell.at("id")}, {"note", first ? kCellNotes[r][l] : alt.name[l]}});
    }
    first = false;
  }
  run("presentation_version_mark_sent", {{"versionId", rounds[0]}});
  run("presentation_version_delivered_set", {{"id", rounds[0]}, {"deliveredOn", kRoundDelivered}});
}

// The mood board: the five materials in a frame, the notes, a product card
// and the project's specification schedule.
void add_board(Driver& run, const Language& lang, const Made& made) {
  const int l = lang.index;
  const std::string board = run.id_of("boards_create", {{"name", kBoard[l]}});
  auto item = [&](const char* type, double x, double y, double w, double h, const Json& data,
                  const std::optional<std::string>& parent = std::nullopt) {
    Json args = {{"boardId", board}, {"itemType", type}, {"x", x},          {"y", y},
                 {"width", w},       {"height", h},      {"data", data.dump()}};
    args["parentId"] = parent ? Json(*parent) : Json(nullptr);
    return run.id_of("board_items_create", args);
  };
  const std::string frame = item("frame", 40, 40, 1180, 520, {{"title", kSchemes[0][l]}});
  double x = 80;
  for (Tex t : kBoardTextures) {
    item("image", x, 90, 200, 200, {{"hash", made.texture[t]}}, frame);
    x += 225;
  }
  for (int i = 0; i < 3; ++i) item("text", 80 + 370 * i, 330, 330, 90, {{"content", kBoardNotes[i][l]}}, frame);
  const Json card = run("widget_snapshot_product", {{"productId", made.products[2].id}, {"schemeId", made.scheme[0]}});
  item("product", 40, 600, 320, 420, card);
  const Json schedule =
      run("widget_snapshot_schedule", {{"scopeRef", made.presentation[0]}, {"scope", "project"}});
  item("schedule", 400, 600, 820, 520, schedule);
}

// The works programme of the project year: the fit-out template applied on
// the data date, the Christmas break, planned starts, the contract baseline,
// then what has slipped since and the progress so far.
void add_schedule(Driver& run, const Language& lang, Made& made) {
  const int l = lang.index;
  run.at(kDataDateTime, [&] { run("schedule_apply_template", {{"templateId", kTemplate}, {"lang", lang.code}}); });
  const Json calendar = run("schedule_ensure_default_calendar");
  for (const Holiday& h : kHolidays)
    run("schedule_add_calendar_exception",
        {{"calendarId", calendar.at("id")}, {"date", h.date}, {"working", false}, {"label", h.label[l]}});
  const Json snapshot = run("schedule_get_snapshot");
  for (const Json& item : snapshot.at("items"))
    if (item.at("kind") != "phase") made.activities.push_back(item.at("id").get<std::string>());
  const size_t n = std::min(made.activities.size(), std::size(kPlannedStarts));
  for (size_t i = 0; i < n; ++i)
    if (kPlannedStarts[i]) run("schedule_set_planned_start", {{"id", made.activities[i]}, {"date", kPlannedStarts[i]}});
  run("schedule_capture_baseline", {{"name", kBaseline[l]}});
  for (size_t i = 0; i < n; ++i) {
    run("schedule_set_duration", {{"id", made.activities[i]}, {"days", kDurationsAfterBaseline[i]}});
    if (kProgress[i] > 0) run("schedule_set_progress", {{"id", made.activities[i]}, {"pct", kProgress[i]}});
  }
}

void add_tasks(Driver& run, const Language& lang, const Made& made) {
  const int l = lang.index;
  std::string lists[2];
  for (int i = 0; i < 2; ++i)
    lists[i] = run.id_of("task_lists_create", {{"scope", "project"}, {"name", kTaskLists[i][l]}});
  for (const Task& t : kTasks) {
    const std::string id =
        run.id_of("tasks_create", {{"scope", "project"}, {"listId", lists[t.list]}, {"title", t.title[l]}});
    run("tasks_set_due_date", {{"scope", "project"}, {"id", id}, {"dueDate", t.due}});
    if (t.priority) run("tasks_set_priority", {{"scope", "project"}, {"id", id}, {"priority", t.priority}});
    if (t.assignee) run("tasks_set_assignee_name", {{"scope", "project"}, {"id", id}, {"assigneeName", t.assignee}});
    if (t.schedule_item >= 0 && size_t(t.schedule_item) < made.activities.size())
      run("tasks_set_schedule_item",
          {{"scope", "project"}, {"id", id}, {"scheduleItemId", made.activities[size_t(t.schedule_item)]}});
    if (t.done) run("tasks_set_done", {{"scope", "project"}, {"id", id}, {"done", true}});
  }
}

// The site plan sheet attached to the permit case, drawn at 1:200.
std::string site_plan_pdf(const Language& lang) {
  const int l = lang.index;
  PdfPage page(842, 595);
  page.rect(20, 20, 802, 555, 1.2);
  // Plot, house, the new terrace and the distance to the boundary.
  page.rect(90, 70, 520, 400, 1, 0, true);
  page.text(96, 84, 8, kSitePlanBoundary[l]);
  page.rect(230, 160, 210, 120, 1.6);
  page.hatch(230, 160, 210, 120, 8, 0.55);
  page.fill_rect(300, 205, 80, 30, 1);
  page.text(306, 224, 9, kSitePlanHouse[l], true);
  page.rect(250, 280, 170, 60, 1.2);
  page.hatch(250, 280, 170, 60, 4, 0.75);
  page.text(300, 314, 9, kSitePlanTerrace[l], true);
  page.line(335, 340, 335, 470, 0.6);
  page.text(340, 410, 8, "4.0 m");
  page.line(90, 500, 610, 500, 0.6);
  page.text(300, 520, 10, kSitePlanRoad[l]);
  // North arrow.
  page.line(560, 140, 560, 100, 1.2);
  page.line(560, 100, 552, 116, 1.2);
  page.line(560, 100, 568, 116, 1.2);
  page.text(556, 156, 9, "N", true);
  // The title block.
  page.rect(640, 440, 170, 120, 1);
  page.text(650, 462, 12, kBuilding[l], true);
  page.text(650, 480, 9, kSitePlanTitle[l]);
  page.text(650, 496, 8, lang.address);
  page.text(650, 516, 8, std::string(kScaleWord[l]) + " 1:200  A4");
  page.text(650, 532, 8, std::string(kDrawingNoWord[l]) + " A-10  Rev. B");
  page.text(650, 548, 8, "2026-10-12");
  return page.file();
}

void add_permit_case(Driver& run, const Language& lang) {
  const int l = lang.index;
  const std::string case_id = run.id_of("byggesak_case_create", {{"name", kPermitCase[l]}, {"caseType", kCaseType}});
  run("byggesak_case_set_deadline_inputs", {{"id", case_id},
                                            {"neighborNoticeSentDate", kNeighbourNotice},
                                            {"applicationSubmittedDate", kApplicationSubmitted},
                                            {"supplementRequestedDate", nullptr},
                                            {"supplementProvidedDate", nullptr},
                                            {"extendedProcessingDeadlineDate", nullptr},
                                            {"permitGrantedDate", nullptr},
                                            {"reviewTrack", "full"}});
  std::vector<std::string> sections, slots;
  for (const Tr& name : kSections)
    sections.push_back(run.id_of("byggesak_section_create", {{"caseId", case_id}, {"name", name[l]}}));
  for (const Slot& s : kSlots) {
    const std::string slot = run.id_of(
        "byggesak_slot_create", {{"caseId", case_id}, {"sectionId", sections[size_t(s.section)]}, {"title", s.title[l]}});
    run("byggesak_slot_set_status", {{"id", slot}, {"status", s.status}});
    if (s.done) run("byggesak_slot_set_done", {{"id", slot}, {"done", true}});
    slots.push_back(slot);
  }
  // The site plan on its slot, marked up on a layer of its own.
  const std::string pdf = site_plan_pdf(lang);
  const std::string attachment = run.id_of(
      "byggesak_slot_attach_file", {{"slotId", slots[kAttachmentSlot]},
                                    {"fileName", std::string(kSitePlanTitle[l]) + ".pdf"},
                                    {"dataUrl", dispatch::data_url::make("application/pdf", pdf)}});
  const std::string layer =
      run.id_of("byggesak_overlay_layer_create", {{"attachmentId", attachment}, {"name", kOverlayLayer[l]}});
  auto element = [&](const char* type, double x, double y, double w, double h, const Json& data) {
    const std::string id = run.id_of("byggesak_overlay_element_create", {{"attachmentId", attachment},
                                                                         {"pageIndex", 0},
                                                                         {"elementType", type},
                                                                         {"x", x},
                                                                         {"y", y},
                                                                         {"width", w},
                                                                         {"height", h},
                                                                         {"data", data.dump()}});
    if (std::string_view(type) != "note") run("byggesak_overlay_element_set_layer", {{"id", id}, {"layerId", layer}});
  };
  element("shape", 0.29, 0.46, 0.22, 0.12,
          {{"shapeKind", "rect"}, {"strokeColor", "#C0392B"}, {"strokeWidth", 2}, {"fillColor", nullptr}, {"radius", 4}});
  element("text", 0.52, 0.5, 0.2, 0.05,
          {{"text", kOverlayText[l]}, {"fontFamily", "Helvetica"}, {"fontSize", 12}, {"color", "#C0392B"},
           {"align", "left"}, {"bold", true}, {"italic", false}, {"underline", false}, {"boxMode", "point"}});
  element("stamp", 0.62, 0.12, 0.08, 0.08, {{"glyph", "check"}, {"color", "#2E7D32"}, {"strokeWidth", 2}});
  element("note", 0.42, 0.7, 0.04, 0.05, {{"note", kOverlayNote[l]}});
  run("byggesak_page_scale_set", {{"attachmentId", attachment}, {"pageIndex", 0}, {"ratio", 200}});
  // The cover letter, written in the program's own editor.
  const std::string document =
      run.id_of("documents_create_for_slot", {{"slotId", slots[kDocumentSlot]}, {"title", kLetterTitle[l]}, {"templateId", nullptr}});
  Json content = {{"type", "doc"}, {"content", Json::array()}};
  content["content"].push_back({{"type", "heading"},
                                {"attrs", {{"level", 2}}},
                                {"content", Json::array({{{"type", "text"}, {"text", kLetter[0][l]}}})}});
  for (int p = 1; p < 4; ++p)
    content["content"].push_back(
        {{"type", "paragraph"}, {"content", Json::array({{{"type", "text"}, {"text", kLetter[p][l]}}})}});
  run("documents_update_content", {{"id", document}, {"contentJson", content.dump()}});
  // The letters to and from the municipality.
  for (const Letter& letter : kCorrespondence)
    run("byggesak_correspondence_create", {{"caseId", case_id},
                                           {"slotId", nullptr},
                                           {"direction", letter.direction},
                                           {"counterpart", kKommune[l]},
                                           {"correspondenceDate", letter.date},
                                           {"note", letter.note[l]}});
}

// Budget targets a little above what is specified: the project, the kitchen
// and the bathroom, and the floors.
void add_budget(Driver& run, const Language& lang, const Made& made) {
  const int l = lang.index;
  const Json summaries = run("alternatives_summaries");
  double total = 0, room_total[kRoomCount] = {}, floors = 0;
  for (size_t i = 0; i < made.products.size(); ++i) {
    for (const Json& s : summaries) {
      if (s.at("product_id") != made.products[i].id || !s.at("chosen_total").is_number()) continue;
      const double t = s.at("chosen_total").get<double>();
      total += t;
      room_total[kProducts[i].room] += t;
      if (std::string_view(kProducts[i].category) == "flooring") floors += t;
    }
  }
  // Some headroom, in round figures of the currency.
  auto target = [&](const char* axis, Json key, double specified, double headroom) {
    const double step = lang.price_step * 100;
    return Json{{"axis", axis},
                {"key", std::move(key)},
                {"amount", std::ceil(specified * headroom / step) * step},
                {"currency", lang.currency}};
  };
  Json targets = Json::array({target("project", nullptr, total, 1.12)});
  for (int room : {1, 3}) targets.push_back(target("room", kRooms[room][l], room_total[room], 1.08));
  targets.push_back(target("category", "flooring", floors, 1.05));
  run("budget_targets_set", {{"targets", targets}});
}

// The client approved the prices; the worktop's supplier then raised its
// price and the client approved again, so the first approval is history.
void add_price_approvals(Driver& run, const Language& lang, const Made& made) {
  const int l = lang.index;
  run("price_approval_create", {{"approvedBy", lang.client}, {"note", kApprovalNotes[0][l]}});
  set_alternative(run, made.products[kRepricedProduct].alts[0], "unit_price", price(kRepricedEuros, lang));
  run("price_approval_create", {{"approvedBy", lang.client}, {"note", kApprovalNotes[1][l]}});
}

// ---- the file --------------------------------------------------------------

// Built beside the target and renamed over it when complete, so a failed
// build never leaves a half file where the program looks.
void build_example(const fs::path& target, const Language& lang, const Artwork& art, const fs::path& scratch) {
  const fs::path building = target.string() + ".building";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(building.string() + suffix);
  {
    Driver run(scratch / "config");
    // The pictures are materials, not products to cut out.
    run("settings_set", {{"key", "auto_cutout"}, {"value", "false"}});
    run("file_new", {{"path", building.string()}, {"name", std::string(example_project::kCopyStem)}, {"language", lang.code}});
    // Nobody can use the file before it is complete and renamed into place:
    // its build need not wait for the disk at every command.
    state::with_conn(run.states().app, [](db::Connection& conn) { conn.exec("PRAGMA synchronous = OFF"); });
    Made made;
    add_pictures(run, art, made, scratch);
    add_settings(run, lang, made);
    add_rooms(run, lang, made);
    add_schemes(run, lang, made);
    add_products(run, lang, made);
    add_plans(run, lang, art, made);
    add_presentation(run, lang, made);
    add_schedule(run, lang, made);
    add_board(run, lang, made);
    add_tasks(run, lang, made);
    add_permit_case(run, lang);
    add_budget(run, lang, made);
    add_price_approvals(run, lang, made);
    run.settle();
    // The marker keys come last: the build moment follows every change, and
    // the row total counts every row.
    state::with_conn(run.states().app, [&](db::Connection& conn) {
      const std::string built_at = format_rfc3339(system_now());
      const int64_t rows = example_project::user_row_total(conn);
      db::meta_set(conn, "example_project", std::string(example_project::kCopyStem));
      db::meta_set(conn, "example_version", std::to_string(kExampleVersion));
      db::meta_set(conn, "example_built_at", built_at);
      db::meta_set(conn, "example_rows", std::to_string(rows));
      // A file that stands alone and small: no write-ahead log to carry
      // along, no free pages; all of it on disk before the rename.
      conn.exec("PRAGMA synchronous = FULL");
      conn.exec("PRAGMA journal_mode = DELETE");
      conn.exec("VACUUM");
    });
    run("file_close");
  }
  fs::rename(building, target);
}

}  // namespace mosk::example_tool

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  std::string scratch_template = (fs::temp_directory_path() / "mosk-example-XXXXXX").string();
  if (::mkdtemp(scratch_template.data()) == nullptr) {
    std::fprintf(stderr, "make_example: cannot make a scratch folder\n");
    return 1;
  }
  const fs::path scratch = scratch_template;
  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  try {
    fs::create_directories(argv[1]);
    const auto art = mosk::example_tool::draw_artwork();
    for (const auto& lang : mosk::example_tool::kLanguages) {
      const fs::path target = fs::path(argv[1]) / mosk::example_project::installed_file_name(lang.code);
      mosk::example_tool::build_example(target, lang, art, scratch / lang.code);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_example: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (status == 0) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    std::printf("make_example: three example files in %lld ms\n", static_cast<long long>(ms));
  }
  return status;
}
