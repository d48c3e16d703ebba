#pragma once
// The fixture of the product tests: a seeded project (one room-less scheme,
// active; one presentation, active, mapping no room; one version, active)
// and the shapes the product commands answer with.
#include <string>
#include <vector>

#include "support/answers.h"
#include "support/harness.h"
#include "support/products_builders.h"

namespace mosk::testing {

using Rows = std::vector<std::vector<std::string>>;

inline const Json kNoProject = app_error("NoProjectOpen", "no project is currently open");

class ProductTest : public HarnessTest {
 protected:
  void SetUp() override {
    open_seeded();
    presentation = *meta("active_presentation_id");
    scheme = *meta("active_scheme_id");
    version = *meta("active_version_id");
  }

  Json create(const std::string& name, const Json& room = nullptr) {
    return ok("products_create", {{"name", name}, {"room", room}});
  }
  std::string create_id(const std::string& name, const Json& room = nullptr) { return create(name, room)["id"]; }

  // A product as products_create makes it, with the given identity.
  static Json fresh(const std::string& id, const Json& ref_code, const std::string& name, const Json& room,
                    double position, const std::string& at) {
    return Json{{"id", id},
                {"ref_code", ref_code},
                {"name", name},
                {"category", nullptr},
                {"room", room},
                {"position", position},
                {"status", "draft"},
                {"image_hash", nullptr},
                {"created_at", at},
                {"updated_at", at},
                {"demand_qty", nullptr},
                {"demand_unit", nullptr},
                {"waste_factor_pct", 0.0},
                {"target_width", nullptr},
                {"target_height", nullptr},
                {"target_dim_unit", "mm"},
                {"ai_summary", nullptr},
                {"summary_edited", false},
                {"installation_pattern", nullptr},
                {"goal_enabled", false},
                {"budget_goal_amount", nullptr},
                {"budget_goal_basis", nullptr},
                {"budget_goal_incl_vat", true},
                {"requirement_note", nullptr},
                {"quantity_mode", "total"},
                {"or_equivalent", false},
                {"ceiling_height_mm", nullptr},
                {"wallpaper_trim_mm", nullptr},
                {"deduction_limit_m2", nullptr}};
  }

  // One builder for the whole test, so that the row builders of
  // support/products_builders.h can take it by reference.
  ProjectBuilder& build() { return builder_; }

  std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const Json& p : list) out.push_back(p["name"]);
    return out;
  }
  Rows select(const std::string& sql) { return build().select(sql); }
  std::string one(const std::string& sql) {
    Rows r = select(sql);
    return r.empty() ? "<none>" : r[0][0];
  }
  // The schemes holding the product, as "scheme name|room|chosen alt" sorted.
  Rows links(const std::string& product_id) {
    return select("SELECT s.name, COALESCE(s.room, '-'), COALESCE(sp.chosen_alt_id, '-'), sp.position "
                  "FROM scheme_products sp JOIN schemes s ON s.id = sp.scheme_id WHERE sp.product_id = '" +
                  product_id + "' ORDER BY s.name, s.room");
  }
  static LogRow log(const std::string& at, const std::string& table, const std::string& row, const std::string& op,
                    std::optional<std::string> field = {}, std::optional<std::string> old_value = {},
                    std::optional<std::string> new_value = {}) {
    return LogRow{at, table, row, op, std::move(field), std::move(old_value), std::move(new_value), "manual"};
  }

  std::string presentation, scheme, version;

 private:
  ProjectBuilder builder_{HarnessTest::build()};
};

}  // namespace mosk::testing
