// Overlay elements: creation on top of the page and on the right layer, the
// changes with their change row and event, the listings.
#include <gtest/gtest.h>

#include <algorithm>

#include "byggesak/overlays/overlay_test.h"

namespace mosk::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class OverlayElements : public OverlayTest {
 protected:
  // Returns the answer's value without checking for success, so a refused update hands back its
  // error for comparison. The y of 0.5 and height of 0.25 are fixed; tests that check geometry
  // rely on them.
  Json update(const std::string& id, double x, double width, int64_t z, double rotation, const std::string& data) {
    return call("byggesak_overlay_element_update", {{"id", id}, {"x", x}, {"y", 0.5}, {"width", width},
                                                    {"height", 0.25}, {"zIndex", z}, {"rotation", rotation},
                                                    {"data", data}})
        .value;
  }
  // The event names the attachment and not the element, so changes to different elements of one
  // attachment give equal events.
  Emitted changed(const std::string& attachment_id) {
    return Emitted{kEvent, Json{{"attachment_id", attachment_id}}};
  }
  // Keeps the order of the answer, since order is what the caller checks. The listing also puts
  // layerless elements on the default layer, so calling this can change rows.
  std::vector<std::string> listed_ids(const std::string& attachment_id) {
    std::vector<std::string> ids;
    for (const Json& e : ok("byggesak_overlay_elements_list", {{"attachmentId", attachment_id}})) ids.push_back(e["id"]);
    return ids;
  }
};

