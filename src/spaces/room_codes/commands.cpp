/*
 * Serves the commands for room codes and for the format of reference codes. Input is checked
 * before a write begins, and rules that depend on stored rows are left to the functions that run
 * inside it. The preview works from its arguments alone.
 */
#include "spaces/room_codes/commands.h"

#include "dispatch/write.h"
#include "json/record.h"
#include "spaces/room_codes/ref_codes.h"
#include "records/ref_format.h"
#include "spaces/room_codes/prefixes.h"

namespace mosk::room_prefixes {

namespace {

namespace ref = ref_codes;

Json room_prefixes_list(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return list_room_prefixes(c); });
}

// Given " Hall " and "h", the checked pair is "Hall" and "H". Whether another room holds the code
// needs the table, so set_room_prefix decides that inside the write.
Json room_prefixes_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const room_prefixes::RoomPrefix checked =
      check_room_prefix(args.get<std::string>("roomName"), args.get<std::string>("prefix"));
  dispatch::write(ctx, [&](dispatch::Write& w) { set_room_prefix(w.conn, checked); });
  return nullptr;
}

// The name goes on untrimmed, unlike in room_prefixes_set, so it has to be the stored name without
// added spaces.
Json room_prefixes_delete(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto room_name = args.get<std::string>("roomName");
  dispatch::write(ctx, [&](dispatch::Write& w) { delete_room_prefix(w.conn, room_name); });
  return nullptr;
}

// A format that can't be read from the database gives the default one instead of an error.
Json ref_format_get(const dispatch::Args&, dispatch::Ctx& ctx) {
  return dispatch::read_reply(ctx, [](db::Connection& c) { return ref::load_ref_format(c); });
}

Json ref_format_set(const dispatch::Args& args, dispatch::Ctx& ctx) {
  const auto format = args.get<records::RefFormat>("format");
  // Refuses a bad format before a write is opened; save_ref_format repeats the check for its other
  // callers.
  ref::validate_ref_format(format);
  dispatch::write(ctx, [&](dispatch::Write& w) { ref::save_ref_format(w.conn, format); });
  return nullptr;
}

// Needs no project: the interface previews a format before saving it.
Json ref_format_preview(const dispatch::Args& args, dispatch::Ctx&) {
  const auto format = args.get<records::RefFormat>("format");
  const auto room_code = args.get<std::string>("roomCode");
  const auto number = args.get<int64_t>("number");
  // Validated as in ref_format_set, so a format that could not be saved gives its error here and
  // not a sample code.
  ref::validate_ref_format(format);
  return records::preview_ref_code(format, room_code, number);
}

constexpr dispatch::HandlerEntry kCommands[] = {
    {"room_prefixes_list", room_prefixes_list}, {"room_prefixes_set", room_prefixes_set},
    {"room_prefixes_delete", room_prefixes_delete}, {"ref_format_get", ref_format_get},
    {"ref_format_set", ref_format_set},         {"ref_format_preview", ref_format_preview},
};

}  // namespace

std::span<const dispatch::HandlerEntry> commands() { return kCommands; }

}  // namespace mosk::room_prefixes
