/*
 * Maps the versions_* commands to the functions in versions.cpp: arguments are read before the
 * read or write begins, and the rules and refusals are left to those functions.
 */
#include "presentations/revisions/commands.h"

#include <string>

#include "dispatch/write.h"
#include "json/record.h"
#include "presentations/revisions/versions.h"

namespace mosk::versions {

namespace {

using dispatch::Args;
using dispatch::Ctx;
using dispatch::Write;

Json versions_list(const Args&, Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_versions(c); });
}

Json versions_create(const Args& args, Ctx& ctx) {
  // The name is optional here, unlike in versions_rename: create_version makes one up from the
  // ordinal when it is absent or blank.
  const auto name = args.get_opt<std::string>("name");
  return dispatch::write_reply(ctx, [&](Write& w) { return create_version(w, name); });
}

Json versions_rename(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  const auto new_name = args.get<std::string>("newName");
  return dispatch::write_reply(ctx, [&](Write& w) { return rename_version(w, id, new_name); });
}

Json versions_set_active(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // Only the connection is passed on, not the Write, so switching the active revision adds no
  // change-log row of its own.
  return dispatch::write_reply(ctx, [&](Write& w) { return set_active_version(w.conn, id); });
}

Json versions_delete(const Args& args, Ctx& ctx) {
  const auto id = args.get<std::string>("id");
  // delete_version returns nothing, so the reply is a plain null; a refusal leaves as an exception
  // before that.
  dispatch::write(ctx, [&](Write& w) { delete_version(w, id); });
  return nullptr;
}

// Static storage matters here: commands() returns a span over this array, which must outlive its
// callers.
constexpr dispatch::HandlerEntry kCommands[] = {
    {"versions_list", versions_list},     {"versions_create", versions_create},
    {"versions_rename", versions_rename}, {"versions_set_active", versions_set_active},
    {"versions_delete", versions_delete},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::versions
