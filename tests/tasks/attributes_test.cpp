// The single-attribute setters of a task, run against both stores; the
// schedule link and attachments, which only the project file has.
#include <string>
#include <vector>

#include "tasks/task_store_fixture.h"
#include "support/answers.h"

namespace mosk::testing {
namespace tasks_attributes_test {

// The stamp of the rows the fixture makes; the clock moves to kT1 only after setup, so a write
// shows as a change from one to the other.
constexpr const char* kT0 = "2025-01-01T00:00:00+00:00";
constexpr const char* kT1 = "2025-02-01T10:00:00+00:00";

// The row a setter should log at kT1. Most values are JSON text, so a string carries its own
// quotes and a missing value is the word null.
LogRow update(const std::string& id, const char* field, std::string old_value, std::string new_value) {
  return LogRow{kT1, "tasks", id, "update", field, std::move(old_value), std::move(new_value), "manual"};
}

class TaskAttributesTest : public ScopedTaskTest {
 protected:
  void SetUp() override {
    ScopedTaskTest::SetUp();
    // The list and the task come first and log rows of their own; before_ is read after them, so
    // log(before_) returns only what the test itself causes.
    list_ = new_list();
    id_ = new_task_id(list_, "Task");
    before_ = last_log();
    clock().set(kT1);
  }
  // Sends the one key to the store under test and returns the task record from the answer.
  Json set(const char* command, const char* key, const Json& value) {
    return ok_in(command, {{"id", id_}, {key, value}});
  }
  std::string list_, id_;
  int64_t before_ = 0;
};
// Every TEST_P of this class runs once for the project file and once for the overhead store.
INSTANTIATE_FOR_BOTH_SCOPES(TaskAttributesTest);

TEST_P(TaskAttributesTest, EachSetterWritesItsColumnAndLogsOnlyAChange) {
  // `key` is the argument's name in the command, while `member` names both the field of the record
  // and the field in the log.
  struct Case {
    const char* command;
    const char* key;
    const char* member;
    Json value;     // as sent
    Json stored;    // as the record shows it
    std::string logged_old, logged_new;
  };
  // Notes and names lose the white space around them, the no-break space included; quotes inside
  // the notes stay and are escaped in the log.
  const Case cases[] = {
      {"tasks_set_done", "done", "done", true, true, "false", "true"},
      {"tasks_set_notes", "notes", "notes", " Ring \"first\"\n", "Ring \"first\"", "null", R"("Ring \"first\"")"},
      {"tasks_set_due_date", "dueDate", "due_date", "2025-03-05", "2025-03-05", "null", "\"2025-03-05\""},
      {"tasks_set_priority", "priority", "priority", "high", "high", "null", "\"high\""},
      {"tasks_set_assignee_name", "assigneeName", "assignee_name", "\u00A0Kari ", "Kari", "null", "\"Kari\""},
  };
  std::vector<LogRow> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Json task = set(c.command, c.key, c.value);
    EXPECT_EQ(task[c.member], c.stored);
    EXPECT_EQ(task["updated_at"], kT1);
    expected.push_back(update(id_, c.member, c.logged_old, c.logged_new));
    // The same value again, however sent, writes nothing.
    clock().set("2025-03-01T00:00:00Z");
    // The clock now stands in March, so an updated_at still at kT1 proves that nothing was
    // written. It goes back to kT1 afterwards, since the next case's log row is expected at that
    // time.
    EXPECT_EQ(set(c.command, c.key, c.value)["updated_at"], kT1);
    clock().set(kT1);
  }
  // Ten calls, five rows: the repeats logged nothing.
  EXPECT_EQ(log(before_), expected);
  EXPECT_EQ(meta_stamp(), stamped(kT1));

