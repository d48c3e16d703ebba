/*
 * Turns the logged conflicts and suspected duplicates of a set into open findings and settles
 * them. list_findings takes the set's entry from the log, builds candidates, drops the settled
 * ones and looks up which rounds are still live. keep_apart and join_rounds both start from
 * open_finding, which reruns that list, so a finding can be settled only while it is open. A join
 * moves cells first, then deletes the dropped rounds, re-points widgets, renumbers the set and
 * records the key. The findings themselves are not stored: they are worked out anew from the log,
 * the settled keys and the live rounds on every call.
 */
#include "presentations/presenter/rounds_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "db/change_log.h"
#include "error/app_error.h"
#include "json/convert.h"
#include "json/record.h"
#include "json/writer.h"
#include "presentations/presenter/store.h"
#include "util/ids.h"

namespace mosk::presenter {

namespace {

constexpr std::string_view kSettledKey = "versions_v82_rounds_settled";

// Members read leniently: a missing or mistyped member is empty.
const Json& member(const Json& object, const char* name) {
  // Static, so a reference can be returned for a missing member and lookups can be chained through
  // absent levels. In the found case the reference points into `object`, which must outlive it.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}
const Json& array_of(const Json& object, const char* name) {
  // A static empty array, so callers can loop over the result without testing it first.
  static const Json kEmpty = Json::array();
  const Json& v = member(object, name);
  return v.is_array() ? v : kEmpty;
}
std::string text_of(const Json& object, const char* name) {
  const Json& v = member(object, name);
  return v.is_string() ? v.get<std::string>() : std::string();
}

struct LoggedRound {
  std::string id;
  std::string room;
};
LoggedRound logged_round(const Json& ref) { return {text_of(ref, "versionId"), text_of(ref, "room")}; }

struct Candidate {
  std::string kind;
  std::string label;
  std::vector<LoggedRound> rounds;
};

// The ids are sorted, so the key does not depend on the order in the log: a conflict of rounds b
// and a gives "conflict:a,b". It is built from the logged rounds, not the live ones, so it stays
// the same after one of them is deleted and still matches a settled key.
std::string key_of(const Candidate& c) {
  std::vector<std::string> ids;
  for (const LoggedRound& r : c.rounds) ids.push_back(r.id);
  std::sort(ids.begin(), ids.end());
  std::string key = c.kind + ":";
  for (size_t i = 0; i < ids.size(); ++i) key.append(i ? "," : "").append(ids[i]);
  return key;
}

// A missing entry and one that is not JSON both come back as none. Other exceptions pass through.
std::optional<Json> parsed_meta(db::Connection& conn, std::string_view key) {
  const auto text = db::meta_get(conn, key);
  if (!text) return std::nullopt;
  try {
    return json::parse(*text);
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
}

std::vector<Candidate> candidates(const Json& set) {
  std::vector<Candidate> out;
  // Collects the rounds of all the set's conflicts, so the conflicts must be read before the
  // duplicate pairs.
  std::set<std::string> conflict_rounds;
  for (const Json& conflict : array_of(set, "conflicts")) {
    Candidate c{"conflict", text_of(conflict, "label"), {}};
    for (const Json& m : array_of(conflict, "members")) {
      c.rounds.push_back(logged_round(member(m, "version")));
      conflict_rounds.insert(c.rounds.back().id);
    }
    out.push_back(std::move(c));
  }
  for (const Json& pair : array_of(set, "suspectedDuplicates")) {
    const LoggedRound first = logged_round(member(pair, "first"));
    const LoggedRound second = logged_round(member(pair, "second"));
    // A pair is dropped when both its rounds occur in conflicts. With a conflict of a and b, the
    // pair (a, b) is skipped but (a, e) stays.
    if (conflict_rounds.count(first.id) && conflict_rounds.count(second.id)) continue;
    out.push_back({"duplicate", text_of(member(pair, "first"), "label"), {first, second}});
  }
  return out;
}

// Ranks a cell for the join: approved beats sent, sent beats draft, and an unknown status loses to
// all three.
int cell_rank(std::string_view status) {
  if (status == "approved") return 3;
  if (status == "sent") return 2;
  if (status == "draft") return 1;
  return 0;
}

struct CellFacts {
  std::string id;
  std::string subject_id;
  std::string status;
  std::string updated_at;
  // Set only for the cell found on the kept round; cells of a dropped round are selected live.
  bool deleted = false;
};

// The join's cell moves, with the parking round that a swap needs (made on
// first use, deleted from birth, in no set).
class CellMover {
 public:
  CellMover(dispatch::Write& w, std::string keep_id) : w_(w), keep_id_(std::move(keep_id)) {}

  // Changes the round but not deleted_at, so a deleted cell stays deleted wherever it goes.
  void move(std::string_view cell_id, std::string_view round_id) {
    w_.conn.execute("UPDATE presentation_cells SET version_id = ?1, updated_at = ?2 WHERE id = ?3", round_id, w_.now(),
                    cell_id);
  }
  // The row keeps its round and so still occupies its (subject, round) pair. That is why a losing
  // cell on the kept round must also be swapped away.
  void soft_delete(std::string_view cell_id) {
    w_.conn.execute("UPDATE presentation_cells SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w_.now(), cell_id);
  }
  // C (on `dropped`) and E (on the kept round) change places; the pair
  // (subject, round) is unique over deleted rows too, hence the parking round.
  void swap(const CellFacts& c, const CellFacts& e, std::string_view dropped) {
    if (!parking_) {
      parking_ = new_uuid();
      w_.conn.execute(
          "INSERT INTO presentation_versions (id, label, position, created_at, updated_at, deleted_at) "
          "VALUES (?1, 'join swap', 0, ?2, ?2, ?2)",
          *parking_, w_.now());
    }
    // The order matters: E leaves the kept round, C takes the freed place, then E takes the place
    // C left. The parking round is empty again afterwards, so one is enough for every swap of the
    // join.
    move(e.id, *parking_);
    move(c.id, keep_id_);
    move(e.id, dropped);
  }
  const std::string& keep_id() const { return keep_id_; }

 private:
  dispatch::Write& w_;
  std::string keep_id_;
  std::optional<std::string> parking_;
};

// Brings the live cells of one dropped round over to the kept round. For each subject there are
// three cases: no cell there, so move; a deleted cell there, so swap; a live cell there, so the
// better one survives. The kept round is queried afresh for each cell, so with three rounds the
// third is compared with the outcome of joining the second.
void join_cells(CellMover& mover, db::Connection& conn, std::string_view dropped) {
  const auto cells = db::query_rows(
      conn,
      "SELECT id, subject_id, status, updated_at FROM presentation_cells WHERE version_id = ?1 AND deleted_at IS NULL",
      [](const db::Statement& st) {
        return CellFacts{st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3), false};
      },
      dropped);
  for (const CellFacts& c : cells) {
    auto st = conn.prepare(
        "SELECT id, subject_id, status, updated_at, deleted_at IS NOT NULL FROM presentation_cells "
        "WHERE subject_id = ?1 AND version_id = ?2");
    st.bind_all(c.subject_id, mover.keep_id());
    if (!st.step()) {
      st.reset();
      mover.move(c.id, mover.keep_id());
      continue;
    }
    // The values are copied out before the reset, which ends the row, and the reset comes before
    // the writes to the same table.
    const CellFacts e{st.get_text(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_bool(4)};
    st.reset();
    if (e.deleted) {
      mover.swap(c, e, dropped);
      continue;
    }
    const int rc = cell_rank(c.status), re = cell_rank(e.status);
    // Status decides first: approved (3) beats sent (2), however old it is. On equal rank the
    // greater updated_at wins, compared as text, and then the greater id, so the outcome does not
    // depend on row order.
    const bool c_wins = rc != re ? rc > re : std::make_pair(c.updated_at, c.id) > std::make_pair(e.updated_at, e.id);
    if (!c_wins) {
      mover.soft_delete(c.id);
    } else {
      mover.soft_delete(e.id);
      // E was soft-deleted just above but still holds the place on the kept round, so C can get
      // there only by a swap.
      mover.swap(c, e, dropped);
    }
  }
}

// An unknown key, a settled one and a finding with fewer than two live rounds all end in the same
// error, since none of them is listed.
RoundsCheckFinding open_finding(db::Connection& conn, std::string_view set_id, std::string_view key) {
  for (RoundsCheckFinding& f : list_findings(conn, set_id))
    if (f.key == key) return std::move(f);
  throw AppError::invalid("no open rounds check: " + std::string(key));
}

}  // namespace

std::vector<RoundsCheckFinding> list_findings(db::Connection& conn, std::string_view set_id) {
  const std::optional<Json> log = parsed_meta(conn, "versions_v82_log");
  if (!log) return {};
  // Points into `log`, which therefore has to stay alive until the candidates are built.
  const Json* set = nullptr;
  for (const Json& s : array_of(*log, "sets")) {
    const Json& id = member(s, "setId");
    // The type is tested first because reading a non-string as a string would throw. The first
    // entry for the set wins.
    if (id.is_string() && id.get<std::string>() == set_id) {
      set = &s;
      break;
    }
  }
  if (!set) return {};
  const std::vector<std::string> settled = read_settled_keys(conn);
  std::vector<RoundsCheckFinding> findings;
  for (const Candidate& c : candidates(*set)) {
    RoundsCheckFinding f{key_of(c), c.kind, c.label, {}};
    if (std::find(settled.begin(), settled.end(), f.key) != settled.end()) continue;
    for (const LoggedRound& r : c.rounds) {
      try {
        // get_version throws for a missing or deleted round, and the handler below leaves that
        // round out while the others stay. A round that now belongs to another set or to none is
        // left out as well.
        PresentationVersion round = get_version(conn, r.id);
        if (round.set_id != std::optional<std::string>(std::string(set_id))) continue;
        f.members.push_back({std::move(round), r.room});
      } catch (const db::NoRowsError&) {
      }
    }
    // Counted after the lookups: a conflict of three rounds with one deleted stays open with two,
    // and closes when another goes.
    if (f.members.size() < 2) continue;
    // Stable, so rounds at the same position keep their order from the log.
    std::stable_sort(f.members.begin(), f.members.end(),
                     [](const auto& a, const auto& b) { return a.version.position < b.version.position; });
    findings.push_back(std::move(f));
  }
  return findings;
}

std::vector<std::string> read_settled_keys(db::Connection& conn) {
  const std::optional<Json> stored = parsed_meta(conn, kSettledKey);
  std::vector<std::string> keys;
  if (!stored || !stored->is_array()) return keys;
  // Only a whole array of strings is a list of keys; anything else reopens
  // every finding, and the next settle starts the list afresh.
  for (const Json& k : *stored) {
    if (!k.is_string()) return {};
    keys.push_back(k.get<std::string>());
  }
  return keys;
}

// Reads the list, adds the key and writes the whole list back. It logs nothing; keep_apart and
// join_rounds write the log row themselves.
void settle_key(db::Connection& conn, std::string_view key) {
  std::vector<std::string> keys = read_settled_keys(conn);
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
  db::meta_set(conn, kSettledKey, dispatch::compact_json(Json(keys)));
}

void keep_apart(dispatch::Write& w, std::string_view set_id, std::string_view key) {
  // Called for its exception alone: it stops an unknown or already settled key before anything is
  // written.
  open_finding(w.conn, set_id, key);
  settle_key(w.conn, key);
  w.log("meta", kSettledKey, "update", "keep_apart", std::nullopt, std::string(key));
}

PresentationVersion join_rounds(dispatch::Write& w, std::string_view set_id, std::string_view key,
                                std::string_view keep_id) {
  // Held as a copy from before the writes, because the join deletes rounds that the finding lists.
  const RoundsCheckFinding finding = open_finding(w.conn, set_id, key);
  const auto kept = std::find_if(finding.members.begin(), finding.members.end(),
                                 [&](const auto& m) { return m.version.id == keep_id; });
  if (kept == finding.members.end())
    throw AppError::invalid("version " + std::string(keep_id) + " is not in " + std::string(key));
  const std::string& kept_label = kept->version.label;
  // For a conflict, a kept label that begins with the finding's label is cut back to it: "Draft
  // (2)" becomes "Draft" when the conflict is labelled "Draft". Otherwise the kept round's label
  // stays.
  const bool takes_finding_label =
      finding.kind == "conflict" && kept_label.compare(0, finding.label.size(), finding.label) == 0;
  const std::string label = takes_finding_label ? finding.label : kept_label;
  // The joined round counts as paid if any member was. Amount, currency, maker and delivery date
  // stay those of the kept round.
  bool paid = false;
  for (const auto& m : finding.members) paid = paid || m.version.paid;

  CellMover mover(w, std::string(keep_id));
  std::map<std::string, std::string> repointed;
  for (const auto& m : finding.members) {
    if (m.version.id == keep_id) continue;
    join_cells(mover, w.conn, m.version.id);
    w.conn.execute("UPDATE presentation_versions SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2", w.now(),
                   m.version.id);
    repointed[m.version.id] = std::string(keep_id);
  }
  w.conn.execute("UPDATE presentation_versions SET label = ?1, paid = ?2, updated_at = ?3 WHERE id = ?4", label, paid,
                 w.now(), keep_id);
  repoint_widget_steps(w.conn, repointed);
  // Closes the gaps left by the dropped rounds: live positions 1, 2 and 4 become 1, 2 and 3. The
  // id breaks ties, and the renumbering leaves updated_at alone.
  const auto order = db::query_rows(
      w.conn, "SELECT id FROM presentation_versions WHERE set_id = ?1 AND deleted_at IS NULL ORDER BY position, id",
      [](const db::Statement& st) { return st.get_text(0); }, set_id);
  for (size_t i = 0; i < order.size(); ++i)
    w.conn.execute("UPDATE presentation_versions SET position = ?1 WHERE id = ?2", static_cast<int64_t>(i + 1),
                   order[i]);
  settle_key(w.conn, key);
  // Read after the renumbering, so the returned round carries its final position.
  PresentationVersion result = get_version(w.conn, keep_id);
  w.log("presentation_versions", keep_id, "update", "rounds_join", std::nullopt, std::string(key));
  return result;
}

std::optional<Json> read_v82_log(db::Connection& conn) { return parsed_meta(conn, "versions_v82_log"); }

int64_t repoint_widget_steps(db::Connection& conn, const std::map<std::string, std::string>& old_to_new) {
  if (old_to_new.empty()) return 0;
  struct Item {
    std::string id;
    std::string data;
  };
  // The rows are collected and the statement is closed at the end of the block before any update
  // touches the same table.
  std::vector<Item> items;
  {
    auto st = conn.prepare("SELECT id, data FROM board_items WHERE type = 'versions'");
    while (st.step()) items.push_back({st.get_text(0), st.get_text(1)});
  }
  int64_t count = 0;
  for (const auto& item : items) {
    // The document is written back with its members sorted by key, as the
    // reader stores them.
    Json doc;
    try {
      doc = json::parse(item.data);
    } catch (const json::ReadError&) {
      continue;
    }
    if (!doc.is_object()) continue;
    auto snap = doc.find("snapshotData");
    if (snap == doc.end() || !snap->is_object()) continue;
    auto steps = snap->find("steps");
    if (steps == snap->end() || !steps->is_array()) continue;
    bool changed = false;
    for (auto& step : *steps) {
      if (!step.is_object()) continue;
      auto vid = step.find("versionId");
      if (vid == step.end() || !vid->is_string()) continue;
      // One lookup per step, with no chaining: for a map of a to b and b to c, a step on a ends on
      // b.
      auto mapped = old_to_new.find(vid->get<std::string>());
      if (mapped == old_to_new.end()) continue;
      *vid = mapped->second;
      changed = true;
    }
    // An item without a mapped step is not written, so its text stays exactly as it was.
    if (!changed) continue;
    std::string text = json::write_json(doc);
    conn.execute("UPDATE board_items SET data = ?1 WHERE id = ?2", text, item.id);
    ++count;
  }
  return count;
}

}  // namespace mosk::presenter
