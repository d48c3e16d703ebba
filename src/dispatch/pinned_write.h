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

// What write_at() throws, with nothing run, when another file (or none) is
// open by now: a command's caller reads Invalid "<path> is no longer the
// open project; nothing was written"; a background job's reads
// NoProjectOpen (its project is gone). InvalidIfAnother tells the two
// apart: NoProjectOpen while no file is open, the Invalid text while
// another is.
enum class OtherFile { Invalid, NoProjectOpen, InvalidIfAnother };

// write() while the open project is the file at `path`.
template <class Body>
auto write_at(Ctx& ctx, const std::string& path, Body&& body, OtherFile other = OtherFile::Invalid) {
  auto& slot = ctx.states.app;
  return write_on(ctx, slot.mutex, [&]() -> db::Connection& {
    if (!slot.value || slot.value->path != path) {
      if (other == OtherFile::NoProjectOpen || (other == OtherFile::InvalidIfAnother && !slot.value))
        throw AppError::no_project_open();
      throw AppError::invalid(path + " is no longer the open project; nothing was written");
    }
    return slot.value->db;
  }, std::forward<Body>(body));
}

}  // namespace mosk::dispatch