TEST_F(OverlayElements, CreateReturnsTheWholeRecordLogsItAndTellsTheInterface) {
  clock().set("2025-05-01T10:00:00Z");
  const std::string now = "2025-05-01T10:00:00+00:00";
  // A y of 2 and a negative width are accepted as they are: creation does not limit geometry. The
  // whole number 2 comes back as 2.0.
  Json e = ok("byggesak_overlay_element_create",
              {{"attachmentId", attachment}, {"pageIndex", 3}, {"elementType", "text"}, {"x", 0.125}, {"y", 2},
               {"width", -0.5}, {"height", 0.75}, {"data", R"({"text":"Hei","fontSize":12})"}});
  const std::string id = e["id"];
  const std::string layer = default_layer(attachment);
  // The dumped text pins the key order and number format as well as the values. The z-index and
  // rotation were not sent and start at 0.
  EXPECT_EQ(e.dump(), Json({{"id", id}, {"attachment_id", attachment}, {"page_index", 3}, {"type", "text"},
                            {"x", 0.125}, {"y", 2.0}, {"width", -0.5}, {"height", 0.75}, {"z_index", 0},
                            {"rotation", 0.0}, {"data", R"({"text":"Hei","fontSize":12})"}, {"created_at", now},
                            {"updated_at", now}, {"layer_id", layer}})
                          .dump());
  // Exactly one change row, although this first create also made the default layer.
  EXPECT_EQ(log_rows(), (std::vector<LogRow>{{now, "byggesak_overlay_elements", id, "create", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), now);
  EXPECT_EQ(events(), (std::vector<Emitted>{changed(attachment)}));
  // The user is stored on the row but is not part of the returned record.
  EXPECT_EQ(one("SELECT updated_by FROM byggesak_overlay_elements"), "solo");
}

TEST_F(OverlayElements, DataComesBackAsSentEvenWhenItIsNoJson) {
  // The data is opaque text. Empty and malformed strings are kept, and the spaces in the last one
  // would be lost if it were parsed and written out again.
  for (const std::string data : {"", "not json {", "{\"a\": [1, 2]}"})
    EXPECT_EQ(create_element(attachment, "stamp", 0, data)["data"], data);
}

TEST_F(OverlayElements, ANewElementGoesOnTopOfItsPage) {
  // The first element of a page gets 0; after that the new z-index is the highest live one on the
  // same page of the same attachment plus one.
  EXPECT_EQ(create_element(attachment, "text", 0)["z_index"], 0);
  const std::string top = create_element(attachment, "shape", 0)["id"];
  EXPECT_EQ(one("SELECT z_index FROM byggesak_overlay_elements WHERE id = '" + top + "'"), "1");
  EXPECT_EQ(create_element(attachment, "text", 1)["z_index"], 0);       // another page
  EXPECT_EQ(create_element(new_attachment(), "text", 0)["z_index"], 0);  // another attachment
  // If deleted rows counted, the next create would get 41.
  element_row(attachment, OverlayElementRowSpec("text").z(40).deleted("d"));  // deleted ones do not count
  // Deleting the top element leaves 0 as the highest, so its number 1 is handed out again.
  ok("byggesak_overlay_element_delete", {{"id", top}});
  EXPECT_EQ(create_element(attachment, "text", 0)["z_index"], 1);
  // The highest value decides, not the number of elements: 9 is followed by 10 although the page
  // holds just a few.
  element_row(attachment, OverlayElementRowSpec("text").z(9));
  EXPECT_EQ(create_element(attachment, "image", 0)["z_index"], 10);
}

TEST_F(OverlayElements, NotesLandOnTheNotesLayerAndEverythingElseOnTheDefault) {
  // A first note on an attachment without layers makes two: the default at position 0 and the
  // notes layer after it. The notes layer is the one that does not print.
  const std::string note = create_element(attachment, "note")["id"];
  EXPECT_EQ(query("SELECT name, position, visible, locked, printable, is_default FROM byggesak_overlay_layers "
                  "ORDER BY position"),
            (Rows{{"Layer 1", "0.0", "1", "0", "1", "1"}, {"Notes", "1.0", "1", "0", "0", "0"}}));
  EXPECT_EQ(layer_name_of(note), "Notes");
  EXPECT_EQ(layer_name_of(create_element(attachment, "text")["id"]), "Layer 1");
  // The second note finds the existing notes layer, so the layer count stays at two.
  EXPECT_EQ(layer_name_of(create_element(attachment, "note")["id"]), "Notes");
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers"), "2");
  // The layers made for an element get no change row of their own.
  EXPECT_EQ(one("SELECT count(*) FROM events WHERE table_name = 'byggesak_overlay_layers'"), "0");
}

TEST_F(OverlayElements, TheNotesLayerIsTheNonPrintingLayerWithTheMostLiveNotes) {
  // Live notes on non-printing layers count; printing layers, deleted notes
  // and other kinds do not.
  auto scene = [&](const std::string& att, int low_notes, int high_notes) {
    const std::string low = layer_row(att, OverlayLayerRowSpec("Low").at(1).not_printable());
    const std::string high = layer_row(att, OverlayLayerRowSpec("High").at(2).not_printable());
    const std::string printing = layer_row(att, OverlayLayerRowSpec("Printing").at(3));
    for (int i = 0; i < low_notes; ++i) element_row(att, OverlayElementRowSpec("note").on(low));
    for (int i = 0; i < high_notes; ++i) element_row(att, OverlayElementRowSpec("note").on(high));
    for (int i = 0; i < 4; ++i) element_row(att, OverlayElementRowSpec("note").on(printing));
    for (int i = 0; i < 4; ++i) element_row(att, OverlayElementRowSpec("note").on(low).deleted("d"));
    for (int i = 0; i < 4; ++i) element_row(att, OverlayElementRowSpec("text").on(low));
  };
  scene(attachment, 2, 3);
  EXPECT_EQ(layer_name_of(create_element(attachment, "note")["id"]), "High");
  // A separate attachment, so the notes of the first scene cannot tip the balance.
  const std::string tie = new_attachment();
  scene(tie, 2, 2);
  EXPECT_EQ(layer_name_of(create_element(tie, "note")["id"]), "Low");  // a tie: the lower position
  // Neither create added a layer: any non-printing layer holding live notes will do, whatever its
  // name.
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers WHERE name = 'Notes'"), "0");
}

TEST_F(OverlayElements, AnEmptiedNotesLayerIsNotPickedAgain) {
  const std::string first = create_element(attachment, "note")["id"];
  // Read before the delete so that the old layer can be told apart from its successor, which has
  // the same name.
  const std::string notes = one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" + first + "'");
  ok("byggesak_overlay_element_delete", {{"id", first}});
  const std::string next = create_element(attachment, "note")["id"];
  const std::string fresh = one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" + next + "'");
  EXPECT_NE(fresh, notes);
  // The default layer holds position 0 and the emptied notes layer still holds 1, so the new one
  // goes to 2.
  EXPECT_EQ(query("SELECT name, position, printable FROM byggesak_overlay_layers WHERE id = '" + fresh + "'"),
            (Rows{{"Notes", "2.0", "0"}}));
  // Nor is one made printable.
  ok("byggesak_overlay_layer_set_printable", {{"id", fresh}, {"printable", true}});
  // This layer still holds a live note, so its printable switch alone rules it out, and a third
  // notes layer is made.
  EXPECT_NE(one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" +
                create_element(attachment, "note")["id"].get<std::string>() + "'"),
            fresh);
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers WHERE name = 'Notes'"), "3");
}

TEST_F(OverlayElements, CreateChecksTypeThenPageThenAttachment) {
  const std::string types = "type must be one of: text, note, shape, stamp, image, path";
  // A soft-deleted attachment: its row exists, yet create must answer as it does for an unknown
  // id.
  const std::string gone = new_attachment(/*deleted=*/true);
  struct Case {
    std::string attachment_id;
    int64_t page;
    std::string type;
    std::string message;
  };
  // Types must match exactly, without case folding or trimming. Rows with several faults fix the
  // order of the checks: "arrow" on page -1 reports the type, and page -3 of an unknown attachment
  // reports the page.
  const Case cases[] = {
      {attachment, 0, "Text", types},
      {attachment, 0, " note", types},
      {attachment, 0, "line", types},
      {attachment, 0, "", types},
      {attachment, -1, "arrow", types},
      {"no-attachment", -1, "Note", types},
      {attachment, -1, "text", "page_index must be >= 0"},
      {"no-attachment", -3, "path", "page_index must be >= 0"},
      {gone, 0, "text", "byggesak attachment not found: " + gone},
      {"no-attachment", 0, "note", "byggesak attachment not found: no-attachment"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(err("byggesak_overlay_element_create",
                  {{"attachmentId", k.attachment_id}, {"pageIndex", k.page}, {"elementType", k.type}, {"x", 0},
                   {"y", 0}, {"width", 0}, {"height", 0}, {"data", "{}"}}),
              invalid(k.message))
        << k.type << " " << k.page;
  // A refused create leaves nothing behind, not even the default layer that a successful first
  // create would make.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_layers"), "0");
  EXPECT_EQ(one("SELECT count(*) FROM byggesak_overlay_elements"), "0");
}

TEST_F(OverlayElements, UpdateStoresAnyGeometryAndKeepsTypePageAndLayer) {
  const std::string note = create_element(attachment, "note", 2)["id"];
  // The query needs no filter because this is the only element in the table.
  const std::string layer = one("SELECT layer_id FROM byggesak_overlay_elements");
  // Clears the creation's event; otherwise the check at the end would find two.
  take_events();
  clock().set("2025-06-01T00:00:00Z");
  // Marks the end of the change log, so that later only rows written after this point are
  // compared.
  const int64_t before = last_log_id();
  // Values outside any natural range are stored as sent: a rotation of 720 is not reduced to 0 and
  // the negative z-index is not raised.
  Json e = update(note, 1.5, -0.2, -4, 720, "x");
  EXPECT_EQ(e["x"], 1.5);
  EXPECT_EQ(e["y"], 0.5);
  EXPECT_EQ(e["width"], -0.2);
  EXPECT_EQ(e["height"], 0.25);
  EXPECT_EQ(e["z_index"], -4);
  EXPECT_EQ(e["rotation"], 720.0);
  EXPECT_EQ(e["data"], "x");
  // The update carries no type, page or layer, so these must survive it.
  EXPECT_EQ(e["type"], "note");
  EXPECT_EQ(e["page_index"], 2);
  EXPECT_EQ(e["layer_id"], layer);
  EXPECT_EQ(e["updated_at"], "2025-06-01T00:00:00+00:00");
  EXPECT_NE(e["created_at"], e["updated_at"]);
  // The change row says that the element was updated but leaves its three detail fields empty, so
  // the log does not show which geometry changed.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{"2025-06-01T00:00:00+00:00", "byggesak_overlay_elements", note,
                                                    "update", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), "2025-06-01T00:00:00+00:00");
  EXPECT_EQ(events(), (std::vector<Emitted>{changed(attachment)}));
}

TEST_F(OverlayElements, AWholeZIndexIsRequired) {
  const std::string id = create_element(attachment, "text")["id"];
  // A fraction is refused while the arguments are read, not rounded. Every other argument is
  // valid, so the error can concern only zIndex.
  Json args = {{"id", id}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}, {"zIndex", 1.5}, {"rotation", 0},
               {"data", ""}};
  Answer a = call("byggesak_overlay_element_update", args);
  EXPECT_FALSE(a.ok);
  // rfind with position 0 matches only at the start, so this checks the beginning of the message
  // and leaves the remaining wording open.
  EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `zIndex` for command `byggesak_overlay_element_update`", 0),
            0u)
      << a.value.dump();
  // The same rule for the other whole-number argument, the page index at creation.
  args = {{"attachmentId", attachment}, {"pageIndex", 0.5}, {"elementType", "text"}, {"x", 0}, {"y", 0},
          {"width", 0}, {"height", 0}, {"data", ""}};
  a = call("byggesak_overlay_element_create", args);
  EXPECT_EQ(a.value.get<std::string>().rfind("invalid args `pageIndex`", 0), 0u) << a.value.dump();
}

