/*
 * Checks that refreshing a board item renews its snapshot while keeping the display settings a
 * user stored with it. Tests take a snapshot, add display members, store it as the item's `data`,
 * change the project's rows and then call `widget_refresh`. The order matters: the stored snapshot
 * has to be older than the change, or the refresh would have nothing new to show. Items that are
 * not widgets, unreadable data and deleted items are covered at the end.
 */
#include <string>

#include "json/record.h"
#include "support/presentations_builders.h"
#include "widgets_fixture.h"

namespace mosk::testing {
namespace {

using Row = ProjectBuilder::BoardItemRow;

class WidgetRefresh : public WidgetsTest {
 protected:
  // Runs before each test, so `item` always has a board to put its rows on.
  void SetUp() override {
    WidgetsTest::SetUp();
    board_ = build().board();
  }
  // Stores `data` as plain text without checking it, which lets tests plant unreadable content
  // such as "not json".
  std::string item(const std::string& type, const std::string& data) {
    auto b = build();
    const std::string id = b.board_item(board_, Row().kind(type));
    b.sql("UPDATE board_items SET data = ?1 WHERE id = ?2", data, id);
    return id;
  }
  // Returns the whole board item row. Its `data` member is itself a JSON text, so callers parse it
  // before looking inside.
  Json refresh(const std::string& id) { return ok("widget_refresh", {{"boardItemId", id}}); }
  std::string board_;
};

TEST_F(WidgetRefresh, ProductCardKeepsItsDisplayMembers) {
  auto b = build();
  const std::string scheme = default_scheme();
  const std::string product = b.product("Lamp", std::nullopt, scheme);
  const Json first = ok("widget_snapshot_product", {{"productId", product}, {"schemeId", scheme}});
  Json stored = first;
  // Four kinds of member: two with values, one explicitly null and one that is no display member.
  // `notes` is left out on purpose, to show below that a refresh does not add what was not stored.
  stored["titleFontSize"] = 14;
  stored["visibleStats"] = Json::array({"price", "qty"});
  stored["detailFontFamily"] = nullptr;
  stored["stray"] = true;
  const std::string id = item("product", stored.dump());

  b.sql("UPDATE products SET name = 'Floor lamp' WHERE id = ?1", product);
  // Moving the clock makes the new `updated_at` and `snapshotAt` differ from the stored ones. The
  // time is set with "Z" but written with "+00:00".
  clock().set("2026-05-01T10:00:00Z");
  const Json row = refresh(id);
  EXPECT_EQ(row["updated_at"], "2026-05-01T10:00:00+00:00");
  const Json data = json::parse(row["data"].get<std::string>());
  EXPECT_EQ(data["snapshotData"]["name"], "Floor lamp");
  EXPECT_EQ(data["snapshotAt"], "2026-05-01T10:00:00+00:00");
  EXPECT_EQ(data["titleFontSize"], 14);
  EXPECT_EQ(data["visibleStats"], Json::array({"price", "qty"}));
  // Tests for presence, because the stored value is null: a null member has to survive as null and
  // not be dropped.
  EXPECT_TRUE(data.contains("detailFontFamily"));
  EXPECT_FALSE(data.contains("stray"));
  EXPECT_FALSE(data.contains("notes"));
  EXPECT_TRUE(log_rows().empty());

  // Gone product: the row comes back as it was.
  b.sql("UPDATE products SET deleted_at = 'x' WHERE id = ?1", product);
  // The clock moves on again, so a refresh that rewrote the row would show up as a changed
  // `updated_at` in the comparison of whole rows.
  clock().set("2026-06-01T10:00:00Z");
  EXPECT_EQ(refresh(id), row);
}

TEST_F(WidgetRefresh, CardThatLeftItsSchemeAndAlternativeCard) {
  auto b = build();
  const std::string kitchen = b.scheme("K", "Kitchen");
  const std::string product = b.product("Tap", std::nullopt, kitchen);
  const std::string id =
      item("product", ok("widget_snapshot_product", {{"productId", product}, {"schemeId", kitchen}}).dump());
  // Only the link goes; the scheme itself stays. The stored card still asks for `kitchen`, so the
  // refresh has to notice that the product is no longer in it and take the default scheme instead.
  b.sql("DELETE FROM scheme_products WHERE scheme_id = ?1", kitchen);
  b.link(default_scheme(), product);
  EXPECT_EQ(json::parse(refresh(id)["data"].get<std::string>())["schemeId"], default_scheme());

  const std::string alt = b.alternative(product, "Chrome");
  Json card = ok("widget_snapshot_alternative", {{"altId", alt}});
  card["notes"] = "check finish";
  const std::string alt_item = item("alternative", card.dump());
  b.sql("UPDATE alternatives SET name = 'Polished chrome' WHERE id = ?1", alt);
  const Json data = json::parse(refresh(alt_item)["data"].get<std::string>());
  EXPECT_EQ(data["snapshotData"]["chosenAlt"]["name"], "Polished chrome");
  EXPECT_EQ(data["notes"], "check finish");
}

TEST_F(WidgetRefresh, ScheduleKeepsDisplayOptions) {
  auto b = build();
  const std::string scheme = b.scheme("S", "Hall");
  b.product("Mat", "Hall", scheme);
  Json old = ok("widget_snapshot_schedule", {{"scopeRef", scheme}, {"scope", "Hall"}});
  // A new schedule has `showImages` false and `headerColor` null, so these values can only come
  // from the stored data.
  old["showImages"] = true;
  old["headerColor"] = "#112233";
  old["rowColor"] = nullptr;
  const std::string id = item("schedule", old.dump());
  const Json data = json::parse(refresh(id)["data"].get<std::string>());
  EXPECT_EQ(data["showImages"], true);
  EXPECT_EQ(data["headerColor"], "#112233");
  // The stored snapshot has no `scopeRef`; the refresh rebuilds the schedule from its `schemeId`
  // and its `scope` object.
  EXPECT_EQ(data["scope"]["type"], "room");
  EXPECT_EQ(data["scope"]["room"], "Hall");
  EXPECT_EQ(data["schemeName"], "S");
}

TEST_F(WidgetRefresh, VersionsFollowTheShownVersion) {
  auto b = build();
  const std::string set = presentation_set_row(b, "Set", 1);
  const std::string subject = presentation_subject_row(b, set, "Sofa", 1);
  const std::string a = presentation_version_row(b, set, "A", 1);
  presentation_version_row(b, set, "B", 2);
  presentation_version_row(b, set, "C", 3);
  Json old = ok("widget_snapshot_versions", {{"subjectId", subject}});
  // The index is a position in the list of steps, so it has to move when an earlier version goes.
  // With A deleted, B slides from 1 to 0; keeping 1 would silently show C.
  old["activeIndex"] = 1;  // B
  old["showStatus"] = true;
  const std::string id = item("versions", old.dump());
  soft_delete_row(b, "presentation_versions", a);
  const Json data = json::parse(refresh(id)["data"].get<std::string>());
  EXPECT_EQ(data["activeIndex"], 0);
  EXPECT_EQ(data["showStatus"], true);
  EXPECT_EQ(data["snapshotData"]["steps"].size(), 2u);
}

TEST_F(WidgetRefresh, KindsAndFailures) {
  // Not a widget: unchanged, updated_at untouched.
  const std::string frame = item("frame", "not json");
  // Read straight from the table before the refresh, so the comparison does not depend on the
  // command under test.
  const Json before = build().select("SELECT updated_at FROM board_items WHERE id = '" + frame + "'").at(0).at(0);
  EXPECT_EQ(refresh(frame)["updated_at"], before);
  // A project summary never reads its old data.
  const Json summary = refresh(item("project-summary", "not json"));
  EXPECT_EQ(json::parse(summary["data"].get<std::string>())["snapshotAt"], kNow);
  // Unreadable data of a snapshot kind; a deleted or unknown item.
  EXPECT_EQ(err("widget_refresh", {{"boardItemId", item("product", "{}")}})["tag"], "Json");
  EXPECT_EQ(err("widget_refresh", {{"boardItemId", item("versions", "[1")}})["tag"], "Json");
  const std::string deleted = build().board_item(board_, Row().kind("product").deleted("2025-01-01T00:00:00+00:00"));
  // A soft-deleted item gives the same error as an id that never existed.
  EXPECT_EQ(err("widget_refresh", {{"boardItemId", deleted}}), app_error("Sqlite", "sqlite error: Query returned no rows"));
  EXPECT_EQ(err("widget_refresh", {{"boardItemId", "nope"}}), app_error("Sqlite", "sqlite error: Query returned no rows"));
  EXPECT_TRUE(log_rows().empty());
}

}  // namespace
}  // namespace mosk::testing
