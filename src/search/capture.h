#pragma once
// Which searchable rows changed since search last read the open project.
//
// Temporary triggers on the project connection note the key of every row
// inserted, deleted, or updated in a column the record pass reads, in a
// temporary table of that connection. Nothing is written into the project
// file, and every write is seen, whoever made it and whether or not it was
// logged; a write that rolls back takes its notes with it.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "db/sqlite.h"

namespace mosk::search::capture {

// Creates the temporary table and triggers unless they exist. False when the
// connection refuses them (a file opened read-only can change nothing, so
// there is nothing to note either); nothing is left half made.
bool install(db::Connection& project);

// What the notes ask to make again: the records (family run, row id) and
// whether the permit attachments must be listed again.
struct Affected {
  std::set<std::pair<int32_t, std::string>> records;
  bool attachments = false;
};

// Reads and clears the notes and resolves them into the records they
// affect: a changed row's own record and the records that show it (a
// product's alternatives, the products and drawings of a space, everything
// under a permit case...). None when the notes cannot be resolved row by row
// (more than `limit` records, or a row without a key): build everything anew.
std::optional<Affected> take(db::Connection& project, size_t limit);

// Forgets the notes taken so far (before a full build).
void clear(db::Connection& project);

}  // namespace mosk::search::capture