TEST_F(OverlayElements, SetLayerMovesWithinTheAttachmentWhateverTheSwitches) {
  const std::string id = create_element(attachment, "text")["id"];
  const std::string def = default_layer(attachment);
  // The target ends up locked, hidden and non-printing, and none of these switches stops an
  // element from being moved onto it.
  const std::string quiet = new_layer(attachment, "Quiet");
  ok("byggesak_overlay_layer_set_locked", {{"id", quiet}, {"locked", true}});
  ok("byggesak_overlay_layer_set_visible", {{"id", quiet}, {"visible", false}});
  ok("byggesak_overlay_layer_set_printable", {{"id", quiet}, {"printable", false}});
  // Creating the layer and setting its switches come before this point, so the expected rows and
  // events belong to the moves alone.
  take_events();
  clock().set("2025-06-02T00:00:00Z");
  const int64_t before = last_log_id();
  Json moved = ok("byggesak_overlay_element_set_layer", {{"id", id}, {"layerId", quiet}});
  EXPECT_EQ(moved["layer_id"], quiet);
  EXPECT_EQ(moved["updated_at"], "2025-06-02T00:00:00+00:00");
  // Onto the layer it is already on: still a change.
  EXPECT_EQ(ok("byggesak_overlay_element_set_layer", {{"id", id}, {"layerId", quiet}})["layer_id"], quiet);
  // Two equal rows are expected because the clock stands still between the moves. Skipping the
  // move that changes nothing would leave one.
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>(2, {"2025-06-02T00:00:00+00:00", "byggesak_overlay_elements", id,
                                                       "update", {}, {}, {}, "manual"})));
  EXPECT_EQ(events(), (std::vector<Emitted>(2, changed(attachment))));
  // Moving away from the locked and hidden layer works too.
  EXPECT_EQ(ok("byggesak_overlay_element_set_layer", {{"id", id}, {"layerId", def}})["layer_id"], def);
}

