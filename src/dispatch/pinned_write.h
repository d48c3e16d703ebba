#pragma once
// For a command that lets go of the project lock part-way (a download, a
// write to another store): the open project's path when it starts, and
// write() that runs only while that very file is still the open one, so a
// project closed and another opened meanwhile never receives its result.
#include <string>
#include <utility>

#include "dispatch/write.h"

namespace mosk::dispatch {

// The open project's path; AppError NoProjectOpen when none is open.
inline std::string open_project_path(Ctx& ctx) {
  return read(ctx, [&](db::Connection&) { return ctx.states.app.value->path; });
}

// What write_at() throws, with nothing run, when the file at `path` is no
// longer the open one. A command's caller (InvalidIfAnother) reads
// NoProjectOpen while no file is open, and Invalid "<path> is no longer the
// open project; nothing was written" while another is; a background job's
// (NoProjectOpen) reads NoProjectOpen either way: its project is gone.
enum class OtherFile { InvalidIfAnother, NoProjectOpen };

// write() while the open project is the file at `path`.
template <class Body>
auto write_at(Ctx& ctx, const std::string& path, Body&& body, OtherFile other = OtherFile::InvalidIfAnother) {
  auto& slot = ctx.states.app;
  return write_on(ctx, slot.mutex, [&]() -> db::Connection& {
    if (!slot.value || slot.value->path != path) {
      if (other == OtherFile::NoProjectOpen || !slot.value) throw AppError::no_project_open();
      throw AppError::invalid(path + " is no longer the open project; nothing was written");
    }
    return slot.value->db;
  }, std::forward<Body>(body));
}

}  // namespace mosk::dispatch
