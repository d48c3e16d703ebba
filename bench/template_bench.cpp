// Templates end to end, each beside the work it cannot avoid:
//  - file_new_from_template with a user template of 1,000 products in 20
//    rooms, beside file_new of the same empty project;
//  - byggesak_template_apply of 50 sections of 20 slots with 200 one-MB
//    files, beside raw inserts of the same rows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "images/store.h"
#include "state/project_access.h"
#include "support/harness.h"
#include "util/files.h"
#include "util/ids.h"

namespace {

using namespace mosk;
namespace fs = std::filesystem;

struct Backend : mosk::testing::Harness {
  // Runs a command that has to succeed, and throws with its name and error value otherwise, so a
  // failed step cannot pass as a fast one.
  Json must(const std::string& name, Json args) {
    mosk::testing::Answer a = call(name, std::move(args));
    if (!a.ok) throw std::runtime_error(name + ": " + a.value.dump());
    return a.value;
  }
};

// Times one creation command per iteration: file_new when template_id is empty,
// file_new_from_template otherwise. Both cases share the path and the loop, so their difference is
// the cost of the template.
void new_file(benchmark::State& state, const std::string& template_id, Backend& b) {
  const std::string path = b.file("new.mosk");
  for (auto _ : state) {
    if (template_id.empty())
      b.must("file_new", {{"path", path}, {"name", "Bench"}, {"language", nullptr}});
    else
      b.must("file_new_from_template", {{"path", path}, {"projectName", "Bench"}, {"templateId", template_id},
                                         {"language", nullptr}, {"refFormat", nullptr}});
    // Closing is needed before the next creation but is no part of what is measured, so the clock
    // is stopped around it.
    state.PauseTiming();
    b.must("file_close", Json::object());
    state.ResumeTiming();
  }
}

void BM_FileNew(benchmark::State& state) {
  Backend b;
  new_file(state, "", b);
}
// Wall-clock time is used because file work waits on the disk, which CPU time would leave out. The
// iteration count is fixed at 10, so the library does not search for one.
BENCHMARK(BM_FileNew)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FileNewFromTemplate1000(benchmark::State& state) {
  Backend b;
  Json products = Json::array();
  // The room is i % 20, so each of the 20 rooms gets 50 products; product 41, for example, lands
  // in Room 1.
  for (int i = 0; i < 1000; ++i)
    products.push_back({{"name", "Product " + std::to_string(i)},
                        {"room", "Room " + std::to_string(i % 20)},
                        {"category", "Surfaces"}});
  // Saving happens before the timed loop, and the id in the answer is the one the creation command
  // is given.
  const std::string id = b.must("template_save", {{"template",
                                                   {{"id", ""},
                                                    {"name", "Large"},
                                                    {"description", ""},
                                                    {"products", products},
                                                    {"is_builtin", false}}}})["id"];
  new_file(state, id, b);
}
BENCHMARK(BM_FileNewFromTemplate1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);


// A case in a fresh copy of the seeded project, and a template of 50
// sections of 20 slots whose first 200 slots carry a one-MB file each.
struct PermitScene {
  Backend b;
  // In slot order, so that the raw inserts can give the same slots the same files.
  std::vector<std::string> hashes;
  // Numbers the project files, so each case gets a file name not used before by this scene.
  int files = 0;

