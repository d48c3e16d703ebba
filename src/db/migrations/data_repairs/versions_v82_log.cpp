#include "db/migrations/data_repairs/versions_v82_log.h"

#include <cmath>

#include "dispatch/app_error.h"
#include "json/value.h"
#include "util/number_text.h"

namespace mosk::db::migrations::data_repairs {
namespace {

// Writes members in the order they are added: "{" first, then key/value
// pairs, then "}".
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void put_string(std::string& out, const std::string& text) {
  // Strict: text that is not UTF-8 has no JSON form.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

void put_number(std::string& out, double v) { out += std::isfinite(v) ? format_float_json(v) : "null"; }

void put(std::string& out, const std::optional<std::string>& v) {
  if (v) {
    put_string(out, *v);
  } else {
    out += "null";
  }
}

void put(std::string& out, const std::optional<double>& v) {
  if (v) {
    put_number(out, *v);
  } else {
    out += "null";
  }
}

void put(std::string& out, bool v) { out += v ? "true" : "false"; }

template <class T, class F>
void put_array(std::string& out, const std::vector<T>& items, F&& each) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    each(out, items[i]);
  }
  out += ']';
}

void put_ref(std::string& out, const V82VersionRef& r) {
  ObjectWriter o(out);
  put_string(o.key("versionId"), r.version_id);
  put_string(o.key("label"), r.label);
  put_string(o.key("room"), r.room);
  put(o.key("amount"), r.amount);
  put(o.key("currency"), r.currency);
  put(o.key("madeBy"), r.made_by);
  put(o.key("paid"), r.paid);
}

void put_merge(std::string& out, const V82Merge& m) {
  ObjectWriter o(out);
  put_string(o.key("label"), m.label);
  put_string(o.key("keptVersionId"), m.kept_version_id);
  put_array(o.key("mergedAway"), m.merged_away, put_ref);
  put(o.key("amount"), m.amount);
  put(o.key("currency"), m.currency);
  put(o.key("madeBy"), m.made_by);
  put(o.key("paid"), m.paid);
}

void put_conflict(std::string& out, const V82Conflict& c) {
  ObjectWriter o(out);
  put_string(o.key("label"), c.label);
  put_array(o.key("members"), c.members, [](std::string& s, const V82ConflictMember& m) {
    ObjectWriter mo(s);
    put_ref(mo.key("version"), m.version);
    put_string(mo.key("newLabel"), m.new_label);
  });
}

void put_duplicate(std::string& out, const V82DuplicatePair& d) {
  ObjectWriter o(out);
  put_ref(o.key("first"), d.first);
  put_ref(o.key("second"), d.second);
}

void put_still_to_pay(std::string& out, const V82StillToPay& s) {
  ObjectWriter o(out);
  put_string(o.key("madeBy"), s.made_by);
  put_string(o.key("currency"), s.currency);
  put_number(o.key("total"), s.total);
}

void put_set(std::string& out, const V82SetReport& s) {
  ObjectWriter o(out);
  put_string(o.key("setId"), s.set_id);
  put_string(o.key("setLabel"), s.set_label);
  put_array(o.key("merges"), s.merges, put_merge);
  put_array(o.key("conflicts"), s.conflicts, put_conflict);
  put_array(o.key("suspectedDuplicates"), s.suspected_duplicates, put_duplicate);
  put_array(o.key("stillToPayBefore"), s.still_to_pay_before, put_still_to_pay);
  put_array(o.key("stillToPayAfter"), s.still_to_pay_after, put_still_to_pay);
}

void put_hidden(std::string& out, const V82HiddenVersion& h) {
  ObjectWriter o(out);
  put_string(o.key("versionId"), h.version_id);
  put_string(o.key("label"), h.label);
  put(o.key("rowGroupId"), h.row_group_id);
  put_string(o.key("reason"), h.reason);
}

void put_loser(std::string& out, const V82LoserCell& c) {
  ObjectWriter o(out);
  put_string(o.key("cellId"), c.cell_id);
  put_string(o.key("subjectId"), c.subject_id);
  put_string(o.key("versionId"), c.version_id);
  put_string(o.key("imageHash"), c.image_hash);
  put_string(o.key("status"), c.status);
}

void put_untouched(std::string& out, const V82UntouchedCell& c) {
  ObjectWriter o(out);
  put_string(o.key("cellId"), c.cell_id);
  put_string(o.key("subjectId"), c.subject_id);
  put_string(o.key("versionId"), c.version_id);
  put_string(o.key("imageHash"), c.image_hash);
  put_string(o.key("reason"), c.reason);
}

void put_folded(std::string& out, const V82FoldedGroup& g) {
  ObjectWriter o(out);
  put_string(o.key("groupId"), g.group_id);
  put_string(o.key("label"), g.label);
}

}  // namespace

std::string write_versions_v82_log(const VersionsV82Log& log) {
  std::string out;
  try {
    ObjectWriter o(out);
    put_string(o.key("migratedAt"), log.migrated_at);
    put_array(o.key("sets"), log.sets, put_set);
    put_array(o.key("hiddenVersions"), log.hidden_versions, put_hidden);
    put_array(o.key("losers"), log.losers, put_loser);
    put_array(o.key("untouchedCells"), log.untouched_cells, put_untouched);
    put_array(o.key("foldedColumnGroups"), log.folded_column_groups, put_folded);
    o.key("widgetsRemapped") += std::to_string(log.widgets_remapped);
    put(o.key("scratchVersionId"), log.scratch_version_id);
    o.key("livePicturesBefore") += std::to_string(log.live_pictures_before);
    o.key("livePicturesAfter") += std::to_string(log.live_pictures_after);
  } catch (const nlohmann::json::exception& e) {
    throw AppError::json(e.what());
  }
  return out;
}

}  // namespace mosk::db::migrations::data_repairs