  // Clearing logs the old value and null; a blank text clears notes and names.
  ok_in("tasks_set_done", {{"id", id_}, {"done", false}});
  EXPECT_EQ(set("tasks_set_notes", "notes", " \t")["notes"], nullptr);
  EXPECT_EQ(set("tasks_set_due_date", "dueDate", nullptr)["due_date"], nullptr);
  EXPECT_EQ(set("tasks_set_priority", "priority", nullptr)["priority"], nullptr);
  EXPECT_EQ(set("tasks_set_assignee_name", "assigneeName", "")["assignee_name"], nullptr);
  const auto rows = log(before_);
  // Five changes and then five clearings, so indexes 5 to 9 are the clearings in call order.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[5], update(id_, "done", "true", "false"));
  EXPECT_EQ(rows[6], update(id_, "notes", R"("Ring \"first\"")", "null"));
  EXPECT_EQ(rows[9], update(id_, "assignee_name", "\"Kari\"", "null"));
}

// Blank text, including the ideographic space U+3000, becomes null before it is compared with the
// stored null. Neither the task's stamp nor the store's moves.
TEST_P(TaskAttributesTest, BlankNotesOnATaskWithoutNotesChangeNothing) {
  for (const char* blank : {"", "   ", "\u3000"}) EXPECT_EQ(set("tasks_set_notes", "notes", blank)["updated_at"], kT0);
  EXPECT_EQ(set("tasks_set_notes", "notes", nullptr)["updated_at"], kT0);
  EXPECT_TRUE(log(before_).empty());
  EXPECT_EQ(meta_stamp(), stamped(kT0));
}

TEST_P(TaskAttributesTest, DueDatesAndPrioritiesAreCheckedExactly) {
  const std::string date_message = "due_date must be a plain YYYY-MM-DD date";
  const std::string priority_message = "priority must be one of: low, medium, high";
  // The first dated entry is a day that does not exist; the others have the wrong shape. Spaces
  // around a date are refused here, not trimmed as they are for notes.
  for (const char* bad : {"", "2025-02-30", "2025-03-05T10:00:00Z", "2025-03-05 10:00", "2025-3-5", " 2025-03-05",
                          "2025-03-05 ", "20250305", "+2025-03-05"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(err_in("tasks_set_due_date", {{"id", id_}, {"dueDate", bad}}), invalid(date_message));
  }
  // Priorities match by exact spelling, so a capital or a leading space fails, and empty text does
  // not count as clearing; only null clears.
  for (const char* bad : {"High", " high", "", "urgent"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(err_in("tasks_set_priority", {{"id", id_}, {"priority", bad}}), invalid(priority_message));
  }
  // 2024 is a leap year, so 29 February is a real day and passes.
  EXPECT_EQ(set("tasks_set_due_date", "dueDate", "2024-02-29")["due_date"], "2024-02-29");
  for (const char* p : {"low", "medium", "high"}) EXPECT_EQ(set("tasks_set_priority", "priority", p)["priority"], p);
  // Value checks answer before the task is looked up.
  EXPECT_EQ(err_in("tasks_set_due_date", {{"id", "nobody"}, {"dueDate", "x"}}), invalid(date_message));
}

TEST_P(TaskAttributesTest, AMissingOrDeletedTaskIsNotFound) {
  // Only the parent is deleted below, yet the subtask must be reported as not found too.
  const std::string sub = new_task_id(list_, "sub", nullptr, id_);
  ok_in("tasks_delete", {{"id", id_}});
  // Read after the deletion, whose own log rows must not count against the refused setters.
  const int64_t before = last_log();
  struct Setter {
    const char* command;
    const char* key;
    Json value;
  };
  const Setter setters[] = {{"tasks_set_done", "done", true},
                            {"tasks_set_notes", "notes", "n"},
                            {"tasks_set_due_date", "dueDate", "2025-01-01"},
                            {"tasks_set_priority", "priority", "low"},
                            {"tasks_set_assignee_name", "assigneeName", "A"}};
  for (const std::string& id : {id_, sub, std::string("nobody")}) {
    for (const auto& s : setters) {
      SCOPED_TRACE(std::string(s.command) + " " + id);
      EXPECT_EQ(err_in(s.command, {{"id", id}, {s.key, s.value}}), invalid("task not found: " + id));
    }
  }
  EXPECT_TRUE(log(before).empty());
}

// The values sent are not what is refused: an empty attachment list is valid in the project store,
// so the refusal comes from the scope alone.
TEST_F(TaskStoresTest, ScheduleLinksAndAttachmentsAreRefusedInTheOverheadStore) {
  const std::string list = ok("task_lists_create", {{"scope", "overhead"}, {"name", "L"}})["id"];
  const std::string id = ok("tasks_create", {{"scope", "overhead"}, {"listId", list}, {"title", "T"},
                                             {"groupId", nullptr}, {"parentTaskId", nullptr}})["id"];
  const int64_t before = store_last_log("overhead");
  EXPECT_EQ(err("tasks_set_schedule_item", {{"scope", "overhead"}, {"id", id}, {"scheduleItemId", "s"}}),
            invalid("linking a task to a schedule item requires an open project - it has no meaning for a task with "
                    "no project"));
  EXPECT_EQ(err("tasks_set_attachments", {{"scope", "overhead"}, {"id", id}, {"attachments", "[]"}}),
            invalid("task image attachments requires an open project - it has no meaning for a task with no project"));
  // Counts tasks where either column left its starting value, to show that the refusals wrote
  // nothing.
  EXPECT_EQ(store_count("overhead", "SELECT COUNT(*) FROM tasks WHERE schedule_item_id IS NOT NULL OR attachments <> '[]'"),
            0);
  EXPECT_TRUE(store_log("overhead", before).empty());
}

// ---- project scope only --------------------------------------------------------

class TaskProjectLinksTest : public TaskStoresTest {
 protected:
  void SetUp() override {
    TaskStoresTest::SetUp();
    const std::string list = ok("task_lists_create", {{"scope", "project"}, {"name", "L"}})["id"];
    id_ = ok("tasks_create", {{"scope", "project"}, {"listId", list}, {"title", "T"}, {"groupId", nullptr},
                              {"parentTaskId", nullptr}})["id"];
    // Both items get real rows; item-gone is then only marked as deleted, so a foreign key to it
    // still holds.
    for (const char* item : {"item-1", "item-gone"}) {
      store_sql("project",
                "INSERT INTO schedule_items (id, name, created_at, updated_at) VALUES (?1, 'Item', ?2, ?2)",
                std::string(item), std::string(kT0));
    }
    store_sql("project", "UPDATE schedule_items SET deleted_at = ?1 WHERE id = 'item-gone'", std::string(kT0));
    before_ = store_last_log("project");
    clock().set(kT1);
  }
  // Returns the answer's value whether the call succeeded or not: the task record on success, the
  // error object on refusal. Tests therefore read either a task field or "tag" and "message" from
  // it.
  Json link(const Json& item) {
    return call("tasks_set_schedule_item", {{"scope", "project"}, {"id", id_}, {"scheduleItemId", item}}).value;
  }
  // The attachments travel as one string of JSON text, not as a JSON array.
  Json attach(const std::string& text) {
    return call("tasks_set_attachments", {{"scope", "project"}, {"id", id_}, {"attachments", text}}).value;
  }
  std::string id_;
  int64_t before_ = 0;
};

TEST_F(TaskProjectLinksTest, AScheduleLinkMustNameAnItemEvenADeletedOne) {
  // An unknown item is stopped by the database's foreign key, hence the Sqlite tag. Only part of
  // the message is compared because its wording comes from SQLite.
  Json refused = link("no-such-item");
  EXPECT_EQ(refused["tag"], "Sqlite") << refused.dump();
  EXPECT_NE(refused["message"].get<std::string>().find("FOREIGN KEY"), std::string::npos) << refused.dump();
  EXPECT_EQ(store_log("project", before_), std::vector<LogRow>{});

  EXPECT_EQ(link("item-1")["schedule_item_id"], "item-1");
  EXPECT_EQ(link("item-1")["updated_at"], kT1);
  EXPECT_EQ(link("item-gone")["schedule_item_id"], "item-gone");
  EXPECT_EQ(link(nullptr)["schedule_item_id"], nullptr);
  // Four accepted calls give three rows, since linking item-1 a second time logs nothing.
  EXPECT_EQ(store_log("project", before_),
            (std::vector<LogRow>{update(id_, "schedule_item_id", "null", "\"item-1\""),
                                 update(id_, "schedule_item_id", "\"item-1\"", "\"item-gone\""),
                                 update(id_, "schedule_item_id", "\"item-gone\"", "null")}));
}

TEST_F(TaskProjectLinksTest, AttachmentsAreCheckedThenStoredAsSentAndAlwaysWritten) {
  const std::string entry_message = "each attachment must be {hash: string, name: string, mime: string}";
  // The last text starts with a good entry and fails on its second, so checking does not stop at
  // the first.
  for (const char* bad : {R"([{"hash":"h","name":"n"}])", R"([{"hash":"h","name":"n","mime":1}])",
                          R"([{"hash":"h","name":"n","mime":"image/png"},"x"])"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(attach(bad), invalid(entry_message));
  }
  EXPECT_EQ(attach("{}"), invalid("attachments must be a JSON array"));
  // The end of this message is the JSON parser's own wording, so only its beginning is compared.
  const std::string malformed = attach("[{")["message"];
  EXPECT_TRUE(malformed.starts_with("invalid input: attachments must be JSON: ")) << malformed;

  // The odd spacing, the key order and the extra "w" must all come back, which shows that the text
  // is stored unparsed.
  const std::string sent = R"([ {"name":"a.png", "hash":"ab12", "mime":"image/png", "w":3} ])";
  EXPECT_EQ(attach(sent)["attachments"], sent);
  clock().set("2025-03-01T00:00:00Z");
  // Unlike the other setters, sending the same value again is a write: updated_at moves to the new
  // time and a row with equal old and new values is logged.
  EXPECT_EQ(attach(sent)["updated_at"], "2025-03-01T00:00:00+00:00");
  EXPECT_EQ(attach("[]")["attachments"], "[]");
  const auto rows = store_log("project", before_);
  ASSERT_EQ(rows.size(), 3u);
  // Attachments are logged as the bare text, without the added quotes other strings get.
  EXPECT_EQ(rows[0], update(id_, "attachments", "[]", sent));
  EXPECT_EQ(rows[1].old_value, sent);
  EXPECT_EQ(rows[1].new_value, sent);
  EXPECT_EQ(rows[2].new_value, "[]");
}

// With the project closed, malformed text still gets the JSON message; only a valid list gets as
// far as NoProjectOpen.
TEST_F(TaskProjectLinksTest, ChecksComeBeforeTheClosedProject) {
  ok("file_close");
  const std::string malformed = attach("{")["message"];
  EXPECT_TRUE(malformed.starts_with("invalid input: attachments must be JSON: ")) << malformed;
  EXPECT_EQ(err("tasks_set_attachments", {{"scope", "project"}, {"id", "t"}, {"attachments", "[]"}}),
            app_error("NoProjectOpen", "no project is currently open"));
}

}  // namespace
}  // namespace mosk::testing