  // Writes the template straight into the configuration folder, with its JSON beside a blobs
  // folder whose files are named by the SHA-256 of their content. The slots refer to a file only
  // by that hash.
  PermitScene() {
    const fs::path dir = b.config_dir() / "byggesak_templates";
    fs::create_directories(dir / "blobs");
    Json sections = Json::array();
    for (int s = 0; s < 50; ++s) {
      Json slots = Json::array();
      for (int j = 0; j < 20; ++j) {
        Json slot = {{"title", "Slot " + std::to_string(j)}, {"applicability", "required"}, {"position", j}};
        // Slots are numbered across sections, so sections 0 to 9 are filled: section 9, slot 19 is
        // number 199 and section 10, slot 0 is number 200, which gets no file.
        if (s * 20 + j < 200) {
          std::string bytes(1 << 20, '\0');
          // Sets one byte in every 64 and leaves the rest zero, which is cheap to build. For
          // section 2, slot 3 the start is 62 + 21 = 83, so bytes 0, 64 and 128 hold 83, 84 and
          // 85.
          for (size_t k = 0; k < bytes.size(); k += 64) bytes[k] = static_cast<char>(s * 31 + j * 7 + k / 64);
          const std::string hash = sha256_hex(bytes);
          write_file_bytes(dir / "blobs" / hash, bytes);
          hashes.push_back(hash);
          slot["attachment"] = {{"blob_hash", hash}, {"file_name", "f.pdf"}, {"mime", "application/pdf"}};
        }
        slots.push_back(slot);
      }
      sections.push_back({{"name", "Section " + std::to_string(s)}, {"position", s}, {"slots", slots}});
    }
    write_file_bytes(dir / "big.json",
                     Json({{"id", "big"}, {"name", "Big"}, {"description", ""}, {"sections", sections}}).dump());
  }
  // A fresh project with one case; returns the case id.
  std::string fresh_case() {
    // Uses call and ignores the answer, because on the first round this scene has not opened a
    // project yet.
    b.call("file_close", Json::object());
    b.open_seeded("permit-" + std::to_string(files++) + ".mosk");
    return b.must("byggesak_case_create", {{"name", "Case"}, {"caseType", nullptr}})["id"];
  }
};

void BM_TemplateApply(benchmark::State& state) {
  PermitScene scene;
  for (auto _ : state) {
    // Each iteration applies the template to a new case in a new project, so rows and images from
    // earlier rounds do not pile up. Opening and seeding that project stay outside the
    // measurement.
    state.PauseTiming();
    const std::string case_id = scene.fresh_case();
    state.ResumeTiming();
    scene.b.must("byggesak_template_apply", {{"caseId", case_id}, {"templateId", "big"}});
  }
}
BENCHMARK(BM_TemplateApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same rows by plain inserts: no template file read, no hash checks, no
// change rows.
void BM_TemplateApplyRawInserts(benchmark::State& state) {
  // Built for its hashes and blob files; the template JSON it also writes is not read here.
  PermitScene scene;
  const fs::path blobs = scene.b.config_dir() / "byggesak_templates" / "blobs";
  for (auto _ : state) {
    state.PauseTiming();
    const std::string case_id = scene.fresh_case();
    state.ResumeTiming();
    state::with_conn(scene.b.states().app, [&](db::Connection& c) {
      db::Transaction tx(c);
      const std::string now = "2026-01-01T00:00:00+00:00";
      // Runs on across sections, so the first 200 slots get the files, as in the template.
      size_t file = 0;
      for (int s = 0; s < 50; ++s) {
        const std::string section = new_uuid();
        c.execute(
            "INSERT INTO byggesak_sections (id, case_id, name, position, origin, created_at, updated_at) "
            "VALUES (?1, ?2, 'S', ?3, 'template', ?4, ?4)",
            section, case_id, static_cast<double>(s + 1), now);
        for (int j = 0; j < 20; ++j) {
          const std::string slot = new_uuid();
          c.execute(
              "INSERT INTO byggesak_slots (id, case_id, section_id, title, applicability, type, position, "
              "created_at, updated_at) VALUES (?1, ?2, ?3, 'Slot', 'required', 'file', ?4, ?5, ?5)",
              slot, case_id, section, static_cast<double>(j + 1), now);
          if (file < scene.hashes.size()) {
            const std::string& hash = scene.hashes[file++];
            // Reading the file stays inside the timing, since the content has to reach the
            // database whichever way the rows are written.
            const std::string bytes = read_file_bytes(blobs / hash);
            images::insert_image(c, images::NewImage{hash, "application/pdf", bytes, 0, 0, now});
            const std::string id = new_uuid();
            c.execute(
                "INSERT INTO byggesak_slot_attachments (id, slot_id, kind, blob_hash, file_name, ordinal, "
                "is_current, created_at, updated_at) VALUES (?1, ?2, 'blob', ?3, 'f.pdf', 1, 1, ?4, ?4)",
                id, slot, hash, now);
            // Slot and attachment refer to each other, so the slot goes in first without a current
            // attachment, then the attachment with the slot's id, and the link back is set last.
            c.execute("UPDATE byggesak_slots SET current_attachment_id = ?1 WHERE id = ?2", id, slot);
          }
        }
      }
      // One commit covers 50 sections, 1,000 slots and 200 attachments.
      tx.commit();
    });
  }
}
BENCHMARK(BM_TemplateApplyRawInserts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
