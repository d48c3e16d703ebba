// Build step: writes the installed example project "Davad Oviraro", one file
// per interface language, by driving the program's own commands in-process
// (file_new, then each area's commands), and stamps the example keys last.
// Usage: make_example OUTPUT_DIR   (writes villa-solberg.<lang>.mosk there)
//
// Each area has one function below; a new area's content is one more
// function and one more line in build_example().
#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/handler_tables.h"
#include "db/change_log.h"
#include "dispatch/call_and_wait.h"
#include "dispatch/command_table.h"
#include "dispatch/dispatcher.h"
#include "example_project/example.h"
#include "example_project/untouched.h"
#include "images/codec.h"
#include "platform/headless_shell.h"
#include "state/project_access.h"
#include "state/states.h"
#include "util/base64.h"
#include "util/time.h"

namespace mosk::example_tool {

namespace fs = std::filesystem;

// Raise when the content changes: installed copies of an older version that
// the user has not touched are replaced by the new one.
constexpr int64_t kExampleVersion = 1;

// The texts of one language.
struct Texts {
  const char* lang;
  const char* building;
  const char* floors[2];
  const char* rooms[5];  // living room, kitchen, bedroom, bathroom, hallway
  const char* schemes[2];
  const char* presentation;
  const char* subjects[3];
  const char* rounds[2];
  const char* board;
  const char* board_notes[2];
  const char* task_list;
  const char* tasks[4];
  const char* permit_case;
  const char* sections[2];
  const char* slots[4];
  const char* products[5];  // floor, sofa, worktop, pendant lamp, WC
};

constexpr Texts kTexts[] = {
    {"en",
     "Villa Solberg",
     {"Ground floor", "First floor"},
     {"Living room", "Kitchen", "Main bedroom", "Bathroom", "Hallway"},
     {"Warm oak", "Nordic light"},
     "Material choices",
     {"Flooring", "Wall colour", "Kitchen worktop"},
     {"Round 1", "Round 2"},
     "Mood board",
     {"Calm, warm materials with a touch of green", "Keep the original fireplace"},
     "Site visits and orders",
     {"Measure the kitchen", "Order tile samples", "Confirm paint colours with the client", "Book the electrician"},
     "Terrace extension",
     {"Drawings", "Neighbour notice"},
     {"Site plan", "Facade drawings", "Floor plan", "Neighbour notice receipts"},
     {"Oak parquet, matt oiled", "Linen sofa, three seats", "Terrazzo worktop", "Opal glass pendant",
      "Wall-hung WC"}},
    {"nb",
     "Villa Solberg",
     {"1. etasje", "2. etasje"},
     {"Stue", "Kjøkken", "Hovedsoverom", "Bad", "Gang"},
     {"Varm eik", "Nordisk lys"},
     "Materialvalg",
     {"Gulv", "Veggfarge", "Benkeplate"},
     {"Runde 1", "Runde 2"},
     "Stemningsbrett",
     {"Rolige, varme materialer med et snev av grønt", "Behold den gamle peisen"},
     "Befaringer og bestillinger",
     {"Mål opp kjøkkenet", "Bestill flisprøver", "Avklar veggfarger med kunden", "Bestill elektriker"},
     "Utvidelse av terrasse",
     {"Tegninger", "Nabovarsel"},
     {"Situasjonsplan", "Fasadetegninger", "Plantegning", "Kvittering for nabovarsel"},
     {"Eikeparkett, matt oljet", "Linsofa, tre seter", "Terrazzo benkeplate", "Pendel i opalglass",
      "Vegghengt toalett"}},
    {"pt-BR",
     "Villa Solberg",
     {"Térreo", "Pavimento superior"},
     {"Sala de estar", "Cozinha", "Suíte principal", "Banheiro", "Hall de entrada"},
     {"Carvalho quente", "Luz nórdica"},
     "Escolha de materiais",
     {"Piso", "Cor da parede", "Bancada da cozinha"},
     {"Rodada 1", "Rodada 2"},
     "Painel de inspiração",
     {"Materiais calmos e quentes com um toque de verde", "Manter a lareira original"},
     "Visitas e pedidos",
     {"Medir a cozinha", "Pedir amostras de revestimento", "Confirmar as cores com o cliente",
      "Agendar o eletricista"},
     "Ampliação do terraço",
     {"Desenhos", "Notificação aos vizinhos"},
     {"Planta de situação", "Fachadas", "Planta baixa", "Comprovantes de notificação"},
     {"Taco de carvalho, óleo fosco", "Sofá de linho, três lugares", "Bancada de terrazzo",
      "Pendente de vidro opalino", "Vaso sanitário suspenso"}},
};

// A plain PNG of one colour with a darker band, as a data URL.
std::string swatch_png(uint8_t r, uint8_t g, uint8_t b, uint32_t size = 48) {
  std::vector<uint8_t> rgb(size * size * 3);
  for (uint32_t y = 0; y < size; ++y) {
    const bool band = y >= size * 3 / 4;
    for (uint32_t x = 0; x < size; ++x) {
      uint8_t* p = &rgb[(y * size + x) * 3];
      p[0] = band ? r * 3 / 4 : r;
      p[1] = band ? g * 3 / 4 : g;
      p[2] = band ? b * 3 / 4 : b;
    }
  }
  auto png = images::encode_png_rgb(rgb.data(), size, size);
  return "data:image/png;base64," + base64_encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// The program's commands, in this process, one at a time.
class Driver {
 public:
  explicit Driver(const fs::path& config_dir)
      : shell_(config_dir, fs::path(), [](std::string_view, const Json&) {}),
        dispatcher_(dispatch::command_specs(), dispatch::area_handler_tables(), states_, shell_) {}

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
  // Waits for the work commands started in the background (image checks).
  void settle() { dispatcher_.background().wait_idle(); }
  app::AppStates& states() { return states_; }

 private:
  app::AppStates states_;
  platform::HeadlessShell shell_;
  dispatch::Dispatcher dispatcher_;
};

// ---- one function per area ---------------------------------------------------

void add_rooms(Driver& run, const Texts& t) {
  const std::string building = run.id_of("spaces_create", {{"name", t.building}, {"kind", "building"}});
  const std::string ground = run.id_of("spaces_create", {{"name", t.floors[0]}, {"kind", "floor"}, {"parentId", building}});
  const std::string upper = run.id_of("spaces_create", {{"name", t.floors[1]}, {"kind", "floor"}, {"parentId", building}});
  for (int i = 0; i < 5; ++i) {
    const std::string& floor = (i == 2 || i == 3) ? upper : ground;
    run("spaces_create", {{"name", t.rooms[i]}, {"kind", "room"}, {"parentId", floor}});
  }
  for (int i = 0; i < 3; ++i) {
    for (const char* scheme : t.schemes) run("schemes_create", {{"name", scheme}, {"room", t.rooms[i]}});
  }
}

void add_presentation(Driver& run, const Texts& t) {
  const std::string set = run.id_of("presentation_set_create", {{"label", t.presentation}});
  std::vector<std::string> subjects, rounds;
  for (const char* s : t.subjects) subjects.push_back(run.id_of("presentation_subject_create", {{"setId", set}, {"label", s}}));
  for (const char* r : t.rounds) rounds.push_back(run.id_of("presentation_version_create", {{"setId", set}, {"label", r}}));
  const uint8_t colours[3][2][3] = {{{181, 140, 99}, {205, 170, 125}},
                                    {{120, 150, 120}, {226, 222, 208}},
                                    {{70, 70, 72}, {232, 228, 220}}};
  for (size_t s = 0; s < subjects.size(); ++s) {
    for (size_t r = 0; r < rounds.size(); ++r) {
      const auto& c = colours[s][r];
      Json asset = run("presentation_asset_store", {{"dataUrl", swatch_png(c[0], c[1], c[2])}, {"width", 48}, {"height", 48}});
      Json cell = run("presentation_cell_set", {{"subjectId", subjects[s]}, {"versionId", rounds[r]}, {"imageHash", asset}});
      if (r == 0) run("presentation_cell_status_set", {{"id", cell.at("id")}, {"status", "sent"}});
    }
  }
}

void add_board(Driver& run, const Texts& t) {
  const std::string board = run.id_of("boards_create", {{"name", t.board}});
  const std::string frame = run.id_of("board_items_create", {{"boardId", board}, {"itemType", "frame"}, {"x", 40}, {"y", 40},
                                                          {"width", 720}, {"height", 420}, {"data", "{}"}});
  const uint8_t colours[3][3] = {{181, 140, 99}, {120, 150, 120}, {226, 222, 208}};
  for (int i = 0; i < 3; ++i) {
    Json image = run("image_import_from_data_url", {{"dataUrl", swatch_png(colours[i][0], colours[i][1], colours[i][2], 64)}});
    Json data{{"hash", image.at("hash")}};
    run("board_items_create", {{"boardId", board}, {"itemType", "image"}, {"x", 80 + 220 * i}, {"y", 80}, {"width", 200},
                               {"height", 200}, {"data", data.dump()}, {"parentId", frame}});
  }
  for (int i = 0; i < 2; ++i) {
    Json data{{"text", t.board_notes[i]}};
    run("board_items_create", {{"boardId", board}, {"itemType", "text"}, {"x", 80 + 340 * i}, {"y", 320}, {"width", 300},
                               {"height", 80}, {"data", data.dump()}, {"parentId", frame}});
  }
  run.settle();
}

void add_products(Driver& run, const Texts& t) {
  struct Line {
    int room;  // index into Texts::rooms
    const char* category;
    double qty;
    const char* unit;
    uint8_t rgb[3];
  };
  const Line lines[5] = {{0, "flooring", 32.5, "m2", {181, 140, 99}},
                         {0, "furniture_ffe", 1, "pcs", {200, 196, 184}},
                         {1, "tile_stone", 4.2, "m2", {232, 228, 220}},
                         {1, "lighting", 3, "pcs", {240, 238, 230}},
                         {3, "sanitaryware", 1, "pcs", {250, 250, 250}}};
  for (int i = 0; i < 5; ++i) {
    const Line& l = lines[i];
    Json image = run("image_import_from_data_url", {{"dataUrl", swatch_png(l.rgb[0], l.rgb[1], l.rgb[2], 64)}});
    const std::string product = run.id_of(
        "products_create", {{"name", t.products[i]}, {"imageHash", image.at("hash")}, {"room", t.rooms[l.room]}});
    run("products_update_field", {{"id", product}, {"field", "category"}, {"value", l.category}});
    run("products_update_field", {{"id", product}, {"field", "demand_qty"}, {"value", l.qty}});
    run("products_update_field", {{"id", product}, {"field", "demand_unit"}, {"value", l.unit}});
    if (i % 2 == 0) run("products_update_field", {{"id", product}, {"field", "status"}, {"value", "chosen"}});
  }
  run.settle();
}

void add_schedule(Driver& run, const Texts& t) {
  run("schedule_apply_template", {{"templateId", "fitout"}, {"lang", t.lang}});
}

void add_tasks(Driver& run, const Texts& t) {
  const std::string list = run.id_of("task_lists_create", {{"scope", "project"}, {"name", t.task_list}});
  std::vector<std::string> tasks;
  for (const char* title : t.tasks)
    tasks.push_back(run.id_of("tasks_create", {{"scope", "project"}, {"listId", list}, {"title", title}}));
  run("tasks_set_done", {{"scope", "project"}, {"id", tasks[0]}, {"done", true}});
  run("tasks_set_priority", {{"scope", "project"}, {"id", tasks[1]}, {"priority", "high"}});
  run("tasks_set_due_date", {{"scope", "project"}, {"id", tasks[2]}, {"dueDate", "2030-05-15"}});
}

void add_permit_case(Driver& run, const Texts& t) {
  const std::string case_id = run.id_of("byggesak_case_create", {{"name", t.permit_case}});
  std::vector<std::string> sections;
  for (const char* name : t.sections)
    sections.push_back(run.id_of("byggesak_section_create", {{"caseId", case_id}, {"name", name}}));
  for (int i = 0; i < 4; ++i) {
    const std::string slot = run.id_of(
        "byggesak_slot_create", {{"caseId", case_id}, {"sectionId", sections[i < 3 ? 0 : 1]}, {"title", t.slots[i]}});
    if (i == 0) run("byggesak_slot_set_status", {{"id", slot}, {"status", "approved"}});
    if (i == 3) run("byggesak_slot_set_done", {{"id", slot}, {"done", true}});
  }
}

// ---- the file --------------------------------------------------------------

// Built beside the target and renamed over it when complete, so a failed
// build never leaves a half file where the program looks.
void build_example(const fs::path& target, const Texts& t, const fs::path& scratch) {
  const fs::path building = target.string() + ".building";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(building.string() + suffix);
  {
    Driver run(scratch / "config");
    run("file_new", {{"path", building.string()}, {"name", std::string(example_project::kCopyStem)}, {"language", t.lang}});
    add_rooms(run, t);
    add_products(run, t);
    add_presentation(run, t);
    add_board(run, t);
    add_schedule(run, t);
    add_tasks(run, t);
    add_permit_case(run, t);
    run.settle();
    // The marker keys come last: the build moment follows every change, and
    // the row total counts every row.
    db::with_conn(run.states().app, [&](db::Connection& conn) {
      const std::string built_at = format_rfc3339(system_now());
      const int64_t rows = example_project::user_row_total(conn);
      db::meta_set(conn, "example_project", std::string(example_project::kCopyStem));
      db::meta_set(conn, "example_version", std::to_string(kExampleVersion));
      db::meta_set(conn, "example_built_at", built_at);
      db::meta_set(conn, "example_rows", std::to_string(rows));
      // A file that stands alone: no write-ahead log to carry along.
      conn.exec("PRAGMA journal_mode = DELETE");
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
  int status = 0;
  try {
    fs::create_directories(argv[1]);
    for (const auto& texts : mosk::example_tool::kTexts) {
      const fs::path target = fs::path(argv[1]) / mosk::example_project::installed_file_name(texts.lang);
      mosk::example_tool::build_example(target, texts, scratch);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_example: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return status;
}
