/*
 * Gives tests two ways to put data in a project. new_attachment and the row helpers write through
 * a builder, which skips the commands and leaves no log rows, so a test can set up states such as
 * deleted or loose elements. The other makers send real commands, with their log rows and their
 * lazy default layer. Tests that count log rows therefore note the last log id after their setup.
 */
#pragma once
// The fixture of the overlay tests: an open seeded project with one live
// attachment to draw on, and short ways to make layers and elements through
// the commands.
#include <string>
#include <vector>

#include "byggesak/permit_test.h"
#include "support/byggesak_builders.h"

namespace mosk::testing {

class OverlayTest : public PermitTest {
 protected:
  static constexpr const char* kStart = "2025-01-01T00:00:00+00:00";  // the clock's start
  static constexpr const char* kEvent = "byggesak:overlay-elements-changed";

  void SetUp() override {
    // The base must be set up first, since the attachment is built into the project it opens.
    PermitTest::SetUp();
    attachment = new_attachment();
  }
  std::string new_attachment(bool deleted = false) {
    ProjectBuilder b = build();
    return overlay_attachment(b, deleted);
  }
  std::string layer_row(const std::string& attachment_id, const OverlayLayerRowSpec& spec) {
    ProjectBuilder b = build();
    return overlay_layer(b, attachment_id, spec);
  }
  std::string element_row(const std::string& attachment_id, const OverlayElementRowSpec& spec) {
    ProjectBuilder b = build();
    return overlay_element_row(b, attachment_id, spec);
  }

  Json list_layers(const std::string& attachment_id) {
    return ok("byggesak_overlay_layers_list", {{"attachmentId", attachment_id}});
  }
  // Takes the first listed layer, which is the default only while no other sorts before it; after
  // a reorder it may be another one. On a bare attachment the call creates the layer.
  std::string default_layer(const std::string& attachment_id) { return list_layers(attachment_id)[0]["id"]; }
  std::string new_layer(const std::string& attachment_id, const std::string& name) {
    return ok("byggesak_overlay_layer_create", {{"attachmentId", attachment_id}, {"name", name}})["id"];
  }
  Json create_element(const std::string& attachment_id, const std::string& type, int64_t page = 0,
                      const std::string& data = "{}") {
    return ok("byggesak_overlay_element_create", {{"attachmentId", attachment_id}, {"pageIndex", page},
                                                  {"elementType", type}, {"x", 0.1}, {"y", 0.2}, {"width", 0.3},
                                                  {"height", 0.4}, {"data", data}});
  }
  // The name of the layer an element sits on.
  std::string layer_name_of(const std::string& element_id) {
    // The inner join gives no row for an element without a layer, and at(0) then throws.
    return query("SELECT l.name FROM byggesak_overlay_elements e JOIN byggesak_overlay_layers l ON l.id = e.layer_id "
                 "WHERE e.id = '" + element_id + "'")
        .at(0)
        .at(0);
  }
  // Meant for queries that give at least one row; with none, at(0) throws and the test fails.
  std::string one(const std::string& sql) { return query(sql).at(0).at(0); }
  static Json sqlite_error(const std::string& text) { return app_error("Sqlite", "sqlite error: " + text); }

  std::string attachment;
};

}  // namespace mosk::testing
