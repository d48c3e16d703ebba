#pragma once
// The fixture of the plans tests: a seeded project (its one version is the
// active one), reads of its rows, and the calls most tests make.
#include <string>
#include <vector>

#include "state/project_access.h"
#include "support/answers.h"
#include "support/harness.h"
#include "support/plans_builders.h"
#include "support/project_fixture.h"

namespace mosk::testing {

class PlansTest : public HarnessTest {
 protected:
  static constexpr const char* kStart = "2025-01-01T00:00:00+00:00";  // the clock's start

  void SetUp() override {
    open_seeded();
    version_ = *meta("active_version_id");
  }

  // Every row of a query, columns as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> q(const std::string& sql) {
    return state::with_conn(states().app, [&](db::Connection& c) { return rows(c, sql); });
  }
  // The first column of the only row.
  std::string one(const std::string& sql) { return q(sql).at(0).at(0); }

  std::string drawing(const std::string& name = "Ground floor") {
    return ok("plans_drawing_create", {{"name", name}, {"kind", "floorplan"}})["id"];
  }
  Json attach(const std::string& version_id, const std::string& drawing_id, const std::string& hash = "hash-a",
              const std::string& format = "image", int64_t pages = 1) {
    return ok("plans_version_drawing_attach", {{"versionId", version_id}, {"drawingId", drawing_id},
                                               {"assetHash", hash}, {"sourceFormat", format}, {"pageCount", pages}});
  }
  Json set_page(const std::string& version_drawing_id, int64_t index, const Json& hash = "raster",
                const Json& width = 800, const Json& height = 600) {
    return ok("plans_drawing_page_set", {{"versionDrawingId", version_drawing_id}, {"pageIndex", index},
                                         {"renderHash", hash}, {"width", width}, {"height", height}});
  }
  Json pin(const std::string& drawing_id, const std::string& product_id, Json extra = Json::object()) {
    Json args = {{"versionId", version_}, {"drawingId", drawing_id}, {"pageIndex", 0}, {"productId", product_id},
                 {"geometry", R"({"x":0.25,"y":0.75})"}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return ok("plans_pin_create", args);
  }
  Json markup(const std::string& drawing_id, int64_t page = 0, const std::string& kind = "text") {
    return ok("plan_markup_element_create", {{"versionId", version_}, {"drawingId", drawing_id}, {"pageIndex", page},
                                             {"kind", kind}, {"x", 1.5}, {"y", 2}, {"width", 30}, {"height", 10},
                                             {"data", R"({"text":"Note"})"}});
  }
  // The member names of a record, in order.
  static std::vector<std::string> keys(const Json& record) {
    std::vector<std::string> out;
    for (auto& [k, v] : record.items()) out.push_back(k);
    return out;
  }
  static std::vector<std::string> ids(const Json& records) {
    std::vector<std::string> out;
    for (const Json& r : records) out.push_back(r["id"]);
    return out;
  }

  std::string version_;  // the seeded, active version
};

inline const Emitted kUpdated{"plans:updated", nullptr};
// An id that names no row, at an insert.
inline const Json kFk = app_error("Sqlite", "sqlite error: FOREIGN KEY constraint failed");

}  // namespace mosk::testing