TEST_F(OverlayElements, SetLayerRefusesOtherAttachmentsDeletedLayersAndDeletedElements) {
  const std::string id = create_element(attachment, "text")["id"];
  const std::string def = default_layer(attachment);
  // An existing, live layer of another attachment, so it gets its own message instead of "not
  // found".
  const std::string foreign = default_layer(new_attachment());
  const std::string dead = new_layer(attachment, "Dead");
  ok("byggesak_overlay_layer_delete", {{"id", dead}});
  // The row is written directly as already deleted and on a valid layer, so the refusal can only
  // concern the element.
  const std::string gone = element_row(attachment, OverlayElementRowSpec("text").on(def).deleted("d"));
  take_events();
  const int64_t before = last_log_id();
  struct Case {
    std::string element, layer, message;
  };
  // The last row fixes the order: with both ids unknown, the element is reported and not the
  // layer.
  const Case cases[] = {
      {id, foreign, "byggesak_overlay_element_set_layer: layer_id belongs to a different attachment"},
      {id, dead, "byggesak overlay layer not found: " + dead},
      {id, "no-layer", "byggesak overlay layer not found: no-layer"},
      {gone, def, "overlay element not found: " + gone},
      {"no-element", "no-layer", "overlay element not found: no-element"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(err("byggesak_overlay_element_set_layer", {{"id", k.element}, {"layerId", k.layer}}), invalid(k.message))
        << k.message;
  // After all refusals the element is still where it started, and neither the log nor the events
  // have grown.
  EXPECT_EQ(one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" + id + "'"), def);
  EXPECT_EQ(last_log_id(), before);
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayElements, ConvertKindChecksTheTypeFirstAndKeepsEverythingButTypeAndData) {
  const std::string text = create_element(attachment, "text", 1)["id"];
  const std::string note = create_element(attachment, "note", 1)["id"];
  const std::string notes_layer = one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" + note + "'");
  // Gives the note distinctive values, so a conversion that reset position, width or rotation
  // would show. The z-index of 6 also puts it after the text element, which has 0, in the listing
  // used below.
  update(note, 0.3, 0.4, 6, 45, "{}");
  take_events();
  const int64_t before = last_log_id();
  const Json types = invalid("type must be one of: text, note, shape, stamp, image, path");
  // Both the type and the id are wrong here, and the type is reported, so it is checked before the
  // element is looked up.
  EXPECT_EQ(err("byggesak_overlay_element_convert_kind", {{"id", "no-element"}, {"newType", "Text"}, {"data", ""}}),
            types);
  EXPECT_EQ(err("byggesak_overlay_element_convert_kind", {{"id", text}, {"newType", "arrow"}, {"data", ""}}), types);
  EXPECT_EQ(err("byggesak_overlay_element_convert_kind", {{"id", "no-element"}, {"newType", "path"}, {"data", ""}}),
            invalid("overlay element not found: no-element"));
  EXPECT_EQ(last_log_id(), before);

  clock().set("2025-06-03T00:00:00Z");
  // Listing leaves times alone, so this copy still holds the time of the last update.
  Json before_change = ok("byggesak_overlay_elements_list", {{"attachmentId", attachment}});
  Json converted = ok("byggesak_overlay_element_convert_kind", {{"id", note}, {"newType", "text"}, {"data", "{\"t\":1}"}});
  // The expected record is the listed one with three fields replaced; comparing the full dumps
  // then proves that all the others stayed the same.
  Json expected = before_change[1];
  ASSERT_EQ(expected["id"], note);
  expected["type"] = "text";
  expected["data"] = "{\"t\":1}";
  expected["updated_at"] = "2025-06-03T00:00:00+00:00";
  EXPECT_EQ(converted.dump(), expected.dump());
  EXPECT_EQ(converted["layer_id"], notes_layer);  // a note turned text stays on the notes layer
  // The same kind again is still a change.
  EXPECT_EQ(ok("byggesak_overlay_element_convert_kind", {{"id", text}, {"newType", "text"}, {"data", "{}"}})["type"],
            "text");
  // One row for each successful conversion; the refused ones and the listing add none.
  EXPECT_EQ(log_rows(before).size(), 2u);
  EXPECT_EQ(events(), (std::vector<Emitted>(2, changed(attachment))));
}

TEST_F(OverlayElements, ChangesOfADeletedElementFindNothing) {
  const std::string id = create_element(attachment, "shape")["id"];
  ok("byggesak_overlay_element_delete", {{"id", id}});
  take_events();
  const int64_t before = last_log_id();
  const Json not_found = invalid("overlay element not found: " + id);
  // The helper returns the error itself here, because it does not insist on success.
  EXPECT_EQ(update(id, 0, 0, 0, 0, ""), not_found);
  EXPECT_EQ(err("byggesak_overlay_element_convert_kind", {{"id", id}, {"newType", "path"}, {"data", ""}}), not_found);
  EXPECT_EQ(err("byggesak_overlay_element_set_layer", {{"id", id}, {"layerId", default_layer(attachment)}}),
            not_found);
  // A second delete fails with the store's no-rows error and sends nothing.
  EXPECT_EQ(err("byggesak_overlay_element_delete", {{"id", id}}), sqlite_error("Query returned no rows"));
  // An id that never existed gives the same error as one already deleted.
  EXPECT_EQ(err("byggesak_overlay_element_delete", {{"id", "no-element"}}), sqlite_error("Query returned no rows"));
  EXPECT_EQ(last_log_id(), before);
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayElements, DeleteIsSoftLoggedAndAnnouncedWithTheAttachment) {
  // The command receives only the element id, so the attachment in the event has to come from the
  // element's row. Using a second attachment shows that it does.
  const std::string other = new_attachment();
  const std::string id = create_element(other, "image")["id"];
  const std::string layer = one("SELECT layer_id FROM byggesak_overlay_elements");
  take_events();
  clock().set("2025-06-04T00:00:00Z");
  const std::string now = "2025-06-04T00:00:00+00:00";
  const int64_t before = last_log_id();
  EXPECT_EQ(ok("byggesak_overlay_element_delete", {{"id", id}}), nullptr);
  // The row stays in the table with its layer; deletion sets deleted_at and updated_at to the same
  // moment.
  EXPECT_EQ(query("SELECT deleted_at, updated_at, layer_id FROM byggesak_overlay_elements"), (Rows{{now, now, layer}}));
  EXPECT_EQ(log_rows(before), (std::vector<LogRow>{{now, "byggesak_overlay_elements", id, "delete", {}, {}, {}, "manual"}}));
  EXPECT_EQ(meta("updated_at"), now);
  EXPECT_EQ(events(), (std::vector<Emitted>{changed(other)}));
  EXPECT_EQ(ok("byggesak_overlay_elements_list", {{"attachmentId", other}}), Json::array());
}

TEST_F(OverlayElements, TheListOrdersByPageStackThenAgeAndAdoptsLayerlessRows) {
  const auto meta_before = meta("updated_at");
  // These rows are written directly and have no layer. They are inserted in an order that differs
  // from the expected one, so insertion order cannot pass for sorting.
  const std::string p1_top = element_row(attachment, OverlayElementRowSpec().page(1).z(5));
  const std::string p1_late = element_row(attachment, OverlayElementRowSpec().page(1).z(2).created("2024-06-03"));
  const std::string p1_early = element_row(attachment, OverlayElementRowSpec().page(1).z(2).created("2024-06-02"));
  const std::string p0 = element_row(attachment, OverlayElementRowSpec().page(0).z(9));
  const std::string gone = element_row(attachment, OverlayElementRowSpec("note").deleted("d"));
  const std::string elsewhere = element_row(new_attachment(), OverlayElementRowSpec());
  // Page comes first, so the element with z-index 9 on page 0 leads. Within page 1 the two at
  // z-index 2 go by creation time, then comes 5.
  EXPECT_EQ(listed_ids(attachment), (std::vector<std::string>{p0, p1_early, p1_late, p1_top}));
  const std::string def = default_layer(attachment);
  for (const Json& e : ok("byggesak_overlay_elements_list", {{"attachmentId", attachment}})) EXPECT_EQ(e["layer_id"], def);
  // Five rows: the four live ones and the deleted note. Even the note goes to the default layer,
  // because adoption does not look at the type.
  EXPECT_EQ(query("SELECT count(*) FROM byggesak_overlay_elements WHERE layer_id = '" + def +
                  "' AND updated_at = created_at"),
            (Rows{{"5"}}));  // the deleted note too, times untouched
  // Adoption is limited to the listed attachment; this row keeps its null layer, which the query
  // helper returns as the text "NULL".
  EXPECT_EQ(one("SELECT layer_id FROM byggesak_overlay_elements WHERE id = '" + elsewhere + "'"), "NULL");
  // Adoption is not a user change: no change row, no new project time and no event.
  EXPECT_TRUE(log_rows().empty());
  EXPECT_EQ(meta("updated_at"), meta_before);
  EXPECT_TRUE(events().empty());
}

TEST_F(OverlayElements, ListingAnUnknownAttachmentFailsAndADeletedOneListsNothing) {
  // A read can break a foreign key here because listing also writes: it makes sure that a default
  // layer exists, and that layer must refer to an existing attachment.
  EXPECT_EQ(err("byggesak_overlay_elements_list", {{"attachmentId", "no-attachment"}}),
            sqlite_error("FOREIGN KEY constraint failed"));
  // The row of a deleted attachment still exists, so the reference holds and the list is simply
  // empty.
  EXPECT_EQ(ok("byggesak_overlay_elements_list", {{"attachmentId", new_attachment(/*deleted=*/true)}}), Json::array());
}

TEST_F(OverlayElements, TheShapeListHasEveryLiveShapeOfTheProjectAndAdoptsNothing) {
  EXPECT_EQ(ok("byggesak_overlay_elements_list_shapes"), Json::array());
  // Shapes on a deleted attachment are still listed, so this command filters on the element's own
  // deletion and not on the attachment's.
  const std::string superseded = new_attachment(/*deleted=*/true);
  const std::string a = element_row(attachment, OverlayElementRowSpec("shape"));
  // Made through the command, so it has a layer; the directly written shapes have none and must
  // still show null after the listing.
  const std::string b = create_element(new_attachment(), "shape", 4)["id"];
  const std::string c = element_row(superseded, OverlayElementRowSpec("shape").page(2));
  // This deleted shape, the path and the note must all stay out of the result.
  element_row(attachment, OverlayElementRowSpec("shape").deleted("d"));
  element_row(attachment, OverlayElementRowSpec("path"));
  create_element(attachment, "note");
  std::vector<std::string> ids;
  std::vector<std::string> layers;
  for (const Json& e : ok("byggesak_overlay_elements_list_shapes")) {
    ids.push_back(e["id"]);
    layers.push_back(e["layer_id"].is_null() ? "null" : "layer");
  }
  // Ids are paired with their layer state before sorting, so each keeps its own. Both sides are
  // sorted because the order of this listing is not part of the test.
  std::vector<std::pair<std::string, std::string>> got;
  for (size_t i = 0; i < ids.size(); ++i) got.emplace_back(ids[i], layers[i]);
  std::sort(got.begin(), got.end());
  std::vector<std::pair<std::string, std::string>> want{{a, "null"}, {b, "layer"}, {c, "null"}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(OverlayElements, EveryElementCommandNeedsAProject) {
  // Drops the open project while the commands remain callable.
  states().app.value.reset();
  // Each call has a full set of valid arguments, so it gets past argument reading and fails on the
  // absent project. The ids do not exist, which shows that the project is checked before any
  // lookup.
  const std::pair<const char*, Json> calls[] = {
      {"byggesak_overlay_elements_list", {{"attachmentId", "a"}}},
      {"byggesak_overlay_elements_list_shapes", Json::object()},
      {"byggesak_overlay_element_create",
       {{"attachmentId", "a"}, {"pageIndex", 0}, {"elementType", "text"}, {"x", 0}, {"y", 0}, {"width", 0},
        {"height", 0}, {"data", ""}}},
      {"byggesak_overlay_element_update",
       {{"id", "e"}, {"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}, {"zIndex", 0}, {"rotation", 0}, {"data", ""}}},
      {"byggesak_overlay_element_set_layer", {{"id", "e"}, {"layerId", "l"}}},
      {"byggesak_overlay_element_convert_kind", {{"id", "e"}, {"newType", "text"}, {"data", ""}}},
      {"byggesak_overlay_element_delete", {{"id", "e"}}},
  };
  for (const auto& [name, args] : calls)
    EXPECT_EQ(err(name, args), app_error("NoProjectOpen", "no project is currently open")) << name;
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace mosk::testing
